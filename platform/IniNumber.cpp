// Integer values of profile files, on top of each system's string reader.
#include <cstdint>

#include "platform/Ini.h"

namespace mp::platform {

int32_t iniReadInt(const std::filesystem::path& file, const char* section, const char* key, int32_t fallback) {
    char value[64];
    // A missing key (or one holding nothing) keeps the default; a key holding something that is not
    // a number reads as 0, as the system's profile functions read it.
    if (iniReadString(file, section, key, "", value, sizeof value) == 0)
        return fallback;
    const char* at = value;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+')
        ++at;
    if (*at < '0' || *at > '9')
        return 0;
    // Out-of-range numbers saturate, so a range check by the caller still refuses them.
    int64_t magnitude = 0;
    while (*at >= '0' && *at <= '9') {
        magnitude = magnitude * 10 + (*at - '0');
        if (magnitude > int64_t(INT32_MAX) + 1)
            magnitude = int64_t(INT32_MAX) + 1;
        ++at;
    }
    int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX)
        result = INT32_MAX;
    return int32_t(result);
}

}  // namespace mp::platform
