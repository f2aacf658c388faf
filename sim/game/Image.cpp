#include "sim/game/Image.h"

#include <cstring>

#include "sim/game/Engine.h"
#include "sim/game/Layout.h"

namespace mp::sim {
namespace {

namespace L = layout;

constexpr CodeSite sites[] = {
    {0x509EC5, 0xE8, 0x42C190},  // hunter brain lookup
    {0x5A8BBE, 0xE8, 0x51E860},  // ped construction
    {0x4E8F4D, 0xE8, 0x5BC3D0},  // player model pair
    {0x5D48C0, 0xE8, 0x52F5E0},  // lift start
    {0x5C5DDD, 0xE8, 0x5C55B0},  // entity streaming
    {0x5C5E04, 0xE8, 0x5C55B0},
    {0x5C5E92, 0xE8, 0x5C55B0},
    {0x5DB6F7, 0xE8, 0x531740},  // checkpoint save
    {0x532F54, 0xE9, 0x531740},
    {0x532A46, 0xE8, 0x4D8540},  // trigger tests
    {0x532CCF, 0xE8, 0x4D8540},
    {0x532B6F, 0xE8, 0x4D7E50},
    {0x532C5E, 0xE8, 0x4D67E0},
    {0x532A77, 0xE8, 0x5DF960},  // trigger events
    {0x532D00, 0xE8, 0x5DF960},
    {0x5A2F9E, 0xE8, 0x599950},  // execution steps
    {0x5A347E, 0xE8, 0x599AE0},
    {0x5A5FDA, 0xE8, 0x599A60},
    {0x5A9405, 0xE8, 0x5A72B0},
    {0x5A940E, 0xE8, 0x5A7970},
    {0x5A9417, 0xE8, 0x5A7F20},
    {0x65F600, 0x00, 0x521B70},  // hunter class: take damage
    {0x668F90, 0x00, 0x599540},  // player class: take damage
    {0x5A9C12, 0xE8, 0x5B9270},  // execution blood
    {0x5A9CB9, 0xE8, 0x5B9270},
    {0x501205, 0xE8, 0x5E6190},  // blood spray
    {0x501278, 0xE8, 0x5E6190},
    {0x5B4A0E, 0xE8, 0x4F7C50},  // head sever
    {0x5B4AFC, 0xE8, 0x503050},  // head burst
    {0x5B4B50, 0xE8, 0x503050},
    {0x5A7BDE, 0xE8, 0x586440},  // execution prop
    {0x4C5417, 0xE8, 0x4BDC40},  // player sound
    {0x4AB3B5, 0xE8, 0x429A10},  // noises
    {0x4F7F86, 0xE8, 0x429A10},
    {0x4F7FCC, 0xE8, 0x429A10},
    {0x4F7FF1, 0xE8, 0x429A10},
    {0x4F8014, 0xE8, 0x429A10},
    {0x50355D, 0xE8, 0x429A10},
    {0x504ED1, 0xE8, 0x429A10},
    {0x504FAE, 0xE8, 0x429A10},
    {0x50E366, 0xE8, 0x429A10},
    {0x50E391, 0xE8, 0x429A10},
    {0x50E3BC, 0xE8, 0x429A10},
    {0x50E41C, 0xE8, 0x429A10},
    {0x50E496, 0xE8, 0x429A10},
    {0x50EE1F, 0xE8, 0x429A10},
    {0x510A30, 0xE8, 0x429A10},
    {0x510B3F, 0xE8, 0x429A10},
    {0x51800A, 0xE8, 0x429A10},
    {0x529079, 0xE8, 0x429A10},
    {0x52911B, 0xE8, 0x429A10},
    {0x58D022, 0xE8, 0x429A10},
    {0x58D040, 0xE8, 0x429A10},
    {0x59D0E0, 0xE8, 0x429A10},
    {0x59DAF5, 0xE8, 0x429A10},
    {0x5A2113, 0xE8, 0x429A10},
    {0x5A2241, 0xE8, 0x429A10},
    {0x5A3223, 0xE8, 0x429A10},
    {0x6013BF, 0xE8, 0x429A10},
    {0x601565, 0xE8, 0x429A10},
    {0x60202D, 0xE8, 0x429A10},
    {0x569D3D, 0xE8, 0x4344A0},  // AI update
    {0x521EFF, 0xE8, 0x51FBB0},  // hunter behaviour step
    {0x65F5E8, 0x00, 0x51FFF0},  // hunter class: move
    {0x5A3148, 0xE8, 0x4C7850},  // execution sounds
    {0x5A3422, 0xE8, 0x4C7850},
    {0x5A3637, 0xE8, 0x4C7850},
    {0x5A61C2, 0xE8, 0x4C7850},
    {0x5A740D, 0xE8, 0x4C5A00},
    {0x5A7AD0, 0xE8, 0x4C5A00},
    {0x5A80AB, 0xE8, 0x4C5A00},
};

void raw(Addr at, const uint8_t* bytes, uint32_t length) { patchRaw(at, bytes, length); }

template <class T>
void rawValue(Addr at, T value) {
    patchRaw(at, &value, sizeof(T));
}

void headers() {
    const Addr base = L::imageBase;
    raw(base, reinterpret_cast<const uint8_t*>("MZ"), 2);
    rawValue<uint32_t>(base + 0x3C, L::peOffset);
    const Addr pe = base + L::peOffset;
    raw(pe, reinterpret_cast<const uint8_t*>("PE\0\0"), 4);
    rawValue<uint16_t>(pe + 4, 0x014C);       // i386
    rawValue<uint16_t>(pe + 6, 4);            // sections
    rawValue<uint32_t>(pe + 8, L::timeDateStamp);
    rawValue<uint16_t>(pe + 20, 0xE0);        // optional header size
    rawValue<uint16_t>(pe + 22, 0x0102);      // executable, 32-bit
    const Addr optional = pe + 24;
    rawValue<uint16_t>(optional + 0, 0x010B);  // PE32
    rawValue<uint32_t>(optional + 4, L::sizeOfCode);
    rawValue<uint32_t>(optional + 20, L::baseOfCode);
    rawValue<uint32_t>(optional + 28, L::imageBase);
    rawValue<uint32_t>(optional + 56, L::imageSize);
}

void code() {
    // The per-frame frontend code: the accessor's result becomes the object of the next call.
    placeBranch(L::frameCallSite, 0xE8, L::frontendAccessor);
    const uint8_t moveToEcx[2] = {0x8B, 0xC8};
    raw(L::frameCallSite + 5, moveToEcx, 2);
    placeBranch(L::frameCallSite + 7, 0xE8, L::frontendUpdate);

    for (const CodeSite& s : sites) {
        if (s.kind) placeBranch(s.site, s.kind, s.target);
        else rawValue<uint32_t>(s.site, s.target);
    }

    // The load through the brain pointer right after its lookup.
    const uint8_t brainLoad[6] = {0x8B, 0x98, 0xB0, 0x00, 0x00, 0x00};
    raw(L::brainLoadSite, brainLoad, 6);

    // Skeleton rebuild call followed by the next instruction.
    placeBranch(L::rebuildCallSite, 0xE8, L::rebuildSkeleton);
    const uint8_t afterRebuild[4] = {0x8B, 0x8E, 0x50, 0x01};
    raw(L::rebuildCallSite + 5, afterRebuild, 4);

    // Routine prologues the plug-in compares before it starts levels, as whole instructions that
    // leave the stack and the registers the routine reads as they were (the native engine runs them):
    // mov ecx, 0x6FC1B8; mov dword [0x75B6FC], 0
    const uint8_t quitPrologue[L::quitLevelPrologueLength] = {0xB9, 0xB8, 0xC1, 0x6F, 0x00, 0xC7, 0x05, 0xFC,
                                                              0xB6, 0x75, 0x00, 0x00, 0x00, 0x00, 0x00};
    raw(L::quitLevel, quitPrologue, sizeof(quitPrologue));
    // sub esp, 0x8C; mov eax, [levelCount]; add esp, 0x8C
    uint8_t commandPrologue[L::runCommandPrologueLength] = {0x81, 0xEC, 0x8C, 0x00, 0x00, 0x00, 0xA1, 0, 0, 0, 0,
                                                            0x81, 0xC4, 0x8C, 0x00, 0x00, 0x00};
    std::memcpy(commandPrologue + 7, &L::levelCount, 4);
    raw(L::runCommand, commandPrologue, sizeof(commandPrologue));
}

}  // namespace

const CodeSite* codeSites(uint32_t& count) {
    count = uint32_t(sizeof(sites) / sizeof(sites[0]));
    return sites;
}

void placeBranch(Addr site, uint8_t opcode, Addr target) {
    uint8_t bytes[5] = {opcode};
    uint32_t displacement = target - site - 5;
    std::memcpy(bytes + 1, &displacement, 4);
    raw(site, bytes, 5);
}

bool buildImage() {
    if (!mapRegion(L::imageBase, L::imageSize, pageReadWrite)) return false;
    headers();
    code();
    uint32_t previous;
    protectPages(L::imageBase, L::baseOfCode, pageReadOnly, previous);
    protectPages(L::imageBase + L::baseOfCode, L::sizeOfCode, pageExecuteRead, previous);
    protectPages(L::readOnlyDataStart, L::dataStart - L::readOnlyDataStart, pageReadOnly, previous);
    // A data page among the constants: the head-burst routine's default mode lives there.
    protectPages(L::writableConstants, pageSize, pageReadWrite, previous);
    // A guard the plug-in writes returns here when a hunter has no brain.
    engine::placeLanding(L::brainSkipTarget);
    return true;
}

}  // namespace mp::sim
