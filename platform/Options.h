#pragma once
// Command lines of named options that each take one value: "--name value", each name at most once.
#include <cstddef>
#include <cstdint>

namespace mp::platform {

enum class OptionsResult : uint8_t { ok, help, refused };

// Why a command line was refused.
enum class OptionFault : uint8_t { none, unknown, repeated, missingValue };

// An option's name ("--listen") and where its value goes: a word of argv, or null when not given.
struct NamedOption {
    const char* name;
    const char** value;
};

// "--help" anywhere gives help. Otherwise every word must be a name of options followed by its
// value; the first word that is not refuses the line, with the fault saying why (an unknown name
// before a repeated one before a missing value). Every value starts out null.
OptionsResult readNamedOptions(int argc, const char* const* argv, const NamedOption* options, size_t count,
                               OptionFault& fault);
template <size_t N>
OptionsResult readNamedOptions(int argc, const char* const* argv, const NamedOption (&options)[N], OptionFault& fault) {
    return readNamedOptions(argc, argv, options, N, fault);
}

}  // namespace mp::platform
