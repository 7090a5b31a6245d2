/*
 * Turns each input frame into a mono wet signal, adds it to both channels over the dry signal
 * scaled by (1 - mix), and glides drive, tone and mix toward their targets after every frame. Type
 * 1 hands the whole block to the circuit model, which works in place on the output. Types 0 and 2
 * run KernelFrame on each frame, optionally through 4x polyphase up- and down-sampling around
 * Shape. Every 128 frames mControlCounter pushes the glided drive and tone into the hard-clip
 * chain. The silence hooks check and clear only the kernel that mType selects.
 */
#include "engine/effector/Distortion.h"

#include <cmath>

#include "engine/dsp/Curves.h"

namespace vex::effector {

namespace {

constexpr float kTrimRangeDb = 24.0f;
constexpr float kGlowcoreGain = 15.0f;
constexpr float kSmoothing = 1.0f / 256.0f;

// 4x polyphase interpolator: phase j = a_j m + b_j q1 + c_j q2 + d_j q3.
constexpr float kInterpolator[4][4] = {
    {0.012331509f, 0.24695508f, 0.45656443f, 0.15879419f},
    {0.038696982f, 0.33794636f, 0.41354582f, 0.087270096f},
    {0.087270096f, 0.41354582f, 0.33794636f, 0.038696982f},
    {0.15879419f, 0.45656443f, 0.24695508f, 0.012331509f},
};

// Folded (symmetric) decimator taps.
constexpr float kDecimator[4] = {1.14468f, 0.88178086f, 0.28565207f, 0.012331509f};

}  // namespace

// These cutoffs replace the chain's defaults; the chain computes poles only in its own Reset, so
// the Reset call at the end of the constructor is what makes them take effect.
Distortion::Distortion(bool oversample) : mOversample(oversample) {
    DistortionHardClip::Cutoffs cutoffs;
    cutoffs.highPass23 = 20.0f;
    cutoffs.highPass4 = 1000.0f;
    cutoffs.tanhHighPass = 40.0f;
    mHardClip.SetCutoffs(cutoffs);
    // The model starts on the same settings as the targets (drive v = 0, tone and mix 0.5).
    mModel.SetSetting(SoftClipModel::kSettingDrive, 0.0f);
    mModel.SetSetting(SoftClipModel::kSettingTone, mToneTarget);
    mModel.SetSetting(SoftClipModel::kSettingMix, mMixTarget);
    Reset();
}

void Distortion::Reset() {
    mTone = mToneTarget;
    mDrive = mDriveTarget;
    mMix = mMixTarget;
    // The rate must be stored before the chain's Reset, because its poles are computed from the
    // stored rate.
    mHardClip.SetSampleRate(mKernelRate);
    mHardClip.Reset();
    mHardClip.SetDriveGain(mDriveTarget);
    mHardClip.SetTone(mToneTarget);
    mQ1 = mQ2 = mQ3 = 0.0f;
    mPrevU1 = mPrevU2 = mPrevU3 = 0.0f;
    for (float& u : mU) u = 0.0f;
    // Same as 10^(dB / 20): 0 dB gives a gain of 1, and +12 dB gives about 3.98.
    mTrimGain = std::pow(10.0f, 0.05f * mTrimDb);
    mGlowcore.SetRate(mKernelRate);
    // Starting the counter from 0 puts the first drive/tone push 128 frames after the reset.
    mControlCounter = 0;
    mModel.Reset();
}

void Distortion::SetSampleRate(float hz) {
    // An unusable rate is ignored, but the state is still reset.
    if (IsUsableSampleRate(hz)) mKernelRate = hz;
    Reset();
}

void Distortion::SetParameter(uint32_t subIndex, float value) {
    const float v = ClampNormalized(value);
    switch (subIndex) {
        case 0:
            // static_cast truncates toward zero, so v = 0 gives -0.167, which becomes 0. v = 0.5
            // gives 1.333, which becomes 1, and v = 1 gives 2.833, which becomes 2.
            mType = static_cast<int32_t>(std::fma(v, 3.0f, -1.0f / 6.0f));
            break;
        case 1:
            // The target spans 0.1..1, so the control mapping never sees drive 0.
            mDriveTarget = 0.9f * v + 0.1f;
            mModel.SetSetting(SoftClipModel::kSettingDrive, 0.75f * v);
            break;
        case 2:
            mToneTarget = v;
            mModel.SetSetting(SoftClipModel::kSettingTone, v);
            break;
        case 3:
            mMixTarget = v;
            mModel.SetSetting(SoftClipModel::kSettingMix, v);
            break;
        case kTrimSubIndex:
            mTrimDb = (v - 0.5f) * kTrimRangeDb;
            mTrimGain = std::pow(10.0f, mTrimDb / 20.0f);
            break;
        default:
            break;
    }
}

bool Distortion::Settled() const {
    // The circuit model moves no glide of this stage; its own tone smoothers go on while skipped.
    if (mType == kTypeSoftClip) return true;
    return mTone == mToneTarget && mMix == mMixTarget && mDrive == mDriveTarget;
}

bool Distortion::SilentTail(float limit) const {
    if (mType == kTypeSoftClip) return mModel.TailBelow(limit);
    // The interpolation and decimation memories must all be below the limit before the shaper's
    // own state is checked.
    const float state[] = {mQ1, mQ2, mQ3, mPrevU1, mPrevU2, mPrevU3, mU[0], mU[1], mU[2], mU[3]};
    if (PeakOf(state, 10) >= limit) return false;
    if (mType == kTypeGlowcore) {
        const float shaper[] = {mGlowcore.previousShaped, mGlowcore.highPass, mGlowcore.lowPass};
        return PeakOf(shaper, 3) < limit;
    }
    return mHardClip.StatePeak() < limit;
}

void Distortion::ClearTail() {
    // Only the running kernel's memories: the others keep what they held, as they would.
    if (mType == kTypeSoftClip) {
        mModel.ClearTail();
        return;
    }
    mQ1 = mQ2 = mQ3 = 0.0f;
    mPrevU1 = mPrevU2 = mPrevU3 = 0.0f;
    for (float& u : mU) u = 0.0f;
    if (mType == kTypeGlowcore) {
        mGlowcore.previousShaped = mGlowcore.highPass = mGlowcore.lowPass = 0.0f;
    } else {
        mHardClip.ClearState();
    }
}

void Distortion::AdvanceSilent(int32_t frames) {
    if (mType == kTypeSoftClip) {
        mModel.AdvanceSilent(frames);
        return;
    }
    // The glides have arrived: the control update sets what it set before.
    mControlCounter += frames;
    if (mControlCounter >= kControlInterval) {
        mControlCounter %= kControlInterval;
        // Piecewise-linear drive gain, continuous at 0.5 (both branches give 0.1). Drive 0.1 gives
        // 0.028, and drive 1 gives 1.
        mHardClip.SetDriveGain(mDrive > 0.5f ? 1.8f * mDrive - 0.8f : 0.18f * mDrive + 0.01f);
        mHardClip.SetTone(mTone);
    }
}

float Distortion::Shape(int32_t type, float z, float scale) {
    // Mix is applied here, so callers add the returned value without scaling it again.
    if (type == kTypeGlowcore) return kGlowcoreGain * scale * mMix * mGlowcore.Tick(z, mDrive, mTone);
    return scale * mMix * mHardClip.Tick(z);
}

float Distortion::KernelFrame(int32_t type, float left, float right) {
    const float m = (left + right) * 0.5f;
    float c;
    if (mOversample) {
        // Each of the four phases mixes the new mid sample with the three previous ones, giving 16
        // taps in all.
        for (int j = 0; j < 4; ++j) {
            const float* t = kInterpolator[j];
            mU[j] = t[0] * m + t[1] * mQ1 + t[2] * mQ2 + t[3] * mQ3;
        }
        // The history shifts only after all four phases have used the old values.
        mQ3 = mQ2;
        mQ2 = mQ1;
        mQ1 = m;
        // The phases are shaped in time order, so the stateful shapers see one continuous 4x
        // stream. The oversampled path uses scale 0.15, while the plain path uses 0.1.
        for (float& u : mU) u = Shape(type, mTrimGain * u, 0.15f);
        // Folded taps pair phases 1..3 of this frame with phases 3..1 of the previous frame. The
        // 0.25 factor averages the four-to-one decimation.
        c = 0.25f * (kDecimator[0] * mU[0] + kDecimator[1] * (mU[1] + mPrevU3) +
                     kDecimator[2] * (mU[2] + mPrevU2) + kDecimator[3] * (mU[3] + mPrevU1));
        // These values feed the next frame's decimator.
        mPrevU1 = mU[1];
        mPrevU2 = mU[2];
        mPrevU3 = mU[3];
    } else {
        c = Shape(type, mTrimGain * m, 0.1f);
    }
    return c;
}

void Distortion::Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) {
    // The choice of the circuit model is made once per block. A change to type 1 inside a block
    // therefore leaves the per-frame kernel on the last kernel type (0 or 2) of that block.
    const int32_t blockType = mType;
    if (blockType == kTypeSoftClip) {
        // Copying only when the buffers differ lets in-place processing work, since the model then
        // runs on out.
        if (in.left != out.left || in.right != out.right) {
            for (int32_t k = 0; k < frames; ++k) {
                out.left[k] = in.left[k];
                out.right[k] = in.right[k];
            }
        }
        mModel.ProcessBlock(out, frames, SampleHook::ForEvents(*this));
        return;
    }
    int32_t kernelType = blockType;
    for (int32_t k = 0; k < frames; ++k) {
        ProcessEvents(k);
        // Events inside the block can change the kernel, but only to type 0 or 2.
        if (mType != kTypeSoftClip) kernelType = mType;
        const float left = in.left[k];
        const float right = in.right[k];
        const float c = KernelFrame(kernelType, left, right);
        // The dry gain uses mix as it was before this frame's glide step.
        const float dry = 1.0f - mMix;
        out.left[k] = left * dry + c;
        out.right[k] = right * dry + c;

        if (++mControlCounter >= kControlInterval) {
            mControlCounter = 0;
            mHardClip.SetDriveGain(mDrive > 0.5f ? 1.8f * mDrive - 0.8f : 0.18f * mDrive + 0.01f);
            mHardClip.SetTone(mTone);
        }
        // The glides step after the output is computed, so each frame uses the values reached at
        // the end of the previous frame.
        mTone = SmoothTowards(mTone, mToneTarget, kSmoothing);
        mMix = SmoothTowards(mMix, mMixTarget, kSmoothing);
        mDrive = SmoothTowards(mDrive, mDriveTarget, kSmoothing);
    }
}

}  // namespace vex::effector
