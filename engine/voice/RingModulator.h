#pragma once
// XOR ring modulator of the two oscillators' pulse levels, band-limited at every level change
// with the step corrections of the edges that caused it.

namespace vex {

// One edge of one lane in one sample: time since the edge as a fraction of a sample (0 = at
// this sample instant, up to 1) and the four step-correction values used for it.
struct EdgeEvent {
    bool flag = false;
    float time = 0.0f;
    float c[4] = {};
};

// The edges of one lane's sample that move the ring modulator.
struct RingEdges {
    EdgeEvent vco1Main;    // VCO1 level low
    EdgeEvent vco1Pulse;   // VCO1 level high
    bool sync = false;     // VCO1's main edge also resets VCO2 (VCO2 low)
    EdgeEvent vco2Main;    // VCO2 low
    EdgeEvent vco2Pulse;   // VCO2 high
    EdgeEvent vco2Pulse2;  // VCO2 high (second wrap after a sync reset)
};

class RingModulator {
public:
    static constexpr int kLanes = 4;

    // Level set by the two flags: both low, exactly one high, both high.
    static float Level(bool high1, bool high2);

    void StartLane(int lane, bool high1, bool high2);
    // Processes one lane's sample; returns the output.
    float TickLane(int lane, const RingEdges& edges);
    // TickLane for all four lanes in a sample without any edge.
    void TickQuiet();

    bool mHigh1[kLanes] = {};
    bool mHigh2[kLanes] = {};
    float mBuffer[kLanes][4] = {};
    float mRaw1[kLanes] = {};
    float mRaw2[kLanes] = {};
    float mOutput[kLanes] = {};

private:
    // Adds the level to the lane's pending corrections, shifts the buffer on and runs the
    // output filter; returns the output.
    float Advance(int lane, float level);
};

}  // namespace vex
