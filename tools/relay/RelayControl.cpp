// Frames from room servers on the control socket: registration with a stateless challenge,
// keep-alives, datagrams for guests and closing.
#include <cstring>

#include "protocol/Credentials.h"
#include "tools/relay/RelayTables.h"

namespace mp::relay {
namespace {

// The challenge for a link from one source in one time bucket. Keeping nothing for a link until it
// answers means registrations cannot fill the tables, and an answer proves the server receives
// at its source address.
Tag challengeFor(uint64_t linkId, const platform::SocketAddress& from, uint64_t bucket) {
    uint8_t input[22];
    for (int i = 0; i < 8; ++i)
        input[i] = uint8_t(linkId >> (8 * i));
    for (int i = 0; i < 4; ++i)
        input[8 + i] = platform::octet(from.ip, i);
    input[12] = uint8_t(from.port >> 8);
    input[13] = uint8_t(from.port);
    for (int i = 0; i < 8; ++i)
        input[14 + i] = uint8_t(bucket >> (8 * i));
    return authBytes(relay.challengeKey, input, sizeof input);
}

bool challengeMatches(const uint8_t* payload, uint64_t linkId, const platform::SocketAddress& from, uint64_t now) {
    Tag answer;
    std::memcpy(answer.bytes, payload, tagSize);
    const uint64_t bucket = now / challengeBucketMs;
    if (!hasTag(answer))
        return false;
    const Tag current = challengeFor(linkId, from, bucket);
    if (hasTag(current) && equalTag(answer, current))
        return true;
    if (bucket == 0)
        return false;
    const Tag previous = challengeFor(linkId, from, bucket - 1);
    return hasTag(previous) && equalTag(answer, previous);
}

void sendChallenge(uint64_t linkId, const platform::SocketAddress& to, uint64_t now) {
    const Tag challenge = challengeFor(linkId, to, now / challengeBucketMs);
    if (!hasTag(challenge))
        return;
    uint8_t frame[relayMaxFrame];
    const size_t length = buildRelayFrame(relay.key, relayChallenge, linkId, ++relay.challengeCounter, {},
                                          challenge.bytes, tagSize, frame, sizeof frame);
    if (length != 0)
        relay.io.sendTo(relay.control, frame, length, to);
}

void sendEndpoint(Room& room) {
    sendToServer(room, relayEndpoint, nullptr, 0, platform::SocketAddress{relay.options.advertise, room.port});
}

// A register or answer frame for a link that has no room yet.
void handleNewLink(const RelayFrameView& frame, const uint8_t* data, size_t length, const platform::SocketAddress& from,
                   uint64_t now) {
    const uint8_t type = frame.header.type;
    if ((type != relayRegister && type != relayAnswer) || frame.length != relayChallengeSize ||
        frame.header.linkId == 0 || frame.header.counter == 0)
        return;
    // Each costs a keyed hash or two: a flood of them gets a fixed share of the work.
    if (!takeToken(relay.unknownLinks, unknownLinkRate, now) || !relayTagMatches(relay.key, data, length))
        return;
    if (type == relayRegister) {
        sendChallenge(frame.header.linkId, from, now);
        return;
    }
    if (!challengeMatches(frame.payload, frame.header.linkId, from, now))
        return;
    const int index = openRoom(frame.header.linkId, from, now);
    if (index < 0)
        return;
    Room& room = relay.rooms[index];
    acceptCounter(room.window, frame.header.counter);
    sendEndpoint(room);
}

}  // namespace

void relayControlDatagram(const uint8_t* data, size_t length, const platform::SocketAddress& from, uint64_t now) {
    RelayFrameView frame;
    if (!readRelayFrame(data, length, frame))
        return;
    const int index = findRoom(frame.header.linkId);
    if (index < 0) {
        handleNewLink(frame, data, length, from, now);
        return;
    }
    Room& room = relay.rooms[index];
    // Frames of a room come only from the address that registered it; others are dropped before
    // any keyed hash is spent on them.
    if (from != room.server || !takeToken(room.fromServer, serverRate, now))
        return;
    if (!relayTagMatches(relay.key, data, length) || !acceptCounter(room.window, frame.header.counter))
        return;
    room.lastHeard = now;
    switch (frame.header.type) {
        case relayRegister:
        case relayAnswer:
            // The server has not seen its endpoint yet: it was lost on the way.
            if (frame.length == relayChallengeSize)
                sendEndpoint(room);
            break;
        case relayKeepAlive:
            if (frame.length == 0)
                sendEndpoint(room);
            break;
        case relayToGuest:
            if (frame.length >= relayMinGuestDatagram)
                forwardToGuest(room, relayGuest(frame.header), frame.payload, frame.length);
            break;
        case relayClose:
            if (frame.length == 0)
                freeRoom(index, "closed");
            break;
        default:
            break;
    }
}

}  // namespace mp::relay
