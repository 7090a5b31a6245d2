/*
 * Runs one of four modulation kernels per sample and feeds them smoothed controls. SetParameter
 * stores targets and passes rate, depth and mix straight on to the ensemble. ControlUpdate runs at
 * every 64th frame of a block: it hands the chorus or flanger the values reached so far, then
 * moves each glide one step. Process either gives a whole block to the ensemble or walks it frame
 * by frame, draining events before each frame. The silence methods dispatch on the same FrameMode
 * of the current mode.
 */
#include "engine/effector/ModulationFX.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Curves.h"

namespace vex::effector {

namespace {
constexpr float kSmoothing = 1.0f / 256.0f;

// Only the exact values 0, 1, 2 and 3 select a kernel. Anything else, such as 1.5 given to
// SetMode, yields -1, and Process then writes zeros. The -0 that the type parameter can produce
// compares equal to 0 and selects the chorus.
int FrameMode(float mode) {
    if (mode == 0.0f) return ModulationFX::kModeChorus;
    if (mode == 1.0f) return ModulationFX::kModeFlanger;
    if (mode == 2.0f) return ModulationFX::kModeEnsemble;
    if (mode == 3.0f) return ModulationFX::kModeTripleTap;
    return -1;  // silence
}
}  // namespace

ModulationFX::ModulationFX() = default;

// Every kernel is reset, not only the running one, so a later mode switch starts from cleared
// state. The smoothed controls and their targets are left as they are.
void ModulationFX::Reset() {
    mFlanger.Reset();
    mChorus.Reset();
    mEnsemble.Reset();
    mModLeft.Reset();
    mModRight.Reset();
}

void ModulationFX::SetSampleRate(float hz) {
    if (!IsUsableSampleRate(hz)) return;
    mSampleRate = hz;
    mEnsemble.SetEnsembleRate(hz);
    mEnsemble.Reset();
    mFlanger.SetSampleRate(hz);
    mChorus.SetSampleRate(hz);
    mModLeft.SetSampleRate(hz);
    mModRight.SetSampleRate(hz);
    Reset();
}

void ModulationFX::SetParameter(uint32_t subIndex, float value) {
    const float v = ClampNormalized(value);
    switch (subIndex) {
        // Chorus for v < 7/18, flanger for 7/18 <= v < 13/18, ensemble above that. For example, v
        // = 0 gives trunc(-0.167) = -0 and v = 1 gives trunc(2.833) = 2. Since 2 is the largest
        // result, triple-tap cannot be reached from here.
        case 0: mMode = std::trunc(std::fma(3.0f, v, -1.0f / 6.0f)); break;
        // The ensemble gets each control at once under its own sub-index (rate 2, depth 0, mix 1),
        // bypassing this stage's glides.
        case 1:
            mTargetRate = v;
            mEnsemble.SetParameter(2, v);
            break;
        case 2:
            mTargetDepth = v;
            mEnsemble.SetParameter(0, v);
            break;
        case 3:
            mTargetMix = v;
            mEnsemble.SetParameter(1, v);
            break;
        default: break;
    }
}

// Values are pushed before the glides move, so a kernel sees each glide step one update later. For
// any other mode only the glides advance.
void ModulationFX::ControlUpdate(int mode) {
    if (mode == kModeFlanger) {
        mFlanger.SetSetting(0, mRate);
        mFlanger.SetSetting(3, mDepth);
        mFlanger.SetSetting(2, mMix);
    } else if (mode == kModeChorus) {
        mChorus.SetSetting(0, mRate);
        mChorus.SetSetting(1, mDepth);
        mChorus.SetSetting(2, mMix);
    } else if (mode == kModeTripleTap && mTargetDepth != mDepth) {
        for (int i = 0; i < 2; ++i) {
            const float p = std::clamp(mModLeft.Lfo(i).GetPhase() + mDepth, -1.0f, 1.0f);
            mModRight.Lfo(i).SetPhase(p);
        }
    }
    mRate = SmoothTowards(mRate, mTargetRate, kSmoothing);
    mDepth = SmoothTowards(mDepth, mTargetDepth, kSmoothing);
    mMix = SmoothTowards(mMix, mTargetMix, kSmoothing);
}

bool ModulationFX::Settled() const {
    const int mode = FrameMode(mMode);
    // The ensemble takes its controls directly: this stage's glides do not move while it runs.
    if (mode == kModeEnsemble) return mEnsemble.Settled();
    // Mode -1 never reports settled, so silent output is never skipped.
    if (mode < 0) return false;
    return mRate == mTargetRate && mDepth == mTargetDepth && mMix == mTargetMix;
}

int32_t ModulationFX::TailKernel() const { return FrameMode(mMode); }

bool ModulationFX::SilentTail(float limit) const {
    switch (FrameMode(mMode)) {
        case kModeChorus: return mChorus.TailPeak() < limit;
        case kModeFlanger: return mFlanger.TailBelow(limit);
        case kModeEnsemble: return mEnsemble.SilentTail(limit);
        case kModeTripleTap: return mModLeft.TailBelow(limit) && mModRight.TailBelow(limit);
        default: return false;
    }
}

void ModulationFX::ClearTail() {
    // Only the running mode's memories: the others keep what they held, as they would.
    switch (FrameMode(mMode)) {
        case kModeChorus: mChorus.ClearTail(); break;
        case kModeFlanger: mFlanger.ClearTail(); break;
        case kModeEnsemble: mEnsemble.ClearTail(); break;
        case kModeTripleTap:
            mModLeft.ClearTail();
            mModRight.ClearTail();
            break;
        default: break;
    }
}

void ModulationFX::AdvanceSilent(int32_t frames) {
    if (frames <= 0) return;
    const int mode = FrameMode(mMode);
    switch (mode) {
        case kModeEnsemble: mEnsemble.AdvanceSilent(frames); return;
        case kModeTripleTap:
            // The glides have arrived, so the control updates change nothing.
            mModLeft.AdvanceSilent(frames, mRate, mMix);
            mModRight.AdvanceSilent(frames, mRate, mMix);
            return;
        default: break;
    }
    // As Process: the first frame, then the block's first control update (the glides have
    // arrived, so the later ones change nothing), then the rest.
    if (mode == kModeChorus) {
        mChorus.AdvanceSilent(1);
        ControlUpdate(mode);
        mChorus.AdvanceSilent(frames - 1);
    } else if (mode == kModeFlanger) {
        mFlanger.AdvanceSilent(1);
        ControlUpdate(mode);
        mFlanger.AdvanceSilent(frames - 1);
    }
}

void ModulationFX::Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) {
    if (frames <= 0) return;
    // The mode is read before any event of the block. Only here can the ensemble be chosen, and it
    // then renders the whole block, with events handed over through the hook.
    const int blockMode = FrameMode(mMode);
    if (blockMode == kModeEnsemble) {
        mEnsemble.Render(in, out, frames, SampleHook::ForEvents(*this));
        return;
    }
    // previous starts as the block mode, which is never the ensemble here, so a mid-block switch
    // to it falls back to chorus, flanger, triple-tap or silence.
    int previous = blockMode;
    for (int32_t k = 0; k < frames; ++k) {
        ProcessEvents(k);
        int mode = FrameMode(mMode);
        // The ensemble cannot start inside a block: keep the mode of the previous frame.
        if (mode == kModeEnsemble) mode = previous;
        previous = mode;

        const float xL = in.left[k];
        const float xR = in.right[k];
        switch (mode) {
            case kModeChorus: mChorus.Frame(xL, xR, out.left[k], out.right[k]); break;
            case kModeFlanger: mFlanger.Frame(xL, xR, out.left[k], out.right[k]); break;
            case kModeTripleTap:
                mModLeft.Tick(mRate);
                mModRight.Tick(mRate);
                out.left[k] = mModLeft.Frame(xL, mMix);
                out.right[k] = mModRight.Frame(xR, mMix);
                break;
            default:
                out.left[k] = 0.0f;
                out.right[k] = 0.0f;
                break;
        }
        // k % 64 counts from the block start, so updates fall at frames 0, 64, 128 and so on. A
        // block shorter than 64 frames gets exactly one.
        if (k % kControlInterval == 0) ControlUpdate(mode);
    }
}

}  // namespace vex::effector
