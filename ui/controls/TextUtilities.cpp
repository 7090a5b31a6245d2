/*
 * Thin wrappers over the platform's text measuring and UTF-8 cutting.
 */
#include "ui/controls/TextUtilities.h"

#include "platform/foundation/Utf8.h"

#include <algorithm>

platform::ui::Size sizeWithFontEx(std::string_view text, const platform::ui::Font& font) {
    return platform::gfx::measureText(text, font);
}

platform::ui::Size sizeWithFontEx(std::string_view text, const platform::ui::Font& font, platform::ui::Size constraint) {
    platform::ui::TextStyle style;
    style.font = font;
    style.alignment = platform::ui::TextAlignment::Left;
    style.truncation = platform::ui::Truncation::None;
    // No truncation and no line limit, so only the width constrains the text; the constraint's
    // height is not passed on.
    style.maxLines = 0;
    return platform::gfx::measureText(text, style, constraint.width);
}

// Only line feeds count: "a\n" gives 2.
int line(std::string_view text) { return int(std::count(text.begin(), text.end(), '\n')) + 1; }

std::string getStringByByteRange(std::string_view text, int start, int maxbyte) {
    return platform::utf8ByteRange(text, start, maxbyte);
}
