// Skin sharing against the real KRVServer: players admitted over UDP publish and fetch skins over
// TCP on the room's port number, the World carries the shared revisions, and refused or excess
// connections get nothing.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Random.h"
#include "protocol/Sequence.h"
#include "skins/AvatarTransfer.h"
#include "skins/CacheLayout.h"
#include "skins/SkinExchange.h"
#include "skins/SkinShareFixture.h"
#include "skins/SkinStream.h"
#include "support/ChildProcess.h"
#include "support/RoomClient.h"

namespace skintest {
namespace {

namespace fs = std::filesystem;
using mp::test::ChildProcess;
using mp::test::RoomClient;

// The fixture runs a real KRVServer and uses it two ways at once. RoomClients join it over UDP,
// and the skin listener is reached over TCP on the same port number. clients is a deque, so the
// references that join returns stay valid as more players are added. skins[i] is the skin name
// that clients[i] sends in every pose.
class SkinShareProcessTest : public ::testing::Test {
protected:
    // Clients are closed before the server is stopped, so the server sees its players go while it
    // is still running.
    void TearDown() override {
        for (RoomClient& c : clients) mp::test::closeClient(c);
        mp::test::stopChild(server);
    }

    // KRVServer copied into its own folder, which is the game folder it shares.
    void startServer() {
        // The binary is copied so that serverRoot is the folder it shares. Any file a test wants
        // in the catalogue must be written before this call, and the copy itself shows up in the
        // catalogue as "KRVServer".
        fs::copy_file(mp::test::buildDir() + "/KRVServer", serverRoot.path / "KRVServer");
        // One port number serves both the UDP room and the TCP skin listener, which is why share()
        // uses it for both.
        port = mp::test::freeLoopbackPort();
        ASSERT_TRUE(mp::test::spawnChild(server, (serverRoot.path / "KRVServer").string(),
                                         {"--lan", "--share", "--port", std::to_string(port)}));
        ASSERT_TRUE(mp::test::waitForOutput(server, "players\n", 5000)) << server.out << server.err;
        // The listener starts right after the banner.
        const uint64_t deadline = platform::tickCount() + 5000;
        Socket probe = platform::invalidSocket;
        // The banner alone does not prove the listener accepts connections. This loop tries for up
        // to 5 s, waiting 20 ms after each failed connect. The probe is closed without sending a
        // byte.
        while (probe == platform::invalidSocket && platform::tickCount() < deadline) {
            probe = platform::tcpConnect(share(), 1000);
            if (probe == platform::invalidSocket) platform::sleepMs(20);
        }
        ASSERT_NE(probe, platform::invalidSocket);
        platform::closeSocket(probe);
    }

    // This address is used to join the room and for every skin or catalogue connection.
    platform::SocketAddress share() const { return {platform::loopbackIp, port}; }

    // The client first opens on loopback. When fromIp differs, its socket is replaced before
    // joining by one bound to fromIp, so the server records the player under that source address.
    // The join must return 4 within 3 s. The skin is appended in the same order as the client,
    // keeping skins[i] matched to clients[i].
    RoomClient& join(const char* name, const char* skin, uint32_t fromIp = platform::loopbackIp) {
        clients.emplace_back();
        RoomClient& c = clients.back();
        EXPECT_TRUE(mp::test::openClient(c, share(), name));
        if (fromIp != platform::loopbackIp) {
            platform::closeSocket(c.socket);
            c.socket = platform::openUdp(fromIp, 0);
        }
        EXPECT_EQ(mp::test::joinRoom(c, nullptr, 3000), 4) << name;
        skins.push_back(skin);
        return c;
    }

    // Poses, and with them the skins players wear, count once the match runs.
    void startMatch() {
        // The first client to join sends the start. The wait ends only when the last client's
        // World shows the match started, so every player has seen it.
        ASSERT_TRUE(mp::test::sendStart(clients.front(), 0, false, false));
        ASSERT_TRUE(playUntil([&] { return clients.back().world.started == 1; }));
    }

    // Keeps every player sending its state (with the skin it wears) until pred holds.
    template <class Pred>
    bool playUntil(Pred pred, uint32_t timeoutMs = 5000) {
        // Each round sends one active pose from each client, carrying its skin name. It then
        // drains that client's pending datagrams with a zero timeout, so its World stays current.
        // pred is checked after every full round with a 10 ms pause between rounds; after
        // timeoutMs the function gives up and returns false.
        const uint64_t deadline = platform::tickCount() + timeoutMs;
        uint8_t buffer[mp::maxDatagram];
        while (platform::tickCount() < deadline) {
            for (size_t i = 0; i < clients.size(); ++i) {
                mp::Pose pose = mp::test::activePose(0, 1, 2, 3);
                avatarName(pose.skin, skins[i].c_str());
                mp::test::sendState(clients[i], pose);
                while (mp::test::receiveOne(clients[i], buffer, sizeof buffer, 0) != -1) {
                }
            }
            if (pred()) return true;
            platform::sleepMs(10);
        }
        return false;
    }

    // This returns the revision that viewer's World records for player. It returns 0 when the
    // player is absent or the id is 0, so 0 reads as "not yet shared" in the polling conditions.
    static uint32_t sharedRevision(const RoomClient& viewer, uint32_t player) {
        for (const mp::WorldPlayer& p : viewer.world.players)
            if (player != 0 && p.playerId == player) return p.skinRevision;
        return 0;
    }

    // Each call makes one TCP round trip. The request is sent, then the sending side is shut down
    // so the server sees where the request ends, and the answer is read until the server closes.
    // An empty answer means the server closed without replying.
    std::string exchange(const std::string& bytes) {
        Socket socket = connectTo(port);
        EXPECT_NE(socket, platform::invalidSocket);
        EXPECT_TRUE(platform::sendAll(socket, bytes.data(), bytes.size()));
        platform::shutdownSend(socket);
        std::string answer = readToEnd(socket);
        platform::closeSocket(socket);
        return answer;
    }

    // A revision of 0 builds an upload of the caller's own skin; any other value builds a download
    // of that revision. The token of self identifies whoever makes the request.
    mp::AvatarTransfer job(const RoomClient& self, uint32_t player, uint32_t revision, const char* avatar) {
        mp::AvatarTransfer job{};
        job.server = share();
        job.token = self.token;
        job.player = player;
        job.upload = revision == 0;
        job.revision = revision;
        avatarName(job.avatar, avatar);
        return job;
    }

    // serverRoot is the folder the server shares; alice and bob are the players' own game folders,
    // holding ModModels and their caches.
    TempFolder serverRoot, alice, bob;
    uint16_t port = 0;
    ChildProcess server;
    std::deque<RoomClient> clients;
    std::vector<std::string> skins;
};

TEST_F(SkinShareProcessTest, PlayersPublishAndFetchSkins) {
    startServer();
    RoomClient& a = join("Alice", "Hero.mdl");
    RoomClient& b = join("Bob", "Copy.mdl");
    startMatch();
    const mp::AvatarPair pair = makePair(0);
    // The files are written only after the match is running, and the upload reads them from
    // alice.path.
    alice.write("ModModels/Hero.mdl", pair.model);
    alice.write("ModModels/Hero.tex", pair.texture);

    mp::AvatarTransfer upload = job(a, a.id, 0, "Hero.mdl");
    upload.expected = pair.manifest;
    ASSERT_TRUE(mp::transferAvatar(upload, alice.path));
    // Bob wears the same files under another name: the server already holds them.
    EXPECT_EQ(exchange(requestBytes(skinRequest(b.token, b.id, 0, "Copy.mdl")) + manifestBytes(pair.manifest)),
              std::string(1, '\x02'));

    // Revisions reach the Worlds only through state traffic, so players keep sending poses until
    // each side sees the other's revision.
    ASSERT_TRUE(playUntil([&] { return sharedRevision(b, a.id) != 0 && sharedRevision(a, b.id) != 0; }));
    const uint32_t aliceRevision = sharedRevision(b, a.id), bobRevision = sharedRevision(a, b.id);
    // The two players wear identical bytes, yet each is given its own revision.
    EXPECT_NE(aliceRevision, bobRevision);
    EXPECT_EQ(sharedRevision(a, a.id), aliceRevision) << "every player sees the same World";

    // Bob's copy goes into a folder keyed by Bob's token, Alice's id and the revision. That is the
    // folder checked next and tampered with below.
    ASSERT_TRUE(mp::transferAvatar(job(b, a.id, aliceRevision, "Hero.mdl"), bob.path));
    const fs::path folder = mp::roomAvatarDirectory(b.token, a.id, aliceRevision);
    EXPECT_TRUE(mp::roomAvatarReady(bob.path, folder));
    ASSERT_TRUE(mp::transferAvatar(job(a, b.id, bobRevision, "Copy.mdl"), alice.path));
    EXPECT_TRUE(mp::roomAvatarReady(alice.path, mp::roomAvatarDirectory(a.token, b.id, bobRevision)));

    // One bit of the middle texture byte is flipped in Bob's cached copy. Readiness turns false,
    // which shows it depends on the bytes in the folder and not merely on the folder existing.
    std::vector<uint8_t> texture = pair.texture;
    texture[texture.size() / 2] ^= 0x40;
    bob.write(folder / "texture.tex", texture);
    EXPECT_FALSE(mp::roomAvatarReady(bob.path, folder));

    // A skin the player no longer wears under that revision is not served.
    EXPECT_FALSE(mp::transferAvatar(job(b, a.id, mp::advanceSequence(bobRevision), "Hero.mdl"), bob.path));
    // None of the transfers above, failed ones included, may write to the server's stderr.
    EXPECT_EQ(server.err, "");
}

TEST_F(SkinShareProcessTest, RefusedRequestsGetNoByte) {
    startServer();
    RoomClient& a = join("Alice", "Hero.mdl");
    RoomClient& c = join("Carol", "Hero.mdl", platform::ipv4(127, 0, 0, 2));
    startMatch();
    const mp::AvatarPair pair = makePair(0);
    // Alice publishes straight from the pair in memory over a raw skin connection, with no files
    // on disk.
    Socket socket = mp::openSkinConnection(share());
    ASSERT_TRUE(mp::uploadSkin(socket, skinRequest(a.token, a.id, 0), pair));
    platform::closeSocket(socket);
    ASSERT_TRUE(playUntil([&] { return sharedRevision(a, a.id) != 0; }));
    const uint32_t revision = sharedRevision(a, a.id);

    // A random 64-bit token with its lowest bit set, so it is never 0 and almost surely matches no
    // player.
    uint64_t stranger = 0;
    platform::randomBytes(&stranger, sizeof stranger);
    // This request is valid in every way except that its upload field holds 2.
    mp::SkinRequest byteTwo = skinRequest(a.token, a.id, revision);
    byteTwo.upload = 2;
    const mp::AvatarPair other = makePair(1);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"foreign token", requestBytes(skinRequest(stranger | 1, a.id, revision))},
        {"other address", requestBytes(skinRequest(c.token, a.id, revision))},
        {"wrong player", requestBytes(skinRequest(a.token, c.id, 0)) + manifestBytes(other.manifest)},
        {"upload byte 2", requestBytes(byteTwo)},
        {"bad magic", "KRVZ" + requestBytes(skinRequest(a.token, a.id, revision)).substr(4)},
        {"cut request", requestBytes(skinRequest(a.token, a.id, revision)).substr(0, 20)},
    };
    // Each refusal must be a close with zero bytes, not an error reply.
    for (const Case& k : cases) EXPECT_EQ(exchange(k.bytes).size(), 0u) << k.what;
    EXPECT_EQ(server.err, "");
}

TEST_F(SkinShareProcessTest, NinthConcurrentConnectionIsClosed) {
    startServer();
    RoomClient& a = join("Alice", "Hero.mdl");
    // Bob wears no skin; he is here only to see Alice's revision and to download it.
    RoomClient& b = join("Bob", "");
    startMatch();
    Socket socket = mp::openSkinConnection(share());
    ASSERT_TRUE(mp::uploadSkin(socket, skinRequest(a.token, a.id, 0), makePair(0)));
    platform::closeSocket(socket);
    ASSERT_TRUE(playUntil([&] { return sharedRevision(b, a.id) != 0; }));
    // The request is built while no idle connections are open. That way, sending it later is the
    // only thing the limit can affect.
    const std::string download = requestBytes(skinRequest(b.token, a.id, sharedRevision(b, a.id)));

    // Eight connections that never send anything fill every slot the listener allows.
    Socket idle[8];
    for (Socket& s : idle) ASSERT_NE(s = connectTo(port), platform::invalidSocket);
    platform::sleepMs(1000);  // let the server take all eight
    // The idle eight would be dropped only after their 3.5 s greeting limit; the ninth is refused now.
    EXPECT_EQ(exchange(download).size(), 0u);
    // Closing the idle eight frees their slots. The retry loop below keeps the players sending
    // until a download is answered again.
    for (Socket s : idle) platform::closeSocket(s);

    // Once they are gone the same download is answered.
    EXPECT_TRUE(playUntil([&] { return exchange(download).size() > 0; }));
}

TEST_F(SkinShareProcessTest, CatalogueListsTheGameFolderWithoutPrivatePaths) {
    // Of these files only ModModels/Hero.mdl and data/map.bin may be listed. The cache, saves, a
    // .git folder, KORVA.ini and a .previous file must all stay out, as must any other path under
    // them.
    serverRoot.write("ModModels/Hero.mdl", std::string("model"));
    serverRoot.write("data/map.bin", std::string(20000, 'm'));
    serverRoot.write("KORVACache/avatars/1/2/3/ready", std::string("r"));
    serverRoot.write("saves/slot.sav", std::string("s"));
    serverRoot.write("data/.git/HEAD", std::string("h"));
    serverRoot.write("KORVA.ini", std::string("[OnlineRelay]"));
    serverRoot.write("data/map.bin.previous", std::string("p"));
    startServer();

    Socket socket = connectTo(port);
    // These four bytes open a catalogue session. The server answers with a count and then one
    // entry per file.
    ASSERT_TRUE(platform::sendAll(socket, "KRVB", 4));
    uint32_t count = 0;
    ASSERT_TRUE(mp::readCatalogueCount(socket, count));
    std::set<std::string> names;
    std::string fetched;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t size = 0;
        char name[mp::maxCatalogueName + 1];
        ASSERT_TRUE(mp::readCatalogueEntry(socket, size, name));
        names.insert(name);
        const bool wanted = std::string(name) == "data/map.bin";
        // Every entry needs a reply. A skip moves on to the next entry. A go-on is followed by the
        // 32-byte digest, a second go-on, and then exactly size bytes of the file.
        ASSERT_TRUE(mp::sendByte(socket, wanted ? mp::choiceGoOn : mp::choiceSkip));
        if (!wanted) continue;
        uint8_t digest[32];
        ASSERT_TRUE(mp::readFileDigest(socket, digest));
        ASSERT_TRUE(mp::sendByte(socket, mp::choiceGoOn));
        fetched.resize(size);
        ASSERT_TRUE(platform::receiveAll(socket, fetched.data(), fetched.size()));
    }
    // After the last entry the server closes without sending anything more.
    EXPECT_EQ(readToEnd(socket).size(), 0u);
    platform::closeSocket(socket);

    EXPECT_EQ(names, (std::set<std::string>{"KRVServer", "ModModels/Hero.mdl", "data/map.bin"}));
    EXPECT_EQ(fetched, std::string(20000, 'm'));
    // Three files indexed: the copied KRVServer, Hero.mdl and map.bin.
    EXPECT_TRUE(mp::test::waitForOutput(server, "Asset share: 3 files indexed.\n", 5000)) << server.out;
}

TEST_F(SkinShareProcessTest, CatalogueBeyondTheFileLimitStops) {
    // With the program itself that makes 65,537 eligible files.
    std::filesystem::create_directories(serverRoot.path / "many");
    // Each file is empty; only how many files there are matters here.
    for (int i = 0; i < 65536; ++i) std::ofstream(serverRoot.path / "many" / std::to_string(i)).close();
    startServer();
    // A catalogue request beyond the limit gets a close with no count at all.
    EXPECT_EQ(exchange("KRVB").size(), 0u);
    // The stop message is awaited for up to 10 s. No "files indexed" line may ever appear.
    EXPECT_TRUE(mp::test::waitForOutput(server, "Asset transfer stopped.\n", 10000, true)) << server.err;
    EXPECT_EQ(server.out.find("files indexed"), std::string::npos);
}

}  // namespace
}  // namespace skintest
