#include "engine/voice/RingModulator.h"

#include "engine/dsp/Float4.h"
#include "engine/voice/BandLimitedStep.h"

namespace vex {

float RingModulator::Level(bool high1, bool high2) {
    // Indexed by the number of high levels: both low, exactly one high, both high.
    static constexpr float kLevels[3] = {2.4857492f, -1.9712505f, 1.4567499f};
    return kLevels[static_cast<int>(high1) + static_cast<int>(high2)];
}

void RingModulator::StartLane(int lane, bool high1, bool high2) {
    mHigh1[lane] = high1;
    mHigh2[lane] = high2;
    for (float& v : mBuffer[lane]) v = 0.0f;
    mRaw1[lane] = mRaw2[lane] = 0.0f;
    mOutput[lane] = 0.0f;
}

float RingModulator::TickLane(int lane, const RingEdges& e) {
    // Most samples have no edge at all: the level holds and only the buffer moves on.
    const bool anyEdge = e.vco1Main.flag | e.vco1Pulse.flag | e.vco2Main.flag | e.vco2Pulse.flag | e.vco2Pulse2.flag;
    if (!anyEdge) return Advance(lane, Level(mHigh1[lane], mHigh2[lane]));
    struct Item {
        const EdgeEvent* event;
        int oscillator;
        bool high;
    };
    Item items[6];
    int n = 0;
    auto add = [&](const EdgeEvent& ev, int osc, bool high) {
        if (!ev.flag) return;
        // Stable insertion, earliest edge (largest time) first.
        int pos = n;
        while (pos > 0 && items[pos - 1].event->time < ev.time) {
            items[pos] = items[pos - 1];
            --pos;
        }
        items[pos] = {&ev, osc, high};
        ++n;
    };
    add(e.vco1Main, 1, false);
    add(e.vco1Pulse, 1, true);
    if (e.sync) add(e.vco1Main, 2, false);
    add(e.vco2Main, 2, false);
    add(e.vco2Pulse, 2, true);
    add(e.vco2Pulse2, 2, true);

    float* buf = mBuffer[lane];
    float level = Level(mHigh1[lane], mHigh2[lane]);
    for (int i = 0; i < n; ++i) {
        const float old = level;
        if (items[i].oscillator == 1) {
            mHigh1[lane] = items[i].high;
        } else {
            mHigh2[lane] = items[i].high;
        }
        level = Level(mHigh1[lane], mHigh2[lane]);
        const float step = old - level;
        for (int k = 0; k < 4; ++k) buf[k] += step * items[i].event->c[k];
    }
    return Advance(lane, level);
}

void RingModulator::TickQuiet() {
#if VEX_FLOAT4_SSE
    // Advance on the four lanes: each lane's pending corrections move on by one (a shift of
    // its row), the first one plus the level is the raw value of the output filter.
    float first[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) first[lane] = TakePendingCorrection(mBuffer[lane]);
    const Float4 level = Float4::Set(Level(mHigh1[0], mHigh2[0]), Level(mHigh1[1], mHigh2[1]),
                                     Level(mHigh1[2], mHigh2[2]), Level(mHigh1[3], mHigh2[3]));
    const Float4 raw = Float4::Set(first[0], first[1], first[2], first[3]) + level;
    const Float4 raw1 = Float4::Load(mRaw1);
    (1.2255f * raw1 - 0.11275f * (raw + Float4::Load(mRaw2))).Store(mOutput);
    raw1.Store(mRaw2);
    raw.Store(mRaw1);
#else
    for (int lane = 0; lane < kLanes; ++lane) Advance(lane, Level(mHigh1[lane], mHigh2[lane]));
#endif
}

float RingModulator::Advance(int lane, float level) {
    const float raw = TakePendingCorrection(mBuffer[lane]) + level;
    const float out = 1.2255f * mRaw1[lane] - 0.11275f * (raw + mRaw2[lane]);
    mRaw2[lane] = mRaw1[lane];
    mRaw1[lane] = raw;
    mOutput[lane] = out;
    return out;
}

}  // namespace vex
