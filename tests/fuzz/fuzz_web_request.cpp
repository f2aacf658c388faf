// Feeds arbitrary requests to the room web side's own handling (routes, the token check and the
// action forms) in a room with players, and checks that nothing but a request with the room's
// token ever reaches the room, and that every answer is a known status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "server/Events.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "server/web/WebActions.h"
#include "server/web/WebRoutes.h"
#include "server/web/WebSnapshot.h"

using namespace mp;

namespace {

constexpr char roomToken[] = "fuzz-token-0123456789abcdef";
constexpr uint64_t now = 10'000'000;

void quiet(const char*) {}

void seedRoom() {
    resetRoom();
    resetWebSnapshot();
    room.modeName = "Loopback";
    room.port = 27920;
    room.startedAt = now - 5000;
    for (int i = 0; i < 3; ++i) {
        Peer& peer = peers[i];
        peer.token = 0x1000u + uint64_t(i);
        peer.address = {platform::ipv4(127, 0, 0, uint8_t(1 + i)), uint16_t(40000 + i)};
        peer.id = uint32_t(i + 1);
        peer.lastSeen = now;
        std::memcpy(peer.name, "pl\"ay\\er", 9);
    }
    publishWebSnapshot(now);
}

// The next field up to a newline (or the rest).
std::string_view take(std::string_view& rest) {
    const size_t end = rest.find('\n');
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool seeded = false;
    if (!seeded) {
        setEventSink(&quiet);
        seedRoom();
        seeded = true;
    }
    static WebAccess access;
    if (access.length == 0 && !parseWebToken(roomToken, sizeof roomToken - 1, access))
        std::abort();
    if (size == 0)
        return 0;

    // First byte: whether the request carries the room's token; then method, path, authorization
    // and body, one a line.
    const bool withToken = (data[0] & 1) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    platform::HttpRequest request;
    request.method = take(rest);
    request.path = take(rest);
    const std::string_view authorization = take(rest);
    char bearer[160];
    if (withToken) {
        std::memcpy(bearer, "Bearer ", 7);
        std::memcpy(bearer + 7, roomToken, sizeof roomToken - 1);
        request.authorization = std::string_view(bearer, 7 + sizeof roomToken - 1);
    } else {
        request.authorization = authorization;
    }
    request.body = rest;

    platform::HttpReply reply;
    answerWebRequest(request, reply, access, now);
    switch (reply.status) {
        case 200: case 202: case 400: case 401: case 404: case 405: case 503: break;
        default: std::abort();
    }
    // Room data and actions only with the room's token.
    const bool open = request.path == "/" || request.path == "/healthz";
    if (!open && reply.status != 401 && reply.status != 404 && !bearerMatches(request.authorization, access))
        std::abort();
    runWebActions(now, &quiet);
    if (count() < 3)
        seedRoom();  // kicks and bans emptied it

    // The token file and the forms on their own.
    WebAccess parsed;
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    if (parseWebToken(whole.data(), whole.size(), parsed) && (parsed.length < webTokenMinimum || parsed.length > webTokenMaximum))
        std::abort();
    ConsoleCommand command;
    if (parseWebAction(request.path, request.body, command) && command.kind != ConsoleCommandKind::kick &&
        command.kind != ConsoleCommandKind::ban && command.kind != ConsoleCommandKind::unban)
        std::abort();
    return 0;
}
