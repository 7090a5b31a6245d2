#pragma once
// Text over Pango: fonts by name and size, drawing a string in a rectangle and measuring it.
//
// Font names are the ones the interface code asks for (for example "Futura", "HelveticaNeue-Bold",
// "Courier", or the system fonts); a fixed table maps each onto an installed family (DejaVu Sans,
// DejaVu Sans Mono, Liberation Sans, ...) with a weight, a width and a size factor. A name not in
// the table falls back to the system font and is reported by isKnownFontName.

#include "platform/gfx/Color.h"
#include "platform/gfx/Context.h"
#include "platform/gfx/Geometry.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gfx {

enum class FontWeight { Regular, Medium, Bold };
enum class FontWidth { Normal, Condensed };

// The names of the platform's system fonts in this table.
inline constexpr std::string_view kSystemFontName = ".System";
inline constexpr std::string_view kBoldSystemFontName = ".System-Bold";

class Font {
public:
    Font() : Font(std::string(kSystemFontName), 17.0) {}
    // The font of that name at `pointSize` (a size <= 0 gives 12).
    Font(std::string name, double pointSize);
    static Font systemFont(double pointSize) { return Font(std::string(kSystemFontName), pointSize); }
    static Font boldSystemFont(double pointSize) { return Font(std::string(kBoldSystemFontName), pointSize); }

    const std::string& name() const { return name_; }  // as asked for
    double pointSize() const { return size_; }
    Font withSize(double pointSize) const { return Font(name_, pointSize); }

    // What the name maps onto.
    const std::string& family() const { return family_; }
    FontWeight weight() const { return weight_; }
    FontWidth width() const { return width_; }
    bool isMonospace() const { return monospace_; }

    // Line metrics in points.
    double ascender() const;
    double descender() const;  // positive, below the baseline
    double lineHeight() const;

    bool operator==(const Font& o) const { return name_ == o.name_ && size_ == o.size_; }

private:
    std::string name_;
    double size_ = 12.0;
    std::string family_;
    FontWeight weight_ = FontWeight::Regular;
    FontWidth width_ = FontWidth::Normal;
    bool monospace_ = false;
    double sizeFactor_ = 1.0;
    friend struct FontAccess;
};

// One row of the substitution table.
struct FontSubstitution {
    std::string_view name;    // as the code asks for it
    std::string_view family;  // installed family
    FontWeight weight;
    FontWidth width;
    double sizeFactor;  // scales the point size so the replacement matches the original's set width
};
const std::vector<FontSubstitution>& fontSubstitutions();
bool isKnownFontName(std::string_view name);
// The family fontconfig actually picks for an installed-family name (to check it resolves).
std::string resolvedFontFamily(std::string_view family);

enum class TextAlignment { Left = 0, Centre = 1, Right = 2 };
enum class VerticalAlignment { Top, Centre, Bottom };
enum class Truncation { None, Tail, Middle, Head, Clip };

struct TextStyle {
    Font font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Left;
    VerticalAlignment verticalAlignment = VerticalAlignment::Centre;
    double letterSpacing = 0.0;  // points added after each character (kerning)
    double lineHeight = 0.0;     // points from baseline to baseline; 0 uses the font's own
    int maxLines = 1;            // 0 = no limit; lines wrap at words within the width
    Truncation truncation = Truncation::Tail;  // how a text too wide (or too many lines) is cut
};

// Draws `text` (UTF-8) inside `rect` with the style. The text is not clipped, only
// positioned by the rectangle and the alignments. Truncation applies when it does not fit.
void drawText(Context& ctx, std::string_view text, const Rect& rect, const TextStyle& style);
// The size the text takes: at most `maxWidth` wide when maxWidth > 0 (wrapping or truncating as
// the style says), otherwise on one line per paragraph. Sizes are rounded up to whole points.
Size measureText(std::string_view text, const TextStyle& style, double maxWidth = 0.0);
// The box the letters of a one-line text, not cut, actually cover when drawText draws it in
// `rect` (the ink, not the line's ascent and descent); empty for an empty text.
Rect inkBox(std::string_view text, const Rect& rect, const TextStyle& style);
// Laid-out text and measured sizes are kept per thread and reused while the text, style, box
// and scale hold (a bounded cache). These make the calling thread bypass its cache (a fresh
// layout on every call; what the cache holds stays for when it is used again), clear it, and
// tell how many entries it holds.
void setTextCaching(bool enabled);
void clearTextCache();
std::size_t textCacheSize();
// measureText with a plain style of that font on one line.
Size measureText(std::string_view text, const Font& font, double letterSpacing = 0.0);

}  // namespace platform::gfx
