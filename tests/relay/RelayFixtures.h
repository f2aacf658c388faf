#pragma once
// Shared pieces of the relay tests: a key, a temporary folder, and a stand-in relay on a loopback
// socket that speaks frames to a PublicRelay.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "connectivity/RelayFrame.h"
#include "platform/Net.h"
#include "protocol/Tag.h"

namespace mp::test {

constexpr const char* relayKeyText = "00112233445566778899AABBCCDDEEFF";
constexpr Tag relayKey{
    {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
constexpr Tag wrongKey{
    {0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempFolder {
    std::filesystem::path path;
    TempFolder();
    ~TempFolder();
    void write(const char* name, const std::string& text) const;
};

// A received frame, copied.
struct Frame {
    std::vector<uint8_t> bytes;
    RelayFrameView view{};
    uint8_t type() const { return view.header.type; }
    const uint8_t* payload() const { return bytes.data() + relayHeaderSize; }
};

// Builds a frame with key (relayKey unless told otherwise).
std::vector<uint8_t> makeFrame(uint8_t type, uint64_t linkId, uint64_t counter, platform::SocketAddress guest,
                               const void* payload, size_t length, const Tag& key = relayKey);

// A loopback socket standing in for the relay.
struct FakeRelay {
    platform::Socket socket = platform::invalidSocket;
    platform::SocketAddress address{};
    platform::SocketAddress peer{};  // where the last frame came from
    FakeRelay();
    ~FakeRelay();
    // The next datagram within timeoutMs that has the shape of a frame; false on time-out.
    bool receive(Frame& out, uint32_t timeoutMs = 500);
    // Every frame waiting now.
    std::vector<Frame> drain();
    void send(const std::vector<uint8_t>& bytes) const;
};

}  // namespace mp::test
