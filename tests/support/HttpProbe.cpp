/*
 * Sends raw HTTP/1.1 requests to a loopback port and splits the reply into status, head and body;
 * httpGet and httpPost only assemble request text for httpExchange.
 */
#include "support/HttpProbe.h"

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Net.h"

namespace mp::test {

HttpAnswer httpExchange(uint16_t port, const std::string& request, uint32_t timeoutMs) {
    HttpAnswer answer;
    const platform::Socket socket = platform::tcpConnect({platform::loopbackIp, port}, timeoutMs);
    if (socket == platform::invalidSocket)
        return answer;
    std::string received;
    const uint64_t deadline = platform::tickCount() + timeoutMs;
    // Socket timeouts bound each receive, and the deadline is checked between receives; a result
    // of 0 or less means the peer closed or the receive failed.
    if (platform::setTimeouts(socket, timeoutMs, timeoutMs) && platform::sendAll(socket, request.data(), request.size())) {
        char buffer[4096];
        while (platform::tickCount() < deadline) {
            const long got = platform::receiveSome(socket, buffer, sizeof buffer);
            if (got <= 0)
                break;
            received.append(buffer, size_t(got));
        }
    }
    platform::closeSocket(socket);
    const size_t headEnd = received.find("\r\n\r\n");
    // A reply that lacks this exact status-line prefix or the blank line after the head leaves
    // status 0.
    if (received.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos)
        return answer;
    // "HTTP/1.1 404 Not Found" gives 404. The head excludes the blank line, and the body is
    // everything after it.
    answer.status = std::atoi(received.c_str() + 9);
    answer.head = received.substr(0, headEnd);
    answer.body = received.substr(headEnd + 4);
    return answer;
}

HttpAnswer httpGet(uint16_t port, const std::string& path, const std::string& authorization) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.empty())
        request += "Authorization: " + authorization + "\r\n";
    // Connection: close asks the server to end the connection after replying, so the read loop can
    // stop at end of stream rather than at the timeout.
    return httpExchange(port, request + "Connection: close\r\n\r\n");
}

HttpAnswer httpPost(uint16_t port, const std::string& path, const std::string& body, const std::string& authorization) {
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.empty())
        request += "Authorization: " + authorization + "\r\n";
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    return httpExchange(port, request);
}

}  // namespace mp::test
