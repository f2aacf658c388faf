// The room's web side as an operator and a monitor use it, against the real KRVServer with krvbot
// players over loopback: every route with good, missing and malformed tokens, the actions, and
// the limits on requests and connections while the room keeps its pace.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Net.h"
#include "support/ChildProcess.h"
#include "support/HttpProbe.h"
#include "support/JsonCheck.h"

namespace mp::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t eventMs = 8000;
constexpr uint32_t lossMs = 14000;  // a client notices a silent room after 8 s

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The id the server gave name, from its "Joined:" line; 0 when none yet.
uint32_t joinedId(const std::string& out, const std::string& name) {
    const std::string marker = "Joined: " + name + " (id=";
    const size_t at = out.rfind(marker);
    return at == std::string::npos ? 0 : uint32_t(std::stoul(out.substr(at + marker.size())));
}

// The "World N/s" of a bot's summary line; negative when there is none.
double worldRate(const std::string& out) {
    const size_t at = out.find("World ");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + 6);
}

class WebSideTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korva-web-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        for (ChildProcess& bot : bots)
            stopChild(bot);
        stopChild(server);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Starts the room with its web side on a free port, and reads where it listens (and the token
    // it drew, when it drew one).
    void startRoom(std::vector<std::string> args) {
        udpPort = freeLoopbackPort();
        args.insert(args.end(), {"--port", std::to_string(udpPort), "--web", "127.0.0.1:0"});
        ASSERT_TRUE(spawnProgram(server, "KRVServer", args));
        ASSERT_TRUE(waitForOutput(server, "Web page: http://127.0.0.1:", eventMs)) << server.out << server.err;
        ASSERT_TRUE(waitForOutput(server, ")\n", eventMs)) << server.out;
        const size_t at = server.out.find("Web page: http://127.0.0.1:") + 27;
        webPort = uint16_t(std::stoul(server.out.substr(at)));
        const size_t marker = server.out.find("/#token=", at);
        if (marker != std::string::npos)
            token = server.out.substr(marker + 8, 64);
    }

    ChildProcess& bot(std::vector<std::string> args) {
        args.push_back("127.0.0.1:" + std::to_string(udpPort));
        bots.emplace_back();
        EXPECT_TRUE(spawnProgram(bots.back(), "krvbot", args));
        return bots.back();
    }

    std::string bearer() const { return "Bearer " + token; }

    // Polls the page's data until it holds text.
    bool roomShows(const std::string& text, uint32_t timeoutMs = eventMs) {
        const uint64_t deadline = platform::tickCount() + timeoutMs;
        while (platform::tickCount() < deadline) {
            if (httpGet(webPort, "/room.json", bearer()).body.find(text) != std::string::npos)
                return true;
            platform::sleepMs(100);
        }
        return false;
    }

    bool serverSays(const std::string& text, uint32_t timeoutMs = eventMs) {
        return waitForOutput(server, text, timeoutMs);
    }

    fs::path folder;
    ChildProcess server;
    std::deque<ChildProcess> bots;
    uint16_t udpPort = 0;
    uint16_t webPort = 0;
    std::string token;
};

TEST_F(WebSideTest, EveryRouteTokensAndActions) {
    const fs::path statusPath = folder / "room.json";
    startRoom({"--status", statusPath.string()});
    ASSERT_EQ(token.size(), 64u) << server.out;

    // The health check and the page need no token; the page holds no room data and no token.
    HttpAnswer health = httpGet(webPort, "/healthz");
    EXPECT_EQ(health.status, 200) << health.head;
    EXPECT_EQ(health.body, "ok\n");
    const HttpAnswer head = httpExchange(webPort, "HEAD /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(head.status, 200) << head.head;
    EXPECT_EQ(head.body, "");
    HttpAnswer page = httpGet(webPort, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("Content-Type: text/html"), std::string::npos) << page.head;
    EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'none'"), std::string::npos) << page.head;
    EXPECT_NE(page.body.find("<canvas id=\"map\""), std::string::npos);
    EXPECT_EQ(page.body.find(token), std::string::npos);
    EXPECT_EQ(page.body.find("http"), std::string::npos) << "the page loads nothing from elsewhere";
    EXPECT_EQ(httpGet(webPort, "/nothing-here", bearer()).status, 404);

    ChildProcess& ann = bot({"--name", "Ann", "--start", "2", "--walk"});
    ASSERT_TRUE(serverSays("Host: Ann (id=")) << server.out;
    ChildProcess& bob = bot({"--name", "Bob", "--walk", "--say", "hello from Bob"});
    ChildProcess& cid = bot({"--name", "Cid", "--bind", "127.0.0.2"});
    ChildProcess& dan = bot({"--name", "Dan", "--bind", "127.0.0.3"});
    for (const char* name : {"Bob", "Cid", "Dan"})
        ASSERT_TRUE(serverSays(std::string("Joined: ") + name + " (id=")) << server.out;

    // Wrong, missing and malformed tokens: 401 and nothing shown.
    const std::string cut = token.substr(0, 63);
    for (const std::string& authorization :
         {std::string(), std::string("Bearer"), std::string("Bearer "), "Bearer " + cut, "Bearer " + token + "0",
          "bearer " + token, "Bearer  " + token, "Basic " + token, token, "Bearer " + cut + "G",
          "Bearer " + std::string(64, 'a')})
        for (const char* path : {"/room.json", "/status.json", "/metrics"}) {
            const HttpAnswer refused = httpGet(webPort, path, authorization);
            EXPECT_EQ(refused.status, 401) << path << " with [" << authorization << "]";
            EXPECT_EQ(refused.body.find("Ann"), std::string::npos);
        }

    // With the token: the roster, the chat and the event lines.
    ASSERT_TRUE(roomShows("\"text\":\"hello from Bob\"")) << httpGet(webPort, "/room.json", bearer()).body;
    const HttpAnswer room = httpGet(webPort, "/room.json", bearer());
    ASSERT_EQ(room.status, 200);
    EXPECT_TRUE(isJson(room.body)) << room.body;
    for (const char* part : {"\"name\":\"Ann\",\"host\":true", "\"name\":\"Cid\",\"host\":false,\"address\":\"127.0.0.2:",
                             "Joined: Dan (id=", "Match started by Ann", "\"started\":true", "\"tick_rate\":"})
        EXPECT_NE(room.body.find(part), std::string::npos) << part << " in " << room.body;
    EXPECT_EQ(room.body.find(token), std::string::npos);

    // The status document is the status file's, with where the page listens.
    const HttpAnswer status = httpGet(webPort, "/status.json", bearer());
    ASSERT_EQ(status.status, 200);
    EXPECT_TRUE(isJson(status.body)) << status.body;
    const std::string web = "\"web\":\"127.0.0.1:" + std::to_string(webPort) + "\"";
    EXPECT_NE(status.body.find(web), std::string::npos) << status.body;
    EXPECT_NE(status.body.find("\"name\":\"Dan\""), std::string::npos) << status.body;
    EXPECT_NE(readFile(statusPath).find(web), std::string::npos);

    const HttpAnswer metrics = httpGet(webPort, "/metrics", bearer());
    ASSERT_EQ(metrics.status, 200);
    EXPECT_NE(metrics.head.find("text/plain; version=0.0.4"), std::string::npos) << metrics.head;
    EXPECT_NE(metrics.body.find("korva_players 4\n"), std::string::npos) << metrics.body;

    // Actions: by POST with the token, the console's own lines.
    const uint32_t cidId = joinedId(server.out, "Cid");
    const uint32_t danId = joinedId(server.out, "Dan");
    const std::string cidForm = "id=" + std::to_string(cidId);
    EXPECT_EQ(httpPost(webPort, "/kick", cidForm).status, 401);
    EXPECT_EQ(httpPost(webPort, "/kick", cidForm, "Bearer " + cut).status, 401);
    EXPECT_EQ(httpGet(webPort, "/kick?" + cidForm, bearer()).status, 405);
    for (const char* form : {"", "id=", "id=x", "id=1&id=2", "id=1 2", "id=+1", "address=127.0.0.2", "id=99999999999"})
        EXPECT_EQ(httpPost(webPort, "/kick", form, bearer()).status, 400) << form;
    EXPECT_EQ(httpPost(webPort, "/unban", "address=1.2.3", bearer()).status, 400);
    platform::sleepMs(300);
    EXPECT_EQ(server.out.find("Left: Cid"), std::string::npos) << "nothing changed without the token";

    EXPECT_EQ(httpPost(webPort, "/kick", "id=999", bearer()).status, 202);
    EXPECT_TRUE(serverSays("Refused: no player has id 999.\n")) << server.out;
    EXPECT_EQ(httpPost(webPort, "/kick", cidForm, bearer()).status, 202);
    EXPECT_TRUE(serverSays("Left: Cid (id=" + std::to_string(cidId) + ") from 127.0.0.2:")) << server.out;
    EXPECT_TRUE(serverSays(" (kicked)\n")) << server.out;
    EXPECT_EQ(httpPost(webPort, "/ban", "id=" + std::to_string(danId), bearer()).status, 202);
    EXPECT_TRUE(serverSays("Banned 127.0.0.3 for the life of the room.\n")) << server.out;
    EXPECT_TRUE(serverSays(" (banned)\n")) << server.out;
    EXPECT_TRUE(roomShows("\"banned\":[\"127.0.0.3\"]"));
    EXPECT_TRUE(roomShows("(kicked)"));
    EXPECT_EQ(httpPost(webPort, "/unban", "address=127.0.0.3", bearer()).status, 202);
    EXPECT_TRUE(serverSays("Unbanned 127.0.0.3.\n")) << server.out;
    EXPECT_TRUE(roomShows("\"banned\":[]"));
    const HttpAnswer after = httpGet(webPort, "/metrics", bearer());
    for (const char* line : {"korva_kicks_total 1\n", "korva_bans_total 1\n", "korva_players 2\n"})
        EXPECT_NE(after.body.find(line), std::string::npos) << line << after.body;

    // The players removed learn it as any loss of the room.
    EXPECT_TRUE(waitForOutput(cid, "[Cid] Connection to the room lost", lossMs)) << cid.out;
    EXPECT_TRUE(waitForOutput(dan, "[Dan] Connection to the room lost", lossMs)) << dan.out;
    EXPECT_EQ(ann.out.find("lost"), std::string::npos);
    EXPECT_EQ(bob.out.find("lost"), std::string::npos);

    // The token was printed once and went nowhere else.
    collectOutput(server);
    EXPECT_EQ(occurrences(server.out, token), 1u) << server.out;
    EXPECT_EQ(server.err.find(token), std::string::npos);
    EXPECT_EQ(readFile(statusPath).find(token), std::string::npos);
}

TEST_F(WebSideTest, LimitsHoldWhileTheRoomKeepsItsPace) {
    const fs::path tokenPath = folder / "token";
    token = "operator-token-0123456789";
    std::ofstream(tokenPath) << "  " << token << "\n";
    startRoom({"--web-token-file", tokenPath.string()});
    EXPECT_NE(server.out.find("(token from " + tokenPath.string() + ")\n"), std::string::npos) << server.out;
    EXPECT_EQ(httpGet(webPort, "/metrics", bearer()).status, 200);

    // The pace of a room nobody's web side disturbs, measured at the same time on the same
    // machine, so that the machine's own ups and downs fall on both.
    ChildProcess calmRoom;
    const uint16_t calmPort = freeLoopbackPort();
    ASSERT_TRUE(spawnProgram(calmRoom, "KRVServer", {"--port", std::to_string(calmPort)}));
    ASSERT_TRUE(waitForOutput(calmRoom, "players\n", eventMs)) << calmRoom.out << calmRoom.err;
    bots.emplace_back();
    ChildProcess& quiet = bots.back();
    ASSERT_TRUE(spawnProgram(quiet, "krvbot", {"--name", "Quiet", "--seconds", "15", "127.0.0.1:" + std::to_string(calmPort)}));
    ChildProcess& busy = bot({"--name", "Busy", "--seconds", "15"});
    ASSERT_TRUE(waitForOutput(busy, "[Busy] Connected", eventMs)) << busy.out;
    ASSERT_TRUE(waitForOutput(quiet, "[Quiet] Connected", eventMs)) << quiet.out;
    std::atomic<bool> flooding{true};
    std::atomic<int> floods{0};
    std::thread flood([&] {
        // The flood is this machine's load, not the room's: on two cores it must not starve the
        // bots whose pace is measured.
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
        for (uint64_t round = platform::tickCount(); flooding.load(); round += 1000) {
            // 200 connections at once, once a second: each gets an answer and none hangs.
            std::vector<platform::Socket> open;
            for (int i = 0; i < 200; ++i)
                open.push_back(platform::tcpConnect({platform::loopbackIp, webPort}, 2000));
            const std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
            int answered = 0;
            for (platform::Socket s : open)
                if (s != platform::invalidSocket && platform::setTimeouts(s, 5000, 5000) &&
                    platform::sendAll(s, request.data(), request.size()))
                    ++answered;
            for (platform::Socket s : open) {
                char reply[16] = {};
                if (s != platform::invalidSocket) {
                    platform::receiveSome(s, reply, sizeof reply - 1);
                    platform::closeSocket(s);
                }
                answered -= std::string(reply).rfind("HTTP/1.1 ", 0) == 0 ? 1 : 0;
            }
            EXPECT_EQ(answered, 0);
            floods.fetch_add(1);
            while (flooding.load() && platform::tickCount() < round + 1000)
                platform::sleepMs(10);
        }
    });

    // Oversized and malformed requests are refused and change nothing.
    struct Case {
        const char* what;
        std::string request;
        int status;  // 0: the connection is closed without an answer
    };
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    const Case cases[] = {
        {"long request line", "GET /" + std::string(8300, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"request line past the limit", "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n\r\n", 0},
        {"headers past the limit", "GET /metrics HTTP/1.1\r\n" + auth + "X-Pad: " + std::string(7000, 'p') +
                                       "\r\nX-More: " + std::string(7000, 'q') + "\r\n\r\n", 400},
        {"body past the limit", "POST /kick HTTP/1.1\r\n" + auth + "Content-Length: 5000\r\n\r\n" +
                                    std::string(5000, '1'), 413},
        {"not HTTP", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
        {"a line that never ends", "GET /healthz HTTP/1.1\r\nHost: x", 0},
        {"no version", "GET /healthz\r\n\r\n", 400},
        {"bare line feeds", "GET /metrics HTTP/1.1\n" + std::string("Authorization: Bearer ") + token + "\n\n", 400},
        {"a long path", "GET /" + std::string(8000, 'a') + " HTTP/1.1\r\n" + auth + "\r\n", 404},
        {"unknown method", "DELETE /metrics HTTP/1.1\r\n" + auth + "\r\n", 404},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = httpExchange(webPort, c.request, 6000);
        EXPECT_EQ(answer.status, c.status) << c.what << "\n" << answer.head;
    }

    // A client that sends one byte a second is cut off within the connection's time limit.
    const platform::Socket slow = platform::tcpConnect({platform::loopbackIp, webPort}, 2000);
    ASSERT_NE(slow, platform::invalidSocket);
    const std::string request = "GET /metrics HTTP/1.1\r\n" + auth + "\r\n";
    const uint64_t slowStart = platform::tickCount();
    size_t sent = 0;
    bool cut = false;
    for (; sent < 10; ++sent) {
        char reply[64];
        if (platform::waitReadable(&slow, 1, 1000) && platform::receiveSome(slow, reply, sizeof reply) <= 0) {
            cut = true;
            break;
        }
        platform::sendSome(slow, request.data() + sent, 1);
    }
    platform::closeSocket(slow);
    EXPECT_TRUE(cut) << "still open after " << platform::tickCount() - slowStart << " ms";
    EXPECT_LT(sent, 6u);

    ASSERT_EQ(waitForExit(busy, 25000), 0) << busy.out;
    ASSERT_EQ(waitForExit(quiet, 25000), 0) << quiet.out;
    double calm = worldRate(quiet.out);
    double loaded = worldRate(busy.out);
    // Within 1%, give or take the summary's rounding to a tenth. A machine busy with other work can
    // take a few ticks from one room and not the other in a window, so a miss is measured once more
    // under the same flood: a web side that costs the room its pace misses both windows.
    const auto near = [&] { return std::abs(loaded - calm) <= calm * 0.01 + 0.1; };
    if (!near()) {
        bots.emplace_back();
        ChildProcess& quietAgain = bots.back();
        ASSERT_TRUE(spawnProgram(quietAgain, "krvbot",
                                 {"--name", "Quiet2", "--seconds", "15", "127.0.0.1:" + std::to_string(calmPort)}));
        ChildProcess& busyAgain = bot({"--name", "Busy2", "--seconds", "15"});
        ASSERT_EQ(waitForExit(busyAgain, 25000), 0) << busyAgain.out;
        ASSERT_EQ(waitForExit(quietAgain, 25000), 0) << quietAgain.out;
        calm = worldRate(quietAgain.out);
        loaded = worldRate(busyAgain.out);
    }
    stopChild(calmRoom);
    flooding.store(false);
    flood.join();
    EXPECT_GT(floods.load(), 0);
    EXPECT_GT(calm, 20.0) << quiet.out;
    EXPECT_TRUE(near()) << "calm " << calm << ", with the web side " << loaded << "\n" << quiet.out << busy.out;

    // Still healthy, and nothing the floods sent changed the room.
    EXPECT_EQ(httpGet(webPort, "/healthz").status, 200);
    EXPECT_EQ(server.out.find("Left: Busy (id=1) from 127.0.0.1:"), std::string::npos) << "no kick came through";
    collectOutput(server);
    EXPECT_EQ(server.out.find(token), std::string::npos) << "a token from a file is never printed";
}

TEST_F(WebSideTest, RefusesBadWebOptions) {
    const fs::path shortToken = folder / "short";
    std::ofstream(shortToken) << "tooshort\n";
    const fs::path spaced = folder / "spaced";
    std::ofstream(spaced) << "a token with spaces in it\n";
    struct Case {
        std::vector<std::string> args;
        const char* error;
        int exitCode;
    } cases[] = {
        {{"--web", "127.0.0.1:99999"}, "--web takes [ADDRESS:]PORT", 2},
        {{"--web", "localhost:8080"}, "--web takes [ADDRESS:]PORT", 2},
        {{"--web", ":8080"}, "--web takes [ADDRESS:]PORT", 2},
        {{"--web", "8080", "--web-token-file", shortToken.string()}, "--web-token-file: ", 2},
        {{"--web", "8080", "--web-token-file", spaced.string()}, "--web-token-file: ", 2},
        {{"--web", "8080", "--web-token-file", (folder / "missing").string()}, "--web-token-file: ", 2},
        {{"--web-token-file", shortToken.string()}, "Usage: KRVServer", 2},
    };
    for (const Case& c : cases) {
        ChildProcess child;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", std::to_string(freeLoopbackPort())});
        ASSERT_TRUE(spawnProgram(child, "KRVServer", args));
        EXPECT_EQ(waitForExit(child, eventMs), c.exitCode) << c.args[1];
        EXPECT_NE(child.err.find(c.error), std::string::npos) << c.args[1] << ": " << child.err;
        EXPECT_EQ(child.out.find("Web page"), std::string::npos) << child.out;
    }
}

}  // namespace
}  // namespace mp::test
