#pragma once
// What a link needs for a room of 2, 4 and 8 players, in kB/s (1000 bytes a second) with each
// datagram's IPv4 and UDP headers, as `korva-demo --players N` measured it on the first level
// (loopback, every game keeping its frame rate). The one place these figures live: the tables in
// PLAYERS.md (hosting) and OPERATORS.md (rooms) are checked against it, and the demo prints its
// own measurement beside the row for its room size.
namespace mp::demo {

struct LinkNeed {
    int players;
    double guestUp, guestDown;  // one guest's link
    double hostUp, hostDown;    // the link of a player who hosts: the room's traffic with every guest
    double roomUp, roomDown;    // a dedicated room's link: its traffic with every player
};

inline constexpr LinkNeed linkNeeds[] = {
    {2, 45, 145, 145, 45, 255, 153},
    {4, 44, 211, 623, 120, 791, 226},
    {8, 44, 328, 2282, 272, 2566, 380},
};

}  // namespace mp::demo
