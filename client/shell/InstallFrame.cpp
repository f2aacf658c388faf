/*
 * Confirms that the loaded host image is the expected build, then redirects its per-frame call and
 * installs a table of call, jump and pointer-slot redirections. knownBuild reads the PE headers
 * and returns the code section's base and size. framePatternOnlyAtSite scans that range for
 * exactly one copy of the 8-byte frame pattern, at the known site. Only after both checks pass
 * does installFrame guard the hunter brain lookup, save the frame call's target, patch it,
 * optionally patch the rebuild call, and install every row. Only gate rows decide
 * sceneHooksInstalled; other rows' failures are ignored.
 */
#include <cstring>

#include "avatars/AvatarLoad.h"
#include "client/facts/HostFacts.h"
#include "client/hooks/Hooks.h"
#include "client/shell/Frame.h"
#include "client/shell/Install.h"
#include "client/shell/Patch.h"
#include "host/Call.h"

namespace mp {

// True only when every row marked gate installed during installFrame.
bool sceneHooksInstalled = false;

namespace {

// The PE facts of the build: the headers must say what this build's headers say.
bool knownBuild(uint32_t& codeBase, uint32_t& codeSize) {
    const host::Addr base = facts::imageBase;
    if (host::imageBase() != base) return false;
    if (host::read<uint16_t>(base) != 0x5A4D) return false;  // "MZ"
    const uint32_t peOffset = host::read<uint32_t>(base + 0x3C);
    // Keeps the 0xF8 bytes of PE32 NT headers (signature, file header, optional header) inside the
    // image.
    if (peOffset >= facts::sizeOfImage - 0xF8) return false;
    const host::Addr pe = base + peOffset;
    if (host::read<uint32_t>(pe) != 0x00004550) return false;  // "PE\0\0"
    // TimeDateStamp sits 4 bytes into the file header, which follows the 4-byte signature.
    if (host::read<uint32_t>(pe + 8) != facts::timeDateStamp) return false;
    // The optional header follows the signature and the 20-byte file header.
    const host::Addr optional = pe + 24;
    if (host::read<uint32_t>(optional + 56) != facts::sizeOfImage) return false;
    // In a PE32 optional header, SizeOfCode is at offset 4 and BaseOfCode at offset 20.
    codeSize = host::read<uint32_t>(optional + 4);
    codeBase = host::read<uint32_t>(optional + 20);
    return true;
}

// Exactly one copy of the frame pattern in the code, at the frame call site.
bool framePatternOnlyAtSite(uint32_t codeBase, uint32_t codeSize) {
    // The range check is written as a subtraction so that base plus size cannot overflow.
    if (codeSize < 8 || codeBase > facts::sizeOfImage || codeSize > facts::sizeOfImage - codeBase) return false;
    const host::Addr first = facts::imageBase + codeBase;
    // The last start that still leaves 8 pattern bytes inside the code.
    const host::Addr last = first + codeSize - 8;
    host::Addr match = 0;
    uint8_t window[4096 + 8];
    // Scans in passes of up to 4096 start positions, loading 7 extra bytes so a match that crosses
    // a chunk boundary is still compared. For codeSize 10000 there are 9993 starts, handled in
    // passes of 4096, 4096 and 1801.
    for (host::Addr at = first; at <= last;) {
        uint32_t span = last - at + 1 < 4096 ? last - at + 1 : 4096;
        host::load(at, window, span + 7);
        for (uint32_t i = 0; i < span; ++i) {
            if (window[i] == facts::framePattern[0] && std::memcmp(window + i, facts::framePattern, 8) == 0) {
                // A second copy fails at once.
                if (match) return false;
                match = at + i;
            }
        }
        at += span;
    }
    // With no copy, match stays 0 and is compared with the site as it stands.
    return match == facts::frameCallSite;
}

// call and jump rewrite a branch instruction's target; slot rewrites a stored pointer.
enum class Kind : uint8_t { call, jump, slot };

// expected is passed with the site to the hook function; replacement yields the entry address to
// install; gate marks rows that count toward sceneHooksInstalled.
struct Row {
    host::Addr site;
    Kind kind;
    uint32_t expected;
    host::Addr (*replacement)();
    bool gate;
};

// Wraps the host entry builders so each one can be stored as a plain function pointer in the
// constexpr table.
template <auto F>
host::Addr thisEntry() { return host::thisCallEntry<F>(); }
template <auto F>
host::Addr plainEntry() { return host::plainCallEntry<F>(); }

// Several sites share one replacement. Template arguments give each wrapped target its own entry.
constexpr Row table[] = {
    {0x5A8BBE, Kind::call, 0x51E860, thisEntry<&createLocalPed>, false},
    {0x4E8F4D, Kind::call, 0x5BC3D0, thisEntry<&loadBasePlayerModel>, false},
    {0x5D48C0, Kind::call, 0x52F5E0, thisEntry<&liftMove>, false},
    {0x5C5DDD, Kind::call, 0x5C55B0, plainEntry<&streamLevelEntities>, false},
    {0x5C5E04, Kind::call, 0x5C55B0, plainEntry<&streamLevelEntities>, false},
    {0x5C5E92, Kind::call, 0x5C55B0, plainEntry<&streamLevelEntities>, false},
    {0x5DB6F7, Kind::call, 0x531740, thisEntry<&saveCheckpoint>, false},
    {0x532F54, Kind::jump, 0x531740, thisEntry<&saveCheckpoint>, false},
    {0x532A46, Kind::call, 0x4D8540, thisEntry<&gateSceneTrigger<0x4D8540, 0x1F0>>, true},
    {0x532CCF, Kind::call, 0x4D8540, thisEntry<&gateSceneTrigger<0x4D8540, 0x1F0>>, true},
    {0x532B6F, Kind::call, 0x4D7E50, thisEntry<&gateSceneTrigger<0x4D7E50, 0x1F4>>, true},
    {0x532C5E, Kind::call, 0x4D67E0, plainEntry<&gateSceneTriggerSecond<0x4D67E0, 0x1F8>>, true},
    {0x532A77, Kind::call, 0x5DF960, plainEntry<&dispatchSceneTrigger>, true},
    {0x532D00, Kind::call, 0x5DF960, plainEntry<&dispatchSceneTrigger>, true},
    {0x5A2F9E, Kind::call, 0x599950, thisEntry<&guardExecution<0x599950, 0x1144>>, false},
    {0x5A347E, Kind::call, 0x599AE0, thisEntry<&guardExecution<0x599AE0, 0x1144>>, false},
    {0x5A5FDA, Kind::call, 0x599A60, thisEntry<&guardExecution<0x599A60, 0x1144>>, false},
    {0x5A9405, Kind::call, 0x5A72B0, thisEntry<&guardExecution<0x5A72B0, 0x12D8>>, false},
    {0x5A940E, Kind::call, 0x5A7970, thisEntry<&guardExecution<0x5A7970, 0x12D8>>, false},
    {0x5A9417, Kind::call, 0x5A7F20, thisEntry<&guardExecution<0x5A7F20, 0x12D8>>, false},
    {0x65F600, Kind::slot, 0x521B70, thisEntry<&hunterDamage>, false},
    {0x668F90, Kind::slot, 0x599540, thisEntry<&playerDamage>, false},
    {0x5A9C12, Kind::call, 0x5B9270, thisEntry<&executionBlood>, false},
    {0x5A9CB9, Kind::call, 0x5B9270, thisEntry<&executionBlood>, false},
    {0x501205, Kind::call, 0x5E6190, plainEntry<&captureBloodSpray>, false},
    {0x501278, Kind::call, 0x5E6190, plainEntry<&captureBloodSpray>, false},
    {0x5B4A0E, Kind::call, 0x4F7C50, thisEntry<&captureHeadSever>, false},
    {0x5B4AFC, Kind::call, 0x503050, thisEntry<&captureHeadBurst>, false},
    {0x5B4B50, Kind::call, 0x503050, thisEntry<&captureHeadBurst>, false},
    {0x5A7BDE, Kind::call, 0x586440, thisEntry<&captureExecutionProp>, false},
    {0x4C5417, Kind::call, 0x4BDC40, thisEntry<&captureReplicaSound>, false},
    {0x4AB3B5, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x4F7F86, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x4F7FCC, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x4F7FF1, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x4F8014, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x50355D, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x504ED1, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x504FAE, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x50E366, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x50E391, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x50E3BC, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x50E41C, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x50E496, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x50EE1F, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x510A30, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x510B3F, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x51800A, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x529079, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x52911B, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x58D022, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x58D040, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x59D0E0, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x59DAF5, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x5A2113, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x5A2241, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x5A3223, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x6013BF, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x601565, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x60202D, Kind::call, 0x429A10, thisEntry<&captureHunterNoise>, false},
    {0x569D3D, Kind::call, 0x4344A0, thisEntry<&updateNativeAI>, false},
    {0x521EFF, Kind::call, 0x51FBB0, thisEntry<&updateHunterAct>, false},
    {0x65F5E8, Kind::slot, 0x51FFF0, thisEntry<&moveHunter>, false},
    {0x5A3148, Kind::call, 0x4C7850, thisEntry<&prepareExecutionSound>, false},
    {0x5A3422, Kind::call, 0x4C7850, thisEntry<&prepareExecutionSound>, false},
    {0x5A3637, Kind::call, 0x4C7850, thisEntry<&prepareExecutionSound>, false},
    {0x5A61C2, Kind::call, 0x4C7850, thisEntry<&prepareExecutionSound>, false},
    {0x5A740D, Kind::call, 0x4C5A00, thisEntry<&playExecutionSound>, false},
    {0x5A7AD0, Kind::call, 0x4C5A00, thisEntry<&playExecutionSound>, false},
    {0x5A80AB, Kind::call, 0x4C5A00, thisEntry<&playExecutionSound>, false},
};

bool install(const Row& row) {
    switch (row.kind) {
        case Kind::call: return hookCall(row.site, row.expected, row.replacement());
        case Kind::jump: return hookBranch(row.site, 0xE9, row.expected, row.replacement());
        case Kind::slot: return hookPointer(row.site, row.expected, row.replacement());
    }
    // Reached only for a value outside the enum.
    return false;
}

}  // namespace

bool installFrame(void (*callback)()) {
    uint32_t codeBase = 0;
    uint32_t codeSize = 0;
    if (!knownBuild(codeBase, codeSize) || !framePatternOnlyAtSite(codeBase, codeSize)) return false;
    // Runs before the frame patch; a failure aborts the install with the frame call untouched.
    if (!guardMissingHunterBrain()) return false;

    // Must be read before patching. Afterwards the site would point at frame itself, and frame's
    // continuation into original would call back into frame.
    original = currentTarget(facts::frameCallSite);
    // Set before the patch, so the first redirected frame already runs the callback.
    onFrame = callback;
    if (!patchCall(facts::frameCallSite, frameAddress())) return false;

    uint8_t rebuild[sizeof(facts::rebuildCallBytes)];
    host::load(facts::rebuildCallSite, rebuild, sizeof(rebuild));
    // Patched only when the bytes match; its result does not affect the return value.
    if (std::memcmp(rebuild, facts::rebuildCallBytes, sizeof(rebuild)) == 0) {
        patchCall(facts::rebuildCallSite, host::thisCallEntry<&rebuildReplicaRig>());
    }

    bool gates = true;
    for (const Row& row : table) {
        bool installed = install(row);
        if (row.gate) gates = gates && installed;
    }
    sceneHooksInstalled = gates;
    // True even if some rows failed; the caller learns of gate failures only through
    // sceneHooksInstalled.
    return true;
}

}  // namespace mp
