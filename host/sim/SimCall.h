#pragma once
// Simulated binding of host/Call.h: calls are dispatched by the simulated game, which answers host
// routines at their addresses and our replacements at the addresses it registered for them. The
// functions declared here are defined by the game's side (sim/binding), joined at link time.
#include <cstdint>
#include <utility>

namespace mp::host {

namespace detail {

// One call into the simulated game. A call of an address nobody answers, or with another shape or
// number of arguments than the routine takes, is a fault of the game and yields 0.
uint32_t simCall(Shape shape, Addr routine, Addr object, const uint32_t* args, uint32_t count);

// Copies a block of ours into the game's call scratch memory, released when the scope ends.
Addr simScratch(const void* data, uint32_t length);
uint32_t simScratchMark();
void simScratchReset(uint32_t mark);

struct ScratchScope {
    uint32_t mark = simScratchMark();
    ScratchScope() = default;
    ScratchScope(const ScratchScope&) = delete;
    ScratchScope& operator=(const ScratchScope&) = delete;
    ~ScratchScope() { simScratchReset(mark); }
};

template <class T>
uint32_t argWord(T value) { return toWord(value); }
inline uint32_t argWord(Local block) { return simScratch(block.data, block.length); }

template <class... A>
uint32_t simCallWith(Shape shape, Addr routine, Addr object, A... args) {
    ScratchScope scope;
    const uint32_t words[sizeof...(A) + 1] = {argWord(args)..., 0};
    return simCall(shape, routine, object, words, uint32_t(sizeof...(A)));
}

// How the game calls a replacement: the object word (this-calls only) and the stack words.
using Adapter = uint32_t (*)(uint32_t object, const uint32_t* args);
Addr simRegisterEntry(Shape shape, uint32_t argumentCount, Adapter adapter);

template <class R>
uint32_t resultWord(R value) { return toWord(value); }

template <auto F, class R, class Self, class... A, size_t... I>
uint32_t callWithObject(uint32_t object, const uint32_t* args, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        F(fromWord<Self>(object), fromWord<A>(args[I])...);
        return 0;
    } else {
        return resultWord(F(fromWord<Self>(object), fromWord<A>(args[I])...));
    }
}

template <auto F, class R, class... A, size_t... I>
uint32_t callWithoutObject(const uint32_t* args, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        F(fromWord<A>(args[I])...);
        return 0;
    } else {
        return resultWord(F(fromWord<A>(args[I])...));
    }
}

template <auto F, class R, class Self, class... A>
uint32_t thisAdapter(uint32_t object, const uint32_t* args) {
    return callWithObject<F, R, Self, A...>(object, args, std::index_sequence_for<A...>{});
}
template <auto F, class R, class... A>
uint32_t plainAdapter(uint32_t, const uint32_t* args) {
    return callWithoutObject<F, R, A...>(args, std::index_sequence_for<A...>{});
}

template <auto F, class R, class Self, class... A>
Addr thisEntryOf(R (*)(Self, A...)) {
    static_assert(noexcept(F(std::declval<Self>(), std::declval<A>()...)), "a replacement is entered from host code: it must be noexcept");
    static const Addr entry = simRegisterEntry(Shape::thisCall, sizeof...(A), &thisAdapter<F, R, Self, A...>);
    return entry;
}
template <auto F, class R, class... A>
Addr plainEntryOf(Shape shape, R (*)(A...)) {
    static_assert(noexcept(F(std::declval<A>()...)), "a replacement is entered from host code: it must be noexcept");
    return simRegisterEntry(shape, sizeof...(A), &plainAdapter<F, R, A...>);
}

}  // namespace detail

template <class... A>
uint32_t callThis(Addr routine, Addr object, A... args) {
    return detail::simCallWith(Shape::thisCall, routine, object, args...);
}
template <class... A>
float callThisFloat(Addr routine, Addr object, A... args) {
    return std::bit_cast<float>(detail::simCallWith(Shape::thisCall, routine, object, args...));
}
template <class... A>
uint32_t callPlain(Addr routine, A... args) {
    return detail::simCallWith(Shape::plainCall, routine, 0, args...);
}
template <class... A>
float callPlainFloat(Addr routine, A... args) {
    return std::bit_cast<float>(detail::simCallWith(Shape::plainCall, routine, 0, args...));
}
template <class... A>
uint32_t callStd(Addr routine, A... args) {
    return detail::simCallWith(Shape::stdCall, routine, 0, args...);
}

// F's first parameter is the object of the this-call.
template <auto F>
Addr thisCallEntry() { return detail::thisEntryOf<F>(F); }
template <auto F>
Addr plainCallEntry() {
    static const Addr entry = detail::plainEntryOf<F>(Shape::plainCall, F);
    return entry;
}
template <auto F>
Addr stdCallEntry() {
    static const Addr entry = detail::plainEntryOf<F>(Shape::stdCall, F);
    return entry;
}

}  // namespace mp::host
