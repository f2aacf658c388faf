/*
 * Hands a 16-byte key from one process to another through a named, page-file-backed section whose
 * name carries a process id. createSharedKey builds that name and a descriptor granting access
 * only to the current user. It then creates the section fresh, copies the key in and returns the
 * still-open handle. The section lasts only while some handle to it is open, so the creator keeps
 * that handle until the reader is done and then passes it to closeSharedSection. readSharedKey
 * opens the same name read-only and copies the key out.
 */
#include "platform/SharedKey.h"

#include <cstring>

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {

// The section handle is returned reinterpreted as a SharedSection, so the two types must have the
// same size.
static_assert(sizeof(HANDLE) == sizeof(SharedSection), "a section handle travels as a SharedSection");

constexpr DWORD keyLength = 16;

// "Local\KORVA.Tunnel.%lu" with the decimal process id, in a 48-character buffer.
void sectionName(uint32_t processId, wchar_t (&name)[48]) {
    static const wchar_t prefix[] = L"Local\\KORVA.Tunnel.";
    constexpr size_t prefixLength = sizeof prefix / sizeof prefix[0] - 1;
    // Ten digits hold the largest 32-bit id, 4294967295, and the terminating NUL still fits after
    // them.
    static_assert(prefixLength + 10 < 48, "the longest id fits");
    std::memcpy(name, prefix, prefixLength * sizeof(wchar_t));
    wchar_t digits[10];
    size_t count = 0;
    // Digits come out least significant first, so they are collected and then written in reverse;
    // the do-while gives id 0 the single digit 0. Example: 305 yields 5, 0, 3 and is written as
    // 305.
    do {
        digits[count++] = wchar_t(L'0' + processId % 10);
        processId /= 10;
    } while (processId != 0);
    size_t at = prefixLength;
    while (count > 0)
        name[at++] = digits[--count];
    name[at] = L'\0';
}

// A security descriptor whose only entry grants the section to the user running this process, so no
// other account can open it and read the key.
struct OwnerOnlySecurity {
    // Room for a TOKEN_USER plus the largest possible SID, which GetTokenInformation stores in the
    // same buffer after the structure.
    union {
        TOKEN_USER user;
        unsigned char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } token;
    union {
        ACL acl;
        // An ACL header with room for exactly one allow entry sized for the largest SID.
        unsigned char bytes[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
    } list;
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes;
};

// Fills security in place, and attributes ends up pointing into the same object, so security must
// outlive the CreateFileMappingW call that uses it.
bool describeOwnerOnly(OwnerOnlySecurity& security) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD needed = 0;
    BOOL known = GetTokenInformation(token, TokenUser, security.token.bytes, sizeof security.token.bytes, &needed);
    // The user SID already sits in security.token, so the token handle is no longer needed and is
    // closed before the list is built.
    CloseHandle(token);
    if (!known)
        return false;
    PSID user = security.token.user.User.Sid;
    if (!IsValidSid(user) || !InitializeAcl(&security.list.acl, sizeof security.list.bytes, ACL_REVISION) ||
        !AddAccessAllowedAce(&security.list.acl, ACL_REVISION, SECTION_ALL_ACCESS, user) ||
        !InitializeSecurityDescriptor(&security.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&security.descriptor, TRUE, &security.list.acl, FALSE) ||
        // Protected: nothing is inherited from the namespace's defaults.
        !SetSecurityDescriptorControl(&security.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    security.attributes.nLength = sizeof security.attributes;
    security.attributes.lpSecurityDescriptor = &security.descriptor;
    security.attributes.bInheritHandle = FALSE;
    return true;
}

}  // namespace

SharedSection createSharedKey(uint32_t processId, const uint8_t key[16]) {
    if (key == nullptr)
        return noSharedSection;
    wchar_t name[48];
    sectionName(processId, name);
    OwnerOnlySecurity security{};
    if (!describeOwnerOnly(security))
        return noSharedSection;
    // Cleared first so the ERROR_ALREADY_EXISTS check below reads only what this call left.
    SetLastError(ERROR_SUCCESS);
    // INVALID_HANDLE_VALUE backs the section with the page file, and its size is exactly the key
    // length.
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, &security.attributes, PAGE_READWRITE, 0, keyLength, name);
    if (section == nullptr)
        return noSharedSection;
    // An existing section (someone else's, or our own earlier one) is never adopted or overwritten.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(section);
        return noSharedSection;
    }
    void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, keyLength);
    if (view == nullptr) {
        CloseHandle(section);
        return noSharedSection;
    }
    // The key is written once; after the unmap, only the returned handle keeps the section and its
    // contents alive.
    std::memcpy(view, key, keyLength);
    if (!UnmapViewOfFile(view)) {
        CloseHandle(section);
        return noSharedSection;
    }
    return reinterpret_cast<SharedSection>(section);
}

bool readSharedKey(uint32_t processId, uint8_t key[16]) {
    if (key == nullptr)
        return false;
    // The output is zeroed first, so every failure path below leaves key zeroed.
    std::memset(key, 0, keyLength);
    wchar_t name[48];
    sectionName(processId, name);
    HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
    if (section == nullptr)
        return false;
    const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, keyLength);
    if (view == nullptr) {
        CloseHandle(section);
        return false;
    }
    // The key goes through a local copy and reaches the caller's buffer only if the view was
    // unmapped successfully.
    uint8_t copy[keyLength];
    std::memcpy(copy, view, keyLength);
    bool ok = UnmapViewOfFile(view) != FALSE;
    CloseHandle(section);
    if (ok)
        std::memcpy(key, copy, keyLength);
    return ok;
}

void closeSharedSection(SharedSection section) {
    // Both noSharedSection and 0 count as no handle and are not closed.
    if (section != noSharedSection && section != 0)
        CloseHandle(reinterpret_cast<HANDLE>(section));
}

}  // namespace mp::platform
