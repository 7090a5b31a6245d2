#pragma once
// Sequencer clock: turns samples into ticks (1/480 beat) and ticks into steps, and maps the step
// counter to a row of the step sequence for each play order.
//
// Time base: samples per tick = sampleRate * 0.125 / bpm, i.e. 60 / (bpm * 480) seconds per tick.
// With sync the bpm is the host tempo and a step lasts 480 / B ticks for the chosen note value;
// without sync the free-running speed is taken as a tempo and a step is a sixteenth (120 ticks).
//
// The owner writes mMode, mTempo, mSpeed, mSync and mSyncIndex directly, calls Update after a
// change of time base, and resets mStep, mLastStepTick, mTicks and mSampleCounter at a restart.

#include <cstdint>

namespace vex::arpeggiator {

// Play orders of the step sequence ("Arp Mode").
enum ArpMode : int32_t {
    kArpModeForward = 0,
    kArpModeBackward = 1,
    kArpModeOdd = 2,
    kArpModeEven = 3,
    kArpModeThree = 4,
    kArpModeRandom = 5,
};

class ArpClock {
public:
    static constexpr int32_t kTicksPerBeat = 480;
    static constexpr int32_t kRandomTableSize = 64;
    static constexpr int32_t kNumSyncIndexes = 8;

    // Wall-clock time in whole seconds, seeding the random order. Injectable for tests.
    using WallClock = uint32_t (*)();

    ArpClock();

    // One sample: counts a tick when the sample counter has passed a tick's length, then moves
    // the step counter by the whole steps elapsed since the last step. The first call after a
    // reset moves the step from -1 to 0, so the first step starts at tick 1.
    void Advance();

    // Recomputes samples per tick and ticks per step from sample rate, sync, tempo or speed and
    // sync index. A non-positive or non-finite tempo, speed or sample rate leaves the previous
    // time base in place.
    void Update();

    // hz > 0. Stores the rate, then as Update.
    void SetSampleRate(float hz);

    // Row 0..n-1 of the step sequence for the current step, for a sequence of n steps (1-16;
    // values below 1 give row 0).
    int32_t StepRow(int32_t stepCount) const;

    // Refills the 64-entry table of the random order from the wall clock.
    void RefillRandomTable();

    void SetWallClock(WallClock clock) { mWallClock = clock; }
    uint32_t RandomEntry(int32_t index) const { return static_cast<uint32_t>(mRandomTable[index & 63]); }

    // Restart of the count: step -1, ticks 0.
    void ResetCount() {
        mStep = -1;
        mLastStepTick = 0;
        mTicks = 0;
        mSampleCounter = 0.0f;
    }

    int32_t mMode = kArpModeForward;
    float mTicksPerStep = 120.0f;
    int32_t mStep = -1;
    int32_t mLastStepTick = 0;
    int32_t mTicks = 0;
    float mSampleCounter = 0.0f;
    float mSamplesPerTick = 45.9375f;
    float mSampleRate = 44100.0f;
    float mTempo = 120.0f;
    float mSpeed = 120.0f;
    bool mSync = true;
    int32_t mSyncIndex = 2;
    int32_t mRandomTable[kRandomTableSize] = {};
    int32_t mRandomState = 0;

private:
    WallClock mWallClock;
};

}  // namespace vex::arpeggiator
