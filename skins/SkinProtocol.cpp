/*
 * Classifies a connection's first four bytes as a skin or catalogue request and checks the fields
 * of a skin request.
 */
#include "skins/SkinProtocol.h"

#include <cstring>

#include "skins/NameRules.h"

namespace mp {

RequestKind requestKind(const uint8_t (&magic)[4]) {
    if (std::memcmp(magic, skinRequestMagic, 4) == 0) return RequestKind::skin;
    if (std::memcmp(magic, catalogueRequestMagic, 4) == 0) return RequestKind::catalogue;
    return RequestKind::unknown;
}

bool validSkinRequest(const SkinRequest& request) {
    if (request.token == 0 || request.player == 0) return false;
    // The revision rule depends on direction: upload 1 with revision 5, or upload 0 with revision
    // 0, is refused.
    if (request.upload == 1) {
        if (request.revision != 0) return false;
    } else if (request.upload == 0) {
        if (request.revision == 0) return false;
    } else {
        return false;
    }
    return validAvatarName(request.avatar);
}

}  // namespace mp
