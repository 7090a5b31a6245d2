#include "ui/controls/TextUtilities.h"

#include <algorithm>

platform::ui::Size sizeWithFontEx(std::string_view text, const platform::ui::Font& font) {
    return platform::gfx::measureText(text, font);
}

platform::ui::Size sizeWithFontEx(std::string_view text, const platform::ui::Font& font, platform::ui::Size constraint) {
    platform::ui::TextStyle style;
    style.font = font;
    style.alignment = platform::ui::TextAlignment::Left;
    style.truncation = platform::ui::Truncation::None;
    style.maxLines = 0;
    return platform::gfx::measureText(text, style, constraint.width);
}

int line(std::string_view text) { return int(std::count(text.begin(), text.end(), '\n')) + 1; }

std::string getStringByByteRange(std::string_view text, int start, int maxbyte) {
    std::string out;
    if (maxbyte <= 0 || start < 0)
        return out;
    long long skip = start;
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t length;
        if (b == 0)
            break;
        if (b < 0x80)
            length = 1;
        else if (b < 0xC2)  // a continuation byte or an overlong lead
            break;
        else if (b < 0xE0)
            length = 2;
        else if (b < 0xF0)
            length = 3;
        else if (b < 0xF8)
            length = 4;
        else if (b < 0xFC)
            length = 5;
        else if (b < 0xFE)
            length = 6;
        else
            length = 1;
        if (i + length > text.size())  // the text ends inside the character
            break;
        if (skip > 0) {
            --skip;
        } else {
            if (n + length > std::size_t(maxbyte))
                break;
            // 0xFE and 0xFF count as characters but are never valid text: they are left out.
            if (b < 0xFE)
                out.append(text.substr(i, length));
            n += length;
        }
        i += length;
    }
    return out;
}
