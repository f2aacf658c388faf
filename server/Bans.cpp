/*
 * Keeps banned IPv4 addresses in a fixed array of maxBans entries in the order they were banned.
 * Banning looks for the address first, so it is never stored twice. Unbanning shifts later entries
 * down so the order stays, and clearBans only resets the count.
 */
#include "server/Bans.h"

namespace mp {
namespace {

uint32_t bans[maxBans];
int banCount = 0;

}  // namespace

bool isBanned(uint32_t ip) {
    for (int i = 0; i < banCount; ++i)
        if (bans[i] == ip)
            return true;
    return false;
}

bool banAddress(uint32_t ip) {
    if (isBanned(ip))
        return true;
    if (banCount == maxBans)
        return false;
    bans[banCount++] = ip;
    return true;
}

bool unbanAddress(uint32_t ip) {
    for (int i = 0; i < banCount; ++i) {
        if (bans[i] != ip)
            continue;
        for (int k = i + 1; k < banCount; ++k)
            bans[k - 1] = bans[k];
        --banCount;
        return true;
    }
    return false;
}

int bannedAddresses(const uint32_t*& list) {
    list = bans;
    return banCount;
}

void clearBans() { banCount = 0; }

}  // namespace mp
