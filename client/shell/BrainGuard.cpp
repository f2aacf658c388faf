/*
 * Builds a code stub from fixed byte runs and two addresses taken from facts, copies it into newly
 * allocated host memory, and reroutes the call at brainCallSite to it. Each step is checked first.
 * The bytes at the load site and the call site must match what facts expects, and the stub is
 * released if changing its protection or patching the call fails.
 */
#include <cstring>

#include "client/facts/HostFacts.h"
#include "client/shell/Install.h"
#include "client/shell/Patch.h"

namespace mp {

namespace {

constexpr uint32_t stubSize = 25;

// push [esp+4]; mov eax, hunterBrainOf; call eax; test eax, eax; jnz done;
// mov [esp], brainSkipTarget; done: ret 4
void writeStub(uint8_t (&code)[stubSize]) {
    const uint8_t head[] = {0xFF, 0x74, 0x24, 0x04, 0xB8};
    const uint8_t middle[] = {0xFF, 0xD0, 0x85, 0xC0, 0x75, 0x07, 0xC7, 0x04, 0x24};
    const uint8_t tail[] = {0xC2, 0x04, 0x00};
    // The runs and addresses give 5 + 4 + 9 + 4 + 3 = 25 bytes, exactly stubSize.
    uint32_t at = 0;
    std::memcpy(code + at, head, sizeof(head));
    at += sizeof(head);
    std::memcpy(code + at, &facts::hunterBrainOf, 4);
    at += 4;
    std::memcpy(code + at, middle, sizeof(middle));
    at += sizeof(middle);
    std::memcpy(code + at, &facts::brainSkipTarget, 4);
    at += 4;
    std::memcpy(code + at, tail, sizeof(tail));
}

}  // namespace

bool guardMissingHunterBrain() {
    uint8_t load[sizeof(facts::brainLoad)];
    host::load(facts::brainLoadSite, load, sizeof(load));
    // Nothing is allocated unless the load site holds the expected bytes.
    if (std::memcmp(load, facts::brainLoad, sizeof(load)) != 0) return false;

    host::Addr stub = host::allocate(stubSize);
    if (!stub) return false;
    uint8_t code[stubSize];
    writeStub(code);
    host::store(stub, code, stubSize);
    uint32_t previous = 0;
    if (!host::protect(stub, stubSize, host::protectExecuteRead, previous)) {
        host::release(stub);
        return false;
    }
    // The stub is made execute-read and then flushed, and both happen before any call is
    // redirected to it.
    host::flushCode(stub, stubSize);

    // The call is patched only if its opcode byte and displacement still hold the expected values.
    if (host::read<uint8_t>(facts::brainCallSite) != 0xE8 ||
        host::read<uint32_t>(facts::brainCallSite + 1) != facts::brainCallDisplacement ||
        !patchCall(facts::brainCallSite, stub)) {
        host::release(stub);
        return false;
    }
    return true;
}

}  // namespace mp
