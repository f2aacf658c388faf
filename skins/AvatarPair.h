#pragma once
#include <cstdint>
#include <vector>

#include "platform/Net.h"
#include "skins/SkinManifest.h"
#include "skins/SkinPace.h"

namespace mp {

// One skin in memory: its manifest and both files' bytes.
struct AvatarPair {
    SkinManifest manifest{};
    std::vector<uint8_t> model;
    std::vector<uint8_t> texture;
};

// The model passes the humanoid check and the texture any texture check (a compressed container
// included).
bool validPair(const AvatarPair& pair);
// describeSkin over the pair's two files.
bool describePair(const AvatarPair& pair, SkinManifest& out);

// Sends the model bytes, then the texture bytes; true when every byte went out.
bool sendPair(platform::Socket socket, const AvatarPair& pair);
// Receives the files pair.manifest announces and accepts them only when their sizes and digests
// match it and both archives pass their checks. Nothing is read for an invalid manifest.
bool receivePair(platform::Socket socket, AvatarPair& pair);
// The same for a client, within its exchange's pace.
bool sendPair(PacedSocket& link, const AvatarPair& pair);
bool receivePair(PacedSocket& link, AvatarPair& pair);

}  // namespace mp
