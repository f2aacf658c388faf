#pragma once
// Addresses the operator has banned: for the life of the room they get no answer to a search,
// a hello or a join proof.
#include <cstdint>

namespace mp {

constexpr int maxBans = 64;

// False when the list is full; banning an address twice keeps one entry.
bool banAddress(uint32_t ip);
// False when the address was not banned.
bool unbanAddress(uint32_t ip);
bool isBanned(uint32_t ip);
// The banned addresses in the order they were banned; returns the count.
int bannedAddresses(const uint32_t*& list);
void clearBans();

}  // namespace mp
