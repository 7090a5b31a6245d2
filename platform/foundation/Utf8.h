#pragma once
// UTF-8 text cut to whole characters.

#include <string>
#include <string_view>

namespace platform {

// Cuts UTF-8 text to whole characters (program names, text fields): skips `start` characters, then keeps characters while the
// result stays within `maxbyte` bytes. A character that does not fit whole is never cut; a
// malformed lead byte (a continuation byte or an overlong two-byte lead) ends the result; a zero
// byte ends it too. Lead bytes 0xFE and 0xFF, and the leads of five- and six-byte sequences, take
// their room but are dropped from the result, so it is always valid UTF-8. A negative start or a
// budget of 0 or less gives the empty text.
std::string utf8ByteRange(std::string_view text, int start, int maxbyte);

}  // namespace platform
