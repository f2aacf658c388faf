// The plug-in's own state, read the way a debugger reads it: the address of one of its globals from
// the symbol table of its file, against where the system loaded it. korva-sim reads the same globals
// directly, as it links the plug-in in; the native host only has the DLL.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/native/Native.h"

namespace mp::sim {

// Reads the whole file into memory and walks its COFF symbol table, returning loadedAt plus the
// section's virtual address plus the symbol's value for the first symbol whose name matches
// exactly and that lies in a numbered section; 0 when the file cannot be opened, a header or the
// table falls outside the file, or no symbol matches.
uint32_t pluginSymbol(const wchar_t* path, uint32_t loadedAt, const char* name) {
    std::FILE* file = _wfopen(path, L"rb");
    if (!file) return 0;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    // Checks that [at, at + length) lies inside the file without forming the sum, so a huge offset
    // read from the file cannot wrap around and pass.
    auto fits = [&](size_t at, size_t length) { return at <= bytes.size() && length <= bytes.size() - at; };
    if (!fits(0, sizeof(IMAGE_DOS_HEADER))) return 0;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    if (!fits(size_t(dos->e_lfanew), sizeof(IMAGE_NT_HEADERS32))) return 0;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
    // Section headers follow the 4-byte signature, the file header and an optional header of
    // whatever size the file declares, so the offset comes from SizeOfOptionalHeader rather than
    // from sizeof.
    const size_t sectionsAt = size_t(dos->e_lfanew) + 4 + sizeof(IMAGE_FILE_HEADER) + nt->FileHeader.SizeOfOptionalHeader;
    const uint32_t sectionCount = nt->FileHeader.NumberOfSections;
    if (!fits(sectionsAt, sectionCount * sizeof(IMAGE_SECTION_HEADER))) return 0;
    const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(bytes.data() + sectionsAt);
    const size_t symbolsAt = nt->FileHeader.PointerToSymbolTable;
    const uint32_t symbolCount = nt->FileHeader.NumberOfSymbols;
    // Each symbol record is 18 bytes, and the string table starts right after the last one,
    // beginning with its 4-byte size; a zero table pointer means the file carries no symbols.
    if (!symbolsAt || !fits(symbolsAt, size_t(symbolCount) * 18 + 4)) return 0;
    const size_t stringsAt = symbolsAt + size_t(symbolCount) * 18;
    const size_t nameLength = std::strlen(name);
    for (uint32_t i = 0; i < symbolCount; ++i) {
        const uint8_t* symbol = bytes.data() + symbolsAt + size_t(i) * 18;
        const char* symbolName;
        size_t symbolLength;
        uint32_t zeros, offset;
        std::memcpy(&zeros, symbol, 4);
        std::memcpy(&offset, symbol + 4, 4);
        // A zero first word marks a long name kept in the string table at the given offset;
        // otherwise the name is the 8 inline bytes, which have no terminator when the name is
        // exactly 8 long, hence strnlen with 8.
        if (zeros == 0) {
            if (!fits(stringsAt + offset, nameLength + 1)) continue;
            symbolName = reinterpret_cast<const char*>(bytes.data() + stringsAt + offset);
            symbolLength = strnlen(symbolName, nameLength + 1);
        } else {
            symbolName = reinterpret_cast<const char*>(symbol);
            symbolLength = strnlen(symbolName, 8);
        }
        const uint8_t auxiliaries = symbol[17];
        int16_t section;
        std::memcpy(&section, symbol + 12, 2);
        // Section numbers are 1-based, and 0 and negative numbers (undefined, absolute, debug) are
        // skipped. Example: value 0x40 in section 2, whose virtual address is 0x3000, with the DLL
        // loaded at 0x10000000, gives 0x10003040.
        if (symbolLength == nameLength && std::memcmp(symbolName, name, nameLength) == 0 && section > 0 &&
            uint32_t(section) <= sectionCount) {
            uint32_t value;
            std::memcpy(&value, symbol + 8, 4);
            return loadedAt + sections[section - 1].VirtualAddress + value;
        }
        // Skips the symbol's auxiliary records so their bytes are never read as symbols.
        i += auxiliaries;
    }
    return 0;
}

}  // namespace mp::sim
