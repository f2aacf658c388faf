// What the menu's commands and overlay rows do. Always run with networkLock held.
#include <cstdio>
#include <cstring>

#include "client/scene/HostInterface.h"
#include "client/shell/Config.h"
#include "client/shell/MenuState.h"
#include "client/shell/Worker.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "protocol/Credentials.h"

namespace mp {

namespace {

// A session, a join under way or a room server of ours: hosting or joining must wait.
bool inRoom() { return network.token != 0 || network.joinNonce != 0 || ownedRoom != platform::noChild; }

// Parses remoteText into an address and a host-code key. If parsing fails, only the status changes
// and the typed text stays for correction. If it succeeds, the address becomes the favorite,
// auto-join stops and the join starts with the key.
void joinTypedAddress() {
    platform::SocketAddress address;
    Tag key;
    if (!parseRoomAddress(remoteText, address, key)) {
        network.status = menuText::invalidAddress;
        return;
    }
    favorite = address;
    autoJoin = false;
    network.join(address, key);
    // The key and the typed text are zeroed as soon as join has been called, before remoteText is
    // refilled below.
    std::memset(&key, 0, sizeof key);
    std::memset(remoteText, 0, sizeof remoteText);

    // The host code is never kept: the text and the configuration get the address and port only.
    char dotted[16];
    platform::formatIpv4(address.ip, dotted);
    char text[remoteTextUnits];
    std::snprintf(text, sizeof text, "%s:%u", dotted, unsigned(address.port));
    size_t written = 0;
    platform::utf8ToUtf16(text, std::strlen(text), remoteText, remoteTextUnits, written);
    char port[8];
    std::snprintf(port, sizeof port, "%u", unsigned(address.port));
    // An empty path means there is no configuration file, so the address is only kept in memory.
    const std::filesystem::path file = configPath();
    if (!file.empty()) {
        platform::iniWriteString(file, "Client", "Address", dotted);
        platform::iniWriteString(file, "Client", "Port", port);
    }
}

// When nicknameText refuses the draft, the empty-nickname status is shown and nothing is stored.
void storeNickname() {
    if (!nicknameText(nicknameDraft)) {
        network.status = menuText::nicknameEmpty;
        return;
    }
    network.setName(nicknameDraft);
    // playerName is zeroed first, so the copied name, which has no terminator of its own, ends in
    // zeros.
    std::memset(playerName, 0, sizeof playerName);
    std::memcpy(playerName, nicknameDraft, std::strlen(nicknameDraft));
    const std::filesystem::path file = configPath();
    if (!file.empty()) platform::iniWriteString(file, "Client", "Nickname", nicknameDraft);
    network.status = menuText::nicknameSaved;
}

void startMatch() {
    if (network.token == 0) {
        network.status = menuText::createOrJoin;
    } else if (network.world.started) {
        network.status = menuText::matchRunning;
    } else {
        // matchChoice 0 is the story; any other value n asks for map n - 1, so matchChoice 3
        // requests map 2.
        const bool story = matchChoice == 0;
        network.status = network.requestStart(story ? 0 : uint8_t(matchChoice - 1), story) ? menuText::startingMatch
                                                                                           : menuText::onlyHost;
    }
}

}  // namespace

// Every case either changes the session or sets a status text the overlay shows. Hosting,
// connecting and joining a found room are refused while inRoom holds, and each user-started host
// or join turns autoJoin off.
void applyAction(MenuAction action, uint64_t now) {
    switch (action) {
        case actionHost:
        case actionOnline:
            autoJoin = false;
            if (inRoom()) {
                network.status = menuText::leaveFirst;
                return;
            }
            hostRoom(action == actionOnline);
            return;
        case actionConnect:
            // A port of 0 means no favorite address has been set yet.
            if (favorite.port == 0) {
                network.status = menuText::enterAddressFirst;
                return;
            }
            if (inRoom()) {
                network.status = menuText::leaveFirst;
                return;
            }
            autoJoin = false;
            // The favorite holds no host code, so the join carries an empty key.
            network.join(favorite, Tag{});
            return;
        case actionSearch:
            network.discover();
            return;
        case actionJoinFound:
            if (inRoom()) {
                network.status = menuText::leaveFirst;
                return;
            }
            // A LAN search result stays joinable only until its deadline.
            if (now >= network.foundRoom.until) {
                network.status = menuText::findLanFirst;
                return;
            }
            autoJoin = false;
            network.join(network.foundRoom.address, Tag{});
            return;
        case actionDisconnect:
            autoJoin = false;
            network.disconnect();
            // The room server this client started is terminated as well, so leaving a hosted room
            // also shuts the room down.
            if (ownedRoom != platform::noChild) {
                platform::terminateProcess(ownedRoom, 0);
                forgetOwnedRoom();
            }
            network.status = menuText::leftRoom;
            return;
        case actionApplyAddress:
            if (inRoom()) {
                network.status = menuText::leaveFirst;
                return;
            }
            joinTypedAddress();
            return;
        case actionApplyNick:
            storeNickname();
            return;
        case actionFriendlyOn:
        case actionFriendlyOff:
            // A false return from setFriendlyFire shows the before-match text instead of the
            // updating text.
            network.status = network.setFriendlyFire(action == actionFriendlyOn) ? menuText::updatingFriendly
                                                                                 : menuText::friendlyBeforeMatch;
            return;
        case actionStart:
            startMatch();
            return;
        // Skin and map commands are handled by runCommand in the frame driver and never reach this
        // switch.
        case actionNone:
        case actionApplySkin:
        case actionApplyMap:
            return;
    }
}

}  // namespace mp
