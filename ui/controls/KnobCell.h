#pragma once
// What the step panel's multi-finger view needs of the cells it holds: the control each one
// shows. The panel's cells implement it; the view asks whichever cell lies under a finger.

#include <memory>

class partsBase;

class KnobCell {
public:
    virtual ~KnobCell() = default;
    // The control the cell holds; null while the cell has none.
    virtual std::shared_ptr<partsBase> knob() const = 0;
};
