#pragma once
// The per-sample smoothing step of the voice parameters. The value type itself,
// vex::SmoothedValue {target, current}, lives with the parameter block (VoiceParameters.h).

#include "engine/voice/VoiceParameters.h"

namespace vex {

// current += (target - current) * k as one fused multiply-add (k: 0..1, the share of the
// remaining distance covered per sample). When k is not 0 and single-precision rounding leaves
// current stuck short of the target, it moves one float step toward the target instead, so a
// glide always arrives.
void SmoothStep(SmoothedValue& value, float k);

// One smoothing step over every smoothed value of the block, in the fixed order the voice path
// expects, with mParams.mSmoothingCoefficient; the audio mixer's level gains are re-derived from
// the new current levels (loaded level potentiometer).
void SmoothVoiceParameters(VoiceParameters& params);

// True when a call of SmoothVoiceParameters would change nothing: every value has arrived and
// every level gain is formed from its current level.
bool VoiceParametersAtRest(const VoiceParameters& params);

}  // namespace vex
