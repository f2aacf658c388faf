#pragma once
// A plain HTTP/1.1 client for end-to-end tests: raw bytes over TCP, so tests can also send what no
// well-behaved client would.
#include <cstdint>
#include <string>

namespace mp::test {

struct HttpAnswer {
    int status = 0;    // 0: no status line came back
    std::string head;  // status line and headers
    std::string body;
};

// Sends request as it is to 127.0.0.1:port and reads until the server closes or timeoutMs pass.
HttpAnswer httpExchange(uint16_t port, const std::string& request, uint32_t timeoutMs = 5000);
// A GET with an Authorization header when authorization is not empty.
HttpAnswer httpGet(uint16_t port, const std::string& path, const std::string& authorization = "");
// A form POST with an Authorization header when authorization is not empty.
HttpAnswer httpPost(uint16_t port, const std::string& path, const std::string& body,
                    const std::string& authorization = "");

}  // namespace mp::test
