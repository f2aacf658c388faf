/*
 * Answers the web side's HTTP requests. The path picks a route. The health check and the page are
 * served to anyone, and every other route first needs the room's bearer token. Actions come only
 * by POST: the console's own parser turns them into console commands, which are then queued. Reads
 * copy the latest published snapshot and render it as JSON, as the status document or as metrics
 * text. The token is parsed once from an operator's file into a WebAccess, and each request is
 * checked against it.
 */
#include "server/web/WebRoutes.h"

#include <cstring>
#include <memory>

#include "platform/Process.h"
#include "server/TickHealth.h"
#include "server/web/WebActions.h"
#include "server/web/WebDocuments.h"
#include "server/web/WebPage.h"
#include "server/web/WebSnapshot.h"

namespace mp {
namespace {

// The bytes trimmed from both ends of a token file: space, tab, carriage return and line feed.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void answer(platform::HttpReply& reply, int status, const char* text) {
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = text;
}

enum class Route : uint8_t { none, page, health, room, status, metrics, action };

Route routeOf(std::string_view path) {
    if (path == "/")
        return Route::page;
    if (path == "/healthz")
        return Route::health;
    if (path == "/room.json")
        return Route::room;
    if (path == "/status.json")
        return Route::status;
    if (path == "/metrics")
        return Route::metrics;
    if (path == "/kick" || path == "/ban" || path == "/unban")
        return Route::action;
    return Route::none;
}

}  // namespace

// Trims blanks from both ends, then accepts 16 to 128 bytes, each from 0x21 to 0x7E, so a token
// with an inner space or a control byte fails. For example, a 20-character token followed by a
// line end trims to length 20. The token array holds 128 bytes plus the terminator written after
// the copy. On failure out is left as it was.
bool parseWebToken(const char* text, size_t length, WebAccess& out) {
    size_t begin = 0, end = length;
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    const size_t size = end - begin;
    if (size < webTokenMinimum || size > webTokenMaximum)
        return false;
    for (size_t i = begin; i < end; ++i)
        if (text[i] <= ' ' || text[i] > '~')
            return false;
    std::memcpy(out.token, text + begin, size);
    out.token[size] = 0;
    out.length = size;
    return true;
}

bool bearerMatches(std::string_view authorization, const WebAccess& access) {
    constexpr std::string_view scheme = "Bearer ";
    // An access whose length is under 16, as a zeroed one's is, matches nothing. The header must
    // be exactly the scheme plus the token: a 20-byte token needs a 27-byte header. Only this
    // length check can end the comparison early.
    if (access.length < webTokenMinimum || authorization.size() != scheme.size() + access.length ||
        authorization.substr(0, scheme.size()) != scheme)
        return false;
    // Every byte is looked at whatever the first difference, so the time says nothing about it.
    unsigned char difference = 0;
    const std::string_view given = authorization.substr(scheme.size());
    for (size_t i = 0; i < access.length; ++i)
        difference |= static_cast<unsigned char>(given[i] ^ access.token[i]);
    return difference == 0;
}

bool parseWebAction(std::string_view path, std::string_view body, ConsoleCommand& out) {
    const bool unban = path == "/unban";
    std::string_view word;
    if (path == "/kick")
        word = "kick";
    else if (path == "/ban")
        word = "ban";
    else if (unban)
        word = "unban";
    else
        return false;
    const std::string_view field = unban ? "address=" : "id=";
    if (body.size() > field.size() + 15 || body.substr(0, field.size()) != field)
        return false;
    const std::string_view value = body.substr(field.size());
    // Digits, and dots for an address: nothing the console would read as a second word.
    for (char c : value)
        if (!(c >= '0' && c <= '9') && !(unban && c == '.'))
            return false;
    char line[32];
    std::memcpy(line, word.data(), word.size());
    line[word.size()] = ' ';
    std::memcpy(line + word.size() + 1, value.data(), value.size());
    // The line is passed with its length and no terminator. The result counts only if the parser
    // reads it as one of the three actions, so an empty value depends on how the parser reads a
    // lone word.
    out = parseConsoleLine(line, word.size() + 1 + value.size());
    return out.kind == ConsoleCommandKind::kick || out.kind == ConsoleCommandKind::ban ||
           out.kind == ConsoleCommandKind::unban;
}

void answerWebRequest(const platform::HttpRequest& request, platform::HttpReply& reply, const WebAccess& access,
                      uint64_t now) {
    // Unknown paths are refused before the method or the token is looked at.
    const Route route = routeOf(request.path);
    if (route == Route::none)
        return answer(reply, 404, "not found\n");
    // The library answers a HEAD as the GET without its body (health checkers use either).
    const bool get = request.method == "GET" || request.method == "HEAD";
    // The health check is for machines that hold no token; the page itself holds no room data
    // (it asks for it with the token it is given).
    if (route == Route::health) {
        if (!get)
            return answer(reply, 405, "GET only\n");
        return tickOnTime(now) ? answer(reply, 200, "ok\n") : answer(reply, 503, "the tick is late\n");
    }
    if (route == Route::page) {
        if (!get)
            return answer(reply, 405, "GET only\n");
        reply.status = 200;
        reply.contentType = "text/html; charset=utf-8";
        reply.body.assign(webPage, webPageSize);
        return;
    }
    // Every route past this point needs the token, so a request with a wrong method and no token
    // gets 401 rather than 405.
    if (!bearerMatches(request.authorization, access))
        return answer(reply, 401, "a valid token is required\n");
    if (route == Route::action) {
        // Only by POST with the token in a header: a page of another site can do neither.
        if (request.method != "POST")
            return answer(reply, 405, "POST only\n");
        ConsoleCommand command;
        if (!parseWebAction(request.path, request.body, command))
            return answer(reply, 400, "kick and ban take id=N, unban takes address=A.B.C.D\n");
        // 202 means only that the command is waiting in the queue; a full queue gives 503.
        return queueWebAction(command) ? answer(reply, 202, "queued\n") : answer(reply, 503, "too many actions waiting\n");
    }
    if (!get)
        return answer(reply, 405, "GET only\n");
    // The snapshot holds ten minutes of samples and every player's trail, so it goes on the heap
    // rather than on the web thread's stack.
    auto snapshot = std::make_unique<WebSnapshot>();
    if (!copyWebSnapshot(*snapshot))
        return answer(reply, 503, "the room is starting\n");
    reply.status = 200;
    switch (route) {
        case Route::room:
            reply.contentType = "application/json";
            reply.body = roomJson(*snapshot);
            return;
        case Route::status:
            reply.contentType = "application/json";
            reply.body.assign(snapshot->status, snapshot->statusLength);
            return;
        case Route::metrics: {
            platform::ProcessUsage usage{};
            // If the process usage can't be read, the metrics leave it out rather than report
            // zeros.
            const bool measured = platform::currentProcessUsage(usage);
            reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
            reply.body = metricsText(*snapshot, measured ? &usage : nullptr, tickOnTime(now));
            return;
        }
        // Only room, status and metrics reach this switch, because every other route has already
        // returned.
        default:
            return answer(reply, 500, "\n");
    }
}

}  // namespace mp
