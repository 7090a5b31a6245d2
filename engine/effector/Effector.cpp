#include "engine/effector/Effector.h"

#include <cmath>
#include <cstring>

namespace vex::effector {

namespace {

// Largest magnitude in the block (0 for an empty one). NaN compares false and is ignored, so a
// NaN block is never taken for silence by the exact-zero test below.
float BlockPeak(const float* x, int32_t frames) {
    float peak = 0.0f;
    for (int32_t k = 0; k < frames; ++k) {
        const float a = std::fabs(x[k]);
        peak = a > peak ? a : peak;
    }
    return peak;
}

bool BlockIsZero(const float* x, int32_t frames) {
    // Bitwise: -0.0 and 0.0 both count, NaN does not.
    uint32_t bits = 0;
    for (int32_t k = 0; k < frames; ++k) {
        uint32_t word;
        std::memcpy(&word, &x[k], sizeof word);
        bits |= word << 1;
    }
    return bits == 0;
}

void ApplyEvents(void* context, int32_t sample) {
    static_cast<Effector*>(context)->ProcessEvents(sample);
}

}  // namespace

SampleHook SampleHook::ForEvents(Effector& owner) {
    SampleHook hook;
    // Events are queued between blocks, never while one renders: a ring empty now stays empty,
    // and the hook can be the empty one.
    if (owner.Events().IsEmpty()) return hook;
    hook.function = &ApplyEvents;
    hook.context = &owner;
    return hook;
}

Effector::Effector()
    : mEventRing(kEventRingCapacity), mDryBuffer(new float[2 * static_cast<size_t>(kMaxBlockFrames)]()) {}

Effector::~Effector() = default;

void Effector::Process(const StereoBuffer&, const StereoBuffer&, int32_t) {}

void Effector::SetParameter(uint32_t, float) {}

bool Effector::IsUsableSampleRate(float hz) {
    return std::isfinite(hz) && hz > 0.0f && hz <= 1.0e6f;
}

void Effector::SetSampleRate(float hz) {
    if (IsUsableSampleRate(hz)) mSampleRate = hz;
}

void Effector::StoreSampleRateAndReset(float hz) {
    if (IsUsableSampleRate(hz)) mSampleRate = hz;
    Reset();
}

void Effector::ProcessBlock(const StereoBuffer& buffer, int32_t frames) {
    if (frames < 0) frames = 0;
    if (frames > kMaxBlockFrames) frames = kMaxBlockFrames;

    if (mFadeSamplesLeft >= 1) {
        float* dryLeft = mDryBuffer.get();
        float* dryRight = dryLeft + kMaxBlockFrames;
        if (frames > 0) {
            std::memcpy(dryLeft, buffer.left, sizeof(float) * static_cast<size_t>(frames));
            std::memcpy(dryRight, buffer.right, sizeof(float) * static_cast<size_t>(frames));
        }
        Process(buffer, buffer, frames);
        if (frames >= 1) {
            // Process may have switched the effect (restarting the fade): read the state it left.
            const bool on = mEnabled;
            float g = mFadeGain;
            for (int32_t k = 0; k < frames; ++k) {
                const float wetLeft = buffer.left[k];
                const float wetRight = buffer.right[k];
                const float rest = 1.0f - g;
                if (on) {
                    buffer.left[k] = dryLeft[k] * g + wetLeft * rest;
                    buffer.right[k] = dryRight[k] * g + wetRight * rest;
                } else {
                    buffer.left[k] = wetLeft * g + dryLeft[k] * rest;
                    buffer.right[k] = wetRight * g + dryRight[k] * rest;
                }
                g *= mFadeFactor;
            }
            mFadeGain = g;
            mFadeSamplesLeft -= frames;
        }
    } else if (mEnabled) {
        ProcessOrSkip(buffer, frames);
    } else {
        // Bypassed: the signal stays dry, but a switch-on event is still taken. Nothing here
        // depends on the sample an event is taken at, so the block's events go in one call.
        if (frames > 0) ProcessEvents(frames - 1);
    }
}

void Effector::ProcessOrSkip(const StereoBuffer& buffer, int32_t frames) {
    const bool silentInput = mSkipAllowed && frames > 0 && mEventRing.IsEmpty() &&
                             BlockIsZero(buffer.left, frames) && BlockIsZero(buffer.right, frames);
    if (mSkipping && silentInput && TailKernel() == mSkipKernel && Settled()) {
        // The input is zero and so is the tail: the output stays the input's zeros.
        AdvanceSilent(frames);
        ++mBlocksSkipped;
        return;
    }
    mSkipping = false;
    Process(buffer, buffer, frames);
    ++mBlocksRun;
    if (!silentInput) {
        mCheckWait = 0;
        mCheckBackoff = 1;
        return;
    }
    // A silent input block: is what comes out, and what is left inside, below -120 dBFS?
    if (!mEventRing.IsEmpty()) return;
    if (BlockPeak(buffer.left, frames) >= kSilenceLimit || BlockPeak(buffer.right, frames) >= kSilenceLimit) return;
    if (mCheckWait > 0) {
        --mCheckWait;
        return;
    }
    if (!Settled() || !SilentTail(kTailLimit)) {
        mCheckWait = mCheckBackoff;
        mCheckBackoff = mCheckBackoff * 2 > kMaxCheckWait ? kMaxCheckWait : mCheckBackoff * 2;
        return;
    }
    ClearTail();
    mSkipKernel = TailKernel();
    for (int32_t k = 0; k < frames; ++k) {
        buffer.left[k] = 0.0f;
        buffer.right[k] = 0.0f;
    }
    mSkipping = true;
    mCheckWait = 0;
    mCheckBackoff = 1;
}

void Effector::ApplyDueEvents(int32_t until) {
    while (!mEventRing.IsEmpty() && mEventRing.Front().sampleOffset <= until) {
        const SynthEvent event = mEventRing.Front();
        mEventRing.Drop();
        if (event.type == kSynthEventEffectSwitch) {
            SetEnabled(event.payload.i32 != 0);
        } else if (event.type == kSynthEventParameterChange) {
            SetParameter(event.payload.u32, event.value);
        }
    }
}

float Effector::PeakOf(const float* x, int32_t count) { return BlockPeak(x, count); }

bool AllBelow(const float* x, size_t count, float limit) {
    constexpr size_t kStretch = 256;
    for (size_t start = 0; start < count; start += kStretch) {
        const size_t end = count - start < kStretch ? count : start + kStretch;
        int above = 0;
        for (size_t k = start; k < end; ++k) above |= !(std::fabs(x[k]) < limit);
        if (above != 0) return false;
    }
    return true;
}

void Effector::SetEnabled(bool on) {
    if (on == mEnabled) return;
    mEnabled = on;
    mSkipping = false;
    if (on) Reset();
    // Fade length in samples, in single precision: 4410 at 44100 Hz, 4800 at 48000 Hz.
    const float x = mSampleRate * 0.001f * static_cast<float>(mFadeTimeMs);
    const int32_t length = static_cast<int32_t>(x);
    mFadeSamplesLeft = length;
    // g falls from 1 to 0.001 (-60 dB) over `length` samples.
    mFadeFactor = std::pow(10.0f, -3.0f / static_cast<float>(length));
    mFadeGain = 1.0f;
    if (mFadeSamplesLeft == 0) mFadeSamplesLeft = 1;
}

bool Effector::PushEvent(const SynthEvent& event) {
    if (mEventRing.IsFull()) ProcessEvents(INT32_MAX);
    return mEventRing.Push(event);
}

}  // namespace vex::effector
