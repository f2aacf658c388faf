/*
 * Calls host routines by casting their addresses to function pointers that carry the host's
 * calling convention, each argument passed as one 32-bit word. Replacements work the other way: a
 * thunk with the wanted convention forwards to an ordinary F, and the entry functions hand out the
 * thunk's address for host code to call.
 */
#pragma once
// Native binding of host/Call.h: real calls through function pointers with the host's conventions.
#include <cstdint>
#include <utility>

namespace mp::host {

namespace detail {

// Each argument becomes one stack word through toWord; a Local passes the address of its own data,
// since the plug-in shares the host's address space.
template <class T>
inline uint32_t argWord(T value) { return toWord(value); }
inline uint32_t argWord(Local block) { return uint32_t(reinterpret_cast<uintptr_t>(block.data)); }

// T is ignored: it only lets a pack of argument types expand into one uint32_t parameter per
// argument.
template <class T>
using Word = uint32_t;

}  // namespace detail

// The object is the first thiscall parameter, which travels in ECX; the routine removes its stack
// words itself.
template <class... A>
uint32_t callThis(Addr routine, Addr object, A... args) {
    using Fn = uint32_t(__attribute__((thiscall)) *)(uint32_t, detail::Word<A>...);
    return reinterpret_cast<Fn>(uintptr_t(routine))(object, detail::argWord(args)...);
}

// Declaring the result float makes the compiler read it where the convention returns floats (the
// x87 stack top), not from EAX.
template <class... A>
float callThisFloat(Addr routine, Addr object, A... args) {
    using Fn = float(__attribute__((thiscall)) *)(uint32_t, detail::Word<A>...);
    return reinterpret_cast<Fn>(uintptr_t(routine))(object, detail::argWord(args)...);
}

// Under cdecl the caller removes the stack words after the call.
template <class... A>
uint32_t callPlain(Addr routine, A... args) {
    using Fn = uint32_t(__attribute__((cdecl)) *)(detail::Word<A>...);
    return reinterpret_cast<Fn>(uintptr_t(routine))(detail::argWord(args)...);
}

template <class... A>
float callPlainFloat(Addr routine, A... args) {
    using Fn = float(__attribute__((cdecl)) *)(detail::Word<A>...);
    return reinterpret_cast<Fn>(uintptr_t(routine))(detail::argWord(args)...);
}

// Under stdcall the routine removes its own stack words.
template <class... A>
uint32_t callStd(Addr routine, A... args) {
    using Fn = uint32_t(__attribute__((stdcall)) *)(detail::Word<A>...);
    return reinterpret_cast<Fn>(uintptr_t(routine))(detail::argWord(args)...);
}

namespace detail {

// noexcept on each thunk means an exception leaving F ends in std::terminate here instead of
// unwinding into host frames.
template <auto F, class R, class... A>
R __attribute__((thiscall)) thisThunk(A... args) noexcept { return F(args...); }
template <auto F, class R, class... A>
R __attribute__((cdecl)) plainThunk(A... args) noexcept { return F(args...); }
template <auto F, class R, class... A>
R __attribute__((stdcall)) stdThunk(A... args) noexcept { return F(args...); }

// R and A are deduced from F's own type, so the thunk's parameters mirror F's exactly; each
// instantiation has one fixed address.
template <auto F, class R, class... A>
Addr thisEntryOf(R (*)(A...)) {
    static_assert(noexcept(F(std::declval<A>()...)), "a replacement is entered from host code: it must be noexcept");
    return Addr(reinterpret_cast<uintptr_t>(&thisThunk<F, R, A...>));
}
template <auto F, class R, class... A>
Addr plainEntryOf(R (*)(A...)) {
    static_assert(noexcept(F(std::declval<A>()...)), "a replacement is entered from host code: it must be noexcept");
    return Addr(reinterpret_cast<uintptr_t>(&plainThunk<F, R, A...>));
}
template <auto F, class R, class... A>
Addr stdEntryOf(R (*)(A...)) {
    static_assert(noexcept(F(std::declval<A>()...)), "a replacement is entered from host code: it must be noexcept");
    return Addr(reinterpret_cast<uintptr_t>(&stdThunk<F, R, A...>));
}

}  // namespace detail

// F's first parameter is the object (arrives in ECX); the thunk removes the stack arguments.
template <auto F>
Addr thisCallEntry() { return detail::thisEntryOf<F>(F); }
template <auto F>
Addr plainCallEntry() { return detail::plainEntryOf<F>(F); }
template <auto F>
Addr stdCallEntry() { return detail::stdEntryOf<F>(F); }

}  // namespace mp::host
