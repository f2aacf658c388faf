/*
 * Runs the room server's side of a relay link: reads the relay address and key from an INI file,
 * registers under a random link id, answers the relay's challenge, then keeps the link alive and
 * hands guest datagrams to the server's dispatcher. pump drives everything: it sends register or
 * keep-alive frames on schedule, drains received frames and passes each to receiveFrame, which
 * checks shape, link id, tag and counter before acting. endpoint.state reports progress, and a
 * non-zero lastHeard marks the link open, set only by an endpoint frame carrying a public address.
 */
#include "connectivity/PublicRelay.h"

#include <cstring>

#include "platform/Ini.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "protocol/Credentials.h"

namespace mp {
namespace {

constexpr const char* iniFileName = "KORVA.ini";
constexpr const char* iniSection = "OnlineRelay";
constexpr size_t longestIniPath = 259;   // the profile functions' path limit, without the NUL
constexpr size_t iniValueCapacity = 64;  // values of at most 63 characters

// The relay's address ("A:P", a port is required) and its non-zero 32-digit key.
bool readConfiguration(const std::filesystem::path& iniPath, platform::SocketAddress& relay, Tag& key) {
    char address[iniValueCapacity];
    platform::iniReadString(iniPath, iniSection, "Address", "", address, sizeof address);
    // An empty Address value means no relay is configured.
    if (address[0] == 0)
        return false;
    char keyText[iniValueCapacity];
    platform::iniReadString(iniPath, iniSection, "Key", "", keyText, sizeof keyText);
    const bool keyRead = parseHostCode(keyText, key);
    // The key text is wiped whether or not it parsed.
    std::memset(keyText, 0, sizeof keyText);
    if (!keyRead)
        return false;
    // A port is required, so an address without a colon is refused before parsing.
    if (std::strchr(address, ':') == nullptr)
        return false;
    char16_t wide[iniValueCapacity];
    size_t written = 0;
    // parseRoomAddress takes UTF-16 text, so the UTF-8 value is converted first.
    if (!platform::utf8ToUtf16(address, std::strlen(address), wide, iniValueCapacity, written))
        return false;
    Tag code{};
    // An address that also yields a room code is refused; the relay must be a plain address and
    // port.
    return parseRoomAddress(wide, relay, code) && !hasTag(code);
}

}  // namespace

void PublicRelay::start(uint64_t now) {
    const std::filesystem::path folder = platform::executableFolder();
    const std::filesystem::path iniPath = folder / iniFileName;
    // Without a folder, or with a path past the profile functions' limit, the file is never read
    // and the state is left unconfigured.
    if (folder.empty() || iniPath.native().size() > longestIniPath) {
        stop();
        *this = PublicRelay{};
        endpoint.state = endpointRelayUnconfigured;
        return;
    }
    start(now, iniPath);
}

void PublicRelay::start(uint64_t now, const std::filesystem::path& iniPath) {
    // stop runs first so the old socket and prepared key are released before the assignment below
    // overwrites their handles.
    stop();
    *this = PublicRelay{};
    endpoint.state = endpointRelayUnconfigured;
    platform::SocketAddress address{};
    Tag configuredKey{};
    if (!readConfiguration(iniPath, address, configuredKey))
        return;
    relay = address;
    setRelayKey(key, configuredKey);
    // The local copy of the key is wiped once it lives in key.
    configuredKey = Tag{};
    // Configuration was read, so from here a failure shows as no response rather than
    // unconfigured.
    endpoint.state = endpointRelaySilent;
    socket = platform::openUdp(platform::anyIp, 0);
    if (socket == platform::invalidSocket)
        return;
    // Connecting filters incoming datagrams to the relay and lets sendFrame use sendConnected; on
    // any failure the socket is closed and pump does nothing afterwards.
    if (!platform::connectUdp(socket, relay) || !newSession(now)) {
        platform::closeSocket(socket);
        socket = platform::invalidSocket;
    }
}

bool PublicRelay::newSession(uint64_t now) {
    lastHeard = 0;
    sendCounter = 0;
    receiveWindow = ReplayWindow{};
    linkStartedAt = now;
    nextSendAt = now;
    linkId = 0;
    // Link id 0 means no link: receiveFrame drops every frame and sendFrame refuses to send while
    // it stays 0.
    platform::randomBytes(&linkId, sizeof linkId);
    endpoint = Endpoint{0, 0, linkId != 0 ? endpointContactingRelay : endpointRelaySilent};
    return linkId != 0;
}

void PublicRelay::pump(platform::Socket roomSocket, RelayDispatcher dispatcher, uint64_t now) {
    if (socket == platform::invalidSocket)
        return;
    // lastHeard moves only on endpoint frames, so an open link re-registers once the relay has
    // sent none for 6500 ms; with lastHeard 10000 that happens at now 16501.
    if (open() && now > lastHeard + relaySilenceLimitMs && !newSession(now))
        return;

    if (open()) {
        if (now >= nextSendAt) {
            nextSendAt = now + relayKeepAlivePeriodMs;
            sendFrame(relayKeepAlive, nullptr, 0, {});
        }
    } else {
        // The state turns to no response after 6000 ms, but registering continues at the 850 ms
        // period.
        if (now > linkStartedAt + relayContactLimitMs)
            endpoint = Endpoint{0, 0, endpointRelaySilent};
        if (now >= nextSendAt) {
            // A link id that could not be drawn is drawn again at each register time, so one failed
            // draw does not leave the room without a relay for the rest of its life.
            if (linkId == 0)
                newSession(now);
            nextSendAt = now + relayRegisterPeriodMs;
            // A register frame carries 16 zero bytes.
            const uint8_t zeros[relayChallengeSize] = {};
            sendFrame(relayRegister, zeros, sizeof zeros, {});
        }
    }

    uint8_t buffer[relayMaxFrame];
    platform::receiveBatch(socket, relayFramesPerPump, buffer, sizeof buffer,
                           [&](size_t length, const platform::SocketAddress& from) {
                               // The socket is connected, so only the relay can reach it; the check costs nothing.
                               if (from == relay)
                                   receiveFrame(buffer, length, roomSocket, dispatcher, now);
                           });
}

void PublicRelay::receiveFrame(const uint8_t* data, size_t length, platform::Socket roomSocket,
                               RelayDispatcher dispatcher, uint64_t now) {
    RelayFrameView frame;
    if (!readRelayFrame(data, length, frame))
        return;
    if (linkId == 0 || frame.header.linkId != linkId)
        return;
    if (!relayTagMatches(key, data, length))
        return;

    const uint8_t type = frame.header.type;
    // Challenges are answered only while the link is not open, echoing the payload, and bypass the
    // replay window.
    if (type == relayChallenge && frame.length == relayChallengeSize && !open()) {
        sendFrame(relayAnswer, frame.payload, frame.length, {});
        return;
    }
    // Every other frame type must carry a counter not seen before.
    if (!acceptSequence(frame.header.counter))
        return;

    const platform::SocketAddress guest = relayGuest(frame.header);
    // Only a public assigned address opens the link; a non-public one leaves the state and
    // lastHeard unchanged.
    if (type == relayEndpoint && frame.length == 0 && guest.port != 0) {
        if (isPublicIPv4(guest.ip)) {
            endpoint = Endpoint{guest.ip, guest.port, endpointRelayAssigned};
            lastHeard = now;
        }
    } else if (type == relayFromGuest && open() && frame.length >= relayMinGuestDatagram &&
               relayGuestAddressAllowed(guest) && dispatcher != nullptr) {
        dispatcher(roomSocket, frame.payload, frame.length, guest, now);
    }
}

bool PublicRelay::sendFrame(uint8_t type, const void* payload, size_t length, const platform::SocketAddress& guest) {
    if (socket == platform::invalidSocket || linkId == 0 || length > relayMaxPayload)
        return false;
    // Incremented before use so the first frame carries counter 1, since acceptCounter refuses 0.
    ++sendCounter;
    uint8_t frame[relayMaxFrame];
    const size_t frameLength =
        buildRelayFrame(key, type, linkId, sendCounter, guest, payload, length, frame, sizeof frame);
    if (frameLength == 0)
        return false;
    return platform::sendConnected(socket, frame, frameLength);
}

bool PublicRelay::sendGuest(const platform::SocketAddress& guest, const void* data, size_t length) {
    // Guests can be reached only after the relay has assigned a public address.
    if (endpoint.state != endpointRelayAssigned || !relayGuestAddressAllowed(guest))
        return false;
    return sendFrame(relayToGuest, data, length, guest);
}

bool PublicRelay::acceptSequence(uint64_t counter) { return acceptCounter(receiveWindow, counter); }

void PublicRelay::stop() {
    if (socket != platform::invalidSocket) {
        // The goodbye goes only on an open link; resetting lastHeard below makes open() false.
        if (open())
            sendFrame(relayClose, nullptr, 0, {});
        platform::closeSocket(socket);
        socket = platform::invalidSocket;
    }
    lastHeard = 0;
    clearRelayKey(key);
}

}  // namespace mp
