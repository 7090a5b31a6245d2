/*
 * A speech-bubble view: a rounded box that fills the frame less an inset, with a tail from one
 * side curving toward an anchor point. Direction 0 puts the tail on the top, 1 on the right, 2 on
 * the bottom, and any other value on the left. The box is a subview built each time the view goes
 * into a superview, so it takes the bounds and fill colour of that moment; draw paints only the
 * tail.
 */
#include "ui/controls/PopUpWithDirection.h"

#include "platform/ui/Canvas.h"

#include <algorithm>

namespace {

// Frame of a pop-up of W x H whose tail tip lies on the anchor.
platform::ui::Rect popUpFrame(platform::ui::Point a, platform::ui::Size box, float tail, int direction) {
    const double twice = double(2.0f * tail);
    // Box 100 × 40 with tail 10 gives a frame of 120 × 60.
    const double w = box.width + twice, h = box.height + twice;
    switch (direction) {
        // Each case puts the anchor at the middle of the tail's side: direction 0 hangs the pop-up
        // below the anchor, 1 puts it to the left, 2 above, and any other value to the right.
        case 0: return {a.x - w / 2, a.y, w, h};
        case 1: return {a.x - w, a.y - h / 2, w, h};
        case 2: return {a.x - w / 2, a.y - h, w, h};
        default: return {a.x, a.y - h / 2, w, h};
    }
}

}  // namespace

PopUpWithDirection::PopUpWithDirection(Point anchor, Size box, float tail, int direction)
    : View(popUpFrame(anchor, box, tail, direction)) {
    mTailDirection = direction;
    setBackgroundColor(Color::clear());
    mFillColor = Color::black();
    // The inset equals the tail, so the tail fills the band between the box and the frame edge.
    mInset = EdgeInsets::all(tail);
}

PopUpWithDirection::PopUpWithDirection(const Rect& frame, int direction) : View(frame) {
    mTailDirection = direction;
    // This constructor uses a fixed inset of 20.
    mInset = EdgeInsets::all(20);
    mFillColor = Color::black();
    setBackgroundColor(Color::clear());
}

void PopUpWithDirection::willMoveToSuperview(View* newSuperview) {
    // Nothing is built when the view is being removed.
    if (!newSuperview)
        return;
    const Size s = bounds().size;
    auto box = std::make_shared<View>(Rect{mInset.left, mInset.top, s.width - (mInset.left + mInset.right),
                                           s.height - (mInset.top + mInset.bottom)});
    box->setBackgroundColor(mFillColor);
    box->updateLayer([](platform::ui::LayerStyle& l) { l.cornerRadius = 10; });
    // Replaces the box from an earlier insertion, so boxes do not pile up.
    if (mBoxView)
        mBoxView->removeFromSuperview();
    addSubview(box);
    mBoxView = std::move(box);
}

namespace {

// Middle of a tail's 20-point base on a side running from `from` to `to`: under the tip, but no
// nearer either end than the box's corner radius (10) plus half the base.
double baseMiddle(double tip, double from, double to) {
    // A side from 20 to 120 allows 40–100, so a tip at 130 gets a base at 100; a side shorter than
    // 40 uses its middle.
    const double lo = from + 20, hi = to - 20;
    return lo > hi ? (from + to) / 2 : std::clamp(tip, lo, hi);
}

}  // namespace

PopUpWithDirection::Tail PopUpWithDirection::tail() const {
    const double w = bounds().width(), h = bounds().height();
    const EdgeInsets& e = mInset;
    // The same offset shifts the tip along both axes; only the one that matches the direction is
    // used.
    const double x = w / 2 + mTailOffset, y = h / 2 + mTailOffset;
    const double bx = baseMiddle(x, e.left, w - e.right), by = baseMiddle(y, e.top, h - e.bottom);
    switch (mTailDirection) {
        // The base sits one point inside the box's edge so that the tail overlaps the box; the tip
        // lies on the frame's edge.
        case 0: return {{bx - 10, e.top + 1}, {x, 0}, {bx + 10, e.top + 1}};
        case 1: return {{w - 1 - e.right, by - 10}, {w, y}, {w - 1 - e.right, by + 10}};
        case 2: return {{bx - 10, h - 1 - e.bottom}, {x, h}, {bx + 10, h - 1 - e.bottom}};
        default: return {{e.left + 1, by - 10}, {0, y}, {e.left + 1, by + 10}};
    }
}

void PopUpWithDirection::draw(platform::ui::Canvas& canvas, const Rect&) {
    const Tail t = tail();
    auto& ctx = canvas.gfx();
    ctx.save();
    ctx.setFillColor(mFillColor);
    ctx.setLineCap(platform::gfx::LineCap::Round);
    ctx.beginPath();
    ctx.moveTo(t.start);
    // With both control points on the tip, the curve reaches three quarters of the way toward it
    // at its middle. The fill closes the shape along the base, giving a rounded tail.
    ctx.curveTo(t.tip, t.tip, t.end);
    ctx.fillPath();
    ctx.restore();
}
