#pragma once
// The mouse wheel against a drag: one list turned by the wheel and, from the same place, dragged by
// the same length with the mouse; where each leaves the list once it has come to rest.

#include "platform/ui/HeadlessWindow.h"
#include "platform/ui/ScrollView.h"

#include <cmath>

namespace ui_test {

struct WheelAndDrag {
    double start = 0;    // the list's offset before each
    double byWheel = 0;  // after the turn
    double byDrag = 0;   // after the drag
};

// Turns the wheel `notches` notches (negative: towards the user, the list moves up) one by one
// with the pointer over `inList` (a point of the list's bounds), lets the turn end and the list
// rest; puts the list back; then drags it with the mouse from the same point by as many points
// of the list's superview as the notches stand for, holds still, lets go and lets it rest.
inline WheelAndDrag wheelAndDrag(platform::ui::HeadlessWindow& window, platform::ui::ScrollView& list,
                                 platform::ui::Point inList, double notches) {
    using namespace platform::ui;
    WheelAndDrag out;
    const Point start = list.contentOffset();
    out.start = start.y;
    const Point at = list.convertPointToView(inList, nullptr);
    for (int i = 0; i < int(std::lround(std::abs(notches))); ++i) {
        window.wheel(at, std::copysign(1.0, notches));
        window.advance(ScrollView::kWheelPauseSeconds / 4);
    }
    window.advance(1);
    window.render();
    out.byWheel = list.contentOffset().y;

    list.setContentOffset(start);
    window.advance(1);
    window.render();
    const View* frame = list.superview();
    const Point from = frame->convertPointFromView(at, nullptr);
    const Point to = frame->convertPointToView({from.x, from.y + notches * ScrollView::kWheelNotchPoints}, nullptr);
    TouchScript drag(TouchSource::Mouse);
    drag.down(0, at, 0).drag(0, at, to, 0, 0.3, 12).up(0, to, 0.5);
    window.play(drag);
    window.advance(1);
    window.render();
    out.byDrag = list.contentOffset().y;
    return out;
}

}  // namespace ui_test
