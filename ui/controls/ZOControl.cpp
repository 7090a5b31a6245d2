/*
 * Setters that store a new value, minimum or maximum and ask for a redraw only when the number
 * differs from the one stored.
 */
#include "ui/controls/ZOControl.h"

void ZOControl::setValue(float value) {
    if (value == mValue)
        return;
    mValue = value;
    setNeedsDisplay();
}

void ZOControl::setMinimum(float minimum) {
    if (minimum == mMinimum)
        return;
    mMinimum = minimum;
    setNeedsDisplay();
}

void ZOControl::setMaximum(float maximum) {
    if (maximum == mMaximum)
        return;
    mMaximum = maximum;
    setNeedsDisplay();
}
