#pragma once
// The speech-bubble pop-up shown next to a touched control: a rounded box (boxview, into which
// the owner puts its labels) with a curved tail whose tip lies on an anchor point.
//
// Tail directions: 0 tail on top (box below the anchor), 1 on the right (box left of it), 2 at
// the bottom (box above it), any other value on the left (box right of it). The tail lives in
// the margin `inset` between the frame and the box; its 20-point base lies one point inside the
// box so the two join without a seam. The tail stands at the middle of its side unless moved
// along it (setTailOffset): a pop-up kept on the screen beside an edge still points at its anchor.

#include "platform/ui/View.h"

class PopUpWithDirection : public platform::ui::View {
public:
    using Rect = platform::ui::Rect;
    using Point = platform::ui::Point;
    using Size = platform::ui::Size;
    using EdgeInsets = platform::ui::EdgeInsets;
    using Color = platform::ui::Color;

    // A pop-up whose tail tip lies on `anchor`, around a box of `box` with a tail of `tail`.
    PopUpWithDirection(Point anchor, Size box, float tail, int direction);
    // A pop-up of a plain frame with a 20-point margin on every side.
    PopUpWithDirection(const Rect& frame, int direction);
    PLATFORM_UI_CLASS(PopUpWithDirection, View)

    int taildirection() const { return mTailDirection; }
    void setTaildirection(int direction) {
        mTailDirection = direction;
        setNeedsDisplay();
    }
    // Box and tail colour; the box takes the colour set when the pop-up enters a view.
    const Color& fillcolor() const { return mFillColor; }
    void setFillcolor(const Color& color) {
        mFillColor = color;
        setNeedsDisplay();
    }
    const EdgeInsets& inset() const { return mInset; }
    void setInset(const EdgeInsets& inset) { mInset = inset; }
    // How far the tail's tip lies from the middle of its side (to the right on the top and bottom
    // sides, down on the left and right). The base follows the tip but stays on the box's straight
    // edge, clear of its rounded corners.
    double tailOffset() const { return mTailOffset; }
    void setTailOffset(double offset) {
        mTailOffset = offset;
        setNeedsDisplay();
    }
    const std::shared_ptr<platform::ui::View>& boxview() const { return mBoxView; }
    void setBoxview(std::shared_ptr<platform::ui::View> box) { mBoxView = std::move(box); }

    // The tail in the pop-up's coordinates: base start, tip (both curve control points), base end.
    struct Tail {
        Point start, tip, end;
    };
    Tail tail() const;

    void willMoveToSuperview(platform::ui::View* newSuperview) override;
    void draw(platform::ui::Canvas& canvas, const Rect& dirty) override;

private:
    int mTailDirection = 0;
    Color mFillColor = Color::black();
    std::shared_ptr<platform::ui::View> mBoxView;
    EdgeInsets mInset{};
    double mTailOffset = 0;
};
