#include "server/fleet/AgonesSdk.h"

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "server/TickHealth.h"

namespace mp {
namespace {

constexpr uint64_t firstBackOffMs = 250;
constexpr uint64_t longestBackOffMs = 4000;
constexpr uint64_t idleMs = 20;
// The GameServer document is a few kilobytes; anything far larger is not one.
constexpr size_t gameServerLimit = 256 * 1024;

// The ring: the loop writes at tail, the SDK thread reads at head.
AgonesRequest ring[agonesQueueCapacity];
// Free-running counters: tail minus head is the number of requests waiting, even after the
// counters wrap.
std::atomic<uint32_t> head{0};
std::atomic<uint32_t> tail{0};

// Set by startAgonesSdk before the thread starts, and read only by that thread.
uint16_t sdkPort = 0;
uint32_t roomCapacity = 0;
std::atomic<bool> running{false};
std::atomic<bool> shutdownAsked{false};
std::atomic<bool> finished{false};

// Written once by the thread before addressReady; read by the loop after it.
char reportedHost[64];
uint16_t reportedPort = 0;
// The release store on addressReady publishes reportedHost and reportedPort to the loop;
// addressTaken lets only one caller take them.
std::atomic<bool> addressReady{false};
std::atomic<bool> addressTaken{false};

// One step of a repeated request: when it is next due and how long to wait after a failure.
struct Retry {
    uint64_t dueAt = 0;
    uint64_t backOff = firstBackOffMs;
    bool done = false;

    // The back-off doubles with each failure and stops at 4000, giving waits of 250, 500, 1000,
    // 2000, 4000, 4000 ms.
    void failed(uint64_t now) {
        dueAt = now + backOff;
        backOff = backOff * 2 < longestBackOffMs ? backOff * 2 : longestBackOffMs;
    }
    // Used by the ring: after a success the next request is due at once and the back-off starts
    // over.
    void succeeded() {
        backOff = firstBackOffMs;
        dueAt = 0;
    }
};

httplib::Client makeClient() {
    httplib::Client client("127.0.0.1", sdkPort);
    // The connection timeout is half the request timeout, given in microseconds. Keep-alive is
    // off, so every request opens its own connection.
    client.set_connection_timeout(0, agonesRequestTimeoutMs * 1000 / 2);
    client.set_read_timeout(0, agonesRequestTimeoutMs * 1000);
    client.set_write_timeout(0, agonesRequestTimeoutMs * 1000);
    client.set_keep_alive(false);
    return client;
}

// A refusal (4xx) will not change when asked again, unlike a failure (no answer, 5xx): a sidecar
// without player tracking, say, refuses those requests for good, and they must not hold back the
// labels behind them.
enum class Answer : uint8_t { done, refused, failed };

Answer answerOf(const httplib::Result& result) {
    if (!result)
        return Answer::failed;
    if (result->status >= 200 && result->status < 300)
        return Answer::done;
    // Any other status without success (1xx, 3xx or 5xx) counts as a failure to retry.
    return result->status >= 400 && result->status < 500 ? Answer::refused : Answer::failed;
}

Answer post(const char* path, const char* body) {
    httplib::Client client = makeClient();
    return answerOf(client.Post(path, body, std::strlen(body), "application/json"));
}

Answer put(const char* path, const char* body) {
    httplib::Client client = makeClient();
    return answerOf(client.Put(path, body, std::strlen(body), "application/json"));
}

bool fetchAddress() {
    httplib::Client client = makeClient();
    std::string body;
    // Returning false from the receiver stops the download once the body would pass 256 KiB, and
    // the Get result then counts as failed.
    const httplib::Result result = client.Get("/gameserver", [&](const char* data, size_t length) {
        if (body.size() + length > gameServerLimit)
            return false;
        body.append(data, length);
        return true;
    });
    if (answerOf(result) != Answer::done)
        return false;
    // The host and port are written before addressReady is released, so the loop never reads a
    // half-written address.
    if (!parseGameServerAddress(body.data(), body.size(), reportedHost, reportedPort))
        return false;
    addressReady.store(true, std::memory_order_release);
    return true;
}

Answer send(const AgonesRequest& request) {
    char body[128];
    switch (request.kind) {
        case AgonesRequestKind::playerConnect:
            // The player id goes out as a decimal string.
            std::snprintf(body, sizeof body, "{\"playerID\": \"%u\"}", unsigned(request.playerId));
            return post("/alpha/player/connect", body);
        case AgonesRequestKind::playerDisconnect:
            std::snprintf(body, sizeof body, "{\"playerID\": \"%u\"}", unsigned(request.playerId));
            return post("/alpha/player/disconnect", body);
        case AgonesRequestKind::label:
            std::snprintf(body, sizeof body, "{\"key\": \"%s\", \"value\": \"%s\"}", request.key, request.value);
            return put("/metadata/label", body);
    }
    // An unknown kind counts as refused, so the ring moves past it instead of retrying it.
    return Answer::refused;
}

void run(void*) {
    Retry ready, address, capacity, queued;
    uint64_t nextHealth = 0;
    for (;;) {
        // The clock is read again before each step, because any HTTP call before it may take up to
        // its timeout.
        uint64_t now = platform::tickCount();
        if (shutdownAsked.load(std::memory_order_acquire)) {
            // Nothing else goes out once the room closes; the loop waits for this one, bounded.
            while (post("/shutdown", "{}") == Answer::failed && shutdownAsked.load(std::memory_order_acquire))
                platform::sleepMs(uint32_t(firstBackOffMs));
            // The shutdown loop ends on the first answer that is not a failure, or when
            // shutdownAgonesSdk withdraws the request after its wait. Either way, finished tells
            // the waiting loop.
            finished.store(true, std::memory_order_release);
            return;
        }
        if (!ready.done && now >= ready.dueAt) {
            // Only a 2xx answer marks the server ready; a refusal is retried like a failure.
            ready.done = post("/ready", "{}") == Answer::done;
            if (!ready.done)
                ready.failed(platform::tickCount());
        }
        now = platform::tickCount();
        if (!address.done && now >= address.dueAt) {
            address.done = fetchAddress();
            if (!address.done)
                address.failed(platform::tickCount());
        }
        now = platform::tickCount();
        if (!capacity.done && now >= capacity.dueAt) {
            char body[48];
            std::snprintf(body, sizeof body, "{\"count\": %u}", unsigned(roomCapacity));
            // A refusal also settles capacity, since a sidecar without player tracking refuses it
            // for good.
            capacity.done = put("/alpha/player/capacity", body) != Answer::failed;
            if (!capacity.done)
                capacity.failed(platform::tickCount());
        }
        now = platform::tickCount();
        if (now >= nextHealth) {
            nextHealth = now + agonesHealthPeriodMs;
            // Health goes out only while the room's ticks are on time, so a stalled main loop
            // stops the pings. The answer is ignored.
            if (tickOnTime(now))
                (void)post("/health", "{}");
        }
        now = platform::tickCount();
        const uint32_t at = head.load(std::memory_order_relaxed);
        // The acquire on tail pairs with the loop's release, so the slot's contents are visible
        // before the request is copied out.
        if (at != tail.load(std::memory_order_acquire) && now >= queued.dueAt) {
            const AgonesRequest request = ring[at % agonesQueueCapacity];
            // A refused request is dropped like a done one. Only a failure keeps it at the head,
            // delaying it and everything behind it by the back-off.
            if (send(request) != Answer::failed) {
                head.store(at + 1, std::memory_order_release);
                queued.succeeded();
                continue;  // the next one at once
            }
            queued.failed(platform::tickCount());
        }
        platform::sleepMs(uint32_t(idleMs));
    }
}

}  // namespace

bool parseGameServerAddress(const char* json, size_t length, char (&host)[64], uint16_t& port) {
    // Parsed without exceptions: malformed JSON yields a discarded value, and the function returns
    // false.
    const nlohmann::json document = nlohmann::json::parse(json, json + length, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return false;
    const auto status = document.find("status");
    if (status == document.end() || !status->is_object())
        return false;
    const auto address = status->find("address");
    const auto ports = status->find("ports");
    if (address == status->end() || !address->is_string() || ports == status->end() || !ports->is_array())
        return false;
    const nlohmann::json* chosen = nullptr;
    for (const nlohmann::json& entry : *ports) {
        if (!entry.is_object())
            continue;
        const auto name = entry.find("name");
        const bool named = name != entry.end() && name->is_string() && name->get_ref<const std::string&>() == "room";
        // The port named "room" wins; otherwise the first object entry is used. Example: entries
        // a:7000 and room:7777 give 7777, and without the room entry the result is 7000.
        if (chosen == nullptr || named)
            chosen = &entry;
        if (named)
            break;
    }
    if (chosen == nullptr)
        return false;
    const auto number = chosen->find("port");
    if (number == chosen->end() || !number->is_number_integer())
        return false;
    const long long value = number->get<long long>();
    const std::string& text = address->get_ref<const std::string&>();
    if (value < 1 || value > 65535 || text.empty())
        return false;
    size_t used = 0;
    // Bytes from 0x80 up fail the printable test whether char is signed or not.
    for (const char c : text) {
        // At most 63 characters are kept, leaving room for the terminator.
        if (used + 1 == sizeof host)
            break;
        // What a sidecar says is printed on the operator's console: printable characters only.
        if (c < 0x21 || c > 0x7E)
            return false;
        host[used++] = c;
    }
    host[used] = '\0';
    port = uint16_t(value);
    return true;
}

bool startAgonesSdk(uint16_t port, uint32_t capacity) {
    // exchange lets only the first call start the thread; later calls return true and keep the
    // first port and capacity.
    if (running.exchange(true))
        return true;
    sdkPort = port;
    roomCapacity = capacity;
    if (platform::startThread(&run, nullptr))
        return true;
    // If the thread could not start, running is cleared, so requests are refused and a later start
    // may try again.
    running.store(false);
    return false;
}

bool queueAgonesRequest(const AgonesRequest& request) {
    if (!running.load(std::memory_order_relaxed))
        return false;
    const uint32_t at = tail.load(std::memory_order_relaxed);
    // The ring is full when capacity requests are waiting; a new request is then refused rather
    // than overwriting an older one.
    if (at - head.load(std::memory_order_acquire) >= agonesQueueCapacity)
        return false;
    ring[at % agonesQueueCapacity] = request;
    tail.store(at + 1, std::memory_order_release);
    return true;
}

bool takeAgonesAddress(char (&host)[64], uint16_t& port) {
    // Short-circuit evaluation means addressTaken is set only once the address exists. The first
    // call after the fetch gets the address, and every later call returns false.
    if (!addressReady.load(std::memory_order_acquire) || addressTaken.exchange(true))
        return false;
    std::memcpy(host, reportedHost, sizeof host);
    port = reportedPort;
    return true;
}

void shutdownAgonesSdk(uint32_t waitMs) {
    if (!running.load())
        return;
    shutdownAsked.store(true, std::memory_order_release);
    const uint64_t until = platform::tickCount() + waitMs;
    // Polls every 10 ms until the thread reports finished or waitMs has passed.
    while (!finished.load(std::memory_order_acquire) && platform::tickCount() < until)
        platform::sleepMs(10);
    // A sidecar that has not answered by now is left behind; the thread stops trying.
    shutdownAsked.store(false, std::memory_order_release);
}

}  // namespace mp
