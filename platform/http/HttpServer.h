#pragma once
// A small HTTP/1.1 server on its own threads, over the HTTP library: one request per connection,
// every connection bounded in bytes and time, a fixed number of workers and a bounded wait line.
// What a request means is the caller's: one handler sees every GET, HEAD and POST.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mp::platform {

struct HttpRequest {
    std::string_view method;  // "GET", "HEAD" (answered without the body) or "POST"
    std::string_view path;    // without the query
    std::string_view authorization;
    std::string_view contentType;
    std::string_view body;
};

struct HttpReply {
    int status = 404;
    const char* contentType = "text/plain; charset=utf-8";
    std::string body;
    bool noStore = true;  // Cache-Control: no-store
};

struct HttpLimits {
    size_t headBytes = 8192;       // request line and headers
    size_t bodyBytes = 1024;
    uint32_t connectionMs = 3000;  // from accept to the last byte of the reply
    int workers = 4;
    int waiting = 256;             // accepted connections waiting for a worker; more are refused
};

using HttpHandler = void (*)(const HttpRequest& request, HttpReply& reply, void* context);

struct HttpServer;

// Binds ip:port (network-order ip; port 0 takes a free one) and serves from other threads. Null
// when the address cannot be bound.
HttpServer* startHttpServer(uint32_t ip, uint16_t port, const HttpLimits& limits, HttpHandler handler,
                            void* context);
// The port actually bound.
uint16_t httpServerPort(const HttpServer* server);
// Stops accepting, waits for the workers and frees the server.
void stopHttpServer(HttpServer* server);

}  // namespace mp::platform
