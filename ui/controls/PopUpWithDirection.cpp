#include "ui/controls/PopUpWithDirection.h"

#include "platform/ui/Canvas.h"

namespace {

// Frame of a pop-up of W x H whose tail tip lies on the anchor.
platform::ui::Rect popUpFrame(platform::ui::Point a, platform::ui::Size box, float tail, int direction) {
    const double twice = double(2.0f * tail);
    const double w = box.width + twice, h = box.height + twice;
    switch (direction) {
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
    mInset = EdgeInsets::all(tail);
}

PopUpWithDirection::PopUpWithDirection(const Rect& frame, int direction) : View(frame) {
    mTailDirection = direction;
    mInset = EdgeInsets::all(20);
    mFillColor = Color::black();
    setBackgroundColor(Color::clear());
}

void PopUpWithDirection::willMoveToSuperview(View* newSuperview) {
    if (!newSuperview)
        return;
    const Size s = bounds().size;
    auto box = std::make_shared<View>(Rect{mInset.left, mInset.top, s.width - (mInset.left + mInset.right),
                                           s.height - (mInset.top + mInset.bottom)});
    box->setBackgroundColor(mFillColor);
    box->updateLayer([](platform::ui::LayerStyle& l) { l.cornerRadius = 10; });
    if (mBoxView)
        mBoxView->removeFromSuperview();
    addSubview(box);
    mBoxView = std::move(box);
}

PopUpWithDirection::Tail PopUpWithDirection::tail() const {
    const double w = bounds().width(), h = bounds().height();
    const EdgeInsets& e = mInset;
    switch (mTailDirection) {
        case 0: return {{w / 2 - 10, e.top + 1}, {w / 2, 0}, {w / 2 + 10, e.top + 1}};
        case 1: return {{w - 1 - e.right, h / 2 - 10}, {w, h / 2}, {w - 1 - e.right, h / 2 + 10}};
        case 2: return {{w / 2 - 10, h - 1 - e.bottom}, {w / 2, h}, {w / 2 + 10, h - 1 - e.bottom}};
        default: return {{e.left + 1, h / 2 - 10}, {0, h / 2}, {e.left + 1, h / 2 + 10}};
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
    ctx.curveTo(t.tip, t.tip, t.end);
    ctx.fillPath();
    ctx.restore();
}
