// Lines drawn over the game: notices, the chat, the F7 overlay, the avatar picker and the roster.
#include <cstdio>
#include <cstring>

#include "client/scene/HostInterface.h"
#include "client/scene/MenuPrimitives.h"
#include "client/scene/Mode.h"
#include "client/shell/Config.h"
#include "client/shell/MenuState.h"

namespace mp {

namespace {

// Chat lines stay up for 16 s after the latest new message.
constexpr uint64_t chatShownMs = 16000;
constexpr uint64_t skinNoticeMs = 6500;
// Replaces a chat text the game's font cannot show.
constexpr char unreadable[] = "[Open / chat to read]";
constexpr const char* rowTexts[overlayRows] = {"Search LAN",      "Join discovered server", "Join configured address",
                                               "Host LAN server", "Start match (host)",     "Disconnect"};
// One position for each entry of rowTexts, spaced 0.047 apart.
constexpr float rowY[overlayRows] = {0.31f, 0.357f, 0.404f, 0.451f, 0.498f, 0.545f};

// The chatSequence last seen, so that only a change restarts the chat timer.
uint32_t chatSeen = 0;
uint64_t chatUntil = 0;
// Whether the current level has already announced a rejected skin.
bool reportedAvatar = false;
uint64_t avatarNoticeUntil = 0;

// The game's font shows plain ASCII only; anything else is read in the chat panel.
bool plainText(const char* text, size_t size) {
    // The text counts as plain only when it is non-empty, terminated inside the field, and made of
    // bytes 32 to 125 with no '%'. Example: "hi%" is refused.
    size_t length = 0;
    while (length < size && text[length]) ++length;
    if (length == 0 || length == size) return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c > 125 || c == '%') return false;
    }
    return true;
}

void drawChat(uint64_t now) {
    const ChatLogPacket& log = frameCopy.chatLog;
    // Any change of chatSequence, including the first nonzero one, restarts the display window.
    if (log.chatSequence != chatSeen) {
        chatSeen = log.chatSequence;
        chatUntil = now + chatShownMs;
    }
    // A sequence of 0 means no chat yet. The lines are also hidden while the F7 overlay or the
    // roster is open.
    if (log.chatSequence == 0 || now >= chatUntil || opened || scoreboard) return;
    float y = 0.65f;
    for (const ChatLine& line : log.lines) {
        // Empty entries are skipped, so the shown lines stack from 0.65 downward in steps of 0.035
        // without gaps.
        if (line.sequence == 0) continue;
        char text[176];
        std::snprintf(text, sizeof text, "%.*s: %s", int(sizeof line.name), line.name,
                      plainText(line.text, sizeof line.text) ? line.text : unreadable);
        draw(text, y, false);
        y += 0.035f;
    }
}

void overlay(const Pose& pose, uint64_t now) {
    const World& world = frameCopy.world;
    const uint32_t ownId = frameCopy.ownId;
    draw("KORVA v1.0 pre-release", 0.2f, false);
    draw("F7 close | Arrows select | ENTER confirm | TAB roster", 0.25f, false);
    // The selected row is the one drawn highlighted.
    for (uint32_t i = 0; i < overlayRows; ++i) draw(rowTexts[i], rowY[i], i == row);
    draw(frameCopy.status ? frameCopy.status : "", 0.61f, false);
    if (now < frameCopy.found.until) {
        char text[96];
        const RoomInfoPacket& room = frameCopy.found.info;
        std::snprintf(text, sizeof text, "LAN: %.*s (%u/%u)", int(sizeof room.name), room.name,
                      unsigned(room.playerCount), unsigned(room.capacity));
        draw(text, 0.63f, false);
    }
    // Outside a level this shows the running map, or the waiting line before the start.
    if (ownId != 0 && !pose.active)
        draw(world.started && world.map < mapCount ? maps[world.map].display : "Waiting for the host to start", 0.68f,
             false);
    if (ownId != 0 && frameCopy.downloadStatus) draw(frameCopy.downloadStatus, 0.79f, false);
    if (ownId != 0 && !replicas) draw("Use TAB to inspect synchronized positions", 0.73f, false);
}

void picker() {
    draw("MODMODELS AVATAR | Arrows / Enter / F8", 0.22f, false);
    // Models are shown in pages of nine. Example: modelRow 12 starts the page at 9 and lists rows
    // 9 to 17, or fewer at the end of the list.
    const uint32_t first = 9 * (modelRow / 9);
    for (uint32_t k = 0; k < 9 && first + k < modelCount; ++k) {
        const uint32_t r = first + k;
        draw(r == 0 ? "Default avatar" : modelFiles[r], 0.28f + 0.045f * float(k), r == modelRow);
    }
}

void roster() {
    const World& world = frameCopy.world;
    draw("Players | Name / Position", 0.18f, false);
    uint32_t k = 0;
    for (const WorldPlayer& entry : world.players) {
        // Only occupied slots get a line, so row k counts drawn players rather than slot numbers.
        if (entry.playerId == 0) continue;
        char text[100];
        if (entry.pose.active)
            std::snprintf(text, sizeof text, "%.*s  HP %.0f | %.1f / %.1f / %.1f", int(sizeof entry.name), entry.name,
                          double(entry.pose.health), double(entry.pose.position.x), double(entry.pose.position.y),
                          double(entry.pose.position.z));
        else
            std::snprintf(text, sizeof text, "%.*s  waiting for level", int(sizeof entry.name), entry.name);
        // The local player's own line is the highlighted one.
        draw(text, 0.24f + 0.045f * float(k++), entry.playerId == frameCopy.ownId);
    }
}

}  // namespace

// The drawing order is the gathering line, the skin notice, the chat, the F7 hint or overlay, the
// picker, then the roster.
void drawOverlays(const Pose& pose, bool waiting, uint64_t now) {
    if (waiting) {
        char text[64];
        std::snprintf(text, sizeof text, "Waiting for teammates (%u/%u)", unsigned(frameScene.rendezvous.gathered),
                      unsigned(frameScene.rendezvous.participants));
        draw(text, 0.58f, false);
    }

    // A rejected skin is announced once per level, for 6.5 s.
    if (!pose.active) {
        // Leaving a level clears the flag, so the next level can announce a rejected skin again.
        reportedAvatar = false;
    } else if (!reportedAvatar && localAvatarRejected()) {
        reportedAvatar = true;
        avatarNoticeUntil = now + skinNoticeMs;
    }
    // The notice needs an active pose whose sequence is 0, and lasts until avatarNoticeUntil.
    if (pose.active && pose.sequence == 0 && now < avatarNoticeUntil)
        draw("Skin could not load. Check MDL/TEX and the player skeleton.", 0.62f, false);

    drawChat(now);
    // The F7 hint shows only on the host's main page while the overlay is closed.
    if (!opened && nativePage("main")) draw("F7 - Multiplayer", 0.9f, false);
    if (opened) overlay(pose, now);
    if (modelPicker) picker();
    // The roster needs a session; scoreboard alone is not enough.
    if (frameCopy.ownId != 0 && scoreboard) roster();
}

}  // namespace mp
