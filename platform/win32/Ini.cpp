#include "platform/Ini.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "platform/Text.h"
#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {

// The profile functions do not handle longer values.
constexpr size_t longestValue = 32767;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The UTF-16 form of a UTF-8 text, for the profile functions; null when it is invalid or memory
// runs out. Every UTF-8 byte makes at most one UTF-16 unit.
std::unique_ptr<wchar_t[]> widen(std::string_view text) {
    std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[text.size() + 1]);
    size_t written = 0;
    if (!wide ||
        !utf8ToUtf16(text.data(), text.size(), reinterpret_cast<char16_t*>(wide.get()), text.size() + 1, written))
        return nullptr;
    return wide;
}

// The profile functions look for a relative name in the Windows folder; ours are relative to the
// working folder, as everywhere else.
std::filesystem::path fullPath(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(file, error);
    if (error)
        return {};
    return full;
}

// Copies value into out, cut to capacity - 1 bytes without splitting a UTF-8 sequence.
size_t copyOut(std::string_view value, char* out, size_t capacity) {
    size_t length = value.size();
    if (length > capacity - 1) {
        length = capacity - 1;
        while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(out, value.data(), length);
    out[length] = 0;
    return length;
}

// A name or value that would break the line structure of the file (or change which section or key
// a line belongs to) is refused rather than written.
bool safeToWrite(std::string_view text, const char* forbidden) {
    for (char c : text) {
        if (c == '\n' || c == '\r' || std::strchr(forbidden, c) != nullptr)
            return false;
    }
    return true;
}

}  // namespace

size_t iniReadString(const std::filesystem::path& file, const char* section, const char* key, const char* fallback,
                     char* out, size_t capacity) {
    if (out == nullptr || capacity == 0)
        return 0;
    std::string_view chosen = fallback != nullptr ? std::string_view(fallback) : std::string_view();
    // Null names would ask for lists of sections or keys instead of one value.
    if (section == nullptr || key == nullptr)
        return copyOut(chosen, out, capacity);
    std::unique_ptr<wchar_t[]> sectionName = widen(trim(section));
    std::unique_ptr<wchar_t[]> keyName = widen(trim(key));
    std::unique_ptr<wchar_t[]> defaultValue = widen(chosen);
    std::filesystem::path path = fullPath(file);
    // Room for every value that can fit out, and one unit more so that a cut is noticed.
    size_t units = (capacity > longestValue ? longestValue : capacity) + 1;
    std::unique_ptr<wchar_t[]> value(new (std::nothrow) wchar_t[units]);
    if (!sectionName || !keyName || !defaultValue || path.empty() || !value)
        return copyOut(chosen, out, capacity);

    DWORD length = GetPrivateProfileStringW(sectionName.get(), keyName.get(), defaultValue.get(), value.get(),
                                            DWORD(units), path.c_str());
    // A value cut by the buffer may end in the first half of a surrogate pair.
    if (length == units - 1 && length > 0 && IS_HIGH_SURROGATE(value[length - 1]))
        --length;
    // Each UTF-16 unit makes at most three UTF-8 bytes.
    size_t bytes = size_t(length) * 3 + 1;
    std::unique_ptr<char[]> narrow(new (std::nothrow) char[bytes]);
    size_t written = 0;
    if (!narrow ||
        !utf16ToUtf8(reinterpret_cast<const char16_t*>(value.get()), length, narrow.get(), bytes, written))
        return copyOut(chosen, out, capacity);
    return copyOut(std::string_view(narrow.get(), written), out, capacity);
}

bool iniWriteString(const std::filesystem::path& file, const char* section, const char* key, const char* value) {
    // Null names or a null value would delete a whole section or a key instead of setting one.
    if (section == nullptr || key == nullptr || value == nullptr)
        return false;
    std::string_view sectionText = trim(section);
    std::string_view keyText = trim(key);
    if (sectionText.empty() || keyText.empty() || !safeToWrite(sectionText, "[]") || !safeToWrite(keyText, "=[;") ||
        !safeToWrite(value, "") || std::strlen(value) > longestValue)
        return false;
    std::unique_ptr<wchar_t[]> sectionName = widen(sectionText);
    std::unique_ptr<wchar_t[]> keyName = widen(keyText);
    std::unique_ptr<wchar_t[]> wideValue = widen(value);
    std::filesystem::path path = fullPath(file);
    if (!sectionName || !keyName || !wideValue || path.empty())
        return false;
    return WritePrivateProfileStringW(sectionName.get(), keyName.get(), wideValue.get(), path.c_str()) != FALSE;
}

}  // namespace mp::platform
