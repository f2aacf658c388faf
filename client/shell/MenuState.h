#pragma once
#include <cstdint>

#include "client/session/Network.h"
#include "client/session/SceneRecords.h"
#include "platform/Desktop.h"

// The multiplayer menu's state and the pieces of the frame driver: keyboard, menu actions, hosting,
// frontend texts, overlays and the chat panel. Everything here runs on the render thread.
namespace mp {

enum MenuAction : uint32_t {
    actionNone = 0,
    actionHost = 1,
    actionOnline = 2,
    actionConnect = 3,
    actionSearch = 4,
    actionJoinFound = 5,
    actionDisconnect = 6,
    actionApplyAddress = 7,
    actionApplyNick = 8,
    actionApplySkin = 9,
    actionApplyMap = 10,
    actionFriendlyOn = 11,
    actionFriendlyOff = 12,
    actionStart = 13,
};

// Overlay rows and the actions they run.
constexpr uint32_t overlayRows = 6;
constexpr MenuAction rowActions[overlayRows] = {actionSearch, actionJoinFound, actionConnect,
                                                actionHost,   actionStart,     actionDisconnect};

// Which editing pages of the frontend are active this frame.
struct MenuPages {
    bool lan, edit, nick, skins, maps, ff;
    bool any() const { return lan || edit || nick || skins || maps || ff; }
};

// The render thread's copies of the session, taken under the lock once per frame.
struct FrameCopy {
    World world;
    RigPacket rigs[maxPlayers];
    ChatLogPacket chatLog;
    uint64_t lastHeard;
    platform::SocketAddress server;  // zero unless joined
    uint32_t ownId;
    uint64_t token;
    const char* status;
    FoundRoom found;
    const char* downloadStatus;
    uint32_t assetGeneration;
    uint32_t localRoomIp;
};

extern bool workerStarted;
extern uint8_t keys[256];
extern bool opened;
extern uint32_t row;
extern bool scoreboard;
extern bool modelPicker;
extern uint32_t mapRow;
extern uint32_t matchChoice;
extern char nicknameDraft[24];
extern bool lastNickEditing;
extern FrameCopy frameCopy;
extern IncomingScene frameScene;
extern platform::Window panel;

// Keyboard of one frame (networkLock held): every menu key is read, and acted on only when owned
// (the game's window has the keyboard); chatKey tells that the chat panel was asked for.
void readKeyboard(const MenuPages& pages, bool owned, uint64_t now, bool& chatKey);
// Runs one menu action (networkLock held); reports through the session's status text.
void applyAction(MenuAction action, uint64_t now);
// Launches the room server and joins it (networkLock held, checks of applyAction done).
void hostRoom(bool online);
// A map the menu can offer: known to the host and with its level file installed.
bool mapUsable(uint8_t map);

void writeFrontendTexts(const MenuPages& pages, uint64_t now);
// Notices and overlays; waiting draws the level-exit gathering line first.
void drawOverlays(const Pose& pose, bool waiting, uint64_t now);

void openChatPanel(platform::Window game);

// Forgets the menu's frame state (tests start each game fresh).
void resetMenu();

namespace menuText {
inline constexpr char leaveFirst[] = "Leave the current room first";
inline constexpr char checkTunnel[] = "Check the tunnel IPv4 and port in KORVA.ini";
inline constexpr char pathTooLong[] = "Server path is too long";
inline constexpr char cannotSecure[] = "Could not secure the local host";
inline constexpr char cannotStart[] = "Could not start KRVServer.exe";
inline constexpr char enterAddressFirst[] = "Enter a room address first";
inline constexpr char findLanFirst[] = "Find a LAN server first";
inline constexpr char invalidAddress[] = "Enter a valid IPv4 address and port";
inline constexpr char nicknameEmpty[] = "Nickname cannot be empty";
inline constexpr char createOrJoin[] = "Create or join a room first";
inline constexpr char matchRunning[] = "The match is already running";
inline constexpr char onlyHost[] = "Only the host can start the match";
inline constexpr char friendlyBeforeMatch[] = "The host can change Friendly Fire before the match";
inline constexpr char hostChoosesMap[] = "The host chooses the map";
inline constexpr char cannotSaveSkin[] = "Could not save skin";
inline constexpr char mapMissing[] = "The selected map is missing from this installation";
inline constexpr char leftRoom[] = "Left the room";
inline constexpr char nicknameSaved[] = "Nickname saved";
inline constexpr char updatingFriendly[] = "Updating Friendly Fire";
inline constexpr char startingMatch[] = "Starting match";
inline constexpr char storySelected[] = "Story mode selected";
inline constexpr char skinSaved[] = "Skin saved for next level";
inline constexpr char skinSelected[] = "Skin selected for next level";
inline constexpr char chatRefused[] = "Chat: use a shorter message or wait for the previous message";
}  // namespace menuText

}  // namespace mp
