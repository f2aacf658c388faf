/*
 * Tables of the co-op maps, indexed by map number: the host's level name, a display name and the
 * name of the level's exit trigger. Lookups connect these map numbers to the host's level list.
 * currentMap reads the running level's name from the host's name table and searches the rows.
 * levelIndexOf and nativeMapKnown ask the host for a map's index.
 */
#include "client/facts/HostFacts.h"
#include "client/scene/HostInterface.h"
#include "host/Call.h"
#include "protocol/Strings.h"

namespace mp {

const MapRow maps[mapCount] = {
    {"A01_Escape_Asylum", "Escape from Asylum"},
    {"A02_The_Old_House", "The Old House"},
    {"A03_Neighbourhood", "Neighborhood"},
    {"A04_SM_Nightclub", "SM Nightclub"},
    {"A06_CIA_Trap", "CIA Trap"},
    {"A07_Tolerance_Zone", "Tolerance Zone"},
    {"A07_2Tolerance_Zone", "Tolerance Zone (part 2)"},
    {"A09_Burn", "Burn"},
    {"A10_Brothel", "Brothel"},
    {"A11_Medicine_Lab", "Medicine Lab"},
    {"A12_Plaza", "The Plaza"},
    {"A14_SugarFactory", "Sugar Factory"},
    {"A15_Cemetery", "Cemetery"},
    {"A16_TV_Studio", "TV Studio"},
    {"A17_Creepy_Farm", "Creepy Farm"},
    {"A18_Manor", "Manor"},
};

// Order must match maps: entry k is the exit trigger of maps[k].
const char* const rendezvousTriggers[mapCount] = {
    "triggerEnteringTruck", "tHouseCutscene",  "triggerEndLevel", "tDiscoCutscene",
    "tLevelEnd",            "tMurderScene",    "tLevelCompleted", "tPanicButtonCutscene",
    "triggerLiftScene",     "tTranqChaseStart", "tLevelCompleted", "tLevelEnd",
    "t_crypt_exit",         "tlevelend",       "tLevelCompleted", "tCompleteLevel",
};

uint8_t currentMap() {
    const int32_t level = host::read<int32_t>(facts::currentLevel);
    const int32_t count = host::read<int32_t>(facts::levelCount);
    // The index must fall within 0..127 and below the host's level count before its name row is
    // read.
    if (level < 0 || level > 127 || level >= count) return noMap;
    char name[facts::levelNameSize];
    host::load(facts::levelNames + facts::levelNameSize * uint32_t(level), name, sizeof(name));
    for (uint8_t map = 0; map < mapCount; ++map) {
        // Compares the level's name without regard to case, within the fixed row size. A name that
        // matches no row gives noMap.
        if (sameTextIgnoringCase(name, maps[map].level, sizeof(name))) return map;
    }
    return noMap;
}

// int __cdecl levelIndexOf(const char* name) at 0x4CFA50
int32_t levelIndexOf(const char* name) { return int32_t(host::callPlain(facts::levelIndexOf, host::local(name))); }

bool nativeMapKnown(uint8_t map) {
    // Nothing is asked of the host before its level list is ready.
    if (map >= mapCount || host::read<uint32_t>(facts::levelListReady) == 0) return false;
    return levelIndexOf(maps[map].level) >= 0;
}

}  // namespace mp
