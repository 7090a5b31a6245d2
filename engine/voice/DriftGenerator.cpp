#include "engine/voice/DriftGenerator.h"

#include <cmath>

#include "engine/dsp/Curves.h"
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
    const bool sameShared = SameBits(speed, mIncrementSpeed) && SameBits(sampleRate, mIncrementSampleRate);
    mIncrementSpeed = speed;
    mIncrementSampleRate = sampleRate;
#if VEX_FLOAT4_SSE
    // Mostly every lane keeps its increment and no phase wraps: the four phases just move on.
    if (sameShared) {
        const __m128i rate = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mRate));
        const __m128i formedFrom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mIncrementRate));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mPhase));
        const __m128i after = _mm_add_epi32(before, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mIncrement)));
        // after < before as unsigned numbers: compared as signed with the sign bits flipped.
        const __m128i flip = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
        const __m128i wrapped = _mm_cmpgt_epi32(_mm_xor_si128(before, flip), _mm_xor_si128(after, flip));
        const __m128i stopped = _mm_castps_si128(_mm_cmpeq_ps(_mm_castsi128_ps(rate), _mm_setzero_ps()));
        const __m128i kept = _mm_cmpeq_epi32(rate, formedFrom);
        if (_mm_movemask_epi8(_mm_andnot_si128(_mm_or_si128(wrapped, stopped), kept)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(mPhase), after);
            return;
        }
    }
#endif
    for (int lane = 0; lane < kLanes; ++lane) {
        if (!sameShared || !SameBits(mRate[lane], mIncrementRate[lane])) {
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

Float4 DriftGenerator::Values() const {
#if VEX_FLOAT4_SSE
    // The phases as floats, each rounded once: the two 16-bit halves convert exactly and
    // their sum is the one rounding (as a conversion of the unsigned whole would give).
    const __m128i phase = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mPhase));
    const __m128 high = _mm_cvtepi32_ps(_mm_srli_epi32(phase, 16));
    const __m128 low = _mm_cvtepi32_ps(_mm_and_si128(phase, _mm_set1_epi32(0xFFFF)));
    const Float4 p{_mm_add_ps(_mm_mul_ps(high, _mm_set1_ps(65536.0f)), low)};
#else
    const Float4 p = Float4::Set(static_cast<float>(mPhase[0]), static_cast<float>(mPhase[1]),
                                 static_cast<float>(mPhase[2]), static_cast<float>(mPhase[3]));
#endif
    const Float4 previous = Float4::Load(mPrevious);
    return previous + (Float4::Load(mCurrent) - previous) * p * kTwoPowMinus32;
}

float DriftGenerator::Value(int lane) const {
    return mPrevious[lane] + (mCurrent[lane] - mPrevious[lane]) * static_cast<float>(mPhase[lane]) * kTwoPowMinus32;
}

}  // namespace vex
