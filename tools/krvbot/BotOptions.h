#pragma once
// The krvbot command line.
#include <cstdint>

#include "platform/Net.h"
#include "protocol/Records.h"
#include "protocol/Tag.h"

namespace mp::bot {

constexpr int maxBots = 32;
constexpr int storyStart = -2;   // startMap for "--start story"
constexpr int noStart = -1;

struct BotOptions {
    bool help = false;
    bool search = false;
    char name[playerNameSize] = "Player";
    int count = 1;
    uint32_t seconds = 0;        // 0: until interrupted
    bool walk = false;
    bool scene = false;          // the scene traffic of a level in play (load runs)
    bool hasChat = false;
    char chat[chatTextSize] = {};
    int startMap = noStart;      // 0..15, storyStart or noStart
    bool friendlyFire = false;
    platform::SocketAddress room{};
    Tag hostCode{};
    char avatar[skinNameSize] = {};   // NAME.mdl worn by every bot; empty: none
    const char* root = nullptr;       // folder holding ModModels and KORVACache; null: no skin sharing
    uint32_t bind = 0;                // local IPv4 to send from (network order); 0: any
};

// Reads argv into options; on a bad argument returns false with a one-line reason in error.
bool parseBotOptions(int argc, const char* const* argv, BotOptions& options, const char*& error);

extern const char usageText[];

}  // namespace mp::bot
