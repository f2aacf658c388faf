// The hunters this machine hid itself while it followed another authority. A guest hides what the
// authority does not confirm; the game's own hidden hunters stay its business. When this machine
// becomes the authority, only the hunters it hid come back, so that its own AI runs them in sight
// and its samples report them active; a hunter left hidden would run unseen and reach every game
// in the room as not active for the rest of the level.
#include <cstring>

#include "client/scene/HostPeds.h"
#include "client/scene/HunterSteps.h"
#include "host/Call.h"

namespace mp {

namespace {

constexpr uint32_t nameBytes = 64;

// A hidden hunter by ped and entity name: a ped counts as ours only while the host still lists it
// under the same name, so a freed ped whose memory holds another entity is never touched.
struct HiddenHunter {
    host::Addr ped;
    char name[nameBytes];
};

HiddenHunter hidden[maxHunters];
uint32_t hiddenCount = 0;

int32_t find(host::Addr ped) {
    for (uint32_t i = 0; i < hiddenCount; ++i)
        if (hidden[i].ped == ped) return int32_t(i);
    return -1;
}

void drop(uint32_t at) { hidden[at] = hidden[--hiddenCount]; }

void readName(host::Addr nameText, char (&name)[nameBytes]) {
    host::load(nameText, name, nameBytes - 1);
    name[nameBytes - 1] = 0;
}

// Calls visit(index) for every record whose ped the host still lists as a hunter by its name.
template <class F>
void forEachListed(F&& visit) {
    forEachEntity([&](host::Addr entity, host::Addr nameText) {
        const int32_t at = find(entity);
        if (at < 0 || !isHunterPed(entity) || isReplicaPed(entity)) return true;
        char name[nameBytes];
        readName(nameText, name);
        if (sameName(name, hidden[at].name)) visit(uint32_t(at));
        return true;
    });
}

// Keeps the records of peds the host still lists: the others belong to a level that has ended.
void pruneGone() {
    bool listed[maxHunters] = {};
    forEachListed([&](uint32_t at) { listed[at] = true; });
    for (uint32_t i = hiddenCount; i-- > 0;)
        if (!listed[i]) {
            hidden[i] = hidden[--hiddenCount];
            listed[i] = listed[hiddenCount];
        }
}

}  // namespace

void hideHunter(host::Addr ped, const char* name) {
    if (!ped || isHidden(ped)) return;
    setHidden(ped, true);
    if (!isHidden(ped) || find(ped) >= 0) return;
    if (hiddenCount == maxHunters) pruneGone();
    if (hiddenCount == maxHunters) return;
    HiddenHunter& record = hidden[hiddenCount++];
    record.ped = ped;
    std::memset(record.name, 0, nameBytes);
    std::strncpy(record.name, name, nameBytes - 1);
}

void showHunter(host::Addr ped) {
    if (isHidden(ped)) setHidden(ped, false);
    forgetHiddenHunter(ped);
}

void forgetHiddenHunter(host::Addr ped) {
    const int32_t at = find(ped);
    if (at >= 0) drop(uint32_t(at));
}

void showHiddenHunters() {
    if (hiddenCount == 0) return;
    forEachListed([](uint32_t at) {
        if (isHidden(hidden[at].ped)) setHidden(hidden[at].ped, false);
    });
    hiddenCount = 0;
}

void forgetHiddenHunters() { hiddenCount = 0; }

}  // namespace mp
