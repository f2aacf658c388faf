/*
 * Starts, feeds and stops the operator's web side. startWebSide parses the listen text and fills
 * the shared access record with a token, read from a file or drawn at random. It then starts the
 * HTTP server, whose handler answers every request against that record. Only once the server is up
 * does it publish the address and route event lines through eventLine. serveWebSide runs queued
 * actions and publishes a snapshot on each pass, and stopWebSide stops the server and detaches the
 * sink. A null server means there is no web side, and each entry point checks that first.
 */
#include "server/web/Web.h"

#include <cstdio>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Net.h"
#include "platform/Random.h"
#include "platform/RegularFile.h"
#include "platform/http/HttpServer.h"
#include "server/Events.h"
#include "server/ServerOptions.h"
#include "server/StatusReport.h"
#include "server/web/WebActions.h"
#include "server/web/WebRoutes.h"
#include "server/web/WebSnapshot.h"

namespace mp {
namespace {

constexpr const char* webListenText = "--web takes [ADDRESS:]PORT, an IPv4 address and a port 0-65535.\n";
constexpr const char* webTokenFileFormat =
    "--web-token-file: %s must be a file holding one token of 16 to 128 visible ASCII characters.\n";
constexpr const char* webTokenDrawText = "Could not draw a token for the web page.\n";
constexpr const char* webBindFormat = "Cannot listen for the web page on %s:%u.\n";
constexpr const char* webListeningFormat = "Web page: http://%s/ (token from %s)\n";
constexpr const char* webDrawnFormat = "Web page: http://%s/#token=%s (the token is shown only this once)\n";

// Small: the page polls twice a second, metrics and health checks come now and then. A request
// needs one short read and one write; anything slower or larger is cut off.
constexpr platform::HttpLimits webLimits{8192, 256, 3000, 4, 256};
// A token file larger than this is refused outright, not truncated.
constexpr size_t tokenFileLimit = 1024;

// Filled only in startWebSide before the server starts; afterwards the handler only reads it.
WebAccess access;
platform::HttpServer* server;

void answer(const platform::HttpRequest& request, platform::HttpReply& reply, void*) {
    answerWebRequest(request, reply, access, platform::tickCount());
}

// Event lines still go to the console; the page keeps them too.
void eventLine(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
    recordWebEvent(line, platform::tickCount());
}

// The file is read in one call and closed on every path after opening; an empty file or one over
// tokenFileLimit fails before parseWebToken checks the text.
bool readToken(const char* path) {
    const platform::File file = platform::openRegularFile(path);
    if (file == platform::invalidFile)
        return false;
    uint64_t size = 0;
    char text[tokenFileLimit];
    const bool read = platform::fileSize(file, size) && size > 0 && size <= sizeof text &&
                      platform::readFile(file, text, size_t(size));
    platform::closeFile(file);
    return read && parseWebToken(text, size_t(size), access);
}

// 32 random bytes become 64 lowercase hex digits, high nibble first: byte 0xA7 gives "a7". The raw
// bytes are zeroed afterwards.
bool drawToken() {
    uint8_t bytes[32];
    if (!platform::randomBytes(bytes, sizeof bytes))
        return false;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof bytes; ++i) {
        access.token[2 * i] = digits[bytes[i] >> 4];
        access.token[2 * i + 1] = digits[bytes[i] & 15];
    }
    access.length = 2 * sizeof bytes;
    access.token[access.length] = 0;
    std::memset(bytes, 0, sizeof bytes);
    return true;
}

}  // namespace

bool parseWebListen(const char* text, uint32_t& ip, uint16_t& port) {
    ip = platform::loopbackIp;
    // The last colon splits address from port. "8080" gives loopback:8080, ":8080" fails on the
    // empty address, and address text of 16 or more characters fails before parseIpv4. Port 0 is
    // accepted and means any free port.
    const char* colon = std::strrchr(text, ':');
    const char* portText = text;
    if (colon != nullptr) {
        char dotted[16];
        const size_t length = size_t(colon - text);
        if (length == 0 || length >= sizeof dotted)
            return false;
        std::memcpy(dotted, text, length);
        dotted[length] = 0;
        if (!platform::parseIpv4(dotted, ip))
            return false;
        portText = colon + 1;
    }
    uint64_t value = 0;
    if (!parseDecimal(portText, 65535, value))
        return false;
    port = uint16_t(value);
    return true;
}

bool startWebSide(const char* listenText, const char* tokenFile, bool tunnelRoom) {
    if (listenText == nullptr)
        return true;
    uint32_t ip = 0;
    uint16_t port = 0;
    if (!parseWebListen(listenText, ip, port)) {
        std::fputs(webListenText, stderr);
        return false;
    }
    // A token file, when given, replaces drawing; each failure prints its own reason.
    if (tokenFile != nullptr ? !readToken(tokenFile) : !drawToken()) {
        if (tokenFile != nullptr)
            std::fprintf(stderr, webTokenFileFormat, tokenFile);
        else
            std::fputs(webTokenDrawText, stderr);
        return false;
    }
    char dotted[16];
    platform::formatIpv4(ip, dotted);
    server = platform::startHttpServer(ip, port, webLimits, &answer, nullptr);
    if (server == nullptr) {
        std::fprintf(stderr, webBindFormat, dotted, unsigned(port));
        return false;
    }
    // 15 address characters, a colon, 5 port digits and the terminator fit in 24.
    char where[24];
    // httpServerPort gives the bound port, so a request for port 0 still shows the real one.
    std::snprintf(where, sizeof where, "%s:%u", dotted, unsigned(platform::httpServerPort(server)));
    setStatusWebAddress(where);
    setWebTunnelRoom(tunnelRoom);
    // Installed only after the server is up, so a failed start leaves console events untouched.
    setEventSink(&eventLine);
    if (tokenFile != nullptr)
        std::printf(webListeningFormat, where, tokenFile);
    else
        std::printf(webDrawnFormat, where, access.token);
    std::fflush(stdout);
    return true;
}

void serveWebSide(uint64_t now, ConsoleWrite write) {
    if (server == nullptr)
        return;
    // Flushes only when actions ran, since only they write through the console.
    if (runWebActions(now, write) > 0)
        std::fflush(stdout);
    publishWebSnapshot(now);
}

void stopWebSide() {
    if (server == nullptr)
        return;
    // The server is stopped before the sink is cleared.
    platform::stopHttpServer(server);
    server = nullptr;
    setEventSink(nullptr);
}

}  // namespace mp
