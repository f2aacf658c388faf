/*
 * Reads named options in two passes: the first looks only for --help, so help wins wherever it
 * stands, and the second pairs each name with the word after it, stopping at the first word that
 * fails.
 */
#include "platform/Options.h"

#include <cstring>

namespace mp::platform {

OptionsResult readNamedOptions(int argc, const char* const* argv, const NamedOption* options, size_t count,
                               OptionFault& fault) {
    fault = OptionFault::none;
    // Clearing every value first is what lets a second use of a name show up as a non-null value.
    for (size_t k = 0; k < count; ++k) *options[k].value = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) return OptionsResult::help;
    for (int i = 1; i < argc; ++i) {
        const char** target = nullptr;
        for (size_t k = 0; k < count && target == nullptr; ++k)
            if (std::strcmp(argv[i], options[k].name) == 0) target = options[k].value;
        // The checks run in this order; with argv {prog, --listen} and --listen known, i + 1
        // equals argc, so the fault is missingValue.
        fault = target == nullptr          ? OptionFault::unknown
                : *target != nullptr       ? OptionFault::repeated
                : i + 1 >= argc            ? OptionFault::missingValue
                                           : OptionFault::none;
        if (fault != OptionFault::none) return OptionsResult::refused;
        *target = argv[++i];
    }
    return OptionsResult::ok;
}

}  // namespace mp::platform
