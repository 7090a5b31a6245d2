#include "platform/foundation/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The strict reader takes exactly what the encoder writes and nothing else; the lenient one
// (settings blobs) still skips whitespace and takes unpadded text.
TEST(Base64Strict, AcceptsOnlyTheEncodersForm) {
    for (std::size_t n = 0; n < 8; ++n) {
        Bytes bytes;
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(0xF0 + i));
        EXPECT_EQ(platform::base64DecodeStrict(platform::base64Encode(bytes)), bytes) << n;
    }
    struct Case {
        const char* text;
        std::optional<Bytes> strict;
        std::optional<Bytes> lenient;
    };
    const Bytes man{'M', 'a', 'n'};
    const Bytes m{'M'};
    const Case cases[] = {
        {"TWFu", man, man},
        {"TQ==", m, m},
        {"TQ", std::nullopt, m},            // unpadded
        {"TW\nFu", std::nullopt, man},      // a line break
        {" TWFu", std::nullopt, man},       // a leading blank
        {"TWFu\t", std::nullopt, man},      // a trailing tab
        {"TWFu\r\n", std::nullopt, man},
        {"TQ=\n=", std::nullopt, m},
        {"T===", std::nullopt, std::nullopt},
        {"TQ=A", std::nullopt, std::nullopt},  // data after padding
        {"=TWF", std::nullopt, std::nullopt},
        {"TW-u", std::nullopt, std::nullopt},  // the URL-safe alphabet is another alphabet
        {"TW_u", std::nullopt, std::nullopt},
        {"TWF\xC3\xA9", std::nullopt, std::nullopt},
        {"TQ==TQ==", std::nullopt, std::nullopt},
        {"", Bytes{}, Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(platform::base64DecodeStrict(c.text), c.strict);
        EXPECT_EQ(platform::base64Decode(c.text), c.lenient);
    }
    // A NUL inside the text is outside the alphabet too.
    EXPECT_EQ(platform::base64DecodeStrict(std::string_view("TW\0u", 4)), std::nullopt);
}

}  // namespace
