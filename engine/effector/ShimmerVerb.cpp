/*
 * Implements a shimmer reverberator and its two helpers: an input filter made of fixed recursive
 * stages followed by two adjustable first-order shelves, and a pitch shifter that crossfades two
 * taps. For each sample, ProcessStereo sums the input to mono, filters it and adds the previous
 * sample's pitch-shifted return. The result goes into a pre-delay ring, and either the delayed
 * signal or a recorded freeze loop feeds the diffuser and comb bank. The soft-clipped wet signal
 * goes to the pitch shifter, through a sample-and-hold and into an auto-panned mix. All rings live
 * in one allocation that the constructor slices. Decay, damping, input gain and mix are latched
 * every 64 samples. AdvanceSilent moves the LFOs, phase, hold counter and write position the same
 * way processing would.
 */
#include "engine/effector/ShimmerVerb.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/dsp/Coefficients.h"

namespace vex::effector {

// ---------------------------------------------------------------------------------------------
// Input filter

ShimmerInputFilter::ShimmerInputFilter() {
    // Both shelves are computed from the member defaults. Later gain changes recompute only the
    // shelf they affect.
    UpdateLowShelf();
    UpdateHighShelf();
}

void ShimmerInputFilter::UpdateLowShelf() {
    // The low shelf prewarps its corner with a tangent and the high shelf with a cotangent. Each
    // update copies two feed-forward coefficients and the feedback coefficient f into the members
    // that Tick reads.
    const ShelfCoefficients c = LowShelfFirstOrder(PrewarpTangent(mSampleRate, mLowCorner), mLowGain);
    mLowB0 = c.b0;
    mLowB1 = c.b1;
    mLowF = c.f;
}

void ShimmerInputFilter::UpdateHighShelf() {
    const ShelfCoefficients c =
        HighShelfFirstOrder(PrewarpCotangent(mSampleRate, mHighCorner), mHighGain);
    mHighB0 = c.b0;
    mHighB1 = c.b1;
    mHighF = c.f;
}

void ShimmerInputFilter::SetLowShelfGain(float gain) {
    mLowGain = gain;
    UpdateLowShelf();
}

void ShimmerInputFilter::SetHighShelfGain(float gain) {
    mHighGain = gain;
    UpdateHighShelf();
}

void ShimmerInputFilter::Reset() {
    mX1 = mY1 = mY2 = mZ1 = mZ2 = mLow1 = mHigh1 = 0.0f;
    // Along with clearing the history, both shelves are rebuilt from the stored rate, corners and
    // gains.
    UpdateLowShelf();
    UpdateHighShelf();
}

float ShimmerInputFilter::Tick(float x) {
    const float y = 0.19241333f * x - 0.913238525f * mX1 + 0.144317627f * mY1;
    const float z = 0.501281738f * y - 0.00335693359f * mY1 + 0.495452881f * mY2 + 0.996643066f * mZ1 -
                    0.503265381f * mZ2;
    // The shelves share their input history with the stage before them.
    const float low = mLowB0 * z + mLowB1 * mZ1 + mLowF * mLow1;
    const float high = mHighB0 * low + mHighB1 * mLow1 + mHighF * mHigh1;
    // History shifts only after every output is computed, because each stage above reads last
    // sample's values; mY2 must take mY1 before mY1 is overwritten.
    mX1 = x;
    mY2 = mY1;
    mY1 = y;
    mZ2 = mZ1;
    mZ1 = z;
    mLow1 = low;
    mHigh1 = high;
    return high;
}

bool ShimmerInputFilter::StateBelow(float limit) const {
    const float state[] = {mX1, mY1, mY2, mZ1, mZ2, mLow1, mHigh1};
    return AllBelow(state, 7, limit);
}

// ---------------------------------------------------------------------------------------------
// Pitch shifter

namespace {
constexpr uint32_t kPitchMask = ShimmerPitchShifter::kLineSize - 1;
// One-pole smoothing factors for the shifter's five targets. keep + take is about 1, so each Tick
// moves a value about 0.39% of the way toward its target (time constant about 256 samples).
constexpr float kPitchKeep = 0.996091723f;
constexpr float kPitchTake = 0.00390827656f;
// The phase is a wrapping 32-bit counter in which 2^31 is half a cycle. 2^-31 and 2^-32 scale it
// to fractions.
constexpr float kTwoPow31 = 2147483648.0f;
constexpr float kTwoPow35 = 34359738368.0f;
constexpr float kTwoPowMinus31 = 1.0f / 2147483648.0f;
constexpr float kTwoPowMinus32 = 1.0f / 4294967296.0f;
}  // namespace

ShimmerPitchShifter::ShimmerPitchShifter() : mLine(kLineSize, 0.0f) {}

void ShimmerPitchShifter::SetParameter(uint32_t index, float value) {
    const float v = ClampNormalized(value);
    switch (index) {
        case 0: {
            // Step k in 0..48 is a semitone offset of -24..+24, and the target is a quarter of the
            // ratio. Example: v = 0.75 gives k = 36, +12 semitones, target 0.5.
            const int32_t k = static_cast<int32_t>(48.0f * v);  // 0..48
            mSemitones = k - 24;
            mCoarseTarget = static_cast<float>(0.25 * std::exp2(static_cast<double>(k - 24) / 12.0));
            break;
        }
        case 1: {
            // Piecewise-linear 2^(cents/1200) / 4 around 0 cents.
            const int32_t x = static_cast<int32_t>(100.0f * v);
            // v = 0.5 gives x = 50, 0 cents and a target of exactly 0.25; x = 100 is +50 cents.
            mCents = x - 50;
            if (x < 50) {
                mFineTarget = 0.242882878f + static_cast<float>(x) * 0.000142342455f;
            } else if (x < 100) {
                mFineTarget = 0.25f + static_cast<float>(x - 50) * 0.000146508813f;
            } else if (x == 100) {
                mFineTarget = 0.257325441f;
            }
            break;
        }
        case 2:
            // The window is an even step count from 0 to 150, scaled to seconds: v = 1 gives 150
            // steps, 0.15 s.
            mWindowSteps = 2 * static_cast<int32_t>(75.0f * v);
            mWindowTarget = static_cast<float>(mWindowSteps) * 0.001f;
            break;
        case 4:
            mMixTarget = v;
            // The mix and dry targets always sum to 1.
            mDryTarget = 1.0f - v;
            break;
        default:
            break;
    }
}

void ShimmerPitchShifter::Reset() {
    // Only the phase, write position and line are cleared; the smoothed values keep their current
    // levels.
    mPhase = 0;
    mWritePosition = 0;
    std::fill(mLine.begin(), mLine.end(), 0.0f);
}

float ShimmerPitchShifter::ReadDelayed(float delay) const {
    // The sample n old sits n slots behind the write position (n = 0 is this sample's input).
    const float clamped = std::clamp(delay, 0.0f, static_cast<float>(kLineSize - 2));
    const uint32_t n = static_cast<uint32_t>(clamped);
    const float f = clamped - static_cast<float>(n);
    const float a = mLine[(mWritePosition - n) & kPitchMask];
    const float b = mLine[(mWritePosition - n - 1) & kPitchMask];
    return a + (b - a) * f;
}

int32_t ShimmerPitchShifter::PhaseIncrement(float third) const {
    const float span = third * mSampleRate;
    // A zero or NaN window leaves the phase still instead of dividing by zero.
    if (!(span > 0.0f)) return 0;
    // 2^31 - 2^35 coarse fine = 2^31 (1 - 16 coarse fine): half a cycle times (1 - ratio), spread
    // over the span. Example: coarse 0.25 and fine 0.25 give ratio 1, a step of 0, and a phase
    // that stands still.
    const double step = static_cast<double>(kTwoPow31 - kTwoPow35 * mCoarse * mFine) / span;
    return static_cast<int32_t>(std::clamp(step, -2147483648.0, 2147483647.0));
}

bool ShimmerPitchShifter::SmoothersAtRest() const {
    // A smoother is at rest only when one more float step leaves it unchanged, not merely when it
    // is close to its target.
    const auto rests = [](float value, float target) { return value * kPitchKeep + target * kPitchTake == value; };
    return rests(mCoarse, mCoarseTarget) && rests(mFine, mFineTarget) && rests(mDry, mDryTarget) &&
           rests(mMix, mMixTarget) && rests(mWindow, mWindowTarget);
}

bool ShimmerPitchShifter::LineBelow(float limit) const { return AllBelow(mLine.data(), mLine.size(), limit); }

void ShimmerPitchShifter::AdvanceSilent(int32_t frames) {
    if (frames <= 0) return;
    const uint32_t n = static_cast<uint32_t>(frames);
    // Every skipped frame uses the current window and ratio, advancing the phase with 32-bit
    // wraparound; the line is not written.
    mPhase += static_cast<uint32_t>(PhaseIncrement(mWindow * 0.3333f)) * n;
    mWritePosition = (mWritePosition + n) & kPitchMask;
}

void ShimmerPitchShifter::Tick(float a, float b, float& outA, float& outB) {
    // All five smoothers step before they are used, so a new target glides in over a few hundred
    // samples.
    mCoarse = mCoarse * kPitchKeep + mCoarseTarget * kPitchTake;
    mFine = mFine * kPitchKeep + mFineTarget * kPitchTake;
    mDry = mDry * kPitchKeep + mDryTarget * kPitchTake;
    mMix = mMix * kPitchKeep + mMixTarget * kPitchTake;
    mWindow = mWindow * kPitchKeep + mWindowTarget * kPitchTake;

    // The phase sweeps a third of the window per half cycle; 16 coarse fine is the pitch ratio,
    // and a tap whose delay changes by (1 - ratio) samples per sample plays at that ratio.
    const float third = mWindow * 0.3333f;
    mPhase += static_cast<uint32_t>(PhaseIncrement(third));

    // Tap 1's delay follows the signed phase m in -1..1, from 0 to two thirds of the window. Tap 2
    // uses the phase half a cycle on, scaled to -0.5..0.5, so its delay runs from one to three
    // thirds of the window.
    const int32_t signedPhase = static_cast<int32_t>(mPhase);
    const float m = static_cast<float>(signedPhase) * kTwoPowMinus31;
    const int32_t q = static_cast<int32_t>(mPhase + 0x7FFFFFFFu);  // half a cycle behind
    const float delay1 = third * (1.0f + m) * mSampleRate;
    const float delay2 = 0.6666f * mWindow * (1.0f + static_cast<float>(q) * kTwoPowMinus32) * mSampleRate;

    // The input is written before the taps read, so a delay of 0 returns this sample's mono input.
    mLine[mWritePosition] = (a + b) * 0.5f;
    const float tap1 = ReadDelayed(delay1);
    const float tap2 = ReadDelayed(delay2);

    // At |m| = 0 only tap 1 sounds, and at |m| = 1 only tap 2. The negative half crossfades with
    // quadratic curves, the positive half with linear ones.
    const float k = std::min(std::fabs(m), 1.0f);
    float g1;
    float g2;
    if (signedPhase < 0) {
        g1 = 1.0f - k * k;
        g2 = (2.0f - k) * k;
    } else {
        g1 = 1.0f - k;
        g2 = k;
    }
    const float wet = tap2 * g2 + tap1 * g1;
    outA = wet * mMix + a * mDry;
    outB = wet * mMix + b * mDry;
    mWritePosition = (mWritePosition + 1) & kPitchMask;
}

// ---------------------------------------------------------------------------------------------
// Reverberator

namespace {
// Every mask relies on its ring size being a power of two.
constexpr uint32_t kPreDelayMask = ShimmerVerb::kPreDelaySize - 1;
constexpr uint32_t kCombMask = ShimmerVerb::kCombFrames - 1;
constexpr uint32_t kDiffuserMask = ShimmerVerb::kDiffuserFrames - 1;
constexpr uint32_t kFreezeMask = ShimmerVerb::kFreezeFrames - 1;
constexpr double kPi = 3.14159265358979323846;
constexpr float kDiffuserLfoRate = 0.707f;
constexpr float kSoftClipKnee = 0.422649741f;
constexpr float kSoftClipGain = 1.23831272f;

// Cubic soft clip above the knee.
float SoftClip(float v) {
    // Only the part above the knee is cubed and subtracted, so values below the knee are just
    // scaled by the gain. The result is then clamped to [-1, 1].
    const float t = std::max(std::fabs(v) - kSoftClipKnee, 0.0f);
    const float sign = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
    return ClampUnit((v - sign * (t * t * t)) * kSoftClipGain);
}
}  // namespace

ShimmerVerb::ShimmerVerb()
    : mDecayTables(BuildReverbDecayTables()), mMemory(kBufferLength, 0.0f) {
    mInputFilter.SetLowShelfGain(0.7f);
    mDiffuserLfo.SetShape(EffectLfo::kShapeTriangle);
    mDiffuserLfo.SetBipolar(false);
    mPanLfo.SetShape(EffectLfo::kShapeTriangle);
    mPanLfo.SetBipolar(true);
    // The pitch shifter is set fully wet with the widest window, coarse 0.75 (+12 semitones) and
    // fine at 0 cents.
    mPitchShifter.SetParameter(0, 0.0f);
    mPitchShifter.SetParameter(4, 1.0f);
    mPitchShifter.SetParameter(2, 1.0f);
    mPitchShifter.SetParameter(0, 0.75f);
    mPitchShifter.SetParameter(1, 0.5f);
    // Lengths come from the default rate; SetSampleRate does not recompute them.
    mLengths = ReverbLineLengths::ForRate(mSampleRate);
    // Layout of mMemory: pre-delay samples first, then the comb and diffuser rings at four
    // interleaved floats per frame, then the freeze loop at two floats per frame.
    mPreDelay = mMemory.data();
    mComb = mPreDelay + kPreDelaySize;
    mDiffuser = mComb + kCombFrames * 4;
    mFreezeLoop = mDiffuser + kDiffuserFrames * 4;
    Reset();
}

void ShimmerVerb::SetSampleRate(float hz) {
    // An unusable rate is ignored. Coefficients derived from the rate, such as damping, the send
    // filters and the pre-delay, change only when their parameters are sent again.
    if (!IsUsableSampleRate(hz)) return;
    mSampleRate = hz;
    mInputFilter.SetSampleRate(hz);
    mPanLfo.SetSampleRate(hz);
    mPitchShifter.SetSampleRate(hz);
}

void ShimmerVerb::Reset() {
    mInputFilter.Reset();
    mDiffuserLfo.SetPhase(0.0f);
    mPanLfo.SetPhase(0.0f);
    mHoldCounter = 0.0f;
    mDiffuserInputs.fill(0.0f);
    mDiffuserOutputs.fill(0.0f);
    // Every state that carries signal is cleared, both channels of the pitch loop included, so a
    // reset reverb is silent for silent input.
    mSendLeft = mSendRight = 0.0f;
    mReturnLeft = mReturnRight = 0.0f;
    mCombStates.fill(0.0f);
    mHeldLeft = mHeldRight = 0.0f;
    mHoldFraction = 0.0f;
    mPitchShifter.Reset();
    // Zeroing mMemory clears the pre-delay, comb, diffuser and freeze rings together.
    std::fill(mMemory.begin(), mMemory.end(), 0.0f);
}

float ShimmerVerb::SendFactorTone(float v) {
    const double d = static_cast<double>(v);
    // A piecewise-linear curve: 0.6 v up to v = 0.5, then 2 v - 0.7. Both pieces give 0.3 at v =
    // 0.5, and the curve reaches 1.3 at v = 1.
    return static_cast<float>(v > 0.5f ? 2.0 * d - 0.7 : 0.6 * d);
}

void ShimmerVerb::SetParameter(uint32_t subIndex, float value) {
    const float v = ClampNormalized(value);
    const double vd = static_cast<double>(v);
    const double fs = static_cast<double>(mSampleRate);
    switch (subIndex) {
        case 0:
            // The decay value runs from 0.1 to 127.0 and is truncated to a table index: v = 0.5
            // gives 63.55, index 63.
            mDecayValue = std::fma(v, 126.900002f, 0.1f);
            break;
        case 1:
            mMixTarget = v * v;
            break;
        case 2:
            mUnusedMixTarget = v * v;
            break;
        case 3: {
            mDampingRaw = v;
            // Above v = 0.85 the curve exceeds 1, so the cutoff passes 20 kHz and the in-loop
            // filter opens (pole 0). Example: v = 0.5 gives tone 0.3 and a 6000 Hz cutoff.
            mDamping = ReverbDampingPole(SendFactorTone(v), mSampleRate);
            // LatchBlockValues uses this to scale the damping pole of the other three combs by
            // their lengths.
            mInverseFirstComb = 1.0f / static_cast<float>(mLengths.comb[0]);
            break;
        }
        case 4:
            mInputGain = 0.5f * v;
            break;
        case 5:
            mInputFilter.SetHighShelfGain(static_cast<float>(0.9 * vd + 0.1));
            break;
        case 6:
            mInputFilter.SetLowShelfGain(static_cast<float>(0.9 * vd + 0.1));
            break;
        case 7:
            mDirectFeed = v;
            break;
        case 8:
            // The pre-delay in samples is at least 1; v = 1 at 44100 Hz gives 0.2 x 44100 + 1 =
            // 8821.
            mPreDelayLength = static_cast<uint32_t>(0.2f * v * mSampleRate + 1.0f);
            break;
        case 9:
            // Only the lower three quarters of the coarse range are reachable: v = 1 gives +12
            // semitones and v = 0 gives -24.
            mPitchShifter.SetParameter(0, 0.75f * v);
            break;
        case 10:
            mShimmerAmount = v * v;
            break;
        case 11: {
            const float f = std::fma(v, 19980.0f, 20.0f);
            // r = e^(2 pi f / fs - pi) grows with f. It is stored negated, along with 1 - r, for
            // the pitch send.
            const float r = static_cast<float>(std::exp(static_cast<double>(f) / fs * 2.0 * kPi - kPi));
            mSendR = -r;
            mSendOneMinusR = 1.0f - r;
            break;
        }
        case 12: {
            const float f = std::fma(SendFactorTone(v), 19980.0f, 20.0f);
            // The one-pole coefficient for a cutoff of 20 Hz plus 19980 times the tone curve; at v
            // = 1 the curve gives 1.3, so f = 25994 Hz.
            const float c = static_cast<float>(std::exp(static_cast<double>(f) / fs * (-2.0 * kPi)));
            mSendC = c;
            mSendOneMinusC = 1.0f - c;
            break;
        }
        case 13:
            mUnused13 = std::fma(v, 4.99f, 0.01f);
            break;
        case 14:
            mUnused14 = v;
            break;
        case 15:
            mPanRate = static_cast<float>(4.99 * vd + 0.01);
            break;
        case 16:
            mPanDepth = v;
            break;
        case 17: {
            // q is a rate in Hz, and the hold period is fs / q samples. v = 0 gives a period of 1,
            // so every sample is taken. Otherwise q = 15000 (1 - v) + 100; v = 1 gives 100 Hz, a
            // period of 441 at 44100 Hz.
            const float q = v == 0.0f
                                ? mSampleRate
                                : static_cast<float>((15000.0 / fs * (1.0 - vd) + 100.0 / fs) * fs);
            mHoldPeriod = mSampleRate / q;
            break;
        }
        case 18:
            mHoldSource = v != 0.0f;
            break;
        case 19:
            // Engaging or releasing freeze while it is off also silences the direct feed (until
            // parameter 7 is sent again); while frozen the feed is kept.
            mDirectFeed = mDirectFeed * (mFreeze ? 1.0f : 0.0f);
            // Rounding engages freeze for any v of 0.5 or more.
            mFreeze = static_cast<int32_t>(v + 0.5f) != 0;
            break;
        default:
            break;
    }
}

bool ShimmerVerb::Settled() const {
    // Never settled while frozen. Otherwise the mix step, done the same way as in
    // LatchBlockValues, and every pitch smoother must be at rest.
    return !mFreeze && mMix + (mMixTarget - mMix) * kMixSmoothing == mMix && mPitchShifter.SmoothersAtRest();
}

bool ShimmerVerb::SilentTail(float limit) const {
    const float state[] = {mSendLeft, mSendRight, mReturnLeft, mReturnRight, mHeldLeft, mHeldRight};
    // Every piece of signal-carrying state must pass: the scalars, lane arrays, filter history,
    // pitch line and the whole shared memory.
    if (!AllBelow(state, std::size(state), limit)) return false;
    for (const auto* lanes : {&mDiffuserInputs, &mDiffuserOutputs, &mCombStates}) {
        if (!AllBelow(lanes->data(), lanes->size(), limit)) return false;
    }
    return mInputFilter.StateBelow(limit) && mPitchShifter.LineBelow(limit) &&
           AllBelow(mMemory.data(), mMemory.size(), limit);
}

void ShimmerVerb::ClearTail() {
    // Unlike Reset, the LFO phases and the hold counter and carry are kept; only stored signal is
    // zeroed.
    mInputFilter.ClearState();
    mSendLeft = mSendRight = mReturnLeft = mReturnRight = mHeldLeft = mHeldRight = 0.0f;
    mDiffuserInputs.fill(0.0f);
    mDiffuserOutputs.fill(0.0f);
    mCombStates.fill(0.0f);
    mPitchShifter.ClearLine();
    std::fill(mMemory.begin(), mMemory.end(), 0.0f);
}

void ShimmerVerb::AdvanceSilent(int32_t frames) {
    if (frames <= 0) return;
    // The latched block values are latched again at the first sample that runs; the mix glide
    // is at rest.
    mDiffuserLfo.Advance(kDiffuserLfoRate, frames);
    mPanLfo.Advance(mPanRate, 2 * frames);  // two ticks per sample
    mPitchShifter.AdvanceSilent(frames);
    // The sample-and-hold counter, as ProcessStereo moves it (what it holds is silence).
    int32_t holdTicks = frames;
    // With a period of one sample or less, ProcessStereo resets the counter on every sample, so
    // the loop is not needed.
    if (mHoldPeriod - 1.0f <= 0.0f && mHoldCounter >= mHoldPeriod - 1.0f) {
        mHoldCounter = 0.0f;  // a hold of one sample or less takes every sample: the counter stays 0
        holdTicks = 0;
    }
    // fmod gives the fractional part of the period, added once per counted sample. When the sum
    // reaches 1 it is cleared, and for periods under 2 that sample's increment is undone.
    const float fraction = std::fmod(mHoldPeriod, 1.0f);
    for (int32_t i = 0; i < holdTicks; ++i) {
        if (mHoldCounter >= mHoldPeriod - 1.0f) {
            mHoldCounter = 0.0f;
        } else {
            const float previous = mHoldCounter;
            mHoldCounter = mHoldCounter + 1.0f;
            mHoldFraction = mHoldFraction + fraction;
            if (mHoldFraction >= 1.0f) {
                mHoldFraction = 0.0f;
                if (mHoldPeriod < 2.0f) mHoldCounter = previous;
            }
        }
    }
    // The write position drops by one per sample, as in ProcessStereo. Unsigned wraparound works
    // with every power-of-two mask.
    mWritePosition -= static_cast<uint32_t>(frames);
}

void ShimmerVerb::LatchBlockValues() {
    const float d = mDecayValue;
    mLatchedDecay = d;
    // The pitch-send gain falls as decay grows: 0.5 at decay 0, 0.5 - 127 x 0.00315 = 0.1 at decay
    // 127.
    mPitchSendGain = static_cast<float>(0.5 - static_cast<double>(d) * 0.0031496062992125984);
    const int32_t index = ReverbDecayIndex(d);
    for (int k = 0; k < 4; ++k) mFeedbackGains[k] = mDecayTables[k][index];
    mDampingGains = ReverbDampingGains(mDamping, mInverseFirstComb, mLengths.comb);
    mLatchedInputGain = mInputGain;
    // The mix takes one glide step per latch, so it moves only once every 64 samples.
    mMix = mMix + (mMixTarget - mMix) * kMixSmoothing;
}

void ShimmerVerb::ProcessStereo(const StereoBuffer& in, const StereoBuffer& out, int32_t frames,
                                SampleHook hook) {
    // A count above kMaxBlockFrames is cut to that length and a negative count processes nothing.
    frames = std::clamp(frames, 0, kMaxBlockFrames);
    for (int32_t i = 0; i < frames; ++i) {
        // Events for sample i apply before the latch, so a change that lands on a multiple of 64
        // takes effect on that same sample.
        hook(i);
        // Latches at i = 0, 64, 128 and so on, counted from the start of each call.
        if ((i & 63) == 0) LatchBlockValues();
        const uint32_t wp = mWritePosition;
        const float inL = in.left[i];
        const float inR = in.right[i];

        // Shimmer return: the pitch-shifted signal of the previous sample, louder for longer decays.
        const float shimmer = static_cast<float>((0.25 + static_cast<double>(mLatchedDecay) * 0.005905511811023622) *
                                                 static_cast<double>(ClampUnit(mReturnLeft + mReturnRight)));

        // The shimmer factor above runs from 0.25 at decay 0 to 1.0 at decay 127. The input is
        // summed to mono and scaled by at most 0.5.
        float x = ClampUnit((inL + inR) * mLatchedInputGain);
        x = mInputFilter.Tick(x);

        // The filtered input is cut by up to 30% as the shimmer amount rises; amount 1 gives 0.7 x
        // + shimmer.
        const float p = ClampUnit(x * static_cast<float>(1.0 - 0.3 * static_cast<double>(mShimmerAmount)) +
                                  mShimmerAmount * shimmer);
        // Written on every sample, frozen or not, so the pre-delay already holds recent input when
        // freeze ends.
        mPreDelay[wp & kPreDelayMask] = p;

        float a;
        if (mFreeze) {
            // While frozen, the recorded stereo output at this position replaces new input, summed
            // and scaled by 0.45.
            const float* loop = mFreezeLoop + (wp & kFreezeMask) * 2;
            a = static_cast<float>(static_cast<double>(loop[0] + loop[1]) * 0.45);
        } else {
            // The write position counts downward, so wp + length is the sample written length
            // samples ago.
            a = mDirectFeed * x + mPreDelay[(wp + mPreDelayLength) & kPreDelayMask];
        }
        a = ClampUnit(a);

        // Diffuser: lanes 0 and 1 are slowly modulated by up to 20 samples.
        const int32_t modulation = static_cast<int32_t>(20.0f * mDiffuserLfo.Tick(kDiffuserLfoRate));
        // The LFO is unipolar, and its product is clamped to 0..20 before it becomes extra delay.
        const uint32_t mod = static_cast<uint32_t>(std::clamp(modulation, 0, 20));
        // Lane 0 takes the new input and lane 1 takes lane 0's output from the previous sample.
        // Lanes 2 and 3 take the previous sample's comb tap sums, which couples the comb bank back
        // into the diffuser.
        const float u[4] = {a, mDiffuserInputs[1], mDiffuserInputs[2], mDiffuserInputs[3]};
        float lane[4];
        TickReverbDiffuser(mDiffuser, kDiffuserMask, wp, mLengths, mod, u, lane);
        for (int k = 0; k < 4; ++k) mDiffuserOutputs[k] = lane[k];
        mDiffuserInputs[1] = lane[0];

        // Comb bank, as in the hall reverberator.
        float tl[4];
        float tr[4];
        // Lane 1's output, scaled by 0.666, drives the comb bank.
        TickReverbCombBank(mComb, kCombMask, wp, mLengths, mFeedbackGains, mDampingGains, mCombStates,
                           static_cast<float>(0.666 * static_cast<double>(lane[1])), tl, tr);
        // These tap sums feed diffuser lanes 2 and 3 on the next sample; the outputs of those
        // lanes are the wet left and right signals.
        mDiffuserInputs[2] = 0.5f * ((tl[1] + tl[0]) + (tl[2] + tl[3]));
        mDiffuserInputs[3] = 0.5f * ((tr[1] + tr[0]) + (tr[2] + tr[3]));

        float wetL = SoftClip(lane[2]);
        float wetR = SoftClip(lane[3]);

        // Pitch send: both channels derive from the left wet signal; the right one is scaled by
        // (1 - r) once more.
        const float product = wetL * (mPitchSendGain * mSendOneMinusC) * mSendOneMinusR;
        mSendLeft = ClampUnit(product);
        mSendRight = ClampUnit(product * mSendOneMinusR);
        // The shifter overwrites both returns, and they are mixed into the input on the next
        // sample.
        mPitchShifter.Tick(mSendLeft, mSendRight, mReturnLeft, mReturnRight);
        // The left return is scaled by 0.25 times the raw Tone value, so Tone 0 silences it; the
        // right return is left as is.
        mReturnLeft = static_cast<float>(static_cast<double>(mReturnLeft) * 0.25 * static_cast<double>(mDampingRaw));

        // Sample and hold.
        if (mHoldCounter >= mHoldPeriod - 1.0f) {
            mHoldCounter = 0.0f;
            if (mHoldSource) {
                mHeldLeft = mReturnLeft;
                mHeldRight = mReturnRight;
            } else {
                mHeldLeft = wetL;
                mHeldRight = wetR;
            }
        } else {
            const float previous = mHoldCounter;
            mHoldCounter = mHoldCounter + 1.0f;
            mHoldFraction = mHoldFraction + std::fmod(mHoldPeriod, 1.0f);
            if (mHoldFraction >= 1.0f) {
                mHoldFraction = 0.0f;
                if (mHoldPeriod < 2.0f) mHoldCounter = previous;
            }
            if (mHoldSource) {
                mReturnLeft = ClampUnit(mHeldLeft);
                mReturnRight = ClampUnit(mHeldRight);
            } else {
                wetL = ClampUnit(mHeldLeft);
                wetR = ClampUnit(mHeldRight);
            }
        }

        // Auto-pan: the LFO advances twice per sample.
        const float l1 = mPanLfo.Tick(mPanRate);
        const float l2 = mPanLfo.Tick(mPanRate);
        // The left gain dips by depth x l1, and the right rises from 1 - depth by depth x l2. With
        // depth 0, as Reverb sets it, both equal mMix.
        const float mixL = mMix * (1.0f - mPanDepth * l1);
        const float mixR = mMix * (1.0f - mPanDepth + mPanDepth * l2);

        const double mL = static_cast<double>(mixL);
        const double mR = static_cast<double>(mixR);
        const double dL = static_cast<double>(inL);
        const double dR = static_cast<double>(inR);
        // out = 2 m wet + (1 - m) dry, clamped: mix 0 passes the input unchanged and mix 1 gives
        // twice the wet signal.
        const float outL = ClampUnit(static_cast<float>(static_cast<double>(wetL) * 2.0 * mL + (dL - mL * dL)));
        const float outR = ClampUnit(static_cast<float>(static_cast<double>(wetR) * 2.0 * mR + (dR - mR * dR)));

        // Output is recorded only while unfrozen, so engaging freeze loops the most recent
        // kFreezeFrames frames of output.
        if (!mFreeze) {
            float* loop = mFreezeLoop + (wp & kFreezeMask) * 2;
            loop[0] = outL;
            loop[1] = outR;
        }
        out.left[i] = outL;
        out.right[i] = outR;
        // Moving the write position down keeps every read at wp + length a look back in time.
        mWritePosition = wp - 1;
    }
}

}  // namespace vex::effector
