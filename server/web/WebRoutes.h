#pragma once
// The web side's routes: who may ask for what, and the answers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http/HttpServer.h"
#include "server/Console.h"

namespace mp {

constexpr size_t webTokenMinimum = 16;
constexpr size_t webTokenMaximum = 128;

struct WebAccess {
    char token[webTokenMaximum + 1];
    size_t length;
};

// A token as an operator's file holds it: 16 to 128 visible ASCII bytes, blanks and line ends
// around it trimmed, nothing else in the file.
bool parseWebToken(const char* text, size_t length, WebAccess& out);
// "Bearer TOKEN" with exactly the room's token, compared in constant time.
bool bearerMatches(std::string_view authorization, const WebAccess& access);
// An action's path and form body: "/kick" or "/ban" with "id=N", "/unban" with "address=A.B.C.D",
// read by the console's own parser. False for anything else.
bool parseWebAction(std::string_view path, std::string_view body, ConsoleCommand& out);

// Answers one request at now (the web thread's clock), from the latest published snapshot.
void answerWebRequest(const platform::HttpRequest& request, platform::HttpReply& reply, const WebAccess& access,
                      uint64_t now);

}  // namespace mp
