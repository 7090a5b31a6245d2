/*
 * Routes a reverb effect stage to one of three reverberators, chosen by a type parameter: a hall,
 * an Overb loaded with a Room or Plate preset, and a shimmer reverberator. The constructor gives
 * each one its sample rate and fixes several shimmer settings. SetParameter sends each normalised
 * Time, Tone and Mix value to all three under their own indices, while ChangeType resets only the
 * reverberator it selects. Processing and the silence-skipping queries switch on mType, and Room
 * and Plate both take the default Overb branch.
 */
#include "engine/effector/Reverb.h"

namespace vex::effector {

Reverb::Reverb() {
    mHall.SetSampleRate(mSampleRate);
    mHall.RebuildDecayTables();
    mHall.Reset();
    mOverb.SetSampleRate(mSampleRate);  // stores the rate, then resets
    mShimmer.SetSampleRate(mSampleRate);
    // Fixed shimmer settings: full shimmer amount, no auto-pan, no hold, pitch-send factors.
    mShimmer.SetParameter(10, 1.0f);
    mShimmer.SetParameter(16, 0.0f);
    mShimmer.SetParameter(14, 0.0f);
    mShimmer.SetParameter(17, 0.0f);
    // Indices 11 and 12 are the shimmer's pitch-send filter settings; every later Tone change
    // overwrites 12 with 0.5 v + 0.5.
    mShimmer.SetParameter(11, 0.25f);
    mShimmer.SetParameter(12, 0.9f);
}

void Reverb::EndShimmerFreeze() {
    // Without a freeze the decay stays as the Time parameter last set it.
    if (!mShimmer.IsFrozen()) return;
    mShimmer.ClearFreeze();
    // Decay near its longest; the current Time is not re-sent.
    mShimmer.SetParameter(0, 0.99f);
}

void Reverb::Reset() {
    mHall.Reset();
    mOverb.Reset();
    mShimmer.Reset();
    // mShimmer.Reset leaves a freeze engaged, so it is released here and the decay is set to 0.99.
    EndShimmerFreeze();
}

void Reverb::ChangeType(float v) {
    // The value is already clamped to 0..1, so v = 0.5 gives 1 (Room), v = 0.99 gives 2 (Plate),
    // and only v = 1 gives 3 (Apollo).
    const int32_t type = static_cast<int32_t>(v * 3.0f);
    if (type == mType) return;  // the running reverberator keeps its state and tail
    mType = type;
    switch (type) {
        case kTypeHall:
            mHall.Reset();
            break;
        case kTypeRoom:
        case kTypePlate:
            // type - kTypeRoom maps Room to preset 0 and Plate to preset 1.
            mOverb.LoadPreset(kOverbPresets[type - kTypeRoom]);
            mOverb.Reset();
            break;
        case kTypeApollo:
            mShimmer.Reset();
            EndShimmerFreeze();
            break;
        default:
            break;
    }
}

void Reverb::SetParameter(uint32_t subIndex, float value) {
    const float v = ClampNormalized(value);
    switch (subIndex) {
        case 0:
            ChangeType(v);
            break;
        case 1:
            mOverb.SetParameter(1, v);
            mHall.SetParameter(0, v);
            mShimmer.SetParameter(0, v);
            // Freeze is engaged only when Time is at its maximum and Apollo runs. Any other Time
            // value, or the same value under another type, sends 0 and releases it.
            mShimmer.SetParameter(19, (v == 1.0f && mType == kTypeApollo) ? 1.0f : 0.0f);
            break;
        case 2:
            mOverb.SetParameter(2, v);
            mHall.SetParameter(1, v);
            mShimmer.SetParameter(3, v);
            // Tone also sets the shimmer's pitch-send filter: v = 0 gives 0.5 and v = 1 gives 1.0,
            // replacing the constructor's 0.9.
            mShimmer.SetParameter(12, static_cast<float>(0.5 * static_cast<double>(v) + 0.5));
            break;
        case 3:
            mOverb.SetParameter(3, v);
            mHall.SetParameter(2, v);
            mShimmer.SetParameter(1, v);
            break;
        default:
            break;
    }
}

// Only the running reverberator is asked, so the idle ones never hold back silence skipping.
bool Reverb::Settled() const {
    switch (mType) {
        case kTypeHall: return mHall.LatchSettled();
        case kTypeApollo: return mShimmer.Settled();
        default: return mOverb.Settled();
    }
}

bool Reverb::SilentTail(float limit) const {
    switch (mType) {
        // For the hall the peak is compared here, and it must be strictly below the limit.
        case kTypeHall: return mHall.TailPeak() < limit;
        case kTypeApollo: return mShimmer.SilentTail(limit);
        default: return mOverb.SilentTail(limit);
    }
}

void Reverb::ClearTail() {
    switch (mType) {
        // The hall's tail is cleared with its full Reset.
        case kTypeHall: mHall.Reset(); break;
        case kTypeApollo: mShimmer.ClearTail(); break;
        default: mOverb.ClearTail(); break;
    }
}

void Reverb::AdvanceSilent(int32_t frames) {
    switch (mType) {
        case kTypeHall: mHall.AdvanceSilent(frames); break;
        case kTypeApollo: mShimmer.AdvanceSilent(frames); break;
        default: mOverb.AdvanceSilent(frames); break;
    }
}

void Reverb::Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) {
    // The kernel receives the hook so that this stage's queued events apply at their own sample
    // inside the block.
    const SampleHook hook = SampleHook::ForEvents(*this);
    switch (mType) {
        case kTypeHall:
            mHall.ProcessStereo(in, out, frames, hook);
            break;
        case kTypeApollo:
            mShimmer.ProcessStereo(in, out, frames, hook);
            break;
        default:
            mOverb.ProcessStereo(in, out, frames, hook);
            break;
    }
}

}  // namespace vex::effector
