#include "platform/foundation/Utf8.h"

namespace platform {

std::string utf8ByteRange(std::string_view text, int start, int maxbyte) {
    std::string out;
    if (maxbyte < 0) maxbyte = 0;
    size_t i = 0;
    size_t written = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t length;
        if (b == 0) break;
        if (b < 0x80) length = 1;
        else if (b < 0xC2) break;  // a continuation byte or an overlong lead
        else if (b < 0xE0) length = 2;
        else if (b < 0xF0) length = 3;
        else if (b < 0xF8) length = 4;
        else if (b < 0xFC) length = 5;
        else if (b < 0xFE) length = 6;
        else length = 1;
        if (i + length > text.size()) break;  // a character cut short by the end of the text
        bool whole = true;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) whole = false;
        if (!whole) break;
        if (start > 0) {
            --start;
        } else if (start < 0) {
            // A negative start skips every character.
        } else {
            if (written + length > static_cast<size_t>(maxbyte)) break;
            // Leads of five and six bytes and 0xFE/0xFF are no UTF-8: they take their room but
            // are left out so the result stays valid text.
            if (length <= 4 && b < 0xF5) out.append(text.substr(i, length));
            written += length;
        }
        i += length;
    }
    return out;
}

}  // namespace platform
