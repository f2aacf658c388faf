/*
 * Formats membership, host and match events into fixed-size lines and hands each one to a single
 * replaceable sink, which is stdout by default. Each report function builds its text from the
 * ConsoleText formats, bumps the matching counter in eventCounts and only then calls the sink.
 * Match-end and map lines are not counted. The sink and the counters are plain globals with no
 * locking, so nothing here orders calls made from different threads.
 */
#include "server/Events.h"

#include <cstdio>

#include "server/ConsoleText.h"
#include "server/Membership.h"

namespace mp {
namespace {

// Flushing after every line lets a reader of a pipe or log see each event as it happens, not when
// the buffer fills.
void toStdout(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// The current sink. setEventSink never stores null here, so the report functions call it without a
// check.
EventSink eventSink = &toStdout;


const char* leaveReasonText(LeaveReason reason) {
    switch (reason) {
        case LeaveReason::leavePacket: return "leave";
        case LeaveReason::timedOut: return "time-out";
        case LeaveReason::kicked: return "kicked";
        case LeaveReason::banned: return "banned";
    }
    // Reached only for a value outside the four enumerators; it gives an empty reason rather than
    // a null argument to %s.
    return "";
}

}  // namespace

EventCounts eventCounts;

EventSink setEventSink(EventSink sink) {
    EventSink previous = eventSink;
    eventSink = sink ? sink : &toStdout;
    return previous;
}

void formatPeerAddress(const platform::SocketAddress& address, char out[24]) {
    char dotted[16];
    platform::formatIpv4(address.ip, dotted);
    std::snprintf(out, 24, "%s:%u", dotted, unsigned(address.port));
}

void reportJoined(const Peer& peer) {
    char address[24], line[128];
    formatPeerAddress(peer.address, address);
    std::snprintf(line, sizeof line, joinedFormat, peer.name, unsigned(peer.id), address);
    ++eventCounts.joins;
    eventSink(line);
}

void reportLeft(const Peer& peer, LeaveReason reason) {
    char address[24], line[128];
    formatPeerAddress(peer.address, address);
    std::snprintf(line, sizeof line, leftFormat, peer.name, unsigned(peer.id), address, leaveReasonText(reason));
    ++eventCounts.leaves;
    // A kick or a ban is also counted in leaves, so leaves is the total and kicks and bans are
    // subsets of it.
    eventCounts.kicks += reason == LeaveReason::kicked ? 1 : 0;
    eventCounts.bans += reason == LeaveReason::banned ? 1 : 0;
    eventSink(line);
}

void reportHost(uint32_t hostId) {
    char line[96];
    const Peer* host = peerById(hostId);
    // A hostId of 0 and an id no player holds both print the no-host line, and the change is
    // counted either way.
    if (host == nullptr)
        std::snprintf(line, sizeof line, "%s", noHostText);
    else
        std::snprintf(line, sizeof line, hostFormat, host->name, unsigned(host->id));
    ++eventCounts.hostChanges;
    eventSink(line);
}

void reportMatchStarted(const Peer& host, uint32_t players) {
    char line[128];
    std::snprintf(line, sizeof line, matchStartedFormat, host.name, unsigned(host.id), unsigned(players));
    ++eventCounts.matchesStarted;
    eventSink(line);
}

void reportMatchEnded(MatchEndReason reason) {
    eventSink(reason == MatchEndReason::hostLeft ? matchEndedHostLeftText : matchEndedEmptyText);
}

void reportMatchMap(uint8_t map) {
    char line[64];
    std::snprintf(line, sizeof line, matchMapFormat, unsigned(map));
    eventSink(line);
}

}  // namespace mp
