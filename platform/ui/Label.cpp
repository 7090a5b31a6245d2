/*
 * Draws text and images into a view's bounds. A label works out its drawing style from its
 * attributed text, its own font and colour, its highlight and enabled flags and, for one line, a
 * font shrunk to fit the width. An image view picks the highlighted or normal image, sizes it by
 * its crop, and places it by content mode. Each setter that changes what is drawn marks the view
 * for redisplay.
 */
#include "platform/ui/Label.h"

#include "platform/ui/Canvas.h"
#include "platform/gfx/Image.h"

#include <algorithm>

namespace platform::ui {

// ---- Label ----

Label::Label() { setUserInteractionEnabled(false); }
Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

// Replaces the whole attributed text, so kerning and font and colour overrides are lost.
void Label::setText(const std::string& text) { setAttributedText({text, 0, std::nullopt, std::nullopt}); }

// Setting equal text causes no redraw.
void Label::setAttributedText(const AttributedText& text) {
    if (text == mText) return;
    mText = text;
    setNeedsDisplay();
}

void Label::setFontSpacing(double kerning) {
    AttributedText t = mText;
    t.kerning = kerning;
    setAttributedText(t);
}

void Label::setFont(const Font& font) {
    mFont = font;
    setNeedsDisplay();
}

void Label::setTextColor(const Color& color) {
    mColor = color;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<Color> color) {
    mHighlightedColor = color;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
    if (highlighted == mHighlighted) return;
    mHighlighted = highlighted;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    mAlignment = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    mLines = std::max(0, lines);
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts, double minimumScale) {
    mAdjusts = adjusts;
    mMinScale = std::clamp(minimumScale, 0.1, 1.0);
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
    mEnabled = enabled;
    setNeedsDisplay();
}

// Attribute font and colour override the label's own, the highlight colour overrides both, and a
// disabled label draws at 45% of that alpha.
TextStyle Label::effectiveStyle() const {
    TextStyle s;
    s.font = mText.font.value_or(mFont);
    s.color = mText.color.value_or(mColor);
    if (mHighlighted && mHighlightedColor) s.color = *mHighlightedColor;
    if (!mEnabled) s.color = s.color.withAlpha(s.color.alpha * 0.45);
    s.alignment = mAlignment;
    s.letterSpacing = mText.kerning;
    s.maxLines = mLines;
    s.truncation = Truncation::Tail;
    // Shrinks by width ratio but not below the minimum scale: at 17 points, a width of 100 and a
    // measured width of 160 give max(8.5, 10.625) = 10.625. A measured width of 400 stops at 8.5,
    // and the tail truncates.
    if (mAdjusts && mLines == 1 && bounds().width() > 0) {
        const double w = measureText(mText.text, s).width;
        if (w > bounds().width())
            s.font = s.font.withSize(std::max(s.font.pointSize() * mMinScale, s.font.pointSize() * bounds().width() / w));
    }
    return s;
}

Size Label::sizeThatFits(Size size) const {
    TextStyle s = effectiveStyle();
    // A one-line label is measured with 0 in place of the offered width, so the offered width does
    // not constrain it. Sizes round up to whole points.
    const double maxWidth = mLines == 1 ? 0 : size.width;
    Size m = measureText(mText.text, s, maxWidth);
    return {std::ceil(m.width), std::ceil(m.height)};
}

void Label::draw(Canvas& canvas, const Rect&) {
    TextStyle style = effectiveStyle();
    // A text of any number of lines that fits the bounds in points is drawn whole at every scale:
    // drawn at a fractional scale its lines can take a little more height than measured, and the
    // ellipsis that keeps a longer text inside would take its last line.
    if (mLines == 0 && bounds().width() > 0 && !mText.text.empty() &&
        measureText(mText.text, style, bounds().width()).height <= bounds().height() + 0.5)
        style.truncation = Truncation::None;
    canvas.drawText(mText.text, bounds(), style);
}

// ---- ImageView ----

ImageView::ImageView() { setUserInteractionEnabled(false); }
ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }
// The frame comes from imageSize, so a crop set here would size it, and a missing image gives a
// zero frame.
ImageView::ImageView(const std::string& imageName) {
    setUserInteractionEnabled(false);
    setImage(imageName);
    const Size s = imageSize();
    setFrame({0, 0, s.width, s.height});
}

void ImageView::setImage(const std::string& name, std::optional<Rect> crop) {
    if (name == mImage && crop == mCrop) return;
    mImage = name;
    mCrop = crop;
    setNeedsDisplay();
}

// Only redraws when the highlighted image is the one showing.
void ImageView::setHighlightedImage(const std::string& name) {
    mHighlightedImage = name;
    if (mHighlighted) setNeedsDisplay();
}

// Without a highlighted image the picture does not change, so no redraw is needed.
void ImageView::setHighlighted(bool highlighted) {
    if (highlighted == mHighlighted) return;
    mHighlighted = highlighted;
    if (!mHighlightedImage.empty()) setNeedsDisplay();
}

void ImageView::setContentMode(ContentMode mode) {
    mMode = mode;
    setNeedsDisplay();
}

const std::string& ImageView::currentImageName() const {
    return mHighlighted && !mHighlightedImage.empty() ? mHighlightedImage : mImage;
}

Size ImageView::imageSize() const {
    // The crop belongs to the main image only; the highlighted image is measured whole.
    if (mCrop && currentImageName() == mImage) return mCrop->size;
    return gfx::imageNamed(currentImageName()).size();
}

Size ImageView::sizeThatFits(Size) const { return imageSize(); }

void ImageView::draw(Canvas& canvas, const Rect&) {
    const std::string& name = currentImageName();
    if (name.empty()) return;
    const Size img = imageSize();
    const Rect b = bounds();
    Rect dest = b;
    // An image of zero size is stretched over the whole bounds. Bounds 100×50 and image 200×200
    // give scales 0.5 and 0.25: AspectFit draws 50×50 centred, and AspectFill draws 100×100
    // starting at y = -25, spilling past the bounds.
    if (img.width > 0 && img.height > 0) {
        switch (mMode) {
            case ContentMode::ScaleToFill: break;
            case ContentMode::AspectFit:
            case ContentMode::AspectFill: {
                const double sx = b.width() / img.width, sy = b.height() / img.height;
                const double k = mMode == ContentMode::AspectFit ? std::min(sx, sy) : std::max(sx, sy);
                dest = {b.midX() - img.width * k / 2, b.midY() - img.height * k / 2, img.width * k, img.height * k};
                break;
            }
            case ContentMode::Center:
                dest = {b.midX() - img.width / 2, b.midY() - img.height / 2, img.width, img.height};
                break;
        }
    }
    // The crop is passed only when the main image is drawn.
    canvas.drawImage(name, dest, name == mImage ? mCrop : std::nullopt);
}

}  // namespace platform::ui
