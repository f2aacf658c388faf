#pragma once
#include <cstdint>

#include "host/Host.h"
#include "protocol/Records.h"

// Small readers and commands over the host's level entities that the furniture and progress steps
// share. Every one tolerates a null entity.
namespace mp {

host::Addr findNamedEntity(const char* name);
uint32_t classWordOf(host::Addr entity);
// Bit 1 of the entity's flag byte: the host is taking it out of the level.
bool beingRemoved(host::Addr entity);
// The entity's model frame, or 0.
host::Addr entityFrame(host::Addr entity);
// Translation row of the entity's frame matrix; false without a frame.
bool entityPosition(host::Addr entity, Vec& out);

// A sliding door's state word mapped to 1 (0, 1) or 2 (2, 3); 0 above 3.
uint8_t slidingDoorState(host::Addr door);
// Moves the door toward state 1 or 2.
void commandSlidingDoor(host::Addr door, uint8_t state);
bool usableObject(host::Addr entity);
// 2 - the host's 0/1, so 1 when the host reports 1.
uint8_t usableState(host::Addr entity);
void setUsableState(host::Addr entity, uint8_t state);

// Every (entity, name) pair of the host's entity pools with both present, in pool order; a pool
// whose range is empty, not a multiple of 8 or longer than 65536 bytes is skipped. visit returns
// false to stop the walk.
using PoolVisitor = bool (*)(host::Addr entity, host::Addr name, void* context);
void walkEntityPools(PoolVisitor visit, void* context);

// Reads the NUL-terminated name at address into out (capacity bytes); false when it does not end
// within capacity - 1 characters.
bool readEntityName(host::Addr address, char* out, uint32_t capacity);
// 1..63 characters of 32..125 other than '%'.
bool worldObjectName(const char* name);

// The host's rotation of the frame at frame, written as right, up and at rows; keeps the translation.
void writeFrameRotation(host::Addr frame, const Rotation& rotation);

}  // namespace mp
