/*
 * Tests the text rules for fixed-size byte arrays: termination, the printable, chat, effect, prop
 * and skin rules, bounded copying and case-insensitive comparison. Each case is built in a Field,
 * so a rule reads an array of exactly the size it is given. Text as long as the array leaves no
 * NUL inside it, which is how the length limits are probed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/Strings.h"
#include "protocol/Validators.h"

namespace mp {
namespace {

// A fixed array of N bytes holding text and zeros; fill pads the rest with that byte instead.
template <size_t N>
struct Field {
    char bytes[N] = {};
    // Text of N bytes or more is cut to N and gets no NUL. Shorter text is always followed by a
    // NUL, even when fill is not zero, so fill only shows after the terminator.
    explicit Field(const std::string& text, char fill = 0) {
        std::memset(bytes, fill, N);
        std::memcpy(bytes, text.data(), text.size() < N ? text.size() : N);
        if (text.size() < N && fill != 0) bytes[text.size()] = 0;
    }
};

TEST(Text, Termination) {
    EXPECT_TRUE(terminated(Field<4>("abc").bytes, 4));
    EXPECT_FALSE(terminated(Field<4>("abcd").bytes, 4));
    // boundedLength stops at the size, so four letters in four bytes give 4 instead of a read past
    // the array.
    EXPECT_EQ(boundedLength(Field<4>("abcd").bytes, 4), 4u);
    EXPECT_EQ(boundedLength(Field<4>("").bytes, 4), 0u);
}

TEST(Text, PrintableRule) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Printable text here means at least one byte in 32 through 125 other than '%', ended by a NUL
    // inside the 24 bytes; 23 letters is the longest that fits.
    const Case cases[] = {
        {"Alice", true},
        {" ", true},
        {"}", true},                       // 125
        {"~", false},                      // 126
        {"100%", false},
        {"tab\there", false},
        {"", false},
        {std::string(23, 'x'), true},      // fills the array up to its NUL
        {std::string(24, 'x'), false},     // no NUL inside
        {"caf\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printableText(Field<24>(c.text).bytes, 24), c.ok) << c.text;
        // validPlayerName applies the same rule to a 24-byte name, as validRoomName below does to
        // a 40-byte one.
        EXPECT_EQ(validPlayerName(Field<24>(c.text).bytes), c.ok) << c.text;
    }
    EXPECT_TRUE(validRoomName(Field<40>("KORVA Co-op Room").bytes));
    EXPECT_FALSE(validRoomName(Field<40>(std::string(40, 'R')).bytes));
}

TEST(Text, ChatRule) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    // Well-formed multi-byte UTF-8 passes, but stray, cut, overlong and surrogate sequences are
    // refused, as are '~', '%', DEL and control bytes. 143 bytes plus the NUL fill the 144-byte
    // array, and so do 141 letters plus one two-byte character.
    const Case cases[] = {
        {"plain", "hello there", true},
        {"143 bytes", std::string(143, 'a'), true},
        {"144 bytes without NUL", std::string(144, 'a'), false},
        {"empty", "", false},
        {"tilde", "a~b", false},
        {"percent", "50%", false},
        {"DEL", "a\x7F", false},
        {"control", "a\x01", false},
        {"newline", "a\nb", false},
        {"multi-byte UTF-8", "gr\xC3\xBC\xC3\x9F dich \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"141 bytes then a 2-byte character", std::string(141, 'a') + "\xC3\xA9", true},
        {"lone continuation byte", "a\x80", false},
        {"cut sequence", "a\xE2\x82", false},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(validChat(Field<144>(c.text).bytes, 144), c.ok) << c.what;
    // A text whose NUL lies beyond the size examined is refused.
    EXPECT_FALSE(validChat(Field<144>("hello").bytes, 5));
}

TEST(Text, EffectAndPropRules) {
    struct Case {
        std::string text;
        bool effect, prop;
    };
    // Both rules take letters, digits, '_' and '-', and only the prop rule also takes parentheses.
    // Neither takes a space, a dot or empty text. 43 characters is the longest that leaves room
    // for the NUL in 44 bytes.
    const Case cases[] = {
        {"blood_spray-01", true, true},
        {"Knife(2)", false, true},
        {"a", true, true},
        {"", false, false},
        {"has space", false, false},
        {"dot.name", false, false},
        {std::string(43, 'e'), true, true},
        {std::string(44, 'e'), false, false},
    };
    for (const Case& c : cases) {
        const Field<44> field(c.text);
        EXPECT_EQ(validEffect(field.bytes), c.effect) << c.text;
        EXPECT_EQ(validPropName(field.bytes), c.prop) << c.text;
    }
}

TEST(Text, SkinRule) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Empty passes. Otherwise a non-empty stem must be followed by ".mdl" in any case. Leading,
    // doubled or trailing dots, another extension, a space and any slash are refused.
    const Case cases[] = {
        {"", true},
        {"a.mdl", true},
        {".mdl", false},
        {"HERO.MDL", true},
        {"Hero_2-b.Mdl", true},
        {".hero.mdl", false},
        {"he..ro.mdl", false},
        {"hero.mdl.", false},
        {"hero.tex", false},
        {"he ro.mdl", false},
        {"../x.mdl", false},
        {"a/b.mdl", false},
        {std::string(35, 'x') + ".mdl", true},   // 39 characters
        {std::string(36, 'x') + ".mdl", false},  // 40: no room for the NUL
    };
    for (const Case& c : cases) EXPECT_EQ(skinText(Field<40>(c.text).bytes, 40), c.ok) << c.text;
    // Bytes after the terminator do not matter.
    EXPECT_TRUE(skinText(Field<40>("a.mdl", '!').bytes, 40));
}

TEST(Text, CopyCutsTerminatesAndClearsTheRest) {
    char out[8];
    std::memset(out, '#', sizeof out);
    const char longSource[12] = "abcdefghijk";
    // The array overload takes both sizes from the arrays: eleven letters are cut to seven so the
    // eighth byte can hold the NUL.
    copyText(out, longSource);
    EXPECT_STREQ(out, "abcdefg");

    std::memset(out, '#', sizeof out);
    copyText(out, sizeof out, "hi", 3);
    // Every byte after the copied text is zeroed, not only the one right after it.
    EXPECT_EQ(std::memcmp(out, "hi\0\0\0\0\0\0", 8), 0);

    // A source without NUL is read no further than its own size.
    const char unterminated[3] = {'x', 'y', 'z'};
    // A three-byte source with no NUL yields "xyz" plus a NUL, read no further than the source
    // array.
    copyText(out, unterminated);
    EXPECT_STREQ(out, "xyz");

    // A null source with length 0 leaves an empty string.
    copyText(out, sizeof out, nullptr, 0);
    EXPECT_EQ(out[0], 0);
}

TEST(Text, SameTextIgnoringCase) {
    EXPECT_TRUE(sameTextIgnoringCase("Door_01", "dOOR_01", 64));
    EXPECT_FALSE(sameTextIgnoringCase("Door_01", "Door_02", 64));
    EXPECT_FALSE(sameTextIgnoringCase("Door", "Door_01", 64));
    // Only the first n bytes are compared, so with n = 3 a difference at index 3 is ignored.
    EXPECT_TRUE(sameTextIgnoringCase("abcX", "ABCY", 3));
    // '[' and '{' differ only in the 0x20 bit, as the two cases of a letter do, but they are not
    // letters and stay different.
    EXPECT_FALSE(sameTextIgnoringCase("[", "{", 2));   // only letters fold
}

}  // namespace
}  // namespace mp
