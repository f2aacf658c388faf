#include "fleet/StandInSidecar.h"

#include <httplib.h>

#include <utility>

#include "platform/Clock.h"
#include "platform/Net.h"

namespace mp::test {

struct StandInSidecar::Server {
    httplib::Server http;
    platform::Socket listener = platform::invalidSocket;
};

StandInSidecar::StandInSidecar(SidecarMode mode, uint16_t port, int refusedReadies, std::string refusedPaths)
    : server_(new Server), mode_(mode), refusedReadies_(refusedReadies), refusedPaths_(std::move(refusedPaths)) {
    // The closing mode speaks no HTTP: each accepted connection is logged with an empty method and
    // the path "(closed)", counted, then closed unanswered.
    if (mode == SidecarMode::closes) {
        server_->listener = platform::tcpListen(platform::loopbackIp, port, 16);
        platform::SocketAddress bound{};
        if (server_->listener == platform::invalidSocket || !platform::localAddress(server_->listener, bound))
            return;
        port_ = bound.port;
        thread_ = std::thread([this] {
            while (!stopping_.load()) {
                platform::SocketAddress from{};
                // The 100 ms timeout lets the loop notice stopping_.
                const platform::Socket connection = platform::tcpAccept(server_->listener, 100, from);
                if (connection == platform::invalidSocket)
                    continue;
                record("", "(closed)", "");
                ++closed_;
                platform::closeSocket(connection);
            }
        });
        return;
    }
    auto handler = [this](const char* method) {
        return [this, method](const httplib::Request& request, httplib::Response& response) {
            // Logged before the slow mode's 3 s sleep, so at holds the arrival time.
            record(method, request.path, request.body);
            if (mode_ == SidecarMode::slow)
                platform::sleepMs(3000);
            bool refuse = mode_ == SidecarMode::fails;
            if (request.path == "/ready") {
                std::lock_guard<std::mutex> lock(mutex_);
                // In the answering mode with refusedReadies 2, the first two /ready get 500 and
                // the third gets {}; the lock keeps the count right if requests overlap.
                if (refusedReadies_ > 0) {
                    --refusedReadies_;
                    refuse = true;
                }
            }
            // This prefix test comes before the 500, so it wins over the failing mode: with
            // "/alpha/", /alpha/player/connect gets 400.
            if (!refusedPaths_.empty() && request.path.rfind(refusedPaths_, 0) == 0) {
                response.status = 400;
                response.set_content(R"({"error":"player tracking is off"})", "application/json");
                return;
            }
            if (refuse) {
                response.status = 500;
                response.set_content(R"({"error":"stand-in refuses"})", "application/json");
                return;
            }
            response.set_content(request.path == "/gameserver" ? gameServer : std::string("{}"), "application/json");
        };
    };
    server_->http.Get(".*", handler("GET"));
    server_->http.Post(".*", handler("POST"));
    server_->http.Put(".*", handler("PUT"));
    if (port == 0) {
        // A non-positive result means no port was bound, and port_ then stays 0.
        const int bound = server_->http.bind_to_any_port("127.0.0.1");
        port_ = bound > 0 ? uint16_t(bound) : 0;
    } else {
        port_ = server_->http.bind_to_port("127.0.0.1", port) ? port : 0;
    }
    if (port_ == 0)
        return;
    thread_ = std::thread([this] { server_->http.listen_after_bind(); });
    // Stopping a server that has not begun to listen would leave it listening for good.
    for (int i = 0; i < 200 && !server_->http.is_running(); ++i)
        platform::sleepMs(10);
}

StandInSidecar::~StandInSidecar() {
    // Both loops end only once stopping_ is set and stop() is called, so these come before the
    // join.
    stopping_.store(true);
    server_->http.stop();
    if (thread_.joinable())
        thread_.join();
    platform::closeSocket(server_->listener);
    delete server_;
}

void StandInSidecar::record(const std::string& method, const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({method, path, body, platform::tickCount()});
}

std::vector<SidecarCall> StandInSidecar::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<SidecarCall> StandInSidecar::callsTo(const std::string& path) const {
    std::vector<SidecarCall> found;
    for (const SidecarCall& call : calls())
        if (call.path == path)
            found.push_back(call);
    return found;
}

bool StandInSidecar::waitFor(const std::string& path, const std::string& text, uint32_t timeoutMs) const {
    const uint64_t until = platform::tickCount() + timeoutMs;
    for (;;) {
        for (const SidecarCall& call : callsTo(path))
            if (call.body.find(text) != std::string::npos)
                return true;
        if (platform::tickCount() >= until)
            return false;
        platform::sleepMs(20);
    }
}

}  // namespace mp::test
