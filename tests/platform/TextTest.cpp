/*
 * Checks the UTF-8/UTF-16 converters and the ASCII case-folding comparison. Each converter takes a
 * source length and a destination capacity in units, and sets a written count. On success it
 * writes a NUL after the result, and written excludes that NUL. On refusal written is 0 and a NUL
 * is written at the start. The capacity must include room for the NUL, so a capacity of 0 fails
 * even for empty input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Text.h"

namespace {

using mp::platform::utf16ToUtf8;
using mp::platform::utf8ToUtf16;

TEST(Text, ValidTextRoundTrips) {
    // The cases sit on encoding boundaries: U+0080, U+0800 and U+10000 are the smallest code
    // points needing two, three and four bytes. Worked pair: U+1F600 − 0x10000 = 0xF600, whose
    // high ten bits 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
    const struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"Player", u"Player"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},                    // two-byte sequences
        {"\xE2\x82\xAC", u"\u20AC"},                                // three bytes
        {"\xEF\xBF\xBF", u"\uFFFF"},                                // highest three-byte value
        {"\xF0\x9F\x98\x80", u"\U0001F600"},                        // four bytes, surrogate pair
        {"\xF4\x8F\xBF\xBF", std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}},  // U+10FFFF
        {"\xC2\x80", u"\u0080"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xF0\x90\x80\x80", u"\U00010000"},
    };
    for (const auto& c : cases) {
        char16_t wide[16];
        // 99 is preset so a converter that leaves written untouched is caught.
        size_t written = 99;
        ASSERT_TRUE(utf8ToUtf16(c.utf8, std::strlen(c.utf8), wide, 16, written)) << c.utf8;
        EXPECT_EQ(std::u16string(wide, written), c.utf16);
        EXPECT_EQ(wide[written], 0);

        char narrow[16];
        ASSERT_TRUE(utf16ToUtf8(c.utf16.data(), c.utf16.size(), narrow, 16, written));
        EXPECT_EQ(std::string(narrow, written), c.utf8);
        EXPECT_EQ(narrow[written], 0);
    }
}

TEST(Text, InvalidUtf8IsRefused) {
    // Overlong forms spend more bytes than the value needs: C0 80 would decode to U+0000. ED A0 80
    // decodes to 0xD800, a surrogate. F4 90 80 80 decodes to 0x110000, one past the last code
    // point.
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"lone continuation byte", "a\x80"},
        {"overlong two-byte NUL", "\xC0\x80"},
        {"overlong two-byte", "\xC1\xBF"},
        {"overlong three-byte", "\xE0\x9F\xBF"},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF"},
        {"encoded high surrogate", "\xED\xA0\x80"},
        {"encoded low surrogate", "\xED\xBF\xBF"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead byte F5", "\xF5\x80\x80\x80"},
        {"lead byte FF", "\xFF"},
        {"truncated two-byte", "ab\xC3"},
        {"truncated four-byte", "\xF0\x9F\x98"},
        {"bad continuation", "\xE2\x28\xA1"},
    };
    for (const auto& c : cases) {
        char16_t wide[16];
        // 'x' is planted so the check below shows that a refusal writes a NUL at the front.
        wide[0] = u'x';
        size_t written = 99;
        EXPECT_FALSE(utf8ToUtf16(c.bytes.data(), c.bytes.size(), wide, 16, written)) << c.why;
        EXPECT_EQ(written, 0u) << c.why;
        EXPECT_EQ(wide[0], 0) << c.why;
    }
}

TEST(Text, InvalidUtf16IsRefused) {
    // A high surrogate (D800 to DBFF) must be followed at once by a low one (DC00 to DFFF); a low
    // surrogate alone or first is refused.
    const struct {
        const char* why;
        std::u16string units;
    } cases[] = {
        {"lone high surrogate at end", std::u16string{u'a', char16_t(0xD800)}},
        {"high surrogate before a letter", std::u16string{char16_t(0xD83D), u'a'}},
        {"lone low surrogate", std::u16string{char16_t(0xDC00), u'a'}},
        {"two high surrogates", std::u16string{char16_t(0xD800), char16_t(0xD800)}},
        {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}},
    };
    for (const auto& c : cases) {
        char narrow[16];
        narrow[0] = 'x';
        size_t written = 99;
        EXPECT_FALSE(utf16ToUtf8(c.units.data(), c.units.size(), narrow, 16, written)) << c.why;
        EXPECT_EQ(written, 0u) << c.why;
        EXPECT_EQ(narrow[0], 0) << c.why;
    }
}

TEST(Text, CapacityMustHoldTheResultAndItsNul) {
    size_t written = 0;
    char16_t wide[4];
    // Three units plus the NUL fill 4 exactly; "abcd" would need 5.
    EXPECT_TRUE(utf8ToUtf16("abc", 3, wide, 4, written));
    EXPECT_EQ(written, 3u);
    EXPECT_FALSE(utf8ToUtf16("abcd", 4, wide, 4, written));
    // A surrogate pair needs two units plus the NUL.
    EXPECT_FALSE(utf8ToUtf16("a\xF0\x9F\x98\x80", 5, wide, 3, written));
    EXPECT_TRUE(utf8ToUtf16("a\xF0\x9F\x98\x80", 5, wide, 4, written));
    EXPECT_FALSE(utf8ToUtf16("", 0, wide, 0, written));

    char narrow[4];
    EXPECT_TRUE(utf16ToUtf8(u"abc", 3, narrow, 4, written));
    EXPECT_FALSE(utf16ToUtf8(u"abcd", 4, narrow, 4, written));
    // A three-byte character does not fit behind one letter in four bytes with the NUL.
    EXPECT_FALSE(utf16ToUtf8(u"a\u20AC", 2, narrow, 4, written));
    // Three bytes plus the NUL fill the 4-byte buffer exactly.
    EXPECT_TRUE(utf16ToUtf8(u"\u20AC", 1, narrow, 4, written));
    EXPECT_EQ(written, 3u);
    EXPECT_FALSE(utf16ToUtf8(u"", 0, narrow, 0, written));
}

// Only A-Z and a-z fold: the neighbours that differ from a letter by the case bit ('@' and '`',
// '[' and '{'), bytes above 127 and wide units stay themselves, and lengths must agree.
TEST(Text, AsciiCaseFoldsLettersOnly) {
    using mp::platform::sameIgnoringCase;
    // 0xC4 and 0xE4 differ only by the case bit too, yet stay distinct because only A-Z and a-z
    // fold. The string_view of "a\0b" keeps its length of 3, so the comparison goes past the NUL
    // and folds the 'b'.
    const struct {
        std::string_view a, b;
        bool same;
    } cases[] = {
        {"Door_01", "dOOR_01", true},  {"KORVA.ini", "korva.INI", true}, {"", "", true},
        {"Door", "Door_01", false},    {"[", "{", false},                {"@", "`", false},
        {"\xC4", "\xE4", false},       {"a\0b", "A\0B", true},
    };
    for (const auto& c : cases) {
        // Both argument orders are checked, so the comparison must be symmetric.
        EXPECT_EQ(sameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(sameIgnoringCase(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
    // A wide name against a narrow one, as private paths are checked on Windows.
    EXPECT_TRUE(sameIgnoringCase(std::wstring_view(L"PublisherData"), "publisherdata"));
    EXPECT_TRUE(sameIgnoringCase(std::wstring_view(L"Publisher\u00C4"), "publisher\xC4"));  // the same unit value
    EXPECT_FALSE(sameIgnoringCase(std::wstring_view(L"Publisher\u00E4"), "publisher\xC4"));  // no ASCII letter: not folded
    // U+0141 has 0x41 ('A') as its low byte, so comparing a truncated unit would wrongly match.
    // The expected false shows the whole unit is compared.
    EXPECT_FALSE(sameIgnoringCase(std::u16string_view(u"\u0141ock"), "Aock"));
}

}  // namespace
