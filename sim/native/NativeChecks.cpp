// Checks the native host plays with the real plug-in, each in a process of its own: how the plug-in
// installed itself (or stayed out of a build it does not know), what its frame hook returns, its
// guard block run by the processor, and every patched site reached from the game's own call.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/shell/MenuState.h"
#include "sim/game/Dispatch.h"
#include "sim/game/Game.h"
#include "sim/game/Image.h"
#include "sim/game/Layout.h"
#include "sim/native/Native.h"

namespace mp::sim {
namespace {

namespace L = layout;

const char* program = "korva-native";
int failures = 0;

void expect(bool held, const char* format, ...) __attribute__((format(printf, 2, 3)));
void expect(bool held, const char* format, ...) {
    if (held) return;
    ++failures;
    char text[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::printf("%s: check failed: %s\n", program, text);
}

struct Range {
    Addr from = 0, to = 0;
    bool holds(Addr at) const { return at >= from && at < to; }
};

Range pluginCode() {
    HMODULE module = GetModuleHandleW(L"korva.asi");
    if (!module) return {};
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const uint32_t pe = *reinterpret_cast<const uint32_t*>(base + 0x3C);
    const uint32_t size = *reinterpret_cast<const uint32_t*>(base + pe + 24 + 56);
    const Addr from = Addr(reinterpret_cast<uintptr_t>(module));
    return Range{from, from + size};
}

DWORD protectionAt(Addr at) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<LPCVOID>(uintptr_t(at)), &info, sizeof(info)) != sizeof(info)) return 0;
    return info.Protect;
}

Addr reach(const CodeSite& s) {
    return s.kind ? relativeTarget(s.site, s.kind) : peek<uint32_t>(s.site);
}

bool frames(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!runFrame()) return false;
        countFrame();
    }
    return true;
}

void expectNothingPatched() {
    uint32_t count = 0;
    const CodeSite* sites = codeSites(count);
    expect(relativeTarget(L::frameCallSite, 0xE8) == L::frontendAccessor, "the frame site was patched");
    expect(relativeTarget(L::rebuildCallSite, 0xE8) == L::rebuildSkeleton, "the rebuild site was patched");
    for (uint32_t i = 0; i < count; ++i)
        expect(reach(sites[i]) == sites[i].target, "site 0x%08X reaches 0x%08X, not its own 0x%08X", sites[i].site,
               reach(sites[i]), sites[i].target);
}

// The plug-in's only way to unprotect code is the system's; a page the system refuses to open stays
// as it is. Stands in for the system's answer through the plug-in's import of VirtualProtect.
Addr refusedPage = 0;
decltype(&VirtualProtect) systemProtect = nullptr;

BOOL WINAPI refusingProtect(LPVOID at, SIZE_T size, DWORD protection, PDWORD old) {
    const Addr from = Addr(reinterpret_cast<uintptr_t>(at)) & ~(pageSize - 1);
    const Addr to = Addr(reinterpret_cast<uintptr_t>(at) + size);
    if (refusedPage >= from && refusedPage < to) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return systemProtect(at, size, protection, old);
}

bool replaceImport(HMODULE module, const char* dll, const char* name, void* replacement, void** previous) {
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            DWORD old = 0;
            VirtualProtect(&slots->u1.Function, 4, PAGE_READWRITE, &old);
            *previous = reinterpret_cast<void*>(uintptr_t(slots->u1.Function));
            slots->u1.Function = DWORD(reinterpret_cast<uintptr_t>(replacement));
            VirtualProtect(&slots->u1.Function, 4, old, &old);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- the checks

void prepareWrongBuild() {
    const uint32_t other = L::timeDateStamp + 1;
    patchRaw(L::imageBase + L::peOffset + 8, &other, 4);
}

void checkWrongBuild() {
    expectNothingPatched();
    expect(frames(60), "the game faulted: %s", faultMessage());
    expectNothingPatched();
}

void prepareProtected() {
    refusedPage = L::frameCallSite & ~(pageSize - 1);
    void* previous = nullptr;
    expect(replaceImport(GetModuleHandleW(L"korva.asi"), "kernel32.dll", "VirtualProtect",
                         reinterpret_cast<void*>(&refusingProtect), &previous),
           "korva.asi imports no VirtualProtect");
    systemProtect = reinterpret_cast<decltype(&VirtualProtect)>(previous);
}

void checkProtected() {
    expect(relativeTarget(L::frameCallSite, 0xE8) == L::frontendAccessor, "the write-protected frame site changed");
    uint32_t count = 0;
    const CodeSite* sites = codeSites(count);
    // The guard goes in before the frame patch is tried, and stays.
    for (uint32_t i = 0; i < count; ++i) {
        if (sites[i].site == L::brainCallSite) continue;
        expect(reach(sites[i]) == sites[i].target, "site 0x%08X was patched without the frame", sites[i].site);
    }
    expect(frames(60), "the game faulted: %s", faultMessage());
}

void checkInstall() {
    const Range plugin = pluginCode();
    expect(plugin.from != 0, "korva.asi is not loaded");
    expect(plugin.holds(relativeTarget(L::frameCallSite, 0xE8)), "the frame site does not reach the plug-in");
    expect(plugin.holds(relativeTarget(L::rebuildCallSite, 0xE8)), "the rebuild site does not reach the plug-in");
    uint32_t count = 0;
    const CodeSite* sites = codeSites(count);
    for (uint32_t i = 0; i < count; ++i) {
        const CodeSite& s = sites[i];
        if (s.site == L::brainCallSite) continue;
        expect(plugin.holds(reach(s)), "site 0x%08X reaches 0x%08X, outside the plug-in", s.site, reach(s));
        const DWORD want = s.kind ? PAGE_EXECUTE_READ : PAGE_READONLY;
        expect(protectionAt(s.site) == want, "site 0x%08X is left with protection 0x%lX", s.site,
               static_cast<unsigned long>(protectionAt(s.site)));
    }
    // The guard block: the stub with the lookup and the skip target, execute-read, outside both images.
    const Addr stub = relativeTarget(L::brainCallSite, 0xE8);
    expect(!plugin.holds(stub) && !(stub >= L::imageBase && stub < L::imageBase + L::imageSize),
           "the brain site reaches 0x%08X, not a block of its own", stub);
    uint8_t code[25] = {};
    load(stub, code, sizeof(code));
    const uint8_t want[25] = {0xFF, 0x74, 0x24, 0x04, 0xB8, 0x90, 0xC1, 0x42, 0x00, 0xFF, 0xD0, 0x85, 0xC0,
                              0x75, 0x07, 0xC7, 0x04, 0x24, 0x1F, 0x9F, 0x50, 0x00, 0xC2, 0x04, 0x00};
    expect(std::memcmp(code, want, sizeof(code)) == 0, "the guard block does not hold the stub");
    expect(protectionAt(stub) == PAGE_EXECUTE_READ, "the guard block has protection 0x%lX",
           static_cast<unsigned long>(protectionAt(stub)));
}

void checkFrame() {
    expect(frames(30), "the game faulted: %s", faultMessage());
    // Through the site (the plug-in's hook, checked like every call) and straight to the original.
    const Outcome hooked = callSite(L::frameCallSite, CallShape::plainCall, 0, nullptr, 0);
    Addr ignored = 0;
    const uint32_t original = invoke(L::frontendAccessor, CallShape::plainCall, 0, nullptr, 0, ignored);
    expect(!faulted(), "the game faulted: %s", faultMessage());
    expect(hooked.result == original && original != 0, "the hook returned 0x%08X, the original 0x%08X",
           hooked.result, original);
}

void prepareLevel() { requestLevel("A01_Escape_Asylum"); }

void checkBrain() {
    expect(frames(5), "the game faulted: %s", faultMessage());
    spawnHunter("native_no_brain", false);
    spawnHunter("native_brain", true);
    const uint32_t skipped = hunterUpdatesSkipped();
    const uint32_t acts = hunterActsRun();
    expect(frames(10), "the game faulted: %s", faultMessage());
    expect(hunterUpdatesSkipped() >= skipped + 10, "the brainless hunter was skipped %u times in 10 frames",
           hunterUpdatesSkipped() - skipped);
    expect(hunterActsRun() >= acts + 10, "hunters acted %u times in 10 frames", hunterActsRun() - acts);
}

void prepareBones() {
    setPlayerBones(128);
    prepareLevel();
}

void checkBones() { expect(frames(120), "the game faulted: %s", faultMessage()); }

// Every patched site, reached from its own call with the engine's checks.
void checkSites() {
    expect(frames(10), "the game faulted: %s", faultMessage());
    Addr hunters[8];
    const uint32_t n = levelHunters(hunters, 8);
    expect(n >= 2, "the level has %u hunters", n);
    if (n < 2 || faulted()) return;
    spawnHunter("native_no_brain", false);
    attackHunter(hunters[0], true);
    attackHunter(hunters[0], false);
    hunterHitsPlayer(hunters[0], 1.0f);
    fireAt(player(), 1.0f);
    for (uint32_t i = 0; i < noiseSiteCount(); ++i) makeNoiseAt(i, 1);
    playPlayerSound(1, false);
    for (const bool sever : {true, false}) {
        executeHunter(hunters[sever ? 0 : 1]);
        finishExecution(sever);
        for (int i = 0; i < 400 && finisherRunning() && !faulted(); ++i) frames(1);
        frames(5);
    }
    // The harder kinds of execution run their steps from call sites of their own; the hunters
    // killed above stand up again for them.
    for (const uint32_t kind : {2u, 3u}) {
        for (const bool sever : {true, false}) {
            const Addr victim = hunters[sever ? 0 : 1];
            executeHunter(victim);
            setHunterHealth(victim, 100);
            finishExecution(sever, "Exec_Knife_01", 1, kind);
            for (int i = 0; i < 400 && finisherRunning() && !faulted(); ++i) frames(1);
            frames(5);
        }
    }
    callLift(2);
    frames(30);
    passCheckpoint(0);
    frames(2);
    passCheckpoint(1);
    frames(2);
    walkIntoExit();
    frames(10);
    // The exits of the next levels test the player with the other shapes and paths.
    for (const char* level : {"A02_The_Old_House", "A03_Neighbourhood", "A04_SM_Nightclub"}) {
        requestLevel(level);
        frames(10);
        walkIntoExit();
        frames(10);
    }
    forceExitEvent();
    frames(2);
    expect(!faulted(), "the game faulted: %s", faultMessage());

    const SiteReach* reached = nullptr;
    const uint32_t reachedCount = sitesReached(reached);
    auto wasReached = [&](Addr site) {
        for (uint32_t i = 0; i < reachedCount; ++i)
            if (reached[i].site == site) return true;
        return false;
    };
    // Every patched site reached from its own call: sites that had one original routine share one
    // replacement, and a sibling reaching it says nothing of the bytes at this site.
    uint32_t count = 0;
    const CodeSite* sites = codeSites(count);
    uint32_t unreached = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (wasReached(sites[i].site)) continue;
        ++unreached;
        expect(false, "site 0x%08X (original 0x%08X) was not run from its own call", sites[i].site, sites[i].target);
    }
    expect(wasReached(L::frameCallSite), "the frame site was not reached");
    expect(wasReached(L::rebuildCallSite), "the rebuild site was not reached");
    std::printf("%s: %u of %u patched sites reached the plug-in\n", program, count - unreached, count);
}

// Host pointers the plug-in follows that lead nowhere: in a room the plug-in reads the name of each
// checkpoint the game saves, and this one's name pointer names a reserved range with no pages
// behind it. The plug-in must leave what it cannot read, and the game saves the checkpoint as it
// always does. The folder's KORVA.ini joins a room of its own by AutoJoin; the game is its host
// and starts the first level from its menu.
const FrameCopy* frameCopy = nullptr;

// Frames at the game's pace until holds() or timeoutMs pass.
bool framesUntil(bool (*holds)(), DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!holds()) {
        if (GetTickCount() - start > timeoutMs || !frames(1)) return false;
        Sleep(16);
    }
    return true;
}

// Joins the room the folder's KORVA.ini names by AutoJoin, as its host starts the first level
// from the menu, and plays until the game's player stands in it.
bool playInOwnRoom() {
    expect(frameCopy != nullptr, "korva.asi shows no frame copy");
    if (!frameCopy) return false;
    expect(framesUntil([] { return frameCopy->ownId != 0; }, 30000), "not admitted to the room: %s",
           frameCopy->status ? frameCopy->status : "");
    for (const char* page : {"korva maps", "korva apply map", "korva start", "main"}) {
        showPage(page);
        frames(1);
    }
    expect(framesUntil([] { return std::strcmp(runningLevel(), "A01_Escape_Asylum") == 0; }, 30000),
           "the room's level did not start: \"%s\"", runningLevel());
    expect(framesUntil([] { return frameCopy->world.started && frameCopy->world.mapRevision != 0; }, 10000),
           "the room did not start its level");
    framesUntil([] { return false; }, 2000);  // the game's player takes his place in the room's level
    return true;
}

void checkUnmappedPointer() {
    if (!playInOwnRoom()) return;
    void* hole = VirtualAlloc(nullptr, 0x10000, MEM_RESERVE, PAGE_NOACCESS);
    expect(hole != nullptr, "no address range to leave unmapped");
    const char* name = checkpointName(0);
    const Addr checkpoint = name[0] ? entity(name) : 0;
    expect(checkpoint != 0, "the level has no checkpoint");
    if (!hole || !checkpoint || failures) return;
    const Addr nowhere = Addr(reinterpret_cast<uintptr_t>(hole)) + 0x20;
    poke<uint32_t>(checkpoint + L::entity::name, nowhere);
    const uint32_t saves = checkpointSaves();
    passCheckpoint(0);
    framesUntil([] { return faulted(); }, 1000);
    expect(!faulted(), "the game faulted: %s", faultMessage());
    expect(checkpointSaves() == saves + 1, "the game saved %u checkpoints, not 1", checkpointSaves() - saves);
}

// The frame work with 64 hunters in the level (KORVA_WORK=1 reports it as korva-sim does).
void checkWork() {
    expect(frames(10), "the game faulted: %s", faultMessage());
    Addr own[8];
    const uint32_t ownCount = levelHunters(own, 8);
    expect(addHunters(64 - ownCount) == 64 - ownCount, "the game took fewer hunters");
    expect(frames(600), "the game faulted: %s", faultMessage());
}

// The faults the engine itself must catch, each ending the run with exit code 3.
void faultTarget() {
    Addr ignored = 0;
    invoke(L::imageBase + 0x1234, CallShape::plainCall, 0, nullptr, 0, ignored);
}

void faultStack() {
    // The lookup removes its argument; a plain call expects its caller to.
    const uint32_t args[1] = {spawnHunter("native_brain", true)};
    Addr ignored = 0;
    invoke(L::hunterBrainOf, CallShape::plainCall, 0, args, 1, ignored);
}

void faultRegisters() {
    // mov ebx, 1; ret
    static const uint8_t code[] = {0xBB, 0x01, 0x00, 0x00, 0x00, 0xC3};
    void* block = VirtualAlloc(nullptr, pageSize, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
    if (!block) return;
    std::memcpy(block, code, sizeof(code));
    Addr ignored = 0;
    invoke(Addr(reinterpret_cast<uintptr_t>(block)), CallShape::plainCall, 0, nullptr, 0, ignored);
}

void faultAccess() {
    // The code pages are execute-read, as the game's are.
    *reinterpret_cast<volatile uint32_t*>(uintptr_t(L::imageBase + L::baseOfCode)) = 1;
}

// Crash reports: the game faults in its own code once the plug-in has run and written its log, and,
// hosting the room its KORVA.ini joins by AutoJoin in its first level, inside a call the plug-in
// made (the frontend page test it asks every frame faults on entry).
void crashInGame() {
    expect(frames(30), "the game faulted: %s", faultMessage());
    Sleep(200);  // the worker writes the log lines of the start
    faultAccess();
}

void crashInPluginCall() {
    if (!playInOwnRoom() || failures) return;
    Sleep(200);
    // mov dword [0x10], 1 at the routine's entry
    static const uint8_t code[] = {0xC7, 0x05, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    void* entry = reinterpret_cast<void*>(uintptr_t(L::frontendPageActive));
    DWORD old = 0;
    if (!VirtualProtect(entry, sizeof code, PAGE_EXECUTE_READWRITE, &old)) return;
    std::memcpy(entry, code, sizeof code);
    VirtualProtect(entry, sizeof code, old, &old);
    FlushInstructionCache(GetCurrentProcess(), entry, sizeof code);
    frames(1);
}

struct Check {
    const char* name;
    void (*prepare)();  // after korva.asi is loaded, before InitializeASI
    void (*run)();
};

const Check checks[] = {
    {"install", nullptr, checkInstall},
    {"wrong-build", prepareWrongBuild, checkWrongBuild},
    {"protected-site", prepareProtected, checkProtected},
    {"frame", nullptr, checkFrame},
    {"brain", prepareLevel, checkBrain},
    {"bones128", prepareBones, checkBones},
    {"sites", prepareLevel, checkSites},
    {"unmapped-pointer", prepareLevel, checkUnmappedPointer},
    {"work", prepareLevel, checkWork},
    {"fault-target", nullptr, faultTarget},
    {"fault-stack", nullptr, faultStack},
    {"fault-registers", nullptr, faultRegisters},
    {"fault-access", nullptr, faultAccess},
    {"crash-game", prepareLevel, crashInGame},
    {"crash-plugin", prepareLevel, crashInPluginCall},
};

}  // namespace

const char* checkNames() {
    return "install wrong-build protected-site frame brain bones128 sites unmapped-pointer work fault-target fault-stack "
           "fault-registers fault-access crash-game crash-plugin";
}

bool knownCheck(const char* name) {
    for (const Check& c : checks)
        if (std::strcmp(c.name, name) == 0) return true;
    return false;
}

void setFrameCopy(const FrameCopy* copy) { frameCopy = copy; }

void prepareCheck(const char* name, const char* programName) {
    program = programName;
    for (const Check& c : checks)
        if (std::strcmp(c.name, name) == 0 && c.prepare) c.prepare();
}

int runCheck(const char* name) {
    for (const Check& c : checks) {
        if (std::strcmp(c.name, name) != 0) continue;
        c.run();
        if (faulted()) return 3;
        std::printf("%s: check %s: %s\n", program, name, failures ? "failed" : "held");
        return failures ? 1 : 0;
    }
    return 2;
}

}  // namespace mp::sim
