#include "client/shell/Frame.h"

#include "host/Call.h"

namespace mp {

host::Addr original = 0;
void (*onFrame)() = nullptr;
std::atomic<uint32_t> gameplayThread{0};

void frameBody() noexcept {
    gameplayThread.store(host::currentThread(), std::memory_order_relaxed);
    // Nothing thrown may reach the host's frame: a failed callback leaves the frame to the host.
    try {
        if (onFrame) onFrame();
    } catch (...) {
    }
}

}  // namespace mp

#if defined(_WIN32) && defined(__i386__)

// Natively the host's registers and stack must reach `original` untouched: `frame` keeps the
// scratch registers around the body and leaves by a jump, so the host gets original's result in EAX.
extern "C" {
__attribute__((force_align_arg_pointer, used)) void korvaFrameBody() noexcept asm("korva_frame_body");
void korvaFrameBody() noexcept { mp::frameBody(); }
__attribute__((naked)) void korvaFrame() asm("korva_frame");
void korvaFrame() {
    asm volatile(
        "pushl %eax\n\t"
        "pushl %ecx\n\t"
        "pushl %edx\n\t"
        "call korva_frame_body\n\t"
        "popl %edx\n\t"
        "popl %ecx\n\t"
        "popl %eax\n\t"
        "jmp *korva_original\n\t");
}
}

namespace mp {
host::Addr frameAddress() { return host::Addr(reinterpret_cast<uintptr_t>(&korvaFrame)); }
}  // namespace mp

#else

namespace mp {
namespace {

// The simulated host calls `frame` like any routine; the same observable order holds: record, run
// the callback, then hand back exactly what original returns.
uint32_t frame() noexcept {
    frameBody();
    return host::callPlain(original);
}

}  // namespace

host::Addr frameAddress() { return host::plainCallEntry<&frame>(); }

}  // namespace mp

#endif
