/*
 * Implements the shared relay test helpers: a temporary folder unique to the process and the
 * instance, a frame builder around buildRelayFrame, and FakeRelay, a loopback UDP socket that
 * keeps only well-formed frames and sends its replies to the source of the last one received.
 */
#include "relay/RelayFixtures.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "platform/Clock.h"

namespace mp::test {

TempFolder::TempFolder() {
    static std::atomic<int> next{0};
    // The process id together with a static counter keeps folder names apart between test
    // processes and between folders in one process, and remove_all clears anything left from an
    // earlier run.
    path = std::filesystem::temp_directory_path() /
           ("korva-relay-" + std::to_string(getpid()) + "-" + std::to_string(next++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
}

TempFolder::~TempFolder() {
    // The error_code overload means a failed removal does not throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void TempFolder::write(const char* name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
}

std::vector<uint8_t> makeFrame(uint8_t type, uint64_t linkId, uint64_t counter, platform::SocketAddress guest,
                               const void* payload, size_t length, const Tag& key) {
    // The buffer is sized for the payload plus relayOverhead, then cut to the length
    // buildRelayFrame returns.
    std::vector<uint8_t> out(length + relayOverhead);
    out.resize(buildRelayFrame(key, type, linkId, counter, guest, payload, length, out.data(), out.size()));
    return out;
}

FakeRelay::FakeRelay() {
    socket = platform::openUdp(platform::loopbackIp, 0);
    platform::localAddress(socket, address);
}

FakeRelay::~FakeRelay() { platform::closeSocket(socket); }

bool FakeRelay::receive(Frame& out, uint32_t timeoutMs) {
    const uint64_t deadline = platform::tickCount() + timeoutMs;
    uint8_t buffer[2048];
    for (;;) {
        platform::SocketAddress from;
        platform::NetError error;
        // A negative result means nothing was read. The loop waits up to 10 ms for the socket to
        // become readable and tries again until the deadline, and even a zero timeout makes one
        // read attempt.
        const long got = platform::receiveFrom(socket, buffer, sizeof buffer, from, error);
        if (got >= 0) {
            out.bytes.assign(buffer, buffer + got);
            if (readRelayFrame(out.bytes.data(), out.bytes.size(), out.view)) {
                // peer changes only on a datagram that parses as a frame, so send replies to the
                // last real frame.
                peer = from;
                return true;
            }
            continue;
        }
        if (platform::tickCount() >= deadline)
            return false;
        platform::waitReadable(&socket, 1, 10);
    }
}

std::vector<Frame> FakeRelay::drain() {
    std::vector<Frame> frames;
    Frame frame;
    // A zero timeout stops drain as soon as no datagram is waiting.
    while (receive(frame, 0))
        frames.push_back(frame);
    return frames;
}

void FakeRelay::send(const std::vector<uint8_t>& bytes) const {
    platform::sendTo(socket, bytes.data(), bytes.size(), peer);
}

}  // namespace mp::test
