// The server's skin share over real loopback connections: uploads, downloads, deduplication,
// refusals, the connection limit and the catalogue.
#include <atomic>
#include <set>
#include <thread>

#include "SkinShareFixture.h"
#include "platform/Crypto.h"
#include "protocol/Sequence.h"
#include "skins/SkinExchange.h"
#include "skins/SkinStream.h"

namespace skintest {
namespace {

// Each helper below opens its own connection and closes it before returning, so between calls the
// server holds no connection from these helpers and the connection-limit tests start from a known
// count.
class AssetServerTest : public SkinShareTest {
protected:
    // Uploads pair as player with token; true when the server confirmed it.
    bool upload(uint64_t token, uint32_t player, const mp::AvatarPair& pair, const char* avatar = "Hero.mdl") {
        Socket socket = mp::openSkinConnection(share());
        // A failed connection counts as a failed transfer instead of aborting the test, so the
        // caller's ASSERT decides what happens next.
        if (socket == platform::invalidSocket) return false;
        // A revision of 0 makes the request an upload; the refusal cases below rely on this when
        // they change the revision of a request that skinRequest built.
        bool done = mp::uploadSkin(socket, skinRequest(token, player, 0, avatar), pair);
        platform::closeSocket(socket);
        return done;
    }

    bool download(uint64_t token, uint32_t player, uint32_t revision, mp::AvatarPair& pair,
                  const char* avatar = "Hero.mdl") {
        // Same open, transfer, close sequence as upload, but the revision names which publication
        // of the player's avatar is wanted.
        Socket socket = mp::openSkinConnection(share());
        if (socket == platform::invalidSocket) return false;
        bool done = mp::downloadSkin(socket, skinRequest(token, player, revision, avatar), pair);
        platform::closeSocket(socket);
        return done;
    }

    // Sends bytes on a fresh connection, ends our half, and returns all the server answered.
    std::string exchange(const std::string& bytes) {
        // Connects straight to the port instead of going through openSkinConnection, so the bytes
        // sent are exactly the ones given, even malformed or empty.
        Socket socket = connectTo(port);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void; a failure still lets the caller see an empty answer.
        EXPECT_NE(socket, platform::invalidSocket);
        EXPECT_TRUE(platform::sendAll(socket, bytes.data(), bytes.size()));
        // Ending our sending half gives the server end of stream right after the bytes, so a short
        // or cut request is seen as complete input and not as a caller that is still typing.
        platform::shutdownSend(socket);
        // Empty when the server closed the connection without sending anything, which is how every
        // refusal below is recognised.
        std::string answer = readToEnd(socket);
        platform::closeSocket(socket);
        return answer;
    }
};

TEST_F(AssetServerTest, UploadThenDownloadAndIdenticalUploadSendsNoFiles) {
    addPeer(1, 11);
    addPeer(2, 22);
    startShare();
    const mp::AvatarPair pair = makePair(0);
    ASSERT_TRUE(upload(11, 1, pair));
    // revisionOf gives 0 while nothing is published for that player and name, so a nonzero value
    // shows the upload was stored.
    const uint32_t revision = revisionOf(1, "Hero.mdl");
    ASSERT_NE(revision, 0u);

    mp::AvatarPair fetched;
    // The download names the avatar in other capitals than the upload; avatar names are matched
    // without regard to case.
    ASSERT_TRUE(download(22, 1, revision, fetched, "HERO.mdl"));
    EXPECT_TRUE(fetched.manifest == pair.manifest);
    EXPECT_EQ(fetched.model, pair.model);
    EXPECT_EQ(fetched.texture, pair.texture);

    // Player 2 announces the same content: status 2 and then the end, nothing asked of it.
    std::string answer = exchange(requestBytes(skinRequest(22, 2, 0, "Copy.mdl")) + manifestBytes(pair.manifest));
    // The answer is the single status byte 2 and then the close: the server never asked for the
    // files, because it already held this content.
    EXPECT_EQ(answer, std::string(1, '\x02'));
    // Player 2 still gets a publication of its own under its own name, with a revision different
    // from player 1's.
    EXPECT_NE(revisionOf(2, "Copy.mdl"), 0u);
    EXPECT_NE(revisionOf(2, "Copy.mdl"), revision);
    // Both players' publications point at one stored pair.
    EXPECT_EQ(mp::heldAvatarPairs(), 1);

    // Player 1 publishing the same pair again keeps its revision.
    ASSERT_TRUE(upload(11, 1, pair));
    // Republishing identical content under the same name does not advance the revision, so
    // downloaders with a ready folder need not fetch again.
    EXPECT_EQ(revisionOf(1, "Hero.mdl"), revision);
}

TEST_F(AssetServerTest, RefusedAndMalformedRequestsAreClosedWithoutAByte) {
    addPeer(1, 11);
    addPeer(2, 22);
    // Player 3's registered address differs from the loopback address the test connects from, so
    // any request carrying token 33 arrives from the wrong address.
    addPeer(3, 33, platform::ipv4(127, 0, 0, 2));  // its datagrams come from another address
    startShare();
    const mp::AvatarPair pair = makePair(0);
    ASSERT_TRUE(upload(11, 1, pair));
    const uint32_t revision = revisionOf(1, "Hero.mdl");
    const mp::AvatarPair other = makePair(1);

    // The two lambdas change a single field after skinRequest built the request, producing
    // combinations that skinRequest itself never makes.
    auto withUpload = [](mp::SkinRequest request, uint8_t upload) {
        request.upload = upload;
        return request;
    };
    auto withRevision = [](mp::SkinRequest request, uint32_t revision) {
        request.revision = revision;
        return request;
    };
    mp::SkinManifest tooLarge = other.manifest;
    // One byte over the largest file the server accepts.
    tooLarge.modelSize = mp::maxSkinFileSize + 1;
    mp::SkinManifest noDigest = other.manifest;
    // The texture digest is cleared while the rest of the manifest stays valid, so only that field
    // can cause the refusal.
    std::memset(noDigest.textureDigest, 0, sizeof noDigest.textureDigest);
    // Only the model bytes are appended in the case that uses them, so the server has file data at
    // hand and still must not answer.
    const std::string otherFiles(other.model.begin(), other.model.end());

    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each entry is one connection whose complete input is the given bytes; every one must be
    // closed before the server sends its first byte, not even a status.
    const Case cases[] = {
        {"foreign token", requestBytes(skinRequest(99, 1, revision))},
        {"other address", requestBytes(skinRequest(33, 1, revision))},
        {"upload as another player", requestBytes(skinRequest(22, 1, 0)) + manifestBytes(other.manifest) + otherFiles},
        {"upload from another address", requestBytes(skinRequest(33, 3, 0)) + manifestBytes(other.manifest)},
        {"upload of a too large model", requestBytes(skinRequest(22, 2, 0)) + manifestBytes(tooLarge)},
        {"upload without a texture digest", requestBytes(skinRequest(22, 2, 0)) + manifestBytes(noDigest)},
        {"upload cut inside the manifest",
         requestBytes(skinRequest(22, 2, 0)) + manifestBytes(other.manifest).substr(0, 40)},
        {"upload byte 2", requestBytes(withUpload(skinRequest(22, 1, revision), 2))},
        {"upload with a revision",
         requestBytes(withRevision(skinRequest(22, 2, 0), revision)) + manifestBytes(other.manifest)},
        {"download without a revision", requestBytes(withRevision(skinRequest(22, 1, revision), 0))},
        {"token 0", requestBytes(skinRequest(0, 1, revision))},
        {"player 0", requestBytes(skinRequest(22, 0, revision))},
        {"texture name", requestBytes(skinRequest(22, 1, revision, "Hero.tex"))},
        {"unshared revision", requestBytes(skinRequest(22, 1, mp::advanceSequence(revision)))},
        {"cut request", requestBytes(skinRequest(22, 1, revision)).substr(0, 30)},
        {"other magic", "KRVX" + requestBytes(skinRequest(22, 1, revision)).substr(4)},
        {"datagram magic", std::string("KRVP\x17\x00\x01\x00", 8)},
        {"nothing at all", ""},
    };
    // The case name is streamed into the failure message so a failing entry can be identified.
    for (const Case& c : cases) EXPECT_EQ(exchange(c.bytes).size(), 0u) << c.what;

    // The seats are still usable afterwards.
    mp::AvatarPair fetched;
    // After all eighteen refusals a valid download still succeeds, so none of the refused
    // connections kept a slot or damaged the stored publication.
    EXPECT_TRUE(download(22, 1, revision, fetched));
    // None of the upload attempts under token 22 published anything for player 2.
    EXPECT_EQ(revisionOf(2, "Hero.mdl"), 0u);
    // Nor did any of them add a stored pair.
    EXPECT_EQ(mp::heldAvatarPairs(), 1);
}

TEST_F(AssetServerTest, UploadWithFilesNotMatchingTheManifestPublishesNothing) {
    addPeer(1, 11);
    startShare();
    mp::AvatarPair pair = makePair(0);
    const mp::SkinManifest announced = pair.manifest;
    // Flipping one bit of the texture's last byte makes the sent texture disagree with the digest
    // in the announced manifest, while its size stays the same.
    pair.texture.back() ^= 1;
    std::string bytes = requestBytes(skinRequest(11, 1, 0)) + manifestBytes(announced);
    bytes.append(pair.model.begin(), pair.model.end());
    bytes.append(pair.texture.begin(), pair.texture.end());
    // Status 1 is the server asking for the files; once their content failed to match the
    // announced manifest nothing further came, and the connection was closed.
    EXPECT_EQ(exchange(bytes), std::string(1, '\x01')) << "asked for the files, never confirmed them";
    // The failed upload leaves no publication behind.
    EXPECT_EQ(revisionOf(1, "Hero.mdl"), 0u);
    // Nor a stored pair.
    EXPECT_EQ(mp::heldAvatarPairs(), 0);
}

TEST_F(AssetServerTest, NinthConcurrentConnectionIsClosed) {
    addPeer(1, 11);
    addPeer(2, 22);
    startShare();
    ASSERT_TRUE(upload(11, 1, makePair(0)));
    const uint32_t revision = revisionOf(1, "Hero.mdl");

    // Idle callers hold their slots only for the greeting limit; stretch it so that a slow machine
    // cannot free a slot before the ninth caller has been turned away.
    const uint32_t limit = mp::setAssetGreetingLimit(60000);
    Socket idle[8];
    // Eight connections that never send anything fill every slot the server allows.
    for (Socket& socket : idle) socket = connectTo(port);
    // Waits until the server counts all eight as running transfers, so the ninth connection really
    // is the ninth.
    const bool held = waitForTransfers(8);
    // The limit is restored before the ASSERT, so a failing wait cannot leave the stretched limit
    // in place for later tests.
    mp::setAssetGreetingLimit(limit);
    ASSERT_TRUE(held);
    // A download the server would answer, were it not the ninth.
    EXPECT_EQ(exchange(requestBytes(skinRequest(22, 1, revision))).size(), 0u);
    // Closing the idle callers frees their slots.
    for (Socket socket : idle) platform::closeSocket(socket);
    // Waiting for the count to reach 0 keeps the following download from racing the server's
    // clean-up and being turned away as a ninth connection.
    ASSERT_TRUE(waitForTransfers(0));
    mp::AvatarPair fetched;
    EXPECT_TRUE(download(22, 1, revision, fetched));
}

// Eight callers that send their greeting a byte every half second never wait out a single
// receive limit, yet each is cut off once the whole-greeting limit passes: the seats come free
// for the player behind them long before the trickled requests could have been complete.
TEST_F(AssetServerTest, TricklingCallersLoseTheirSlotsAfterTheGreetingLimit) {
    addPeer(1, 11);
    addPeer(2, 22);
    startShare();
    ASSERT_TRUE(upload(11, 1, makePair(0)));
    const uint32_t revision = revisionOf(1, "Hero.mdl");
    // Token 99 is not registered, so even a complete greeting would be refused; the test depends
    // only on when the server hangs up.
    const std::string greeting = requestBytes(skinRequest(99, 1, revision));

    Socket slow[8];
    for (Socket& socket : slow) socket = connectTo(port);
    ASSERT_TRUE(waitForTransfers(8));
    // sent is how many greeting bytes each still open socket has received so far; every open
    // socket gets the same byte in a round.
    size_t sent = 0;
    int open = 8;
    while (open > 0 && sent < greeting.size()) {
        for (Socket& socket : slow) {
            if (socket == platform::invalidSocket) continue;
            // The server never writes to a caller that has not finished its greeting, so a socket
            // that polls readable without waiting has reached end of stream, that is, the server
            // closed it; a failed send means the same.
            if (platform::waitReadable(&socket, 1, 0) || !platform::sendAll(socket, &greeting[sent], 1)) {
                platform::closeSocket(socket);  // the server closed it
                socket = platform::invalidSocket;
                --open;
            }
        }
        // One byte per socket per round, then half a second of silence: each byte arrives well
        // inside a single receive limit, so only the limit on the whole greeting can end these
        // connections.
        ++sent;
        platform::sleepMs(500);
    }
    for (Socket socket : slow) platform::closeSocket(socket);
    // Every one of the eight was closed by the server.
    EXPECT_EQ(open, 0);
    // They were closed before the whole greeting had been sent, so the cut-off came from the
    // greeting limit and not from refusing a finished request.
    EXPECT_LT(sent, greeting.size());
    ASSERT_TRUE(waitForTransfers(0));
    mp::AvatarPair fetched;
    EXPECT_TRUE(download(22, 1, revision, fetched));
}

TEST_F(AssetServerTest, EightPlayersUploadAndDownloadAtOnce) {
    constexpr int players = 8;
    for (uint32_t id = 1; id <= players; ++id) addPeer(id, 1000 + id);
    startShare();
    std::vector<mp::AvatarPair> pairs;
    // i % 6 gives contents 0 to 5 and then 0 and 1 again, so players 7 and 8 upload the same
    // content as players 1 and 2 and six distinct pairs are expected to be held.
    for (int i = 0; i < players; ++i) pairs.push_back(makePair(i % 6));  // two pairs uploaded twice

    // The room thread keeps reading and changing the registry meanwhile.
    std::atomic<bool> running{true};
    std::thread room([&] {
        char avatar[40];
        // avatarName fills the fixed-size name buffer the registry calls take.
        avatarName(avatar, "Hero.mdl");
        while (running.load()) {
            // Lookups of all eight players run while uploads and downloads change the registry on
            // other threads.
            for (uint32_t id = 1; id <= players; ++id) mp::publishedAvatarRevision(id, avatar);
            // Registering and removing peer 50 in a loop changes the seat list while transfers use
            // it.
            mp::registerAvatarPeer(50, 5050, platform::loopbackIp);
            mp::unregisterAvatarPeer(50);
            platform::sleepMs(1);
        }
    });

    // Atomic counters, because eight threads add to them at once.
    std::atomic<int> uploaded{0}, downloaded{0};
    // Runs the body once on each of eight threads, passing the thread's index, and returns only
    // after all have joined.
    auto everyone = [&](auto body) {
        std::vector<std::thread> threads;
        for (int i = 0; i < players; ++i) threads.emplace_back(body, i);
        for (std::thread& thread : threads) thread.join();
    };
    everyone([&](int i) { uploaded += upload(1001 + i, 1 + i, pairs[i]) ? 1 : 0; });
    // All uploads must be finished on the server before the revisions are read, or a late
    // publication could be missed.
    ASSERT_TRUE(waitForTransfers(0));
    uint32_t revisions[players];
    for (int i = 0; i < players; ++i) revisions[i] = revisionOf(1 + i, "Hero.mdl");
    everyone([&](int i) {
        // Each player downloads the next player's avatar, wrapping around: i = 7 gives owner 0, so
        // player 8 fetches player 1's pair.
        const int owner = (i + 1) % players;
        mp::AvatarPair fetched;
        // Comparing the model bytes shows the download returned the owner's content and not
        // another player's.
        if (download(1001 + i, 1 + owner, revisions[owner], fetched) && fetched.model == pairs[owner].model)
            ++downloaded;
    });
    // Stops the room thread only after all downloads are done, so the registry churned during the
    // whole run.
    running = false;
    room.join();

    EXPECT_EQ(uploaded.load(), players);
    EXPECT_EQ(downloaded.load(), players);
    // Six, not eight: the two repeated contents are stored once each.
    EXPECT_EQ(mp::heldAvatarPairs(), 6);
    std::set<uint32_t> distinct(revisions, revisions + players);
    // Putting the eight revisions in a set drops duplicates, so a size of eight means no two
    // publications share a revision, not even those with identical content.
    EXPECT_EQ(distinct.size(), size_t(players)) << "every publication has its own revision";
}

class CatalogueShareTest : public SkinShareTest {
protected:
    // Only ModModels/Hero.mdl and data/level 1/map.bin are expected in the catalogue; the cache
    // copy, the save, the git folder, the ini file and the leftover with a second extension are
    // expected to be left out.
    void SetUp() override {
        root.write("ModModels/Hero.mdl", std::string("model bytes"));
        root.write("data/level 1/map.bin", std::string(40000, 'm'));  // more than one piece
        root.write("KORVACache/avatars/1/2/3/model.mdl", std::string("cached"));
        root.write("Saves/slot1.sav", std::string("save"));
        root.write("data/.git/config", std::string("git"));
        root.write("data/KORVA.ini", std::string("[Client]"));
        root.write("data/map.bin.previous", std::string("old"));
    }

    struct Offered {
        std::string name;
        uint64_t size;
    };

    // Lists the catalogue; wanted files are fetched whole into files.
    bool readCatalogue(Socket socket, std::vector<Offered>& offered, const std::set<std::string>& wanted,
                       std::vector<std::string>& files) {
        // The catalogue starts with an entry count; each entry then carries a size and a name and
        // waits for the caller's choice.
        uint32_t count = 0;
        if (!mp::readCatalogueCount(socket, count)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            Offered entry;
            char name[mp::maxCatalogueName + 1];
            if (!mp::readCatalogueEntry(socket, entry.size, name)) return false;
            entry.name = name;
            offered.push_back(entry);
            // Files not wanted are answered with the skip choice and the server moves on to the
            // next entry.
            if (!wanted.count(entry.name)) {
                if (!mp::sendByte(socket, mp::choiceSkip)) return false;
                continue;
            }
            uint8_t digest[32];
            // The buffer is sized from the size announced in the entry, so exactly that many bytes
            // are read.
            std::string bytes(entry.size, '\0');
            // A wanted file takes two go-on answers: the first one makes the server send the
            // file's digest, the second one its content.
            if (!mp::sendByte(socket, mp::choiceGoOn) || !mp::readFileDigest(socket, digest) ||
                !mp::sendByte(socket, mp::choiceGoOn) || !platform::receiveAll(socket, bytes.data(), bytes.size()))
                return false;
            // The content is kept only when its SHA-256 equals the digest the server sent first.
            uint8_t check[32];
            if (!platform::sha256(bytes.data(), bytes.size(), check) || std::memcmp(check, digest, 32) != 0)
                return false;
            files.push_back(bytes);
        }
        return true;
    }
};

TEST_F(CatalogueShareTest, OnLinkCallerGetsTheSharableFiles) {
    // true starts the share in the mode that serves the catalogue.
    startShare(true);
    // The share's console message about how many files it indexed is captured to be compared
    // below.
    testing::internal::CaptureStdout();
    Socket socket = connectTo(port);
    // These four bytes open a catalogue request instead of a skin request.
    ASSERT_TRUE(platform::sendAll(socket, "KRVB", 4));
    std::vector<Offered> offered;
    std::vector<std::string> files;
    bool read = readCatalogue(socket, offered, {"data/level 1/map.bin"}, files);
    // Capture ends before any ASSERT, so a failed read cannot leave standard output captured.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read);
    // After the last entry the server closes without sending anything else.
    EXPECT_EQ(readToEnd(socket).size(), 0u) << "closed after the last entry";
    platform::closeSocket(socket);

    std::set<std::string> names;
    for (const Offered& entry : offered) names.insert(entry.name);
    EXPECT_EQ(names, (std::set<std::string>{"ModModels/Hero.mdl", "data/level 1/map.bin"}));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], std::string(40000, 'm'));
    // The indexing count matches the two offered files.
    EXPECT_EQ(printed, "Asset share: 2 files indexed.\n");
}

TEST_F(CatalogueShareTest, RefusedOutsideOnLinkModeAndOnABadChoice) {
    {
        // Outside that mode the same opening gets no answer at all.
        startShare(false);
        Socket socket = connectTo(port);
        ASSERT_TRUE(platform::sendAll(socket, "KRVB", 4));
        EXPECT_EQ(readToEnd(socket).size(), 0u);
        platform::closeSocket(socket);
        // Stops the first share so that a fresh one can be started in catalogue mode.
        mp::stopAssetServers();
    }
    startShare(true);
    Socket socket = connectTo(port);
    ASSERT_TRUE(platform::sendAll(socket, "KRVB", 4));
    uint32_t count = 0;
    uint64_t size = 0;
    char name[mp::maxCatalogueName + 1];
    ASSERT_TRUE(mp::readCatalogueCount(socket, count));
    ASSERT_TRUE(mp::readCatalogueEntry(socket, size, name));
    // The byte 2 is sent here as a choice that is neither skip nor go on; the server answers it by
    // closing.
    ASSERT_TRUE(mp::sendByte(socket, 2));
    EXPECT_EQ(readToEnd(socket).size(), 0u);
    platform::closeSocket(socket);
}

TEST_F(CatalogueShareTest, FileChangedAfterListingIsNotSent) {
    startShare(true);
    Socket socket = connectTo(port);
    ASSERT_TRUE(platform::sendAll(socket, "KRVB", 4));
    uint32_t count = 0;
    ASSERT_TRUE(mp::readCatalogueCount(socket, count));
    // Exactly the two sharable files from SetUp are listed.
    ASSERT_EQ(count, 2u);
    bool refused = false;
    // Stops at the first entry whose digest the server refuses to send.
    for (uint32_t i = 0; i < count && !refused; ++i) {
        uint64_t size = 0;
        char name[mp::maxCatalogueName + 1];
        ASSERT_TRUE(mp::readCatalogueEntry(socket, size, name));
        // After the entry is listed the file is rewritten with more bytes than the announced size,
        // so the file on disk no longer matches the listing.
        root.write(name, std::string("grown ") + std::string(size, 'x'));
        ASSERT_TRUE(mp::sendByte(socket, mp::choiceGoOn));
        uint8_t digest[32];
        // A refused digest read means the server closed instead of serving a file that changed
        // after it was listed.
        refused = !mp::readFileDigest(socket, digest);
    }
    EXPECT_TRUE(refused);
    platform::closeSocket(socket);
}

}  // namespace
}  // namespace skintest
