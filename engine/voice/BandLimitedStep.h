#pragma once
// Band-limited unit step for edge corrections: 257 rows of four values. Row i is a smoothed
// step falling from 1 to 0, sampled at the four outputs that follow an edge lying i/256 of a
// sample before the current sample instant; it falls through one half two samples after the
// edge. Built at compile time from a Blackman-windowed sinc, integrated and normalised.

namespace vex {

struct BandLimitedStepData {
    float rows[257][4];
};

extern const BandLimitedStepData BandLimitedStepTable;

struct StepCorrection {
    float c[4];
};

// Correction for an edge t samples ago (0..1, clamped; NaN reads as 0), interpolated linearly
// between rows.
StepCorrection ReadBandLimitedStep(float t);

}  // namespace vex
