#pragma once
// Text measuring and cutting used by the pop-up box and the program browser.

#include "platform/ui/Font.h"

#include <string>
#include <string_view>

namespace platform::ui {
class Label;
}

// The size of the text drawn in `font` on one line per line feed.
platform::ui::Size sizeWithFontEx(std::string_view text, const platform::ui::Font& font);
// The size of the text laid out within `constraint`, breaking lines at words (the width wraps;
// the height is what the text needs).
platform::ui::Size sizeWithFontEx(std::string_view text, const platform::ui::Font& font, platform::ui::Size constraint);
// Line feeds plus one: 1 for the empty text.
int line(std::string_view text);
// Whole UTF-8 characters of the text from character `start`, as many as fit in `maxbyte`
// bytes; a character that does not fit whole is left out with everything after it. A malformed
// sequence ends the result early; a start beyond the text (or below 0) gives the empty text.
std::string getStringByByteRange(std::string_view text, int start, int maxbyte);
