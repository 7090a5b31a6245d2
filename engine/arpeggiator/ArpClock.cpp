#include "engine/arpeggiator/ArpClock.h"

#include <cmath>
#include <ctime>

namespace vex::arpeggiator {

namespace {

// Beats per step for sync positions "1/32", "1/24", "1/16", "1/12", "1/8", "1/6", "3/16", "1/4",
// expressed as steps per beat: ticks per step = 480 / B (60, 80, 120, 160, 240, 320, 360, 480).
constexpr float kStepsPerBeat[ArpClock::kNumSyncIndexes] = {8.0f, 6.0f, 4.0f, 3.0f, 2.0f, 1.5f, 1.3333334f, 1.0f};

// Free-running speed: a sixteenth at the speed taken as a tempo.
constexpr float kFreeStepsPerBeat = 4.0f;

uint32_t SystemWallClock() { return static_cast<uint32_t>(std::time(nullptr)); }

bool IsPositiveFinite(float x) { return std::isfinite(x) && x > 0.0f; }

// Counters wrap modulo 2^32 instead of overflowing.
int32_t WrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

ArpClock::ArpClock() : mWallClock(&SystemWallClock) { RefillRandomTable(); }

void ArpClock::Advance() {
    if (mSampleCounter > mSamplesPerTick) {
        mSampleCounter -= mSamplesPerTick;
        mTicks = WrappingAdd(mTicks, 1);
    }
    if (mStep == -1) {
        mStep = 0;
    } else {
        const int32_t elapsed = WrappingAdd(mTicks, -mLastStepTick);
        const int32_t k = static_cast<int32_t>(std::trunc(static_cast<float>(elapsed) / mTicksPerStep));
        if (k != 0) {
            mStep = WrappingAdd(mStep, k);
            if (mStep < 0) mStep = 0;  // a wrapped count restarts the order rather than going to -1
            mLastStepTick = mTicks;
        }
    }
    mSampleCounter += 1.0f;
}

void ArpClock::Update() {
    const float bpm = mSync ? mTempo : mSpeed;
    if (IsPositiveFinite(bpm) && IsPositiveFinite(mSampleRate)) {
        mSamplesPerTick = mSampleRate * 0.125f / bpm;
    }
    int32_t index = mSyncIndex;
    if (index < 0) index = 0;
    if (index >= kNumSyncIndexes) index = kNumSyncIndexes - 1;
    mTicksPerStep = static_cast<float>(kTicksPerBeat) / (mSync ? kStepsPerBeat[index] : kFreeStepsPerBeat);
}

void ArpClock::SetSampleRate(float hz) {
    if (IsPositiveFinite(hz)) mSampleRate = hz;
    Update();
}

int32_t ArpClock::StepRow(int32_t stepCount) const {
    if (stepCount < 1) return 0;
    // 64-bit products: the step counter may be large after a long run.
    const int64_t b = mStep > 0 ? mStep : 0;
    const int64_t n = stepCount;
    switch (mMode) {
        case kArpModeForward:
            return static_cast<int32_t>(b % n);
        case kArpModeBackward:
            return static_cast<int32_t>(n - 1 - (b % n));
        case kArpModeOdd:
            return n == 1 ? 0 : static_cast<int32_t>((2 * b) % n);
        case kArpModeEven:
            return n == 1 ? 0 : static_cast<int32_t>((2 * b + 1) % n);
        case kArpModeThree:
            return static_cast<int32_t>((3 * b) % n);
        case kArpModeRandom:
            return static_cast<int32_t>(static_cast<uint32_t>(mRandomTable[b & 63]) % static_cast<uint32_t>(n));
        default:
            return static_cast<int32_t>(b % n);
    }
}

void ArpClock::RefillRandomTable() {
    // Shift-register generator: shift left, folding in 0x20C9 whenever bit 30 was clear.
    uint32_t x = mWallClock();
    for (int32_t i = 0; i < kRandomTableSize; ++i) {
        if ((x & (1u << 30)) == 0) {
            x = (x << 1) ^ 0x20C9u;
        } else {
            x = x << 1;
        }
        mRandomTable[i] = static_cast<int32_t>(x);
    }
    mRandomState = static_cast<int32_t>(x);
}

}  // namespace vex::arpeggiator
