#pragma once
// Polyphase up- and down-sampling around the voice filter and amplifier, four lanes at a time.
// One table per factor (4 and 2): each row holds eight taps, their sum and its reciprocal;
// the table also holds the down-sampling gain. Factor 1 passes the signal through.

#include "engine/dsp/Float4.h"

namespace vex {

constexpr int kOversamplingLanes = 4;
constexpr int kMaxOversamplingFactor = 4;

struct PolyphaseTable {
    int factor;
    float rows[4][10];  // r[0..7] taps, r[8] tap sum, r[9] its reciprocal
    float gain;         // down-sampling gain G
};

extern const PolyphaseTable kPolyphaseTable4;
extern const PolyphaseTable kPolyphaseTable2;

// nullptr for factors without a table (1).
const PolyphaseTable* PolyphaseTableFor(int factor);

class UpSampler {
public:
    // factor 1, 2 or 4 (others behave as 1); in: one value per lane; out: factor rows of four
    // lanes. Returns the number of rows written.
    int Process(int factor, const float in[kOversamplingLanes], float out[kMaxOversamplingFactor][kOversamplingLanes]);
    // The same for one lane, its rows side by side: out[k] is row k of that lane, as Process
    // gives it. Only that lane's history moves on.
    int ProcessLane(int factor, int lane, float in, float out[kMaxOversamplingFactor]);
    void Reset();
    void ResetLane(int lane);

    float mHistory[7][kOversamplingLanes] = {};  // [0] newest
};

// One lane's down-sampler history with the phases side by side: h[t][k] is phase k's value t
// samples back (DownSampler::mHistory[k][t][lane]).
struct LaneDownHistory {
    alignas(16) float h[7][kMaxOversamplingFactor] = {};
};

class DownSampler {
public:
    // count: rows from the up-sampler (1, 2 or 4). out: one value per lane.
    void Process(const float in[kMaxOversamplingFactor][kOversamplingLanes], int count, float out[kOversamplingLanes]);
    // The same for one lane whose history is held apart in `history`: lane k of `in` is that
    // lane's row k; returns what Process gives for the lane.
    static float ProcessLane(Float4 in, int count, LaneDownHistory& history);
    // Moves a lane's history out of the four lanes' arrays, and back.
    void TakeLane(int lane, LaneDownHistory& history) const;
    void PutLane(int lane, const LaneDownHistory& history);
    void Reset();
    void ResetLane(int lane);

    float mHistory[kMaxOversamplingFactor][7][kOversamplingLanes] = {};  // per phase, [0] newest
};

}  // namespace vex
