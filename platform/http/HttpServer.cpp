#include "platform/http/HttpServer.h"

#include <httplib.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Net.h"

namespace mp::platform {
namespace {

// Set on the accepting thread while it closes a connection that found the wait line full.
thread_local bool refusing = false;

// The web threads yield to the room: when the processor is short, the tick runs first.
void yieldToTheRoom() {
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
#endif
}

// The connection as the library reads it: through a small buffer, within one byte budget for the
// whole request and one deadline for the whole exchange, so that neither a flood of header lines
// nor a client sending a byte a second holds a worker for long.
class BoundedStream final : public httplib::Stream {
public:
    BoundedStream(::socket_t socket, uint64_t deadline, size_t budget)
        : socket_(socket), deadline_(deadline), budget_(budget) {}

    bool is_readable() const override { return used_ < filled_ || waitFor(); }
    bool is_writable() const override { return tickCount() < deadline_; }

    ssize_t read(char* out, size_t size) override {
        if (used_ == filled_ && !fill())
            return -1;
        const size_t n = std::min(size, filled_ - used_);
        std::memcpy(out, buffer_ + used_, n);
        used_ += n;
        return ssize_t(n);
    }

    ssize_t write(const char* data, size_t size) override {
        size_t sent = 0;
        while (sent < size) {
            if (tickCount() >= deadline_)
                return -1;
            const long n = sendSome(Socket(socket_), data + sent, size - sent);
            if (n <= 0)
                return -1;
            sent += size_t(n);
        }
        return ssize_t(size);
    }

    // Nothing of ours reads the peer's address from the library.
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = 0;
    }
    ::socket_t socket() const override { return socket_; }

private:
    bool waitFor() const {
        const uint64_t now = tickCount();
        if (now >= deadline_)
            return false;
        const Socket one = Socket(socket_);
        return waitReadable(&one, 1, uint32_t(deadline_ - now));
    }

    bool fill() {
        if (budget_ == 0 || !waitFor())
            return false;
        const long got = receiveSome(Socket(socket_), buffer_, std::min(sizeof buffer_, budget_));
        if (got <= 0)
            return false;
        budget_ -= size_t(got);
        filled_ = size_t(got);
        used_ = 0;
        return true;
    }

    ::socket_t socket_;
    uint64_t deadline_;
    size_t budget_;
    char buffer_[2048];
    size_t filled_ = 0;
    size_t used_ = 0;
};

// A fixed set of workers and a bounded wait line; a connection that finds it full is refused at
// once on the accepting thread.
class BoundedQueue final : public httplib::TaskQueue {
public:
    BoundedQueue(int workers, int waiting) : waiting_(size_t(std::max(waiting, 0))) {
        for (int i = 0; i < std::max(workers, 1); ++i)
            workers_.emplace_back([this] {
                yieldToTheRoom();
                work();
            });
    }

    void enqueue(std::function<void()> job) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!stopping_ && jobs_.size() < waiting_) {
                jobs_.push_back(std::move(job));
                wake_.notify_one();
                return;
            }
        }
        refusing = true;
        job();
        refusing = false;
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    size_t waiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

constexpr int backlog = 256;
constexpr size_t maxPathBytes = 256;

constexpr char busyReply[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 1\r\n\r\n";

class BoundedServer final : public httplib::Server {
public:
    explicit BoundedServer(const HttpLimits& limits) : limits_(limits) {}

private:
    bool process_and_close_socket(::socket_t socket) override {
        const Socket s = Socket(socket);
        bool answered = false;
        if (refusing) {
            setTimeouts(s, 100, 100);
            sendAll(s, busyReply, sizeof busyReply - 1);
            shutdownSend(s);
        } else {
            setTimeouts(s, limits_.connectionMs, limits_.connectionMs);
            const uint64_t deadline = tickCount() + limits_.connectionMs;
            BoundedStream stream(socket, deadline, limits_.headBytes + limits_.bodyBytes);
            bool closed = false;
            answered = process_request(stream, true, closed, nullptr);
            shutdownSend(s);
            drain(s, deadline);
        }
        closeSocket(s);
        return answered;
    }

    // What the client sent past the limits is read and dropped for a moment before the close: a
    // socket closed with unread bytes is reset, and the reset would take the refusal with it.
    static void drain(Socket s, uint64_t deadline) {
        constexpr uint32_t lingerMs = 250;
        constexpr size_t lingerBytes = 65536;
        const uint64_t until = std::min(deadline, tickCount() + lingerMs);
        char sink[2048];
        size_t dropped = 0;
        for (uint64_t now = tickCount(); now < until && dropped < lingerBytes; now = tickCount()) {
            if (!waitReadable(&s, 1, uint32_t(until - now)))
                return;
            const long got = receiveSome(s, sink, sizeof sink);
            if (got <= 0)
                return;
            dropped += size_t(got);
        }
    }

    HttpLimits limits_;
};

}  // namespace

struct HttpServer {
    explicit HttpServer(const HttpLimits& limits) : server(limits) {}
    BoundedServer server;
    std::thread listener;
    ::socket_t listening = INVALID_SOCKET;
    uint16_t port = 0;
};

HttpServer* startHttpServer(uint32_t ip, uint16_t port, const HttpLimits& limits, HttpHandler handler,
                            void* context) {
    auto* http = new HttpServer(limits);
    httplib::Server& server = http->server;
    server.new_task_queue = [limits] { return new BoundedQueue(limits.workers, limits.waiting); };
    server.set_payload_max_length(limits.bodyBytes);
    server.set_keep_alive_max_count(1);
    server.set_socket_options([http](::socket_t socket) {
        http->listening = socket;
#ifdef _WIN32
        httplib::default_socket_options(socket);
#else
        // Not the library's port sharing: a second listener on the same port must fail to bind.
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    });
    auto route = [handler, context](const httplib::Request& in, httplib::Response& out) {
        HttpRequest request;
        request.method = in.method;
        request.path = in.path;
        const auto authorization = in.headers.find("Authorization");
        if (authorization != in.headers.end())
            request.authorization = authorization->second;
        const auto contentType = in.headers.find("Content-Type");
        if (contentType != in.headers.end())
            request.contentType = contentType->second;
        request.body = in.body;
        HttpReply reply;
        handler(request, reply, context);
        out.status = reply.status;
        if (reply.noStore)
            out.set_header("Cache-Control", "no-store");
        if (reply.status == 401)
            out.set_header("WWW-Authenticate", "Bearer");
        out.set_header("X-Content-Type-Options", "nosniff");
        out.set_header("Referrer-Policy", "no-referrer");
        // The page is one self-contained document: nothing from elsewhere, no framing by others.
        out.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                       "img-src data:; connect-src 'self'; form-action 'none'; frame-ancestors 'none'; "
                       "base-uri 'none'");
        out.set_content(std::move(reply.body), reply.contentType);
    };
    // The library matches every path against the routes' patterns with a recursive matcher: long
    // paths, which no route of ours has, are answered before it runs.
    server.set_pre_routing_handler([](const httplib::Request& in, httplib::Response& out) {
        if (in.path.size() <= maxPathBytes)
            return httplib::Server::HandlerResponse::Unhandled;
        out.status = 404;
        out.set_content("not found\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get(".*", route);
    server.Post(".*", route);

    char dotted[16];
    formatIpv4(ip, dotted);
    int bound = -1;
    if (port == 0)
        bound = server.bind_to_any_port(dotted);
    else if (server.bind_to_port(dotted, port))
        bound = port;
    if (bound <= 0) {
        delete http;
        return nullptr;
    }
    http->port = uint16_t(bound);
    // The library listens with a backlog of 5; a burst of connections must wait in the system's
    // queue rather than be dropped (a second listen only changes the backlog).
    ::listen(http->listening, backlog);
    http->listener = std::thread([http] {
        yieldToTheRoom();
        http->server.listen_after_bind();
    });
    // A stop before the listener runs would be missed by the library; it starts within moments.
    for (int i = 0; i < 2000 && !server.is_running(); ++i)
        sleepMs(1);
    return http;
}

uint16_t httpServerPort(const HttpServer* server) { return server->port; }

void stopHttpServer(HttpServer* server) {
    if (server == nullptr)
        return;
    server->server.stop();
    server->listener.join();
    delete server;
}

}  // namespace mp::platform
