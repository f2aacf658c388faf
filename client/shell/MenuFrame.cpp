// The frame driver: once per rendered frame it samples the local player, runs the menu under the
// network lock, starts the match's level, hands records between the render thread and the worker,
// and calls the scene synchronization in its fixed order.
#include "client/shell/MenuFrame.h"

#include <cstddef>
#include <cstring>

#include "avatars/AvatarLoad.h"
#include "client/scene/HostInterface.h"
#include "client/scene/MenuPrimitives.h"
#include "client/scene/Mode.h"
#include "client/scene/SceneFrame.h"
#include "client/shell/Config.h"
#include "client/shell/MenuState.h"
#include "client/shell/Worker.h"
#include "platform/Clock.h"
#include "protocol/Framing.h"
#include "platform/Ini.h"
#include "platform/Process.h"

namespace mp {

bool workerStarted = false;
// Each key's down state from the last read, which pollKeys compares against to find presses.
uint8_t keys[256];
bool opened = false;
// The selected overlay row; MenuKeys wraps it within overlayRows.
uint32_t row = 0;
bool scoreboard = false;
bool modelPicker = false;
// The map chooser's row: 0 is the story, and n is map n - 1. matchChoice holds the choice
// committed with the map apply command.
uint32_t mapRow = 0;
uint32_t matchChoice = 0;
char nicknameDraft[24];
// Whether the nickname page was open in the previous frame. probeCommand uses it to turn "apply"
// into the nickname command, and nicknameKeys reloads the draft only when it was false.
bool lastNickEditing = false;
FrameCopy frameCopy;
IncomingScene frameScene;

namespace {

// Launch waits: 350 ms between tries on a usable map, 2500 ms after finding the level missing, and
// 10 s after startMap succeeds.
constexpr uint64_t launchRetryMs = 350;
constexpr uint64_t launchMissingMs = 2500;
constexpr uint64_t launchStartedMs = 10000;

// A command fires only when the detected page differs from last frame's, so a page that stays open
// acts once.
MenuAction previousAction = actionNone;
bool previousSkinPage = false;
bool previousMapPage = false;
// The session token and map revision already seen running here. The attempt pair marks which
// launch the retry timer belongs to, and a new pair resets the timer to 0.
uint64_t launchedToken = 0;
uint32_t launchedRevision = 0;
uint64_t launchAttemptToken = 0;
uint32_t attemptRevision = 0;
uint64_t nextLaunchAttempt = 0;

// The frame's outgoing records, kept static: they are large and the frame path does not allocate.
OutgoingScene outgoing;
Rig outgoingRig;
// The door records are zeroed each frame before syncDoors may fill them.
DoorState outgoingDoors[trackedDoors];

struct CommandPage {
    const char* page;
    MenuAction action;
};
// Pages are checked in this order and the first open one wins.
constexpr CommandPage commandPages[] = {
    {"korva host", actionHost},          {"korva online", actionOnline},
    {"korva connect", actionConnect},    {"korva search", actionSearch},
    {"korva join found", actionJoinFound}, {"korva disconnect", actionDisconnect},
    {"korva apply", actionApplyAddress}, {"korva apply nick", actionApplyNick},
    {"korva apply skin", actionApplySkin}, {"korva apply map", actionApplyMap},
    {"korva ff on", actionFriendlyOn},   {"korva ff off", actionFriendlyOff},
    {"korva start", actionStart},
};

MenuAction probeCommand() {
    for (const CommandPage& c : commandPages) {
        if (!nativePage(c.page)) continue;
        // The address and nickname pages share the "korva apply" page, so the nickname page that
        // was open last frame decides which command it means.
        if (c.action == actionApplyAddress && lastNickEditing) return actionApplyNick;
        return c.action;
    }
    return actionNone;
}

// Whether the room's match should be started here now (networkLock held).
bool launchDecision(const Pose& pose, bool ownsKeyboard, const MenuPages& pages, uint64_t now) {
    const World& world = network.world;
    const uint64_t token = network.token;
    if (token == 0 || !world.started) return false;
    // The match for this token and revision has already been launched.
    if (token == launchedToken && world.mapRevision == launchedRevision) return false;
    if (token != launchAttemptToken || world.mapRevision != attemptRevision) {
        launchAttemptToken = token;
        attemptRevision = world.mapRevision;
        nextLaunchAttempt = 0;
    }
    // The local player is already active on the room's map, so that counts as launched and nothing
    // needs starting.
    if (pose.active && pose.map == world.map) {
        launchedToken = token;
        launchedRevision = world.mapRevision;
        return false;
    }
    // The frame waits while the retry timer runs or while pose.sequence is nonzero.
    if (now < nextLaunchAttempt || pose.sequence != 0) return false;
    // The story moves on from level to level by itself; a first start waits for the frontend.
    const bool storyContinues = launchedToken == token && world.storyMode;
    if (!storyContinues) {
        // A first start needs this process to own the keyboard, no korva page open, and the game's
        // frontend on its start, main or load-save page.
        if (!ownsKeyboard || pages.any()) return false;
        if (!nativePage("start") && !nativePage("main") && !nativePage("loadsave")) return false;
    }
    if (world.map < mapCount && mapUsable(world.map)) {
        // The timer is armed before returning true, so a startMap that fails is retried only after
        // 350 ms.
        nextLaunchAttempt = now + launchRetryMs;
        return true;
    }
    network.status = menuText::mapMissing;
    nextLaunchAttempt = now + launchMissingMs;
    return false;
}

void runCommand(MenuAction command, uint64_t now) {
    if (command == actionApplyMap) {
        const uint32_t hostId = network.world.hostId;
        // Only the host, or a player with no id or no known host yet, may choose the map.
        if (network.playerId != 0 && hostId != 0 && hostId != network.playerId) {
            network.status = menuText::hostChoosesMap;
        } else {
            matchChoice = mapRow;
            network.status = mapRow == 0 ? menuText::storySelected : maps[mapRow - 1].display;
        }
    } else if (command == actionApplySkin) {
        // A modelRow past modelCount falls back to the first file.
        network.status = saveAvatar(modelFiles[modelRow < modelCount ? modelRow : 0]) ? menuText::skinSelected
                                                                                      : menuText::cannotSaveSkin;
    } else {
        applyAction(command, now);
    }
}

// The room's scene records, less the host's hunter rig slots that neither copy has filled: the
// table has a slot for each of 128 hunters, and copying all of them every frame cost more than the
// rest of the scene together.
uint32_t frameHunterRigSlots = maxHunters;  // slots of frameScene that may hold a rig

// Copies the scene in pieces: everything before and after hunterRigs, then only the rig slots the
// session filled. Slots that held rigs last frame beyond the new count are reset to down packets.
// For example, 5 slots last frame and 3 now resets slots 3 and 4 and records 3. The counter starts
// at maxHunters so the first copy clears the whole table.
void copyScene() {
    const IncomingScene& from = network.incomingScene;
    constexpr size_t rigsAt = offsetof(IncomingScene, hunterRigs);
    constexpr size_t rigsEnd = rigsAt + sizeof(IncomingScene::hunterRigs);
    auto* to = reinterpret_cast<unsigned char*>(&frameScene);
    const auto* source = reinterpret_cast<const unsigned char*>(&from);
    std::memcpy(to, source, rigsAt);
    std::memcpy(to + rigsEnd, source + rigsEnd, sizeof(IncomingScene) - rigsEnd);
    const uint32_t filled = from.hunterRigSlots < uint32_t(maxHunters) ? from.hunterRigSlots : uint32_t(maxHunters);
    std::memcpy(frameScene.hunterRigs, from.hunterRigs, filled * sizeof(HunterRigPacket));
    for (uint32_t i = filled; i < frameHunterRigSlots; ++i) frameScene.hunterRigs[i] = makePacket<HunterRigPacket>(kHunterRigDown);
    frameHunterRigSlots = filled;
}

void copyOut() {
    // A snapshot taken under networkLock, so the rest of the frame can read the session without
    // the lock.
    frameCopy.world = network.world;
    std::memcpy(frameCopy.rigs, network.rigs, sizeof frameCopy.rigs);
    copyScene();
    frameCopy.chatLog = network.chatLog;
    frameCopy.lastHeard = network.lastHeard;
    // The server address is kept only while a session token exists.
    frameCopy.server = network.token != 0 ? network.serverAddress : platform::SocketAddress{};
    frameCopy.ownId = network.playerId;
    frameCopy.token = network.token;
    frameCopy.status = network.status;
    frameCopy.found = network.foundRoom;
    frameCopy.downloadStatus = downloadStatus;
    frameCopy.assetGeneration = assetGeneration;
    // The verified file digests are handed over once and then cleared, so each batch is remembered
    // a single time.
    if (verifiedFilesWaiting) {
        rememberRoomFileDigests(verifiedFiles);
        verifiedFiles = FileDigests{};
        verifiedFilesWaiting = false;
    }
    frameCopy.localRoomIp = localRoomIp;
}

// The outgoing scene, less the unused tails of the host's object and identity lists: the session
// reads each only up to its count, a guest's are empty, and copying them whole every frame was
// most of the hand-off.
void copyOutgoing(OutgoingScene& to, const OutgoingScene& from) {
    auto* target = reinterpret_cast<unsigned char*>(&to);
    const auto* source = reinterpret_cast<const unsigned char*>(&from);
    auto span = [&](size_t begin, size_t end) { std::memcpy(target + begin, source + begin, end - begin); };
    constexpr size_t objectsAt = offsetof(OutgoingScene, worldObjects);
    constexpr size_t objectsEnd = objectsAt + sizeof(OutgoingScene::worldObjects);
    constexpr size_t identitiesAt = offsetof(OutgoingScene, hunterIdentities);
    constexpr size_t identitiesEnd = identitiesAt + sizeof(OutgoingScene::hunterIdentities);
    static_assert(objectsEnd <= identitiesAt);
    const size_t objects = from.worldObjectCount < uint32_t(maxWorldObjects) ? from.worldObjectCount : maxWorldObjects;
    const size_t identities = from.hunterIdentityCount < uint32_t(maxHunters) ? from.hunterIdentityCount : maxHunters;
    span(0, objectsAt);
    span(objectsAt, objectsAt + objects * sizeof(WorldObject));
    span(objectsEnd, identitiesAt);
    span(identitiesAt, identitiesAt + identities * sizeof(HunterIdentity));
    span(identitiesEnd, sizeof(OutgoingScene));
}

// Publishes what this frame sampled, unless the session moved on while the frame ran.
void publish(const Pose& pose) {
    std::lock_guard<std::mutex> hold(networkLock);
    // If the token, map revision or host changed since copyOut, this frame's samples belong to an
    // earlier session state and are dropped.
    if (network.token != frameCopy.token || network.world.mapRevision != frameCopy.world.mapRevision ||
        network.world.hostId != frameCopy.world.hostId)
        return;
    latestPose = pose;
    if (pose.skin[0]) latestSkin = localAvatarSource();
    else std::memset(&latestSkin, 0, sizeof latestSkin);
    network.localRig = outgoingRig;
    std::memcpy(network.localDoors, outgoingDoors, sizeof outgoingDoors);
    // What the session already sent stays its own bookkeeping.
    const uint32_t interactSent = network.outgoingScene.interactSent;
    const bool playerHunterRigSent = network.outgoingScene.playerHunterRigSent;
    const uint32_t actionsSent = network.outgoingScene.actionsSent;
    uint32_t hunterRigSent[maxPlayers];
    std::memcpy(hunterRigSent, network.outgoingScene.hunterRigSent, sizeof hunterRigSent);
    copyOutgoing(network.outgoingScene, outgoing);
    network.outgoingScene.interactSent = interactSent;
    network.outgoingScene.playerHunterRigSent = playerHunterRigSent;
    network.outgoingScene.actionsSent = actionsSent;
    std::memcpy(network.outgoingScene.hunterRigSent, hunterRigSent, sizeof hunterRigSent);
}

}  // namespace

bool mapUsable(uint8_t map) {
    // A map is usable only if the game knows it and its level's entity_pc.inst exists as a file.
    // Any error from status counts as unusable.
    if (map >= mapCount || !nativeMapKnown(map)) return false;
    std::error_code error;
    const std::filesystem::path file = root / "levels" / maps[map].level / "entity_pc.inst";
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void resetMenu() {
    workerStarted = false;
    std::memset(keys, 0, sizeof keys);
    opened = scoreboard = modelPicker = lastNickEditing = false;
    row = mapRow = matchChoice = 0;
    std::memset(nicknameDraft, 0, sizeof nicknameDraft);
    previousAction = actionNone;
    previousSkinPage = previousMapPage = false;
    launchedToken = launchAttemptToken = nextLaunchAttempt = 0;
    launchedRevision = attemptRevision = 0;
    // This is restored to maxHunters so the next copyScene clears every rig slot.
    frameHunterRigSlots = maxHunters;
}

void menuFrame() {
    const uint64_t now = platform::tickCount();
    Pose pose = sample();
    if (!workerStarted) {
        // If startWorker fails, the frame does nothing more, and the next frame tries again.
        if (!startWorker()) return;
        workerStarted = true;
    }

    const platform::Window foreground = platform::foregroundWindow();
    const bool ownsKeyboard =
        foreground != platform::noWindow && platform::windowProcessId(foreground) == platform::currentProcessId();

    MenuPages pages{nativePage("korva lan"),   nativePage("korva edit"), nativePage("korva nick"),
                    nativePage("korva skins"), nativePage("korva maps"), nativePage("korva ff")};
    // The avatar list is rescanned, and the map chooser jumps to the committed choice, only in the
    // frame a page opens.
    if (pages.skins && !previousSkinPage) scanAvatars();
    if (pages.maps && !previousMapPage) mapRow = matchChoice;
    previousSkinPage = pages.skins;
    previousMapPage = pages.maps;

    const MenuAction command = probeCommand();
    const bool fire = command != actionNone && command != previousAction;
    previousAction = command;

    bool chatKey = false;
    bool launch = false;
    {
        std::lock_guard<std::mutex> hold(networkLock);
        // The keys are always polled, but they act only when this process owns the keyboard and
        // the foreground window is not the chat panel.
        readKeyboard(pages, ownsKeyboard && (panel == platform::noWindow || foreground != panel), now, chatKey);
        if (fire) runCommand(command, now);
        lastNickEditing = pages.nick;
        launch = launchDecision(pose, ownsKeyboard, pages, now);
        copyOut();
    }
    const World& world = frameCopy.world;
    const uint32_t ownId = frameCopy.ownId;

    if (fire) {
        const bool refused = command == actionApplyAddress && frameCopy.status == menuText::invalidAddress;
        // After a command the frontend goes back to the LAN page. A refused typed address instead
        // stays on the edit page.
        nativeNavigate(refused ? "korva edit" : "korva lan");
    }
    writeFrontendTexts(pages, now);
    stageLocalAvatar(frameCopy.token != 0 && world.started, ownId != 0 && ownId != world.hostId, selectedModel);

    // Once startMap succeeds, the next attempt is pushed 10 s out, the overlay closes and the rest
    // of the frame is skipped.
    if (launch && startMap(world.map, launchedToken == frameCopy.token && world.storyMode)) {
        std::lock_guard<std::mutex> hold(networkLock);
        nextLaunchAttempt = now + launchStartedMs;
        opened = false;
        return;
    }

    std::memset(&outgoingRig, 0, sizeof outgoingRig);
    // The rig is sent only while in a session with a started match and an active local player. The
    // player is placed first and then sampled again, so the pose and rig reflect that placement.
    if (ownId != 0 && pose.active && world.started) {
        placeLocalPlayer(world, ownId);
        pose = sample();
        outgoingRig = sampleRig();
    }
    if (chatKey) openChatPanel(foreground);

    std::memset(outgoingDoors, 0, sizeof outgoingDoors);
    // Doors are synchronized only when the pose's sequence and map and the world's map are all 0.
    if (pose.sequence == 0 && pose.map == 0 && world.map == 0) {
        syncDoors(world.started && pose.active ? frameCopy.token : 0, ownId != 0 && ownId == world.hostId, world.doors,
                  outgoingDoors);
    }
    // syncScene starts from an empty outgoing scene itself.
    syncScene(world, frameScene, frameCopy.lastHeard, ownId, pose, outgoing, now);
    // Waiting means the local report is at the exit and the rendezvous has participants but is not
    // yet committed.
    const bool waiting = outgoing.rendezvousReport.atExit != 0 && frameScene.rendezvous.participants != 0 &&
                         frameScene.rendezvous.committed == 0;

    // Publishing happens before rendering, so the worker gets this frame's records as early as
    // possible in the frame.
    publish(pose);

    // Replicas are drawn only when the replicas setting is nonzero.
    if (replicas) renderWorld(world, frameCopy.rigs, frameCopy.lastHeard, ownId, frameCopy.server,
                              frameCopy.assetGeneration, now);
    applySceneActions(world, frameScene, ownId, now);
    drawOverlays(pose, waiting, now);
}

}  // namespace mp
