// Cutting text to whole UTF-8 characters within a byte budget.
#include "platform/foundation/Utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteRangeCut, KeepsWholeCharactersWithinTheBudget) {
    const std::string ascii60(60, 'x');
    std::string kana20;
    for (int i = 0; i < 20; ++i) kana20 += "\xE3\x81\x82";
    struct Case {
        std::string text;
        int start, cap;
        std::string expected;
    };
    const Case cases[] = {
        {ascii60, 0, 47, std::string(47, 'x')},
        {kana20, 0, 47, kana20.substr(0, 45)},   // the 16th character would need byte 48
        {"abcdef", 2, 3, "cde"},                 // the start counts characters, the cap bytes
        {"a\xC3\xA9z", 0, 2, "a"},               // a two-byte character is not cut in half
        {"ab\x80" "cd", 0, 47, "ab"},            // a stray continuation byte ends the text
        {"ab\xC1\x81", 0, 47, "ab"},             // an overlong lead ends it too
        {"ab\xE3\x81", 0, 47, "ab"},             // a character cut short by the end
        {std::string("ab\0cd", 5), 0, 47, "ab"}, // a zero byte ends it
        {"abc", 5, 47, ""},                      // a start beyond the text
        {"abc", -1, 47, ""},                     // a negative start skips everything
        {"a\xFF" "b", 0, 47, "ab"},              // 0xFF takes one byte but is left out
        {"\xF0\x9F\x8E\xB9!", 0, 4, "\xF0\x9F\x8E\xB9"},
        {"", 0, 47, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::utf8ByteRange(c.text, c.start, c.cap), c.expected) << "start " << c.start << " cap " << c.cap;
}

}  // namespace
