#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "host/Host.h"

// Calls into host routines, and the addresses at which host code reaches our replacements.
// Every argument and result is one 32-bit word (an integer, an address or a float's bits).
//
//   callThis(routine, object, args...)   this-call: object is the hidden first argument, callee cleans
//   callPlain(routine, args...)          plain call, caller cleans
//   callStd(routine, args...)            plain call, callee cleans
//   ...Float variants for routines that return a float; callThisBool, callPlainBool for a bool.
//   thisCallEntry<F>(), plainCallEntry<F>(), stdCallEntry<F>()  host address of replacement F
namespace mp::host {

// A block of our own memory handed to a host routine by address (a name, a command line).
// Natively its pointer is passed; the simulated game copies it into its memory for the call.
struct Local {
    const void* data;
    uint32_t length;
};

// A NUL-terminated text, terminator included.
inline Local local(const char* text) { return Local{text, uint32_t(std::strlen(text) + 1)}; }
inline Local local(const void* data, uint32_t length) { return Local{data, length}; }

enum class Shape : uint8_t { thisCall, plainCall, stdCall };

namespace detail {

template <class T>
constexpr uint32_t toWord(T value) {
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<uint32_t>(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? 1u : 0u;
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "host words are integers, addresses or floats");
        static_assert(sizeof(T) <= 4, "host words are 32 bits");
        return static_cast<uint32_t>(value);
    }
}

template <class T>
constexpr T fromWord(uint32_t word) {
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(word);
    } else if constexpr (std::is_same_v<T, bool>) {
        return word != 0;
    } else {
        return static_cast<T>(word);
    }
}

}  // namespace detail
}  // namespace mp::host

#if defined(_WIN32) && defined(__i386__)
#include "host/native/NativeCall.h"
#else
#include "host/sim/SimCall.h"
#endif

namespace mp::host {

// A host routine's bool result is AL alone: the rest of EAX holds whatever the routine left there.
constexpr bool hostBool(uint32_t result) { return (result & 0xFF) != 0; }

template <class... A>
bool callThisBool(Addr routine, Addr object, A... args) {
    return hostBool(callThis(routine, object, args...));
}
template <class... A>
bool callPlainBool(Addr routine, A... args) {
    return hostBool(callPlain(routine, args...));
}

}  // namespace mp::host
