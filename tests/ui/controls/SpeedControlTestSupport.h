#pragma once
// What the tests of the speed-driven controls (value slider, range control, slide value button)
// share: a log of the control events in the order sent, and touch scripts in a control's own
// coordinates on the virtual clock.
#include "platform/ui/Control.h"
#include "platform/ui/Touch.h"
#include "tests/support/UiTestSupport.h"

#include <cstdint>
#include <vector>

namespace speed_test {

using namespace ui_test;

// Records every kit event code a control sends, in order.
struct EventLog {
    std::vector<uint32_t> codes;
    void attach(Control& c) {
        for (uint32_t code : {1u, 64u, 128u, 256u, 4096u})
            c.addAction([this, code](Control&, const Event*) { codes.push_back(code); }, code);
    }
    int count(uint32_t code) const {
        int n = 0;
        for (uint32_t c : codes) n += c == code;
        return n;
    }
};

// A touch script written in a view's coordinates; times are seconds from the script's start.
class LocalScript {
public:
    explicit LocalScript(const View& view) : mView(view) {}
    LocalScript& down(Point p, double t) { return add(TouchPhase::Began, p, t); }
    LocalScript& move(Point p, double t) { return add(TouchPhase::Moved, p, t); }
    LocalScript& up(Point p, double t) { return add(TouchPhase::Ended, p, t); }
    LocalScript& cancel(Point p, double t) { return add(TouchPhase::Cancelled, p, t); }
    // A steady drag after the 0.12 s hold: one move at `armTime` arms it at `from`, then `steps`
    // moves 1/60 s apart, each `perStep` further on.
    LocalScript& steadyDrag(Point from, Point perStep, int steps, double armTime = 0.13) {
        move(from, armTime);
        for (int k = 1; k <= steps; ++k)
            move(Point{from.x + perStep.x * k, from.y + perStep.y * k}, armTime + k / 60.0);
        mEnd = armTime + steps / 60.0;
        mLast = Point{from.x + perStep.x * steps, from.y + perStep.y * steps};
        return *this;
    }
    double end() const { return mEnd; }
    Point last() const { return mLast; }
    const TouchScript& script() const { return mScript; }

private:
    LocalScript& add(TouchPhase phase, Point p, double t) {
        mScript.add(0, phase, mView.convertPointToView(p, nullptr), t);
        mLast = p;
        mEnd = t;
        return *this;
    }
    const View& mView;
    TouchScript mScript;
    double mEnd = 0;
    Point mLast;
};

}  // namespace speed_test
