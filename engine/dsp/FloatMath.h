#pragma once
// Inline IEEE maxNum/minNum for single precision, the semantics of fmaxf/fminf: a NaN operand
// yields the other operand, and equal operands (including -0 and +0) yield the first one.
// Written as comparisons so the compiler inlines them and can vectorise the lane loops;
// the library calls are out of line on x86 because maxss/minss treat NaN differently.

namespace vex {

// max(x, y); NaN in one operand gives the other.
inline float MaxNum(float x, float y) { return (x >= y || y != y) ? x : y; }

// min(x, y); NaN in one operand gives the other.
inline float MinNum(float x, float y) { return (x <= y || y != y) ? x : y; }

// Clamp as max-then-min: a NaN argument gives the lower bound.
inline float ClampNum(float x, float lo, float hi) { return MinNum(MaxNum(x, lo), hi); }

}  // namespace vex
