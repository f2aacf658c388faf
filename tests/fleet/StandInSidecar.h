#pragma once
// A stand-in for the Agones SDK sidecar's REST interface, written from the paths the room uses: it
// records every request (method, path, body, time) and answers as told: at once, with 500, after
// three seconds, or by closing each connection unanswered.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mp::test {

struct SidecarCall {
    std::string method;
    std::string path;
    std::string body;
    uint64_t at;  // platform clock
};

enum class SidecarMode { answers, fails, slow, closes };

class StandInSidecar {
public:
    // Listens on 127.0.0.1:port (0: any free port); the first refusedReadies POST /ready get 500,
    // and every request whose path starts with refusedPaths (when not empty) gets 400.
    StandInSidecar(SidecarMode mode, uint16_t port = 0, int refusedReadies = 0, std::string refusedPaths = "");
    ~StandInSidecar();
    StandInSidecar(const StandInSidecar&) = delete;
    StandInSidecar& operator=(const StandInSidecar&) = delete;

    uint16_t port() const { return port_; }
    std::vector<SidecarCall> calls() const;
    std::vector<SidecarCall> callsTo(const std::string& path) const;
    // Waits until a request to path whose body holds text has arrived.
    bool waitFor(const std::string& path, const std::string& text, uint32_t timeoutMs) const;
    // Connections accepted in the closing mode.
    int closedConnections() const { return closed_.load(); }

    std::string gameServer =
        R"({"object_meta":{"name":"korva-7x2k"},"status":{"state":"Ready","address":"203.0.113.7",)"
        R"("ports":[{"name":"web","port":7300},{"name":"room","port":7031}]}})";

private:
    void record(const std::string& method, const std::string& path, const std::string& body);
    struct Server;
    Server* server_ = nullptr;
    SidecarMode mode_;
    uint16_t port_ = 0;
    int refusedReadies_;
    const std::string refusedPaths_;
    mutable std::mutex mutex_;
    std::vector<SidecarCall> calls_;
    std::atomic<int> closed_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace mp::test
