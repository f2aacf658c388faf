/*
 * Tests the skin exchange and catalogue protocols over real loopback TCP connections. Connection
 * gives both ends of one socket pair, and ServerSide runs the server half on a thread that is
 * joined when its block ends, so values the server captured by reference are read only after it
 * finishes. A skin exchange runs in this order: readRequestKind, then readSkinRequest, then the
 * manifest, a status byte and, when asked for, the pair. The catalogue runs as count, entry,
 * digest and pieces, with the client sending a choice byte between steps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "platform/Clock.h"
#include "platform/Net.h"
#include "skins/Sha.h"
#include "skins/SkinExchange.h"
#include "skins/SkinStream.h"
#include "support/ArchiveBuilder.h"

namespace {

namespace platform = mp::platform;
using mp::AvatarPair;
using mp::SkinRequest;
using platform::Socket;

// A deadline no well-behaved exchange in these tests comes near.
uint64_t later() { return platform::tickCount() + 20000; }

// Both ends of one loopback TCP connection; each end closes when the object goes.
struct Connection {
    // Both ends start invalid, so ready() reports a failed setup and the destructor closes
    // nothing.
    Socket client = platform::invalidSocket;
    Socket server = platform::invalidSocket;

    // Listens on port 0 so the system picks a free port, then reads it back. Connecting before
    // accepting works because the listener queues the connection. The listener is closed once the
    // server end is accepted.
    Connection() {
        Socket listener = platform::tcpListen(platform::loopbackIp, 0, 4);
        platform::SocketAddress bound;
        if (listener == platform::invalidSocket || !platform::localAddress(listener, bound)) return;
        client = platform::tcpConnect({platform::loopbackIp, bound.port}, 3000);
        platform::SocketAddress from;
        server = platform::tcpAccept(listener, 3000, from);
        platform::closeSocket(listener);
        // Five-second send and receive limits make a stuck peer fail the test instead of hanging
        // it.
        platform::setTimeouts(client, 5000, 5000);
        platform::setTimeouts(server, 5000, 5000);
    }
    // Closing the server end first lets a peer blocked on a read see the close.
    ~Connection() {
        closeServer();
        closeClient();
    }
    // Resetting the handle makes closing idempotent, so a test may close one end early and the
    // destructor will not close it again.
    void closeServer() {
        if (server != platform::invalidSocket) platform::closeSocket(server);
        server = platform::invalidSocket;
    }
    void closeClient() {
        if (client != platform::invalidSocket) platform::closeSocket(client);
        client = platform::invalidSocket;
    }
    bool ready() const { return client != platform::invalidSocket && server != platform::invalidSocket; }
};

// describePair fills the manifest from the model and texture. The EXPECT reports a failure from
// inside the helper while still returning the pair. The compressed form swaps in a compressed copy
// of the same texture before describing.
AvatarPair samplePair(bool compressed = false) {
    AvatarPair pair;
    pair.model = mp::test::buildModel({.atomics = 2, .vertices = 400}).bytes;  // above one piece
    pair.texture = mp::test::buildTexture().bytes;
    if (compressed) pair.texture = mp::test::compressTexture(pair.texture);
    EXPECT_TRUE(mp::describePair(pair, pair.manifest));
    return pair;
}

// Token and player are fixed and non-zero, and the avatar is a valid model name. The validity
// rules below pair upload 1 with revision 0, and upload 0 with a non-zero revision.
SkinRequest request(uint8_t upload, uint32_t revision) {
    SkinRequest r{0x1122334455667788ull, 3, revision, upload, {}};
    std::strcpy(r.avatar, "Hero.mdl");
    return r;
}

// Runs the server's half on its own thread while the test plays the client.
struct ServerSide {
    // The thread starts in the constructor, and the destructor joins it. Leaving the enclosing
    // block therefore waits for the server half to finish.
    std::thread thread;
    explicit ServerSide(std::function<void()> body) : thread(std::move(body)) {}
    ~ServerSide() { thread.join(); }
};

// The wire record is 57 bytes: an 8-byte token, 4-byte player, 4-byte revision, 1-byte upload flag
// and a 40-byte avatar field.
TEST(SkinRequestRecord, Validity) {
    // Built byte by byte: token, player, revision, upload, avatar.
    auto build = [](uint64_t token, uint32_t player, uint32_t revision, uint8_t upload, const char* avatar) {
        uint8_t bytes[57] = {};
        std::memcpy(bytes, &token, 8);
        std::memcpy(bytes + 8, &player, 4);
        std::memcpy(bytes + 12, &revision, 4);
        bytes[16] = upload;
        // The name is copied without its terminator into zeroed bytes. Shorter names end with a
        // NUL, and the 40-character case fills the field with none.
        std::memcpy(bytes + 17, avatar, std::strlen(avatar));
        SkinRequest r;
        std::memcpy(&r, bytes, sizeof r);
        return r;
    };
    struct Case {
        const char* what;
        SkinRequest request;
        bool valid;
    };
    const Case cases[] = {
        {"download", build(9, 2, 7, 0, "Hero.mdl"), true},
        {"upload", build(9, 2, 0, 1, "Hero.mdl"), true},
        {"upload with a revision", build(9, 2, 7, 1, "Hero.mdl"), false},
        {"download without a revision", build(9, 2, 0, 0, "Hero.mdl"), false},
        {"upload byte 2", build(9, 2, 0, 2, "Hero.mdl"), false},
        {"upload byte 2 with a revision", build(9, 2, 7, 2, "Hero.mdl"), false},
        {"token 0", build(0, 2, 7, 0, "Hero.mdl"), false},
        {"player 0", build(9, 0, 7, 0, "Hero.mdl"), false},
        {"texture name", build(9, 2, 7, 0, "Hero.tex"), false},
        {"empty name", build(9, 2, 7, 0, ""), false},
        {"name filling the field", build(9, 2, 7, 0, "0123456789012345678901234567890123456789"), false},
    };
    // Each row's label goes into the failure message.
    for (const Case& c : cases) EXPECT_EQ(mp::validSkinRequest(c.request), c.valid) << c.what;
}

// Only the exact four magic bytes are recognized, in upper case. Short or empty input is unknown
// rather than an error.
TEST(SkinStream, RequestKindAndBody) {
    struct Case {
        std::string bytes;
        mp::RequestKind kind;
    };
    const Case cases[] = {
        {"KRVS", mp::RequestKind::skin},
        {"KRVB", mp::RequestKind::catalogue},
        {"KRVP", mp::RequestKind::unknown},
        {"krvs", mp::RequestKind::unknown},
        {"KR", mp::RequestKind::unknown},  // closed early
        {"", mp::RequestKind::unknown},
    };
    for (const Case& c : cases) {
        Connection link;
        ASSERT_TRUE(link.ready());
        ASSERT_TRUE(platform::sendAll(link.client, c.bytes.data(), c.bytes.size()));
        // Closing the client makes short input end at end of stream instead of waiting for the
        // deadline.
        link.closeClient();
        EXPECT_EQ(mp::readRequestKind(link.server, later()), c.kind) << c.bytes;
    }

    // sendSkinRequest also sends the magic, so readRequestKind must run before readSkinRequest.
    // The record then arrives byte for byte as sent.
    Connection link;
    ASSERT_TRUE(link.ready());
    SkinRequest sent = request(1, 0);
    ASSERT_TRUE(mp::sendSkinRequest(link.client, sent));
    SkinRequest got;
    ASSERT_EQ(mp::readRequestKind(link.server, later()), mp::RequestKind::skin);
    ASSERT_TRUE(mp::readSkinRequest(link.server, got, later()));
    EXPECT_EQ(std::memcmp(&got, &sent, sizeof got), 0);

    Connection shortLink;
    ASSERT_TRUE(shortLink.ready());
    // One byte short of the 57-byte record, followed by a close, must fail.
    ASSERT_TRUE(platform::sendAll(shortLink.client, &sent, 56));
    shortLink.closeClient();
    EXPECT_FALSE(mp::readSkinRequest(shortLink.server, got, later()));

    // The whole request must be in before the deadline, however short each gap between bytes:
    // a sender trickling one byte every 50 ms never trips a per-receive limit, but is cut off.
    Connection slowLink;
    // 57 bytes at 50 ms each take about 2.85 s, far past the 300 ms deadline. The reading flag
    // stops the sender once the reader has given up, and a failed send also ends it.
    ASSERT_TRUE(slowLink.ready());
    std::atomic<bool> reading{true};
    std::thread trickle([&] {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&sent);
        for (size_t i = 0; i < sizeof sent && reading.load(); ++i) {
            if (!platform::sendAll(slowLink.client, bytes + i, 1)) break;
            platform::sleepMs(50);
        }
    });
    EXPECT_FALSE(mp::readSkinRequest(slowLink.server, got, platform::tickCount() + 300));
    reading.store(false);
    trickle.join();
}

// The server follows the full upload path: it reads the request, checks the upload flag and
// manifest, asks for the pair, receives it and confirms storage. The pair must arrive byte for
// byte.
TEST(SkinExchange, UploadStored) {
    AvatarPair pair = samplePair();
    Connection link;
    ASSERT_TRUE(link.ready());
    AvatarPair received;
    bool serverOk = false;
    {
        ServerSide server([&] {
            SkinRequest r;
            serverOk = mp::readRequestKind(link.server, later()) == mp::RequestKind::skin && mp::readSkinRequest(link.server, r, later()) &&
                       r.upload == 1 && mp::readManifest(link.server, received.manifest) &&
                       mp::sendByte(link.server, mp::statusSendPair) && mp::receivePair(link.server, received) &&
                       mp::sendByte(link.server, mp::statusStored);
        });
        // The client runs on the test thread. Leaving the block joins the server, so serverOk and
        // received are only read afterwards.
        EXPECT_TRUE(mp::uploadSkin(link.client, request(1, 0), pair));
    }
    EXPECT_TRUE(serverOk);
    EXPECT_TRUE(received.manifest == pair.manifest);
    EXPECT_EQ(received.model, pair.model);
    EXPECT_EQ(received.texture, pair.texture);
}

// Only two answers count as success: a lone 2, which means uploaded without sending the pair, or a
// 1 followed by a 3. A second 1, an unknown byte, a 3 with no 1 before it, or silence all fail.
TEST(SkinExchange, UploadAnswers) {
    AvatarPair pair = samplePair();
    struct Case {
        const char* what;
        std::vector<uint8_t> answers;  // status bytes the server sends, reading the pair after a 1
        bool uploaded;
        bool pairSent;
    };
    const Case cases[] = {
        {"already shared", {2}, true, false},
        {"stored", {1, 3}, true, true},
        {"closed after asking for the pair", {1}, false, true},
        {"stored twice", {1, 1}, false, true},
        {"unknown status", {7}, false, false},
        {"status 3 first", {3}, false, false},
        {"no answer", {}, false, false},
    };
    // After no answer or a request for the pair, the client still waits for a status.
    auto clientWaits = [](const Case& c) { return c.answers.empty() || c.answers.back() == mp::statusSendPair; };
    for (const Case& c : cases) {
        Connection link;
        ASSERT_TRUE(link.ready());
        // moreBytes starts true and stays so for cases where the server closes while the client
        // waits. The check at the end applies only to the other cases.
        bool pairArrived = false, moreBytes = true;
        bool uploaded;
        {
            ServerSide server([&] {
                SkinRequest r;
                AvatarPair received;
                if (mp::readRequestKind(link.server, later()) != mp::RequestKind::skin || !mp::readSkinRequest(link.server, r, later()) ||
                    !mp::readManifest(link.server, received.manifest))
                    return;
                // After each 1 the server reads a pair, which records whether the client actually
                // sent one in answer.
                for (uint8_t answer : c.answers) {
                    mp::sendByte(link.server, answer);
                    if (answer == mp::statusSendPair && mp::receivePair(link.server, received)) pairArrived = true;
                }
                // Closing here ends the client's wait for another status with a failed upload.
                if (clientWaits(c)) {
                    link.closeServer();
                    return;
                }
                // The client has its answer: it must close without sending anything more.
                uint8_t extra;
                // readByte returns false once the client closes without sending more. This is how
                // the test proves the client stopped after its final answer.
                moreBytes = mp::readByte(link.server, extra);
            });
            uploaded = mp::uploadSkin(link.client, request(1, 0), pair);
            // Closing the client end lets the server's readByte see end of stream instead of
            // timing out.
            link.closeClient();
        }
        EXPECT_EQ(uploaded, c.uploaded) << c.what;
        EXPECT_EQ(pairArrived, c.pairSent) << c.what;
        if (!clientWaits(c)) {
            EXPECT_FALSE(moreBytes) << c.what;
        }
    }
}

// A download request, an upload carrying a revision, and a pair with an empty manifest are all
// refused before anything is written.
TEST(SkinExchange, UploadRefusesWhatItCannotSend) {
    AvatarPair pair = samplePair();
    Connection link;
    ASSERT_TRUE(link.ready());
    EXPECT_FALSE(mp::uploadSkin(link.client, request(0, 4), pair));  // a download request
    EXPECT_FALSE(mp::uploadSkin(link.client, request(1, 4), pair));
    AvatarPair undescribed = pair;
    undescribed.manifest = {};
    EXPECT_FALSE(mp::uploadSkin(link.client, request(1, 0), undescribed));
    link.closeClient();
    uint8_t byte;
    // Closing the client and finding nothing to read on the server shows that none of the three
    // calls sent a byte, not even the magic.
    EXPECT_FALSE(mp::readByte(link.server, byte));  // nothing went out
}

// Each case changes what the server shares. Some cases re-describe the pair so the manifest
// matches the changed bytes, which forces the failure to come from the model or texture check
// itself rather than a digest mismatch.
TEST(SkinExchange, Download) {
    struct Case {
        const char* what;
        std::function<void(AvatarPair&)> spoil;  // what the server sends instead of a sound pair
        bool received;
    };
    const Case cases[] = {
        {"sound pair", [](AvatarPair&) {}, true},
        {"compressed texture", [](AvatarPair& p) { p = samplePair(true); }, true},
        {"texture altered after describing", [](AvatarPair& p) { p.texture[100] ^= 1; }, false},
        {"model cut short", [](AvatarPair& p) { p.model.pop_back(); }, false},
        {"model fails its check", [](AvatarPair& p) {
             p.model[4] = 2;  // version
             // Re-describing makes the manifest match the altered model, so only the model check
             // can reject it.
             mp::describePair(p, p.manifest);
         }, false},
        {"texture fails its check", [](AvatarPair& p) {
             p.texture[4] = 2;
             mp::describePair(p, p.manifest);
         }, false},
        {"model size 0 announced", [](AvatarPair& p) { p.manifest.modelSize = 0; }, false},
        {"model size above 32 MiB announced", [](AvatarPair& p) { p.manifest.modelSize = 33554433; }, false},
        {"zero digest announced", [](AvatarPair& p) { std::memset(p.manifest.textureDigest, 0, 32); }, false},
    };
    // The client's request is fixed at download revision 4 in every case.
    for (const Case& c : cases) {
        AvatarPair shared = samplePair();
        c.spoil(shared);
        Connection link;
        ASSERT_TRUE(link.ready());
        AvatarPair got;
        bool received;
        {
            ServerSide server([&] {
                SkinRequest r;
                // The server answers only a download request for revision 4. Any other request
                // gets a close with no reply, which would fail every case.
                if (mp::readRequestKind(link.server, later()) != mp::RequestKind::skin || !mp::readSkinRequest(link.server, r, later()) ||
                    r.upload != 0 || r.revision != 4)
                    return;
                // The manifest and pair are sent without waiting for the client, and then the
                // server closes.
                mp::sendManifest(link.server, shared.manifest);
                mp::sendPair(link.server, shared);
                link.closeServer();
            });
            received = mp::downloadSkin(link.client, request(0, 4), got);
        }
        EXPECT_EQ(received, c.received) << c.what;
        // Contents are compared only for accepted cases. Rejected downloads promise nothing about
        // got.
        if (c.received) {
            EXPECT_EQ(got.model, shared.model) << c.what;
            EXPECT_EQ(got.texture, shared.texture) << c.what;
        }
    }
}

// 61 bytes are the 4-byte magic plus the 57-byte request. The server reads them and closes without
// answering, and the client must fail and leave the model empty.
TEST(SkinExchange, DownloadOfAnUnsharedRevisionGetsNothing) {
    Connection link;
    ASSERT_TRUE(link.ready());
    AvatarPair got;
    {
        ServerSide server([&] {
            uint8_t magicAndRequest[61];
            platform::receiveAll(link.server, magicAndRequest, sizeof magicAndRequest);
            link.closeServer();
        });
        EXPECT_FALSE(mp::downloadSkin(link.client, request(0, 4), got));
    }
    EXPECT_TRUE(got.model.empty());
}

// A manifest with texture size 0 is refused before any byte is read. A later call with the sound
// manifest still receives the whole pair from the same stream.
TEST(SkinExchange, ReceivePairReadsNothingForAnInvalidManifest) {
    Connection link;
    ASSERT_TRUE(link.ready());
    AvatarPair pair = samplePair();
    ASSERT_TRUE(mp::sendPair(link.server, pair));
    AvatarPair got;
    got.manifest = pair.manifest;
    got.manifest.textureSize = 0;
    EXPECT_FALSE(mp::receivePair(link.client, got));
    EXPECT_TRUE(got.model.empty());
    // Every byte is still waiting.
    got.manifest = pair.manifest;
    EXPECT_TRUE(mp::receivePair(link.client, got));
}

// openSkinConnection returns a valid socket while a listener is open, and the system queues the
// connection without any accept. After the listener closes, the same address yields invalidSocket.
TEST(SkinExchange, OpenConnection) {
    Socket listener = platform::tcpListen(platform::loopbackIp, 0, 4);
    platform::SocketAddress bound;
    ASSERT_TRUE(platform::localAddress(listener, bound));
    Socket socket = mp::openSkinConnection({platform::loopbackIp, bound.port});
    EXPECT_NE(socket, platform::invalidSocket);
    platform::closeSocket(socket);
    platform::closeSocket(listener);
    // Nobody listens there any more.
    EXPECT_EQ(mp::openSkinConnection({platform::loopbackIp, bound.port}), platform::invalidSocket);
}

// A game folder with two catalogued files, the second larger than one piece.
struct CatalogueRoot {
    TempFolder root;
    std::vector<mp::CatalogEntry> entries;
    std::string big = std::string(20000, 'b') + "end";

    // The big file has 20003 bytes, more than one piece, so fetching it exercises reassembly over
    // several pieces.
    CatalogueRoot() {
        root.write("a.txt", "hello");
        root.write("Levels/big.bin", big);
        entries.push_back({"a.txt", root.path / "a.txt", 5, 5});
        entries.push_back({"Levels/big.bin", root.path / "Levels/big.bin", big.size(), 14});
    }
};

// The client plays each step in turn: it reads the count, reads an entry, sends choiceGoOn to get
// the digest, then sends choiceSkip for the first file and choiceGoOn for the second to receive
// its contents.
TEST(Catalogue, SkipHashAndFetch) {
    CatalogueRoot folder;
    auto& root = folder.root;
    auto& entries = folder.entries;
    auto& big = folder.big;
    Connection link;
    ASSERT_TRUE(link.ready());
    bool served = false;
    {
        ServerSide server([&] {
            served = mp::serveCatalogue(link.server, root.path, entries.data(), uint32_t(entries.size()));
            link.closeServer();
        });
        uint32_t count;
        ASSERT_TRUE(mp::readCatalogueCount(link.client, count));
        EXPECT_EQ(count, 2u);
        uint64_t size;
        char name[481];
        uint8_t digest[32], expected[32];
        ASSERT_TRUE(mp::readCatalogueEntry(link.client, size, name));
        EXPECT_STREQ(name, "a.txt");
        EXPECT_EQ(size, 5u);
        ASSERT_TRUE(mp::sendByte(link.client, mp::choiceGoOn));
        ASSERT_TRUE(mp::readFileDigest(link.client, digest));
        ASSERT_TRUE(mp::sendByte(link.client, mp::choiceSkip));  // the digest is enough
        ASSERT_TRUE(mp::readCatalogueEntry(link.client, size, name));
        EXPECT_STREQ(name, "Levels/big.bin");
        ASSERT_TRUE(mp::sendByte(link.client, mp::choiceGoOn));
        ASSERT_TRUE(mp::readFileDigest(link.client, digest));
        // The digest from the server matches hashFile over the file's catalogued size.
        ASSERT_TRUE(mp::hashFile(root.path / "Levels/big.bin", big.size(), expected));
        EXPECT_EQ(std::memcmp(digest, expected, 32), 0);
        ASSERT_TRUE(mp::sendByte(link.client, mp::choiceGoOn));
        std::string bytes(size, 0);
        // receivePieces fills exactly the announced size from however many pieces the server
        // sends.
        ASSERT_TRUE(mp::receivePieces(link.client, bytes.data(), bytes.size()));
        EXPECT_EQ(bytes, big);
        uint8_t more;
        EXPECT_FALSE(mp::readByte(link.client, more));  // closed after the last entry
    }
    EXPECT_TRUE(served);
}

// Choice 2 ends the exchange, as does a file that no longer matches its catalogue entry by size or
// by being replaced with a link. serveCatalogue then returns false after sending only part of the
// stream.
TEST(Catalogue, ServerStops) {
    struct Case {
        const char* what;
        std::function<void(CatalogueRoot&)> change;
        std::vector<uint8_t> choices;
        size_t bytesBeforeClose;  // what the client receives after the count
    };
    // An entry takes 10 header bytes (an 8-byte size and a 2-byte name length) plus the five bytes
    // of "a.txt". A digest adds 32, so 15 and 47 are where the server waits for a choice.
    const Case cases[] = {
        {"choice 2", [](CatalogueRoot&) {}, {2}, 10 + 5},
        {"second choice 2", [](CatalogueRoot&) {}, {1, 2}, 10 + 5 + 32},
        {"file grew since the catalogue", [](CatalogueRoot& t) { t.root.write("a.txt", "hello!"); }, {1}, 10 + 5},
        {"file replaced by a link", [](CatalogueRoot& t) {
             std::filesystem::remove(t.root.path / "a.txt");
             std::filesystem::create_symlink(t.root.path / "Levels/big.bin", t.root.path / "a.txt");
         }, {1}, 10 + 5},
    };
    for (const Case& c : cases) {
        CatalogueRoot folder;
        c.change(folder);
        Connection link;
        ASSERT_TRUE(link.ready());
        bool served = true;
        size_t received = 0;
        {
            ServerSide server([&] {
                served = mp::serveCatalogue(link.server, folder.root.path, folder.entries.data(), 2);
                link.closeServer();
            });
            uint32_t count;
            ASSERT_TRUE(mp::readCatalogueCount(link.client, count));
            size_t choice = 0;
            uint8_t byte;
            // Reads byte by byte, answering each time the server waits for a choice.
            size_t waitAt[] = {15, 15 + 32};
            // The loop counts bytes until the server closes, so received is exactly what was sent
            // before it stopped.
            while (mp::readByte(link.client, byte)) {
                ++received;
                if (choice < c.choices.size() && received == waitAt[choice]) mp::sendByte(link.client, c.choices[choice++]);
            }
        }
        EXPECT_FALSE(served) << c.what;
        EXPECT_EQ(received, c.bytesBeforeClose) << c.what;
    }
}

// Each entry is built by hand as an 8-byte size, a 2-byte length and the name bytes. The server
// closes after sending, so cut-short entries end at end of stream.
TEST(CatalogueClient, RefusesBadEntries) {
    auto header = [](uint64_t size, uint16_t length, const std::string& name) {
        std::string bytes(10, 0);
        std::memcpy(bytes.data(), &size, 8);
        std::memcpy(bytes.data() + 8, &length, 2);
        return bytes + name;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"plain", header(3, 5, "a.txt"), true},
        {"480-byte name", header(3, 480, std::string(480, 'n')), true},
        {"empty name", header(3, 0, ""), false},
        {"481-byte name", header(3, 481, std::string(481, 'n')), false},
        {"parent segment", header(3, 9, "../a.txt"), false},
        {"backslash", header(3, 9, "a\\..\\b.x"), false},
        {"name cut short", header(3, 9, "a.txt"), false},
        {"header cut short", std::string(9, 0), false},
    };
    // The name buffer holds 481 bytes, so a 480-byte name fits with its terminator. The 481-byte
    // case must be refused before it could overflow.
    for (const Case& c : cases) {
        Connection link;
        ASSERT_TRUE(link.ready());
        ASSERT_TRUE(platform::sendAll(link.server, c.bytes.data(), c.bytes.size()));
        link.closeServer();
        uint64_t size;
        char name[481];
        EXPECT_EQ(mp::readCatalogueEntry(link.client, size, name), c.accepted) << c.what;
    }
}

}  // namespace
