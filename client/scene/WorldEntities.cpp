/*
 * Wraps host reads and calls about world entities: named lookup, class word, model frame and
 * position, sliding-door and usable-object states, the entity pool walk, name checks and rotation
 * writes. Every host pointer in a chain is tested for zero before it is followed.
 */
#include "client/scene/WorldEntities.h"

#include <cstring>

#include "client/facts/FurnitureFacts.h"
#include "client/facts/HostFacts.h"
#include "host/Call.h"

namespace mp {

// The name is handed to the host as a local copy.
host::Addr findNamedEntity(const char* name) {
    // void* __cdecl findEntity(const char* name) at 0x4EC530
    return host::callPlain(facts::findEntity, host::local(name));
}

// Gives 0 for a null entity, so callers can compare against class constants without checking the
// pointer first.
uint32_t classWordOf(host::Addr entity) { return entity ? host::read<uint32_t>(entity) : 0; }

// Tests bit 0x02 of the entity's flags byte.
bool beingRemoved(host::Addr entity) { return (host::read<uint8_t>(entity + facts::entity::flags) & 0x02) != 0; }

host::Addr entityFrame(host::Addr entity) {
    if (!entity) return 0;
    const host::Addr model = host::read<uint32_t>(entity + facts::entity::model);
    return model ? host::read<uint32_t>(model + facts::model::frame) : 0;
}

bool entityPosition(host::Addr entity, Vec& out) {
    const host::Addr frame = entityFrame(entity);
    if (!frame) return false;
    // Reads the fourth 16-byte matrix row, after the three axis rows that writeFrameRotation
    // stores.
    out = host::read<Vec>(frame + facts::frame::matrix + 48);
    return true;
}

uint8_t slidingDoorState(host::Addr door) {
    const uint32_t word = host::read<uint32_t>(door + facts::slidingDoor::state);
    if (word > 3) return 0;
    // Words 0 and 1 give 1, words 2 and 3 give 2, and anything above 3 gives 0.
    return word < 2 ? 1 : 2;
}

void commandSlidingDoor(host::Addr door, uint8_t state) {
    // State 1 sends command word 1; any other state sends 3.
    host::callThis(facts::commandDoor, door, state == 1 ? 1u : 3u);
}

bool usableObject(host::Addr entity) { return (host::callPlain(facts::isUsableObject, entity) & 0xFF) != 0; }

uint8_t usableState(host::Addr entity) {
    // A nonzero host result gives 1 and zero gives 2, matching the state values setUsableState
    // takes.
    return host::callThis(facts::usableObjectState, entity) != 0 ? 1 : 2;
}

void setUsableState(host::Addr entity, uint8_t state) {
    host::callThis(facts::setUsableObjectState, entity, state == 1);
}

void walkEntityPools(PoolVisitor visit, void* context) {
    for (uint32_t row = 0; row < facts::entityPoolRows; ++row) {
        const host::Addr at = facts::entityPools + row * facts::entityPoolRowSize;
        const host::Addr begin = host::read<uint32_t>(at + 4);
        const host::Addr end = host::read<uint32_t>(at + 8);
        // A row is skipped when its range is empty, not a whole number of 8-byte pairs, or longer
        // than 65536 bytes (8192 pairs).
        if (end <= begin || (end - begin) % 8 != 0 || end - begin > 65536) continue;
        for (host::Addr pair = begin; pair < end; pair += 8) {
            uint32_t words[2];
            host::load(pair, words, sizeof(words));
            if (!words[0] || !words[1]) continue;
            // A visitor returning false ends the whole walk, not just the row.
            if (!visit(words[0], words[1], context)) return;
        }
    }
}

bool readEntityName(host::Addr address, char* out, uint32_t capacity) {
    if (!address || capacity == 0) return false;
    host::load(address, out, capacity);
    // Without a terminator inside capacity, out is emptied and the read fails.
    if (std::memchr(out, 0, capacity) == nullptr) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool worldObjectName(const char* name) {
    size_t length = 0;
    for (; name[length]; ++length) {
        const unsigned char c = static_cast<unsigned char>(name[length]);
        // A name passes only if every byte is in 32..125 other than '%', and it is 1 to 63
        // characters long; a 64th character fails.
        if (c < 32 || c > 125 || c == '%' || length >= 63) return false;
    }
    return length >= 1;
}

void writeFrameRotation(host::Addr frame, const Rotation& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Standard unit-quaternion to matrix rows. Each row's fourth float is left as it was.
    const float right[3] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
    const float up[3] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
    const float at[3] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    host::store(frame + facts::frame::matrix, right, sizeof(right));
    host::store(frame + facts::frame::matrix + 16, up, sizeof(up));
    host::store(frame + facts::frame::matrix + 32, at, sizeof(at));
}

}  // namespace mp
