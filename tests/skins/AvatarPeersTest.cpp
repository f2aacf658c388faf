// The skin registry without the network: seats, authorization, revisions and deduplication.
#include <memory>

#include "SkinShareFixture.h"
#include "protocol/Sequence.h"

namespace skintest {
namespace {

// The loopback address the tests act from.
constexpr uint32_t ipA = platform::ipv4(127, 0, 0, 1);
// A second loopback address, used as the other origin.
constexpr uint32_t ipB = platform::ipv4(127, 0, 0, 2);

using AvatarPeersTest = SkinShareTest;

TEST_F(AvatarPeersTest, NinthPlayerGetsNoSeatAndCannotUpload) {
    // Players 101 to 108 take the eight seats.
    for (uint32_t id = 101; id <= 108; ++id) addPeer(id, 5000 + id);
    addPeer(109, 5109);
    // The eighth player still has a seat.
    EXPECT_TRUE(mp::avatarRequestAuthorized(skinRequest(5108, 108, 0), ipA));
    // The ninth player registered has none, although its token and address are valid.
    EXPECT_FALSE(mp::avatarRequestAuthorized(skinRequest(5109, 109, 0), ipA));
    // Without a seat it cannot publish either.
    EXPECT_FALSE(mp::publishReceivedAvatar(skinRequest(5109, 109, 0), ipA, sharedPair()));
    // A seat freed by a leaving player is taken by the next one registered.
    mp::unregisterAvatarPeer(101);
    // Player 110 is registered after 101 left and takes the freed seat.
    addPeer(110, 5110);
    EXPECT_TRUE(mp::avatarRequestAuthorized(skinRequest(5110, 110, 0), ipA));
}

TEST_F(AvatarPeersTest, AuthorizationNeedsTokenAddressAndForUploadsThePlayer) {
    addPeer(1, 11, ipA);
    addPeer(2, 22, ipB);
    struct Case {
        const char* what;
        mp::SkinRequest request;
        uint32_t from;
        bool allowed;
    };
    // Downloads need a known token sent from that token's registered address but may target any
    // player; uploads additionally need the target player to be the one that owns the token.
    const Case cases[] = {
        {"download of another player's skin", skinRequest(11, 2, 7), ipA, true},
        {"download of one's own skin", skinRequest(11, 1, 7), ipA, true},
        {"download from another address", skinRequest(11, 2, 7), ipB, false},
        {"download with another player's token", skinRequest(22, 2, 7), ipA, false},
        {"download with an unknown token", skinRequest(33, 2, 7), ipA, false},
        {"upload as oneself", skinRequest(11, 1, 0), ipA, true},
        {"upload as another player", skinRequest(11, 2, 0), ipA, false},
        {"upload from another address", skinRequest(22, 2, 0), ipA, false},
        {"upload of the second seat", skinRequest(22, 2, 0), ipB, true},
    };
    for (const Case& c : cases) EXPECT_EQ(mp::avatarRequestAuthorized(c.request, c.from), c.allowed) << c.what;

    mp::unregisterAvatarPeer(1);
    // Leaving revokes the token, even for downloads of other players' skins.
    EXPECT_FALSE(mp::avatarRequestAuthorized(skinRequest(11, 2, 7), ipA)) << "after leaving";
}

TEST_F(AvatarPeersTest, RevisionsFollowContentAndName) {
    addPeer(1, 11);
    // Nothing is published yet, so the revision is 0.
    EXPECT_EQ(revisionOf(1, "Hero.mdl"), 0u);
    ASSERT_TRUE(mp::publishReceivedAvatar(skinRequest(11, 1, 0, "Hero.mdl"), ipA, sharedPair(0)));
    const uint32_t first = revisionOf(1, "Hero.mdl");
    EXPECT_NE(first, 0u);
    EXPECT_EQ(revisionOf(1, "HERO.MDL"), first) << "names compare without case";
    // An empty name matches no publication.
    EXPECT_EQ(revisionOf(1, ""), 0u);
    // Player 2 never registered or published.
    EXPECT_EQ(revisionOf(2, "Hero.mdl"), 0u);

    // The same content again, even as another copy and with the name in other letters: no change.
    ASSERT_TRUE(mp::publishReceivedAvatar(skinRequest(11, 1, 0, "hero.MDL"), ipA, sharedPair(0)));
    EXPECT_EQ(revisionOf(1, "Hero.mdl"), first);
    // Publishing by manifest alone succeeds because the content is already stored, and it still
    // does not advance the revision.
    EXPECT_EQ(mp::publishHeldAvatar(skinRequest(11, 1, 0), ipA, makePair(0).manifest), mp::PublishOutcome::published);
    EXPECT_EQ(revisionOf(1, "Hero.mdl"), first);

    // The same content under a new name counts as a new publication and gets a newer revision.
    ASSERT_TRUE(mp::publishReceivedAvatar(skinRequest(11, 1, 0, "Other.mdl"), ipA, sharedPair(0)));
    const uint32_t renamed = revisionOf(1, "Other.mdl");
    // isNewer compares revisions as sequence numbers, not as plain integers.
    EXPECT_TRUE(mp::isNewer(renamed, first));
    EXPECT_EQ(revisionOf(1, "Hero.mdl"), 0u) << "only the current pair is shared";

    // New content under the same name advances the revision again.
    ASSERT_TRUE(mp::publishReceivedAvatar(skinRequest(11, 1, 0, "Other.mdl"), ipA, sharedPair(1)));
    EXPECT_TRUE(mp::isNewer(revisionOf(1, "Other.mdl"), renamed));
    // The old content is no longer referenced by any publication, so it is released.
    EXPECT_EQ(mp::heldAvatarPairs(), 1) << "the replaced pair is let go";
}

TEST_F(AvatarPeersTest, IdenticalUploadsShareOnePair) {
    addPeer(1, 11);
    addPeer(2, 22);
    addPeer(3, 33);
    // With nothing stored yet, a manifest alone cannot be published.
    EXPECT_EQ(mp::publishHeldAvatar(skinRequest(11, 1, 0), ipA, makePair(0).manifest), mp::PublishOutcome::notHeld);
    ASSERT_TRUE(mp::publishReceivedAvatar(skinRequest(11, 1, 0), ipA, sharedPair(0)));
    // Player 2's copy arrived separately; it is stored as the pair already held.
    ASSERT_TRUE(mp::publishReceivedAvatar(skinRequest(22, 2, 0, "Twin.mdl"), ipA, sharedPair(0)));
    // Player 3 publishes by manifest only and reuses the pair stored for players 1 and 2.
    EXPECT_EQ(mp::publishHeldAvatar(skinRequest(33, 3, 0), ipA, makePair(0).manifest), mp::PublishOutcome::published);
    EXPECT_EQ(mp::heldAvatarPairs(), 1);
    // Each of the three publications carries a revision of its own.
    const uint32_t one = revisionOf(1, "Hero.mdl"), two = revisionOf(2, "Twin.mdl"), three = revisionOf(3, "Hero.mdl");
    EXPECT_NE(one, 0u);
    EXPECT_NE(two, one);
    EXPECT_NE(three, two);
    EXPECT_NE(three, one);

    // Player 3 switching to new content adds a second stored pair; the first is still held for
    // players 1 and 2.
    ASSERT_TRUE(mp::publishReceivedAvatar(skinRequest(33, 3, 0), ipA, sharedPair(1)));
    EXPECT_EQ(mp::heldAvatarPairs(), 2);
    // Player 4 never registered, so the manifest is refused even though matching content is
    // stored.
    EXPECT_EQ(mp::publishHeldAvatar(skinRequest(44, 4, 0), ipA, makePair(0).manifest), mp::PublishOutcome::refused);
}

TEST_F(AvatarPeersTest, DownloadLookupAndPairLifetime) {
    addPeer(1, 11);
    addPeer(2, 22);
    // A weak pointer watches the pair's lifetime without keeping it alive.
    std::weak_ptr<const mp::AvatarPair> watched;
    {
        // The local handle goes out of scope at the end of this block, leaving the registry as the
        // pair's only holder.
        mp::SharedAvatarPair pair = sharedPair(3);
        watched = pair;
        ASSERT_TRUE(mp::publishReceivedAvatar(skinRequest(11, 1, 0), ipA, pair));
    }
    const uint32_t revision = revisionOf(1, "Hero.mdl");
    struct Case {
        const char* what;
        mp::SkinRequest request;
        uint32_t from;
        bool authorized, found;
    };
    const Case cases[] = {
        {"shared pair", skinRequest(22, 1, revision), ipA, true, true},
        {"name in other letters", skinRequest(22, 1, revision, "hERO.mdl"), ipA, true, true},
        {"another revision", skinRequest(22, 1, mp::advanceSequence(revision)), ipA, true, false},
        {"other name", skinRequest(22, 1, revision, "Villain.mdl"), ipA, true, false},
        {"player without a pair", skinRequest(11, 2, revision), ipA, true, false},
        {"unauthorized", skinRequest(22, 1, revision), ipB, false, false},
    };
    for (const Case& c : cases) {
        // authorized starts at the opposite of the expected value, so the check proves
        // sharedAvatarFor wrote it.
        bool authorized = !c.authorized;
        // The lookup reports authorization separately from the result, so an authorized request
        // for an unknown revision returns null with authorized true.
        mp::SharedAvatarPair found = mp::sharedAvatarFor(c.request, c.from, authorized);
        EXPECT_EQ(authorized, c.authorized) << c.what;
        EXPECT_EQ(found != nullptr, c.found) << c.what;
    }

    // A running download keeps the pair after its owner left; the last holder frees it.
    bool authorized = false;
    // The downloading handle takes a share in the pair before its owner leaves.
    mp::SharedAvatarPair downloading = mp::sharedAvatarFor(skinRequest(22, 1, revision), ipA, authorized);
    mp::unregisterAvatarPeer(1);
    // Once player 1 has left, its publication is gone.
    EXPECT_EQ(revisionOf(1, "Hero.mdl"), 0u);
    // The pair itself lives on while the download still holds it.
    EXPECT_FALSE(watched.expired());
    downloading.reset();
    // Dropping the last handle frees the pair.
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace skintest
