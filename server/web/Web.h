#pragma once
// The room's web side for its operator: a live page, the status document, metrics and a health
// check, served from threads of its own. The main loop only publishes to it and runs the actions
// it queued; it never waits for it.
#include <cstdint>

#include "server/Console.h"

namespace mp {

// "[ADDRESS:]PORT": a dotted IPv4 address (127.0.0.1 when left out) and a port 0..65535 (0: any
// free one).
bool parseWebListen(const char* text, uint32_t& ip, uint16_t& port);

// Starts the web side when listenText is given: reads the token from tokenFile, or draws one and
// prints it once with the page's address. False, with the reason on stderr, when it cannot start.
bool startWebSide(const char* listenText, const char* tokenFile, bool tunnelRoom);
// Every pass of the main loop: publishes what is due and runs the queued actions, writing their
// answers as the console does. Nothing without the web side.
void serveWebSide(uint64_t now, ConsoleWrite write);
void stopWebSide();

}  // namespace mp
