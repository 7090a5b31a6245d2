/*
 * Keeps per-state titles, title colours, images and background names, and mirrors the ones for the
 * current state into a child label and image view. Every setter and every state change goes
 * through refresh(), which pushes text, colour, visibility and image dimming to the children and
 * asks for layout and display. layoutSubviews() places the children; draw() paints only the
 * background image.
 */
#include "platform/ui/Button.h"

#include "platform/ui/Canvas.h"
#include "platform/gfx/Image.h"

#include <algorithm>

namespace platform::ui {

Button::Button(Type type) : mType(type) {
    mImage = std::make_shared<ImageView>();
    mImage->setContentMode(ContentMode::Center);
    mTitle = std::make_shared<Label>();
    mTitle->setTextAlignment(TextAlignment::Centre);
    mTitle->setFont(Font::systemFont(15));
    addSubview(mImage);
    addSubview(mTitle);
    refresh();
}

Button::Button(Type type, const Rect& frame) : Button(type) { setFrame(frame); }

void Button::setTitle(const std::string& title, uint32_t state) {
    mTitles[state] = title;
    refresh();
}

void Button::setTitleColor(const Color& color, uint32_t state) {
    mTitleColors[state] = color;
    refresh();
}

void Button::setImage(const std::string& name, uint32_t state) {
    mImages[state] = name;
    refresh();
}

void Button::setBackgroundImage(const std::string& name, uint32_t state) {
    mBackgrounds[state] = name;
    refresh();
}

std::optional<std::string> Button::titleForState(uint32_t state) const { return lookup(mTitles, state); }
std::optional<std::string> Button::imageForState(uint32_t state) const { return lookup(mImages, state); }

std::string Button::currentTitle() const { return lookup(mTitles, state()).value_or(""); }

// A colour set for this state or for Normal wins, but a highlighted system button that only has a
// Normal colour keeps a fifth of its alpha, so 1 becomes 0.2. Without any colour, a system button
// is grey when disabled and otherwise its tint, at an absolute alpha of 0.2 while highlighted; a
// custom button is white.
Color Button::currentTitleColor() const {
    if (auto c = lookup(mTitleColors, state())) {
        if (mType == Type::System && isHighlighted() && !mTitleColors.count(state())) return c->withAlpha(c->alpha * 0.2);
        return *c;
    }
    if (mType == Type::System) {
        Color c = tintColor();
        if (!isEnabled()) return Color::grey(0.55);
        return isHighlighted() ? c.withAlpha(0.2) : c;
    }
    return Color::white();
}

std::string Button::currentImage() const { return lookup(mImages, state()).value_or(""); }
std::string Button::currentBackgroundImage() const { return lookup(mBackgrounds, state()).value_or(""); }

void Button::setContentEdgeInsets(const EdgeInsets& e) {
    mContentInsets = e;
    setNeedsLayout();
}
void Button::setTitleEdgeInsets(const EdgeInsets& e) {
    mTitleInsets = e;
    setNeedsLayout();
}
void Button::setImageEdgeInsets(const EdgeInsets& e) {
    mImageInsets = e;
    setNeedsLayout();
}

// Negative tappable insets widen the area: with all four at -10, a 44 x 44 button accepts touches
// in a 64 x 64 square. Control's tracking uses this to tell inside from outside.
bool Button::pointInside(Point p, const Event*) const { return bounds().inset(mTappable).contains(p); }

void Button::stateChanged() {
    refresh();
    Control::stateChanged();
}

void Button::refresh() {
    mTitle->setText(currentTitle());
    mTitle->setTextColor(currentTitleColor());
    mTitle->setHidden(currentTitle().empty());
    mImage->setImage(currentImage());
    mImage->setHidden(currentImage().empty());
    // The image dims to 70% only when neither an image nor a background is set for the exact
    // state, so a Normal image borrowed while highlighted still dims.
    const bool dim = mType == Type::Custom && mAdjustImage && isHighlighted() && !mImages.count(state()) &&
                     !mBackgrounds.count(state());
    mImage->setAlpha(dim ? 0.7 : 1.0);
    setNeedsLayout();
    setNeedsDisplay();
}

// The proposed size is ignored. An image of 20 x 20, a title of 60 x 18 and insets of 5 give 90 x
// 30; a 100 x 24 background raises that to 100 x 30.
Size Button::sizeThatFits(Size) const {
    Size img = currentImage().empty() ? Size{} : mImage->imageSize();
    Size txt = currentTitle().empty() ? Size{} : mTitle->sizeThatFits({});
    Size bg = currentBackgroundImage().empty() ? Size{} : gfx::imageNamed(currentBackgroundImage()).size();
    Size s{img.width + txt.width + mContentInsets.left + mContentInsets.right,
           std::max(img.height, txt.height) + mContentInsets.top + mContentInsets.bottom};
    return {std::max(s.width, bg.width), std::max(s.height, bg.height)};
}

void Button::layoutSubviews() {
    const Rect content = bounds().inset(mContentInsets);
    const Size img = currentImage().empty() ? Size{} : mImage->imageSize();
    Size txt = currentTitle().empty() ? Size{} : mTitle->sizeThatFits({});
    // The title is narrowed to the width left beside the image, never below zero, and the pair is
    // then centred as one group.
    txt.width = std::min(txt.width, std::max(0.0, content.width() - img.width));
    const double total = img.width + txt.width;
    double x = content.midX() - total / 2;
    mImage->setFrame(Rect{x, content.midY() - img.height / 2, img.width, img.height}.inset(mImageInsets));
    x += img.width;
    mTitle->setFrame(Rect{x, content.y(), txt.width, content.height()}.inset(mTitleInsets));
}

void Button::didMoveToWindow() {
    if (mType == Type::System) refresh();
}

void Button::draw(Canvas& canvas, const Rect&) {
    const std::string bg = currentBackgroundImage();
    if (bg.empty()) return;
    // Only backgrounds decide here: without one for the exact state, a highlighted custom button
    // gets a 30% black wash over its bounds.
    const bool dim = mType == Type::Custom && mAdjustImage && isHighlighted() && !mBackgrounds.count(state());
    canvas.drawImage(bg, bounds(), std::nullopt, 1.0);
    if (dim) canvas.fillRect(bounds(), Color::black().withAlpha(0.3));
}

}  // namespace platform::ui
