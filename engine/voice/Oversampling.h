#pragma once
// Polyphase up- and down-sampling around the voice filter and amplifier, four lanes at a time.
// One table per factor (4 and 2): each row holds eight taps, their sum and its reciprocal;
// the table also holds the down-sampling gain. Factor 1 passes the signal through.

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
    void Reset();
    void ResetLane(int lane);

    float mHistory[7][kOversamplingLanes] = {};  // [0] newest
};

class DownSampler {
public:
    // count: rows from the up-sampler (1, 2 or 4). out: one value per lane.
    void Process(const float in[kMaxOversamplingFactor][kOversamplingLanes], int count, float out[kOversamplingLanes]);
    void Reset();
    void ResetLane(int lane);

    float mHistory[kMaxOversamplingFactor][7][kOversamplingLanes] = {};  // per phase, [0] newest
};

}  // namespace vex
