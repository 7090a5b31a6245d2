#include "engine/voice/DriftGenerator.h"

#include <bit>
#include <cmath>

#include "engine/dsp/FloatMath.h"

namespace vex {

namespace {
inline int32_t NextSeed(int32_t seed) {
    return static_cast<int32_t>(static_cast<uint32_t>(seed) * 196314165u + 907633515u);
}
constexpr float kTwoPowMinus31 = 4.656612873077393e-10f;
constexpr float kTwoPowMinus30 = 9.313225746154785e-10f;
constexpr float kTwoPowMinus32 = 2.3283064365386963e-10f;
constexpr float kTwoPow32 = 4294967296.0f;
inline bool SameBitsAs(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
}  // namespace

void DriftGenerator::Seed(int lane, uint32_t seed) {
    const int32_t s = NextSeed(static_cast<int32_t>(seed));
    mSeed[lane] = s;
    mPhase[lane] = 0;
    mRate[lane] = 0.0f;
    mPrevious[lane] = mCurrent[lane] = static_cast<float>(s) * kTwoPowMinus31;
}

void DriftGenerator::Tick(float sampleRate, float speed) {
    // A lane's increment depends on its rate, the speed and the sample rate only; it is kept
    // while they hold (rates change once a segment, the division is the costly part).
    const bool sameShared = SameBitsAs(speed, mIncrementSpeed) && SameBitsAs(sampleRate, mIncrementSampleRate);
    mIncrementSpeed = speed;
    mIncrementSampleRate = sampleRate;
    for (int lane = 0; lane < kLanes; ++lane) {
        if (!sameShared || !SameBitsAs(mRate[lane], mIncrementRate[lane])) {
            mIncrementRate[lane] = mRate[lane];
            const float f = ClampNum(mRate[lane] * speed, 0.0f, sampleRate * 0.5f);
            mIncrement[lane] = static_cast<uint32_t>(f * kTwoPow32 / sampleRate);
        }
        const uint32_t inc = mIncrement[lane];
        const uint32_t before = mPhase[lane];
        mPhase[lane] = before + inc;
        if (mPhase[lane] < before || mRate[lane] == 0.0f) {
            mPrevious[lane] = mCurrent[lane];
            mSeed[lane] = NextSeed(mSeed[lane]);
            mCurrent[lane] = static_cast<float>(mSeed[lane]) * kTwoPowMinus31;
            mSeed[lane] = NextSeed(mSeed[lane]);
            mRate[lane] = std::exp2(static_cast<float>(mSeed[lane]) * kTwoPowMinus30);
        }
    }
}

float DriftGenerator::Value(int lane) const {
    return mPrevious[lane] + (mCurrent[lane] - mPrevious[lane]) * static_cast<float>(mPhase[lane]) * kTwoPowMinus32;
}

}  // namespace vex
