/*
 * Runs the hard-clip chain one sample at a time. Reset turns the stored cutoffs and rate into
 * one-pole coefficients and zeroes every memory, so SetCutoffs and SetSampleRate take effect only
 * through it. StatePeak and ClearState read and zero the same memories for silence skipping, and
 * they leave the poles untouched.
 */
#include "engine/effector/DistortionHardClip.h"

#include <cmath>
#include <initializer_list>

namespace vex::effector {

namespace {
// For example, a 20 Hz cutoff at 44100 Hz gives exp(-0.00285), about 0.99716. A higher cutoff
// gives a smaller pole.
float Pole(float cutoff, float rate) { return std::exp(-2.0f * 3.14159265f * cutoff / rate); }
}  // namespace

// A DC blocker (y = x - x_prev + p y_prev) feeds tanh. Dividing by tanh(gain) maps a high-passed
// value of 1 to 1. The result is then blended with the unfiltered input, with a weight of 0.3 for
// the input in this chain.
float TanhStage::Tick(float s) {
    highPass = (s - previousInput) + pole * highPass;
    previousInput = s;
    return blend * s + (1.0f - blend) * (std::tanh(gain * highPass) / std::tanh(gain));
}

DistortionHardClip::DistortionHardClip() { Reset(); }

float DistortionHardClip::StatePeak() const {
    const float state[] = {mPreviousInput, mHighPass1,  mLowPass1,  mPreviousScaled,
                           mHighPass2,     mPreviousStage1, mHighPass3, mPreviousStage2,
                           mHighPass4,     mLowPass2,   mStage1.previousInput, mStage1.highPass,
                           mStage2.previousInput, mStage2.highPass};
    float peak = 0.0f;
    for (const float x : state) peak = std::fmax(peak, std::fabs(x));
    return peak;
}

void DistortionHardClip::ClearState() {
    mPreviousInput = mHighPass1 = mLowPass1 = 0.0f;
    mPreviousScaled = mHighPass2 = 0.0f;
    mPreviousStage1 = mHighPass3 = 0.0f;
    mPreviousStage2 = mHighPass4 = mLowPass2 = 0.0f;
    mStage1.Clear();
    mStage2.Clear();
}

void DistortionHardClip::Reset() {
    mPoleHighPass1 = Pole(mCutoffs.highPass1, mRate);
    mPoleLowPass1 = Pole(mCutoffs.lowPass1, mRate);
    mPoleHighPass23 = Pole(mCutoffs.highPass23, mRate);
    mPoleHighPass4 = Pole(mCutoffs.highPass4, mRate);
    mPoleLowPass2 = Pole(mCutoffs.lowPass2, mRate);
    mPreviousInput = mHighPass1 = mLowPass1 = 0.0f;
    mPreviousScaled = mHighPass2 = 0.0f;
    mPreviousStage1 = mHighPass3 = 0.0f;
    mPreviousStage2 = mHighPass4 = mLowPass2 = 0.0f;
    for (TanhStage* stage : {&mStage1, &mStage2}) {
        stage->Clear();
        stage->gain = kTanhGain;
        stage->pole = Pole(mCutoffs.tanhHighPass, mRate);
        stage->blend = kTanhBlend;
    }
}

float DistortionHardClip::Tick(float s) {
    mHighPass1 = (s - mPreviousInput) + mPoleHighPass1 * mHighPass1;
    mPreviousInput = s;
    const float a = kPreGain * mHighPass1;
    // One-pole low-pass written as y = a + p (y_prev - a). A pole near 1 means slow movement.
    mLowPass1 = a + mPoleLowPass1 * (mLowPass1 - a);
    const float g = mLowPass1 * mDriveGain;
    mHighPass2 = (g - mPreviousScaled) + mPoleHighPass23 * mHighPass2;
    mPreviousScaled = g;
    const float o = mStage1.Tick(mHighPass2);
    mHighPass3 = (o - mPreviousStage1) + mPoleHighPass23 * mHighPass3;
    mPreviousStage1 = o;
    const float w = mStage2.Tick(mHighPass3);
    mHighPass4 = (w - mPreviousStage2) + mPoleHighPass4 * mHighPass4;
    mPreviousStage2 = w;
    mLowPass2 = w + mPoleLowPass2 * (mLowPass2 - w);
    // The tone crossfade gives the low-passed copy alone at 0, the high-passed copy alone at 1,
    // and a linear mix between.
    const float t = mLowPass2 + mTone * (mHighPass4 - mLowPass2);
    // This equals 0.1 w + 1.35 t: mostly the toned signal, with a little of the untoned tanh
    // output.
    return w + kOutputBlend * (kOutputGain * t - w);
}

}  // namespace vex::effector
