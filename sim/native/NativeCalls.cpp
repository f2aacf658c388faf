// The native engine's calls. Every routine address of the image holds a real x86 entry that enters
// the simulated routine with the routine's own call shape; every call the game makes is a real call
// to whatever the site's bytes name now, made with fixed values in the callee-saved registers and
// checked on return: the stack moved by what the shape says, EBX, ESI, EDI and EBP unchanged.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/game/Engine.h"
#include "sim/game/Layout.h"
#include "sim/game/Work.h"
#include "sim/native/Native.h"

namespace mp::sim {
namespace {

namespace L = layout;

// One call in flight; the assembly below reads and writes it at these offsets.
struct CallFrame {
    uint32_t target;         // 0
    uint32_t object;         // 4
    const uint32_t* args;    // 8
    uint32_t count;          // 12
    uint32_t espBefore;      // 16: after the caller's registers were saved, before the arguments
    uint32_t espAfter;       // 20
    uint32_t result;         // 24
    uint32_t ebx, esi, edi, ebp;  // 28, 32, 36, 40 after the call
    uint32_t landedAt;       // 44: a return address other than the caller's, or 0
    CallFrame* previous;     // 48
    uint32_t entered;        // the target routine's entry has been entered for this call
};
static_assert(offsetof(CallFrame, landedAt) == 44 && offsetof(CallFrame, previous) == 48);

constexpr uint32_t sentinelEbx = 0x5EB0B0B1, sentinelEsi = 0x5E51E5E1, sentinelEdi = 0x5ED1ED11,
                   sentinelEbp = 0x5EBBBBB1;

}  // namespace
}  // namespace mp::sim

extern "C" {
mp::sim::CallFrame* korvaCurrentCall asm("korvaCurrentCall") = nullptr;
void korvaHostCall(mp::sim::CallFrame* frame) asm("korvaHostCall");
void korvaHostCallReturn() asm("korvaHostCallReturn");
void korvaEnterCommon() asm("korvaEnterCommon");
uint32_t korvaEnterRoutine(uint32_t at, uint32_t object, const uint32_t* args) asm("korvaEnterRoutine");
}

// The game's side of a call: saves our registers, pushes the arguments (last first), loads ECX and
// the sentinels, calls, and records ESP, EAX and the callee-saved registers as the callee left them.
// A guard block may return to a landing instead; the landing records where and joins here.
asm(".text\n"
    ".globl korvaHostCall\n"
    "korvaHostCall:\n\t"
    "pushl %ebp\n\tpushl %ebx\n\tpushl %esi\n\tpushl %edi\n\t"
    "movl 20(%esp), %eax\n\t"
    "movl korvaCurrentCall, %edx\n\t"
    "movl %edx, 48(%eax)\n\t"
    "movl %eax, korvaCurrentCall\n\t"
    "movl %esp, 16(%eax)\n\t"
    "movl 12(%eax), %ecx\n"
    "1:\n\t"
    "testl %ecx, %ecx\n\t"
    "jz 2f\n\t"
    "movl 8(%eax), %edx\n\t"
    "pushl -4(%edx,%ecx,4)\n\t"
    "decl %ecx\n\t"
    "jmp 1b\n"
    "2:\n\t"
    "movl 4(%eax), %ecx\n\t"
    "movl (%eax), %edx\n\t"
    "movl $0x5EB0B0B1, %ebx\n\tmovl $0x5E51E5E1, %esi\n\tmovl $0x5ED1ED11, %edi\n\tmovl $0x5EBBBBB1, %ebp\n\t"
    "call *%edx\n"
    ".globl korvaHostCallReturn\n"
    "korvaHostCallReturn:\n\t"
    "movl korvaCurrentCall, %edx\n\t"
    "movl %eax, 24(%edx)\n\t"
    "movl %esp, 20(%edx)\n\t"
    "movl %ebx, 28(%edx)\n\tmovl %esi, 32(%edx)\n\tmovl %edi, 36(%edx)\n\tmovl %ebp, 40(%edx)\n\t"
    "movl 48(%edx), %ecx\n\t"
    "movl %ecx, korvaCurrentCall\n\t"
    "movl 16(%edx), %esp\n\t"
    "popl %edi\n\tpopl %esi\n\tpopl %ebx\n\tpopl %ebp\n\t"
    "movl 24(%edx), %eax\n\t"
    "ret\n");

// A routine's entry has pushed ECX (the object) and the routine's address and called here:
// [esp] return into the entry, [esp+4] address, [esp+8] object, [esp+12] the caller's return,
// [esp+16] the stack arguments.
asm(".text\n"
    ".globl korvaEnterCommon\n"
    "korvaEnterCommon:\n\t"
    "leal 16(%esp), %eax\n\t"
    "pushl %eax\n\t"
    "pushl 12(%esp)\n\t"
    "pushl 12(%esp)\n\t"
    "call korvaEnterRoutine\n\t"
    "addl $12, %esp\n\t"
    "ret\n");

namespace mp::sim {
namespace {

// Entries and landings live in a block of their own outside the image.
constexpr uint32_t stubSize = 32;
constexpr uint32_t stubCapacity = 512;
uint8_t* stubs = nullptr;
uint32_t stubsUsed = 0;

int depth = 0;
constexpr int maxDepth = 64;

uint8_t* nextStub() {
    if (!stubs) {
        stubs = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, stubSize * stubCapacity, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
        if (!stubs) return nullptr;
    }
    if (stubsUsed == stubCapacity) return nullptr;
    return stubs + stubSize * stubsUsed++;
}

Addr addressOf(const void* p) { return Addr(reinterpret_cast<uintptr_t>(p)); }

void putBranch(uint8_t* code, uint8_t opcode, Addr from, Addr to) {
    code[0] = opcode;
    const uint32_t displacement = to - from - 5;
    std::memcpy(code + 1, &displacement, 4);
}

// Where a routine's entry goes: after the routine's real prologue where the image has one.
uint32_t prologueLength(Addr at) {
    if (at == L::quitLevel) return L::quitLevelPrologueLength;
    if (at == L::runCommand) return L::runCommandPrologueLength;
    return 0;
}

// Whether a call of target can be made: a routine the game answers, or executable code outside the
// image (the plug-in's, its blocks). Anything else would run whatever bytes lie there.
// Targets already found executable: the plug-in's replacements are reached thousands of times.
constexpr uint32_t knownCapacity = 128;
Addr knownTargets[knownCapacity];
uint32_t knownCount = 0;

bool answers(Addr target, char* why, size_t capacity) {
    if (definedRoutine(target)) return true;
    for (uint32_t i = 0; i < knownCount; ++i)
        if (knownTargets[i] == target) return true;
    if (target >= L::imageBase && target < L::imageBase + L::imageSize) {
        std::snprintf(why, capacity, "nothing answers");
        return false;
    }
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<LPCVOID>(uintptr_t(target)), &info, sizeof(info)) != sizeof(info) ||
        info.State != MEM_COMMIT) {
        std::snprintf(why, capacity, "not mapped");
        return false;
    }
    const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if ((info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) || !(info.Protect & executable)) {
        std::snprintf(why, capacity, "not executable (protection 0x%lX)", static_cast<unsigned long>(info.Protect));
        return false;
    }
    if (knownCount < knownCapacity) knownTargets[knownCount++] = target;
    return true;
}

const char* nameOf(Addr target) {
    const char* name = routineName(target);
    return name ? name : "the plug-in's code";
}

NativeCounts counts;

constexpr uint32_t maxReaches = 128;
SiteReach reaches[maxReaches];
uint32_t reachCount = 0;

void noteReach(Addr site, Addr target) {
    for (uint32_t i = 0; i < reachCount; ++i) {
        if (reaches[i].site == site && reaches[i].target == target) {
            ++reaches[i].calls;
            return;
        }
    }
    if (reachCount < maxReaches) reaches[reachCount++] = SiteReach{site, target, 1};
}

}  // namespace

const NativeCounts& nativeCounts() { return counts; }

uint32_t sitesReached(const SiteReach*& out) {
    out = reaches;
    return reachCount;
}

namespace engine {

void placeEntry(Addr at, CallShape shape, uint32_t argumentCount) {
    uint8_t* stub = nextStub();
    if (!stub) {
        fault("no room for the entry of 0x%08X", at);
        return;
    }
    // push ecx; push at; call korvaEnterCommon; add esp, 8; ret [4 n]
    uint8_t* p = stub;
    *p++ = 0x51;
    *p++ = 0x68;
    std::memcpy(p, &at, 4);
    p += 4;
    putBranch(p, 0xE8, addressOf(p), addressOf(reinterpret_cast<const void*>(&korvaEnterCommon)));
    p += 5;
    *p++ = 0x83;
    *p++ = 0xC4;
    *p++ = 0x08;
    const uint16_t pops = shape == CallShape::plainCall ? 0 : uint16_t(4 * argumentCount);
    if (pops) {
        *p++ = 0xC2;
        std::memcpy(p, &pops, 2);
        p += 2;
    } else {
        *p++ = 0xC3;
    }
    FlushInstructionCache(GetCurrentProcess(), stub, stubSize);

    const Addr entry = at + prologueLength(at);
    uint8_t there[5];
    load(entry, there, 5);
    if (there[0] != 0xE9 && (there[0] | there[1] | there[2] | there[3] | there[4])) {
        fault("the entry of routine 0x%08X would overwrite the image's own bytes", at);
        return;
    }
    uint8_t jump[5];
    putBranch(jump, 0xE9, entry, addressOf(stub));
    if (!patchRaw(entry, jump, 5)) fault("routine 0x%08X lies outside the image", at);
}

void placeLanding(Addr at) {
    uint8_t* stub = nextStub();
    if (!stub) {
        fault("no room for the landing at 0x%08X", at);
        return;
    }
    // mov edx, [korvaCurrentCall]; mov dword [edx+44], at; jmp korvaHostCallReturn
    uint8_t* p = stub;
    *p++ = 0x8B;
    *p++ = 0x15;
    const Addr current = addressOf(&korvaCurrentCall);
    std::memcpy(p, &current, 4);
    p += 4;
    *p++ = 0xC7;
    *p++ = 0x42;
    *p++ = 44;
    std::memcpy(p, &at, 4);
    p += 4;
    putBranch(p, 0xE9, addressOf(p), addressOf(reinterpret_cast<const void*>(&korvaHostCallReturn)));
    FlushInstructionCache(GetCurrentProcess(), stub, stubSize);

    uint8_t jump[5];
    putBranch(jump, 0xE9, at, addressOf(stub));
    patchRaw(at, jump, 5);
}

}  // namespace engine

void countFrame() { ++counts.frames; }

uint32_t invoke(Addr target, CallShape shape, Addr object, const uint32_t* args, uint32_t count, Addr& returnTo) {
    const Addr site = takeSite();
    if (faulted()) return 0;
    if (depth >= maxDepth) {
        fault("call depth exceeded reaching 0x%08X", target);
        return 0;
    }
    char why[64];
    if (!answers(target, why, sizeof(why))) {
        fault("call of 0x%08X, which %s", target, why);
        return 0;
    }
    const bool plugin = definedRoutine(target) == nullptr;
    ++depth;
    ++counts.gameCalls;
    CallFrame frame{};
    frame.target = target;
    frame.object = object;
    frame.args = args;
    frame.count = count;
    if (plugin) countPluginEntry();
    const Side before = crossTo(plugin ? Side::plugin : Side::game);
    korvaHostCall(&frame);
    crossTo(before);
    --depth;
    if (plugin && site) noteReach(site, target);

    const uint32_t pops = shape == CallShape::plainCall ? 0 : 4 * count;
    const int32_t moved = int32_t(frame.espAfter - (frame.espBefore - 4 * count));
    if (moved != int32_t(pops)) {
        fault("call of 0x%08X (%s) as a %s with %u arguments: the stack moved by %d bytes, not %u", target,
              nameOf(target), shapeName(shape), count, moved, pops);
        return 0;
    }
    const struct {
        const char* name;
        uint32_t got, want;
    } saved[] = {{"EBX", frame.ebx, sentinelEbx}, {"ESI", frame.esi, sentinelEsi}, {"EDI", frame.edi, sentinelEdi},
                 {"EBP", frame.ebp, sentinelEbp}};
    for (const auto& r : saved) {
        if (r.got != r.want) {
            fault("call of 0x%08X (%s) changed %s from 0x%08X to 0x%08X", target, nameOf(target), r.name, r.want,
                  r.got);
            return 0;
        }
    }
    if (frame.landedAt) returnTo = frame.landedAt;
    return frame.result;
}

}  // namespace mp::sim

uint32_t korvaEnterRoutine(uint32_t at, uint32_t object, const uint32_t* args) {
    using namespace mp::sim;
    const DefinedRoutine* d = definedRoutine(at);
    if (!d) {
        fault("entry of 0x%08X, which nothing answers", at);
        return 0;
    }
    if (faulted()) return 0;
    CallFrame* call = korvaCurrentCall;
    if (call && call->target == at && !call->entered) {
        call->entered = 1;
        return d->routine(Call{d->shape, object, args, d->argumentCount});
    }
    ++counts.pluginCalls;
    countHostCall();
    static const bool tell = std::getenv("KORVA_NATIVE_CALLS") != nullptr;
    if (tell) std::fprintf(stderr, "korva-native: the plug-in calls %s (0x%08X)\n", d->name, at);
    const Side before = crossTo(Side::game);
    const uint32_t result = d->routine(Call{d->shape, object, args, d->argumentCount});
    crossTo(before);
    return result;
}
