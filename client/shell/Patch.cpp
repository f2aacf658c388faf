/*
 * Redirects host code in place: it rewrites the 32-bit displacement of a relative call or jump, or
 * the 4-byte value of a pointer slot. Each write is made under a page protection that is widened
 * for the write and put back afterwards. The hook variants first compare the opcode and current
 * destination, or the slot's value, with what the caller expects, and they write nothing when
 * these differ.
 */
#include "client/shell/Patch.h"

namespace mp {

namespace {

// The displacement goes to site + 1; the opcode byte is left alone.
bool writeBranch(host::Addr site, uint32_t target) {
    uint32_t previous = 0;
    if (!host::protect(site, 5, host::protectExecuteReadWrite, previous)) return false;
    // The displacement counts from the end of the 5-byte instruction. Example: site 0x1000 and
    // target 0x2000 give 0x2000 - 0x1000 - 5 = 0xFFB, which currentTarget turns back into 0x2000.
    host::write<uint32_t>(site + 1, target - site - 5);
    uint32_t ignored = 0;
    // The result of restoring the old protection is not checked; once the bytes are written the
    // call reports true either way.
    host::protect(site, 5, previous, ignored);
    host::flushCode(site, 5);
    return true;
}

}  // namespace

host::Addr currentTarget(host::Addr site) { return site + 5 + host::read<uint32_t>(site + 1); }

bool patchCall(host::Addr site, uint32_t target) { return writeBranch(site, target); }

bool hookCall(host::Addr site, uint32_t expected, uint32_t replacement) {
    return hookBranch(site, 0xE8, expected, replacement);
}

bool hookBranch(host::Addr site, uint8_t opcode, uint32_t expected, uint32_t replacement) {
    // Both the opcode byte and the present destination must match, so a site that is already
    // redirected elsewhere is left as it is.
    if (host::read<uint8_t>(site) != opcode || currentTarget(site) != expected) return false;
    return writeBranch(site, replacement);
}

bool hookPointer(host::Addr slot, uint32_t expected, uint32_t replacement) {
    if (host::read<uint32_t>(slot) != expected) return false;
    uint32_t previous = 0;
    if (!host::protect(slot, 4, host::protectReadWrite, previous)) return false;
    host::write<uint32_t>(slot, replacement);
    uint32_t ignored = 0;
    host::protect(slot, 4, previous, ignored);
    return true;
}

}  // namespace mp
