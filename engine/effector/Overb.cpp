/*
 * Implements the tank reverberator: preset table, parameter mapping, coefficient derivation and
 * the per-sample loop. SetParameter and LoadPreset go through ApplyPreset, which derives the input
 * filter, diffusion and tap positions, and the loop gain and shelf via ApplyTime and
 * UpdateLoopShelf, from mPreset and the stored Time and Tone. Reset clears lines and filter
 * memories and also sets the modulated-allpass bases. Run filters, pre-delays and diffuses a mono
 * sum, runs both halves through RunHalf and builds the stereo wet from their taps. The silence
 * methods test, zero or skip the scalar memories and the lines returned by ForEachLine.
 */
#include "engine/effector/Overb.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/dsp/Coefficients.h"

namespace vex::effector {

// Rows follow OverbPreset field order. Only Plate has flags[0] == 1, so only Plate skips the input
// peaking filter.
const OverbPreset kOverbPresets[kOverbPresetCount] = {
    // Room
    {1.0f, 0.25f, 200.0f, 0.5f, -3.0f, 35.0f, 0.77f, 0.63f, 0.7f, 0.66f, 0.0f, 0.9f, 0.4f, 0.0f,
     1.0f, 0.4f, 520.0f, -3.5f, 1.0f, 0.6f, 0.9f, {0, 1, 0, 0}},
    // Plate
    {1.0f, 0.2f, 20.0f, 1.0f, 1.0f, 2.0f, 0.77f, 0.6f, 0.9f, 0.9f, 0.0f, 0.95f, 0.5f, 0.2f, 1.0f,
     0.5f, 500.0f, 6.0f, 1.0f, 0.6f, 0.9f, {1, 1, 0, 0}},
    // Bright wide space
    {0.2f, 0.5f, 3000.0f, 0.5f, 15.0f, 2.0f, 0.17f, 0.13f, 1.0f, 0.0f, 0.0f, 0.95f, 0.5f, 0.3f,
     1.0f, 0.7f, 100.0f, -12.0f, 3.0f, 1.0f, 0.9f, {0, 1, 0, 0}},
};

namespace {

// Tank constants in samples at size 1.
constexpr float kModulatedBaseA = 1094.0f;
constexpr float kModulatedBaseB = 1474.0f;
// Lower bound on the fractional read part in RunHalf; with f >= 1/64, eta stays below about 0.97.
constexpr float kFractionFloor = 1.0f / 64.0f;
// At size 1 the largest taps (7199 for the delays, 3999 for allpass 2) fit the 8192- and
// 4096-sample lines. The shown presets use size at most 1.
constexpr float kDelay1TapsA[4] = {569.0f, 3210.0f, 5850.0f, 7199.0f};
constexpr float kDelay1TapsB[4] = {429.0f, 3405.0f, 4797.0f, 6817.0f};
constexpr float kAllpass2TapsA[3] = {302.0f, 1981.0f, 2904.0f};
constexpr float kAllpass2TapsB[3] = {540.0f, 3085.0f, 3999.0f};
constexpr float kDelay2TapsA[3] = {1719.0f, 4311.0f, 5999.0f};
constexpr float kDelay2TapsB[3] = {195.0f, 3219.0f, 5087.0f};
// Fixed lengths that Reset copies unscaled: the input diffusers do not follow size.
constexpr uint32_t kDiffuserLengths[4] = {447, 611, 173, 229};

// One fused glide step; a step that rounding would leave stuck moves one float toward the target.
float Glide(float current, float target) {
    const float next = std::fma(target - current, Overb::kSmoothing, current);
    if (next == current && current != target) return std::nextafter(current, target);
    return next;
}

}  // namespace

// Room is loaded first, then the loop gain is taken from initialDecay instead of Time. For Room,
// 0.4 gives g = 0.402, and the allpass-2 coefficient is clamped from 0.552 to 0.5. Reset then
// rebuilds the shelf with this gain.
Overb::Overb() : mPreset(kOverbPresets[0]) {
    mLfoA.SetShape(EffectLfo::kShapeTriangle);
    mLfoB.SetShape(EffectLfo::kShapeTriangle);
    ApplyPreset();
    // Until the first Time value the loop runs from the preset's initial decay.
    const float d = mPreset.initialDecay;
    mDecayGain = 0.98f * d + 0.01f;
    mAllpass2Coefficient = std::clamp(0.98f * d + 0.16f, 0.25f, 0.5f);
    mSmoothedMix = mPreset.initialMix;
    mSmoothedDamping = mPreset.initialDamping;
    mSmoothedPreDelay = mPreset.preDelayMs;
    Reset();
}

void Overb::LoadPreset(const OverbPreset& preset) {
    mPreset = preset;
    ApplyPreset();
}

void Overb::SetParameter(uint32_t subIndex, float value) {
    const float v = ClampNormalized(value);
    switch (subIndex) {
        case 0: {
            // v < 0.5 selects Room, 0.5 <= v < 1 selects Plate, and only v = 1 selects preset 2.
            // The preset is re-applied even when unchanged, and no Reset runs, so the tank keeps
            // ringing while taps move; the modulated-allpass bases change only in Reset.
            const int32_t n = static_cast<int32_t>(v + v);
            if (n >= 0 && n < kOverbPresetCount) mPreset = kOverbPresets[n];
            ApplyPreset();
            break;
        }
        case 1:
            ApplyTime(v);
            break;
        case 2:
            // Stored so that ApplyPreset can rebuild the target from a new preset's range. The
            // poles jump at once: Room at v = 0.25 gives target 0.75 and poles 0.7425. Only
            // mSmoothedDamping glides toward the target.
            mOneMinusTone = 1.0f - v;
            mDampingTarget = std::fma(mPreset.dampingMax - mPreset.dampingMin, mOneMinusTone,
                                      mPreset.dampingMin);
            mDampingA = mDampingB = 0.99f * mDampingTarget;
            break;
        case 3:
            // For example, v = 0.5 gives a target of 0.25; the applied mix reaches it through
            // SmoothStep.
            mMixTarget = v * v;
            break;
        default:
            break;
    }
}

void Overb::ApplyTime(float time) {
    // Stored so that a later preset change re-derives D with the new decayScale. Room at v = 0.5
    // gives D = 0.45, g = 0.451, and an allpass-2 coefficient clamped from 0.601 to 0.5.
    mTime = time;
    mDecay = mPreset.decayScale * time;
    mDecayGain = 0.98f * mDecay + 0.01f;
    mAllpass2Coefficient = std::clamp(0.98f * mDecay + 0.16f, 0.25f, 0.5f);
    UpdateLoopShelf();
}

void Overb::UpdateLoopShelf() {
    // The decay gain is folded into the shelf numerator; the shelf's low-frequency gain is
    // limited so that the loop gain g x shelf gain never exceeds 0.99.
    mShelfGain = std::pow(10.0f, mPreset.shelfGainDb * 0.05f);
    // Plate at Time 1 gives g = 0.941; its 6 dB shelf (about 1.995) would give 1.877, so the shelf
    // gain becomes 0.99 / 0.941, about 1.052. Room's -3.5 dB (about 0.668) never reaches the
    // limit.
    if (mDecayGain * mShelfGain > 0.99f) mShelfGain = 0.99f / mDecayGain;
    const float k = PrewarpTangent(mSampleRate, mPreset.shelfFrequency);
    const ShelfCoefficients c = LowShelfFirstOrder(k, mShelfGain);
    // Scaling only the numerator multiplies the whole shelf response by g; the pole c.f is
    // unchanged.
    mShelfB0 = mDecayGain * c.b0;
    mShelfB1 = mDecayGain * c.b1;
    mShelfA1 = c.f;
}

// Room (size 0.7) places delay-1 tap 3 at 7199 x 0.7 = 5039.3 samples. Fractional taps are read
// with linear interpolation.
void Overb::UpdateTapPositions() {
    const float size = mPreset.size;
    for (int k = 0; k < 4; ++k) {
        mA.delay1Taps[k] = kDelay1TapsA[k] * size;
        mB.delay1Taps[k] = kDelay1TapsB[k] * size;
    }
    for (int k = 0; k < 3; ++k) {
        mA.allpass2Taps[k] = kAllpass2TapsA[k] * size;
        mB.allpass2Taps[k] = kAllpass2TapsB[k] * size;
        mA.delay2Taps[k] = kDelay2TapsA[k] * size;
        mB.delay2Taps[k] = kDelay2TapsB[k] * size;
    }
}

void Overb::ApplyPreset() {
    const float fs = mSampleRate;
    // The target is in samples: 35 ms (Room) at 48 kHz is 1680 samples.
    mPreDelayTarget = mPreset.preDelayMs * 0.001f * fs;
    for (int k = 0; k < 4; ++k) {
        mDiffuserCoefficients[k] = 0.8f * (k < 2 ? mPreset.inputDiffusion1 : mPreset.inputDiffusion2);
    }
    // Room and Plate (0.6) give 12. RunHalf multiplies (lfo/2 - 1/4) by this value, so an LFO
    // value over 0..1 swings the read position by +-3 samples.
    mModDepth = 20.0f * mPreset.modDepth;
    // Full bandwidth here, while Reset installs 0.99 x bandwidth, so the coefficient depends on
    // which of the two ran last.
    mInputCoefficient = mPreset.inputBandwidth;
    ApplyTime(mTime);
    mModulatedCoefficient = -0.8f * mPreset.decayDiffusion;
    mDampingTarget = std::fma(mPreset.dampingMax - mPreset.dampingMin, mOneMinusTone,
                              mPreset.dampingMin);
    mDampingA = mDampingB = 0.99f * mDampingTarget;
    const PeakingPrewarpResult prewarp = PeakingPrewarp(fs, mPreset.inputEqFrequency, mPreset.inputEqQ);
    const BiquadCoefficients eq = PeakingBiquad(prewarp, std::pow(10.0f, mPreset.inputEqGainDb * 0.05f));
    mEqB0 = eq.b0;
    mEqB1 = eq.b1;
    mEqB2 = eq.b2;
    mEqA1 = eq.a1;
    mEqA2 = eq.a2;
    UpdateTapPositions();
}

void Overb::Reset() {
    mEqX1 = mEqX2 = mEqY1 = mEqY2 = 0.0f;
    mInputState = 0.0f;
    mPreDelay.Clear();
    for (Line& line : mDiffusers) line.Clear();
    mDiffuserLinks.fill(0.0f);
    mInputCoefficient = 0.99f * mPreset.inputBandwidth;
    for (int k = 0; k < 4; ++k) {
        mDiffuserLengths[k] = kDiffuserLengths[k];
        mDiffuserCoefficients[k] = 0.8f * (k < 2 ? mPreset.inputDiffusion1 : mPreset.inputDiffusion2);
    }

    UpdateTapPositions();
    // The bases are set only here: Room gives 1094 x 0.7 - 1/64, about 765.78, and 1474 x 0.7 -
    // 1/64, about 1031.78.
    mA.base = kModulatedBaseA * mPreset.size - kFractionFloor;
    mB.base = kModulatedBaseB * mPreset.size - kFractionFloor;
    for (Half* half : {&mA, &mB}) {
        half->modulated.Clear();
        half->delay1.Clear();
        half->allpass2.Clear();
        half->delay2.Clear();
        half->yPrev = 0.0f;
        half->lowPass = 0.0f;
        half->shelf = 0.0f;
        half->modulation = 0.0f;
        half->crossFeed = 0.0f;
        half->allpass2Input = 0.0f;
        half->delay1Out.fill(0.0f);
        half->allpass2Out.fill(0.0f);
        half->delay2Out.fill(0.0f);
    }
    mModulatedCoefficient = -0.8f * mPreset.decayDiffusion;
    // Uses the smoothed damping rather than the target, so the poles match the glide's current
    // position until the next Tone or preset write.
    mDampingA = mDampingB = 0.99f * mSmoothedDamping;

    mLfoA.SetSampleRate(mSampleRate);
    mLfoB.SetSampleRate(mSampleRate);
    mLfoA.SetShape(EffectLfo::kShapeTriangle);
    mLfoB.SetShape(EffectLfo::kShapeTriangle);
    mLfoA.SetPhase(0.0f);
    // The two halves start their LFOs at different phases, so their modulations do not move
    // together.
    mLfoB.SetPhase(0.25f);
    // This comes last, so the shelf uses the current decay gain and sample rate.
    UpdateLoopShelf();
}

// Self is deduced as Overb or const Overb, so one list serves both the const silence test and the
// zeroing and advancing paths.
template <typename Self, typename F>
void Overb::ForEachLine(Self& self, F&& f) {
    f(self.mPreDelay);
    for (auto& line : self.mDiffusers) f(line);
    for (auto* half : {&self.mA, &self.mB}) {
        f(half->modulated);
        f(half->delay1);
        f(half->allpass2);
        f(half->delay2);
    }
}

bool Overb::Settled() const {
    // Exact equality is reachable because Glide falls back to nextafter, so each glide lands on
    // its target after finitely many steps.
    return mSmoothedMix == mMixTarget && mSmoothedDamping == mDampingTarget && mSmoothedPreDelay == mPreDelayTarget;
}

// The scalar memories are checked first, then every sample of every line; any value failing
// AllBelow means the tail is not silent.
bool Overb::SilentTail(float limit) const {
    const float input[] = {mEqX1, mEqX2, mEqY1, mEqY2, mInputState, mDiffuserLinks[0], mDiffuserLinks[1],
                           mDiffuserLinks[2]};
    if (!AllBelow(input, std::size(input), limit)) return false;
    for (const Half* h : {&mA, &mB}) {
        const float state[] = {h->yPrev,         h->lowPass,         h->shelf,           h->crossFeed,
                               h->allpass2Input, h->delay1Out[0],    h->delay1Out[1],    h->delay1Out[2],
                               h->delay1Out[3],  h->allpass2Out[0],  h->allpass2Out[1],  h->allpass2Out[2],
                               h->delay2Out[0],  h->delay2Out[1],    h->delay2Out[2]};
        if (!AllBelow(state, std::size(state), limit)) return false;
    }
    bool below = true;
    ForEachLine(*this, [&below, limit](const Line& line) { below = below && line.Below(limit); });
    return below;
}

void Overb::ClearTail() {
    mEqX1 = mEqX2 = mEqY1 = mEqY2 = 0.0f;
    mInputState = 0.0f;
    mDiffuserLinks.fill(0.0f);
    for (Half* h : {&mA, &mB}) {
        h->yPrev = h->lowPass = h->shelf = h->crossFeed = h->allpass2Input = 0.0f;
        h->delay1Out.fill(0.0f);
        h->allpass2Out.fill(0.0f);
        h->delay2Out.fill(0.0f);
    }
    // The write positions stay: a cleared line reads the same from anywhere.
    ForEachLine(*this, [](Line& line) { line.Zero(); });
}

void Overb::AdvanceSilent(int32_t frames) {
    if (frames <= 0) return;
    // The LFOs and every write position move on by exactly frames steps, matching the state they
    // would reach after processing silence. The glides are not stepped.
    mLfoA.Advance(mPreset.modRate, frames);
    mLfoB.Advance(mPreset.modRate, frames);
    ForEachLine(*this, [frames](Line& line) { line.Advance(static_cast<uint32_t>(frames)); });
}

void Overb::SmoothStep() {
    mSmoothedMix = Glide(mSmoothedMix, mMixTarget);
    mSmoothedDamping = Glide(mSmoothedDamping, mDampingTarget);
    mSmoothedPreDelay = Glide(mSmoothedPreDelay, mPreDelayTarget);
}

void Overb::RunHalf(Half& h, float lfoValue, float x, float damping) {
    // Modulated allpass with allpass interpolation: the fractional part f of the read position
    // (kept in [1/64, 1 + 1/64)) sets eta = (1 - f) / (1 + f).
    h.modulation = static_cast<float>((static_cast<double>(lfoValue) * 0.5 - 0.25) * mModDepth);
    const float q = h.base + h.modulation;
    const float shifted = std::max(q - kFractionFloor, 0.0f);
    // Example: q = 770.5 gives shifted 770.48, i = 770, f = 0.5 and eta = 0.5 / 1.5, about 0.333.
    // q = 770.01 gives i = 769, f = 1.01 and eta of about -0.005.
    const uint32_t i = static_cast<uint32_t>(shifted);
    const float f = q - static_cast<float>(i);
    const float eta = static_cast<float>((1.0 - static_cast<double>(f)) / (1.0 + static_cast<double>(f)));
    const float a = h.modulated.At(i);
    const float b = h.modulated.At(i + 1);
    // Interpolates between taps i and i + 1 as y = b + eta (a - yPrev); yPrev is the
    // interpolator's own last output.
    const float y = std::fma(eta, a - h.yPrev, b);
    h.yPrev = y;
    const float u = h.crossFeed + x;
    const float w = y * mModulatedCoefficient + u;
    h.modulated.Put(w);
    h.modulated.Advance();
    // Allpass with coefficient g = mModulatedCoefficient: it writes w = u + g y and outputs e = y
    // - g w.
    const float e = y - w * mModulatedCoefficient;

    // Delay 1: tap 0 before the advance, taps 1-3 after it.
    h.delay1.Put(e);
    // Read before the advance, At(0) is the sample just written, so tap 0 runs one sample shorter
    // than the same position on taps 1-3.
    h.delay1Out[0] = h.delay1.Read(h.delay1Taps[0]);
    h.delay1.Advance();
    for (int k = 1; k < 4; ++k) h.delay1Out[k] = h.delay1.Read(h.delay1Taps[k]);

    // Damping low-pass, then the low shelf that carries the decay gain.
    const float oldLowPass = h.lowPass;
    // Damping 0 passes tap 3 straight through; values near 1 keep mostly the previous low-pass
    // value.
    h.lowPass = damping * h.lowPass + (1.0f - damping) * h.delay1Out[3];
    h.shelf = mShelfB0 * h.lowPass + mShelfB1 * oldLowPass + mShelfA1 * h.shelf;

    // Allpass 2 runs on the previous sample's shelf output; its last tap is its length.
    const float g2 = mAllpass2Coefficient;
    for (int k = 0; k < 3; ++k) h.allpass2Out[k] = h.allpass2.Read(h.allpass2Taps[k]);
    // Tap 2 is the allpass delay output. It is then replaced by the allpass output, while taps 0
    // and 1 stay raw line reads.
    const float w2 = h.allpass2Out[2] * g2 + h.allpass2Input;
    h.allpass2.Put(w2);
    h.allpass2Out[2] = h.allpass2Out[2] - g2 * w2;
    h.allpass2.Advance();

    // Delay 2.
    h.delay2.Put(h.allpass2Out[2]);
    h.delay2Out[0] = h.delay2.Read(h.delay2Taps[0]);
    h.delay2.Advance();
    // delay2Out[2] becomes the other half's cross-feed in Run.
    for (int k = 1; k < 3; ++k) h.delay2Out[k] = h.delay2.Read(h.delay2Taps[k]);
}

template <bool kEveryFrame>
void Overb::Run(const StereoBuffer& in, const StereoBuffer& out, int32_t frames, SampleHook hook) {
    // Frames beyond kMaxBlockFrames are not written.
    frames = std::clamp(frames, 0, kMaxBlockFrames);
    const float inputScale = 0.5f * mPreset.inputLevel;
    // Read once per block, so a preset change from an event inside the block switches the EQ
    // bypass and input level only at the next block.
    const bool bypassEq = mPreset.flags[0] == 1;
    // Keeps i + 1 inside the ring, so the interpolation partner is the oldest sample, never the
    // one just written.
    const float preDelayLimit = static_cast<float>(kPreDelaySize - 2);
    for (int32_t i = 0; i < frames; ++i) {
        hook(i);
        // Process steps the glides every sample; ProcessStereo steps them at frames 0, 64, 128 and
        // so on of each call.
        if (kEveryFrame || (i & 63) == 0) SmoothStep();

        const float inL = in.left[i];
        const float inR = in.right[i];
        float x = (inL + inR) * inputScale;
        if (!bypassEq) {
            const float y = mEqB0 * x + mEqB1 * mEqX1 + mEqB2 * mEqX2 + mEqA1 * mEqY1 + mEqA2 * mEqY2;
            mEqX2 = mEqX1;
            mEqX1 = x;
            mEqY2 = mEqY1;
            mEqY1 = y;
            x = y;
        }
        mInputState = mInputState + (x - mInputState) * mInputCoefficient;

        mPreDelay.Put(mInputState);
        // A smoothed delay of 0 reads the sample just written. The glide moves the read position
        // gradually rather than in one jump.
        const float preDelayed = mPreDelay.Read(std::clamp(mSmoothedPreDelay, 0.0f, preDelayLimit));
        mPreDelay.Advance();

        // Input allpasses in series, one sample apart; the last unit runs first.
        float diffused = 0.0f;
        // Descending order lets unit k read mDiffuserLinks[k - 1] before unit k - 1 overwrites it.
        for (int k = 3; k >= 0; --k) {
            const float unitIn = k == 0 ? preDelayed : mDiffuserLinks[k - 1];
            Line& line = mDiffusers[k];
            const float d = line.At(mDiffuserLengths[k]);
            const float g = mDiffuserCoefficients[k];
            const float w = unitIn + g * d;
            line.Put(w);
            line.Advance();
            const float unitOut = d - g * w;
            if (k == 3) {
                diffused = unitOut;
            } else {
                mDiffuserLinks[k] = unitOut;
            }
        }

        const float lfoA = mLfoA.Tick(mPreset.modRate);
        const float lfoB = mLfoB.Tick(mPreset.modRate);
        RunHalf(mA, lfoA, diffused, mDampingA);
        RunHalf(mB, lfoB, diffused, mDampingB);
        // These are latched only after both halves have run, so each half reads the other's
        // previous-sample values, whichever half runs first.
        mB.crossFeed = mDecayGain * mA.delay2Out[2];
        mA.crossFeed = mDecayGain * mB.delay2Out[2];
        mA.allpass2Input = mA.shelf;
        mB.allpass2Input = mB.shelf;

        const float left = ((mB.delay1Out[2] + mB.delay1Out[0]) + (mB.delay2Out[1] - mA.delay1Out[1])) +
                           ((-mA.delay2Out[0] - mB.allpass2Out[1]) - mA.allpass2Out[0]);
        const float right = ((mA.delay1Out[2] + mA.delay1Out[0]) + (mA.delay2Out[1] - mB.delay1Out[1])) +
                            ((-mB.delay2Out[0] - mA.allpass2Out[1]) - mB.allpass2Out[0]);
        // With out = in + mix (wet - in), mix 0 returns the dry input and mix 1 the scaled wet
        // alone.
        const float wetL = static_cast<float>(static_cast<double>(left) * 0.6);
        const float wetR = static_cast<float>(static_cast<double>(right) * 0.6);
        out.left[i] = std::fma(mSmoothedMix, wetL - inL, inL);
        out.right[i] = std::fma(mSmoothedMix, wetR - inR, inR);
    }
}

void Overb::ProcessStereo(const StereoBuffer& in, const StereoBuffer& out, int32_t frames,
                          SampleHook hook) {
    Run<false>(in, out, frames, hook);
}

void Overb::Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) {
    Run<true>(in, out, frames, SampleHook{});
}

}  // namespace vex::effector
