/*
 * Keeps the room's running traffic totals and its per-kind and per-slot counts. The last second's
 * figures come from comparing the totals with a snapshot taken at the previous roll.
 */
#include "server/Traffic.h"

namespace mp {

TrafficCounters traffic;
TrafficCounters trafficLastSecond;
DatagramTraffic trafficByKind[highestKind + 1];
DatagramTraffic trafficBySlot[maxPlayers];

namespace {

// The totals as they stood at the last rollTrafficSecond; resetTraffic zeroes this together with
// the totals.
TrafficCounters atLastRoll;

uint64_t grown(uint64_t now, uint64_t before) { return now - before; }

}  // namespace

void rollTrafficSecond() {
    const TrafficCounters& t = traffic;
    const TrafficCounters& b = atLastRoll;
    // Example: datagramsIn at 1500 now and at 1200 at the last roll gives 300 for the last second.
    trafficLastSecond = TrafficCounters{grown(t.datagramsIn, b.datagramsIn),       grown(t.bytesIn, b.bytesIn),
                                        grown(t.datagramsOut, b.datagramsOut),     grown(t.bytesOut, b.bytesOut),
                                        grown(t.malformed, b.malformed),           grown(t.rateLimited, b.rateLimited),
                                        grown(t.unknownSender, b.unknownSender), grown(t.banned, b.banned)};
    atLastRoll = traffic;
}

void resetTraffic() {
    traffic = TrafficCounters{};
    trafficLastSecond = TrafficCounters{};
    // The snapshot is zeroed too, so the next roll does not subtract old totals from the new
    // zeroes.
    atLastRoll = TrafficCounters{};
    for (DatagramTraffic& kind : trafficByKind)
        kind = DatagramTraffic{};
    for (DatagramTraffic& slot : trafficBySlot)
        slot = DatagramTraffic{};
}

}  // namespace mp
