#pragma once
// Band-limited unit step for edge corrections: 257 rows of four values. Row i is a smoothed
// step falling from 1 to 0, sampled at the four outputs that follow an edge lying i/256 of a
// sample before the current sample instant; it falls through one half two samples after the
// edge. Built at compile time from a Blackman-windowed sinc, integrated and normalised.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The correction due now from a buffer of pending corrections (the next four outputs); the rest
// move on by one and a zero comes in at the end.
inline float TakePendingCorrection(float (&pending)[4]) {
#if defined(__SSE2__)
    const __m128 row = _mm_loadu_ps(pending);
    _mm_storeu_ps(pending, _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(row), 4)));
    return _mm_cvtss_f32(row);
#else
    const float now = pending[0];
    pending[0] = pending[1];
    pending[1] = pending[2];
    pending[2] = pending[3];
    pending[3] = 0.0f;
    return now;
#endif
}

}  // namespace vex
