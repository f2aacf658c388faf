// korva-sim's script lines: any bytes are either a well-formed line or refused with a reason; the
// check never runs anything and never reads past the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/script/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!korvasim::checkLine(line, error) && error.empty()) __builtin_trap();
    return 0;
}
