#pragma once
// The room server's link to a public relay that forwards guests' datagrams.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "connectivity/Address.h"
#include "connectivity/RelayFrame.h"
#include "platform/Net.h"
#include "protocol/Tag.h"

namespace mp {

// Where the link delivers a guest's datagram: the server's dispatcher.
using RelayDispatcher = void (*)(platform::Socket socket, const uint8_t* data, size_t length,
                                 const platform::SocketAddress& source, uint64_t now);

// Timing of the link, in milliseconds.
constexpr uint64_t relayRegisterPeriodMs = 850;
constexpr uint64_t relayKeepAlivePeriodMs = 1500;
constexpr uint64_t relaySilenceLimitMs = 6500;  // an open link without an endpoint frame re-registers
constexpr uint64_t relayContactLimitMs = 6000;  // registering longer than this shows "no response"
constexpr int relayFramesPerPump = 192;

class PublicRelay {
public:
    // Reads the relay configuration from "KORVA.ini" beside the executable and starts registering;
    // endpoint.state tells how it went.
    void start(uint64_t now);
    // The same with the configuration read from iniPath.
    void start(uint64_t now, const std::filesystem::path& iniPath);
    // A fresh registration: new link id, counters and window cleared. False when no link id could
    // be drawn (state 5).
    bool newSession(uint64_t now);
    // Keeps the link alive and hands received guest datagrams to dispatcher.
    void pump(platform::Socket roomSocket, RelayDispatcher dispatcher, uint64_t now);
    // One received frame, as pump handles it.
    void receiveFrame(const uint8_t* data, size_t length, platform::Socket roomSocket, RelayDispatcher dispatcher,
                      uint64_t now);
    // Sends one authenticated frame to the relay; false when it was not sent whole.
    bool sendFrame(uint8_t type, const void* payload, size_t length, const platform::SocketAddress& guest);
    // Carries one datagram to a guest; false when the link cannot carry it.
    bool sendGuest(const platform::SocketAddress& guest, const void* data, size_t length);
    // The 64-frame replay window over the relay's frame counters.
    bool acceptSequence(uint64_t counter);
    // Says goodbye to the relay when the link is open, closes the socket and forgets the key.
    void stop();

    bool open() const { return lastHeard != 0; }

    platform::Socket socket = platform::invalidSocket;  // connected to the relay
    platform::SocketAddress relay{};
    RelayKey key{};  // prepared from the configured key; released by stop
    uint64_t linkId = 0;
    uint64_t sendCounter = 0;
    ReplayWindow receiveWindow{};
    uint64_t linkStartedAt = 0;
    uint64_t nextSendAt = 0;
    uint64_t lastHeard = 0;  // clock of the last endpoint frame; 0 while the link is not open

    // The public address the relay assigned to the room, read by the main loop.
    Endpoint endpoint{};
};

}  // namespace mp
