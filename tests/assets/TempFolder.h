/*
 * Test helpers. TempFolder creates an empty, uniquely named folder under the system temporary
 * folder and removes it with everything in it on destruction. write puts bytes into files beneath
 * that folder, and hex renders bytes as lowercase hex for comparing digests.
 */
#pragma once
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <random>
#include <vector>

// A fresh folder below the system's temporary folder, removed with everything in it.
struct TempFolder {
    std::filesystem::path path;

    TempFolder() {
        // The name joins one random value per process with a counter shared by every instance, so
        // concurrent runs and several folders in one process get distinct paths; remove_all first
        // clears any leftover folder of the same name.
        static std::atomic<int> counter{0};
        static const unsigned run = std::random_device{}();
        path = std::filesystem::temp_directory_path() /
               ("korva-assets-" + std::to_string(run) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::filesystem::path write(const std::filesystem::path& relative, const std::string& bytes) const {
        return write(relative, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    std::filesystem::path write(const std::filesystem::path& relative, const std::vector<uint8_t>& bytes) const {
        std::filesystem::path full = path / relative;
        // Creates any folders named in relative. trunc replaces an existing file's contents, which
        // the in-place rewrite case relies on.
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return full;
    }
};

// Writes each byte as two digits, high nibble first, so a 32-byte digest becomes 64 characters.
inline std::string hex(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}
