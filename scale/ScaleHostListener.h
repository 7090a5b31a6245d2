#pragma once
// Change interface of the scale engine: one callback per announced setting. The engine calls the
// callback after its state (and its step tables) are updated, on every setter call, also when the
// value did not change.

namespace tesk::y3app::scale {

class ScaleHostListener {
public:
    virtual ~ScaleHostListener() = default;

    virtual void scaleChanged() = 0;
    virtual void keyChanged() = 0;
    virtual void octPositionChanged() = 0;
    virtual void octRangeChanged() = 0;
    virtual void scaleStepChanged() = 0;
    virtual void chordModeChanged() = 0;

protected:
    ScaleHostListener() = default;
    ScaleHostListener(const ScaleHostListener&) = default;
    ScaleHostListener& operator=(const ScaleHostListener&) = default;
};

}  // namespace tesk::y3app::scale
