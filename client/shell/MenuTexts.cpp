// The text entries of the menu's frontend pages, from the frame's copies of the session.
#include <cstdio>
#include <cstring>

#include "client/scene/HostInterface.h"
#include "client/shell/Config.h"
#include "client/shell/MenuState.h"
#include "platform/Text.h"

namespace mp {

namespace {

// The host's text entries cannot be empty: an empty line is one space.
void setText(const char* key, const char* text) { nativeText(key, text[0] ? text : " "); }

// An index at or past mapCount gives an empty name instead of reading past maps.
const char* mapName(uint32_t map) { return map < uint32_t(mapCount) ? maps[map].display : ""; }

void addressText() {
    size_t slash = 0;
    while (slash < remoteTextUnits && remoteText[slash] && remoteText[slash] != u'/') ++slash;
    const bool hasCode = slash < remoteTextUnits && remoteText[slash] == u'/';
    char address[80];
    size_t written = 0;
    // The output limit is 16 bytes short of the buffer, so address[written] = 0 always falls
    // inside it.
    if (!platform::utf16ToUtf8(remoteText, slash, address, sizeof address - 16, written)) written = 0;
    address[written] = 0;
    char text[80];
    std::snprintf(text, sizeof text, "%s%s", address, hasCode ? " / [host code]" : "");
    nativeText("KORVA_ADDRESS", text[0] ? text : "Enter an IPv4 address");
}

// The lan page's texts: the shareable address and Internet notes, the status line, a title with
// the player count, and one line per player slot.
void roomTexts(uint64_t now) {
    const World& world = frameCopy.world;
    const uint32_t ownId = frameCopy.ownId;
    const bool isHost = ownId != 0 && ownId == world.hostId;

    char address[64] = " ";
    char internet[64] = " ";
    char dotted[16];
    // Only roomMode 2 gets the public-address texts. A host without a public IPv4 gets a message
    // chosen by endpointState, and state 1 leaves the address blank.
    if (ownId != 0 && world.roomMode == 2) {
        if (world.publicIp != 0) {
            platform::formatIpv4(world.publicIp, dotted);
            std::snprintf(address, sizeof address, "Share %s:%u", dotted, unsigned(world.publicPort));
            if (isHost)
                std::snprintf(internet, sizeof internet, "%s",
                              world.endpointState == 3 ? "Online room is open" : "Test the address with a guest");
        } else if (isHost) {
            if (world.endpointState == 1) {
                std::snprintf(internet, sizeof internet, "Connecting to public relay");
            } else {
                std::snprintf(address, sizeof address, "%s",
                              world.endpointState == 6   ? "Relay setup required"
                              : world.endpointState == 5 ? "Public relay did not respond"
                                                         : "No public IPv4 detected");
                std::snprintf(internet, sizeof internet, "See Internet setup in README");
            }
        }
    }
    // This applies when nothing above was written, except for a roomMode 2 host, whose texts stay
    // as set. A host of roomMode 1 gets "Share" and its localRoomIp when set; everyone else gets
    // "Room" and the server's ip. The port is always the server's.
    if (ownId != 0 && std::strcmp(address, " ") == 0 && !(world.roomMode == 2 && isHost)) {
        const uint32_t ip = isHost && frameCopy.localRoomIp ? frameCopy.localRoomIp : frameCopy.server.ip;
        platform::formatIpv4(ip, dotted);
        std::snprintf(address, sizeof address, "%s %s:%u", isHost && world.roomMode == 1 ? "Share" : "Room", dotted,
                      unsigned(frameCopy.server.port));
    }
    setText("KORVA_ROOM_ADDRESS", address);
    setText("KORVA_INTERNET", internet);

    char status[134];
    const char* current = frameCopy.status ? frameCopy.status : "";
    // While a found LAN room is fresh, it is appended to the status. A joined guest who does not
    // yet know a host sees "Waiting for the host" instead.
    if (now < frameCopy.found.until) {
        const RoomInfoPacket& room = frameCopy.found.info;
        std::snprintf(status, sizeof status, "%s | %.*s (%u/%u)", current, int(sizeof room.name), room.name,
                      unsigned(room.playerCount), unsigned(room.capacity));
    } else if (ownId != 0 && world.hostId == 0) {
        std::snprintf(status, sizeof status, "Waiting for the host");
    } else {
        std::snprintf(status, sizeof status, "%s", current);
    }
    setText("KORVA_STATUS", status);

    uint32_t players = 0;
    for (const WorldPlayer& entry : world.players) players += entry.playerId != 0;
    // After the start the running map is shown. Before it, the host sees its pending choice
    // (matchChoice 0 is Story mode, n is map n - 1) and guests see "Players".
    const char* title = world.started ? mapName(world.map)
                        : isHost      ? (matchChoice == 0 ? "Story mode" : mapName(matchChoice - 1))
                                      : "Players";
    char room[48];
    std::snprintf(room, sizeof room, "%s (%u/%u)", title, players, unsigned(maxPlayers));
    setText("KORVA_ROOM", room);

    for (int slot = 0; slot < maxPlayers; ++slot) {
        const WorldPlayer& entry = world.players[slot];
        char key[20];
        std::snprintf(key, sizeof key, "KORVA_PLAYER_%d", slot + 1);
        // Empty slots still get a line (" "), so a player who leaves is cleared from the page.
        char line[48] = " ";
        if (entry.playerId != 0) {
            std::snprintf(line, sizeof line, "%.*s%s%s", int(sizeof entry.name), entry.name,
                          entry.playerId == world.hostId ? " [Host]" : "", entry.playerId == ownId ? " [You]" : "");
        }
        setText(key, line);
    }
}

}  // namespace

// Only the keys of the pages active this frame are written. The Friendly Fire line appears on both
// the ff and the lan page.
void writeFrontendTexts(const MenuPages& pages, uint64_t now) {
    if (pages.edit) addressText();
    if (pages.skins) {
        char text[85];
        // The count is one-based. Example: modelRow 0 of 5 models shows "1/5  Default avatar".
        std::snprintf(text, sizeof text, "%u/%u  %s", modelRow + 1, modelCount,
                      modelRow == 0 || modelRow >= modelCount ? "Default avatar" : modelFiles[modelRow]);
        setText("KORVA_SKIN", text);
    }
    // mapRow 0 is Story mode, and row n is map n - 1.
    if (pages.maps) setText("KORVA_MAP", mapRow == 0 ? "Story mode" : mapName(mapRow - 1));
    if (pages.ff || pages.lan)
        setText("KORVA_FRIENDLY", frameCopy.world.friendlyFire ? "Friendly Fire: ON" : "Friendly Fire: OFF");
    if (pages.nick) setText("KORVA_NICK", nicknameDraft[0] ? nicknameDraft : "<empty>");
    if (pages.lan) roomTexts(now);
}

}  // namespace mp
