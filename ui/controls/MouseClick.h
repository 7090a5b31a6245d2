#pragma once
// A mouse click is a tap.
//
// The kit's tap rules are timed for a fingertip: a switch steps when the finger lifts within a
// few hundredths of a second. A mouse button goes down and up far more slowly (a tenth of a
// second or more), so a press and release by the mouse that never travels past the control's
// own move threshold counts as that quick tap, however long the button was held. Everything
// else (drags, flicks, long presses, every finger) keeps the controls' own timings.

#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>

class MouseClick {
public:
    // At touch-down: whether the mouse made the touch, and where it began (control coordinates).
    void begin(const platform::ui::Touch* touch, platform::ui::Point p) {
        mMouse = touch && touch->isMouse();
        mStart = p;
        mFarthest = 0;
    }
    // At every move: the farthest travel so far, as |dx| + |dy| from where the touch began.
    void move(platform::ui::Point p) { mFarthest = std::max(mFarthest, travel(p)); }
    // At release: a mouse touch whose travel, the release point included, stayed within the
    // threshold.
    bool isClick(platform::ui::Point release, float threshold) const {
        return mMouse && std::max(mFarthest, travel(release)) <= threshold;
    }

private:
    float travel(platform::ui::Point p) const {
        return std::fabs(float(p.x - mStart.x)) + std::fabs(float(p.y - mStart.y));
    }

    bool mMouse = false;
    platform::ui::Point mStart;
    float mFarthest = 0;
};
