#pragma once
// A control holding a float value with its range; it redraws when any of the three changes.
// Nothing is clamped and no event is sent by the setters.

#include "platform/ui/Control.h"

class ZOControl : public platform::ui::Control {
public:
    ZOControl() = default;
    explicit ZOControl(const platform::ui::Rect& frame) : Control(frame) {}
    PLATFORM_UI_CLASS(ZOControl, Control)

    float value() const { return mValue; }
    void setValue(float value);
    float minimum() const { return mMinimum; }
    void setMinimum(float minimum);
    float maximum() const { return mMaximum; }
    void setMaximum(float maximum);

private:
    float mValue = 0;
    float mMinimum = 0;
    float mMaximum = 0;
};
