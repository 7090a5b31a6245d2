#include "engine/voice/Vca.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Curves.h"
#include "engine/dsp/Float4.h"
#include "engine/dsp/FloatMath.h"

namespace vex {

namespace {

// The given rows of the two response curves; the rows between them are a monotone cubic
// (PCHIP) through these rows, computed at compile time.
constexpr double kVelocityRows[] = {0, 16, 32, 48, 64, 80, 96, 112, 127};
constexpr double kVelocityValues[] = {0.003662165, 0.005813687, 0.020157168, 0.058487833, 0.13264668,
                                      0.25441366,  0.4356298,   0.6880903,   1.0};

constexpr double kTransferRows[] = {0, 100, 250, 500, 750, 900, 1000};
constexpr double kTransferValues[] = {9.88e-7, 0.03187222, 0.36370656, 0.96318144, 1.5668412, 1.9277432, 2.1674128};

template <std::size_t N, std::size_t R>
constexpr std::array<float, N> MakeTable(const double (&rows)[R], const double (&values)[R]) {
    double query[N]{};
    double out[N]{};
    for (std::size_t i = 0; i < N; ++i) query[i] = static_cast<double>(i);
    PchipInterpolate(rows, values, static_cast<int>(R), query, static_cast<int>(N), out);
    std::array<float, N> table{};
    for (std::size_t i = 0; i < N; ++i) table[i] = static_cast<float>(out[i]);
    // The given rows stand exactly; the entry past the last row repeats it.
    for (std::size_t r = 0; r < R; ++r) table[static_cast<std::size_t>(rows[r])] = static_cast<float>(values[r]);
    table[N - 1] = table[N - 2];
    return table;
}

template <std::size_t N>
float ReadTable(const std::array<float, N>& table, float index) {
    // fmax/fmin send NaN to 0.
    const float x = MinNum(MaxNum(index, 0.0f), static_cast<float>(N - 1));
    const int i = std::min(static_cast<int>(x), static_cast<int>(N) - 2);
    const float t = x - static_cast<float>(i);
    return table[i] + (table[i + 1] - table[i]) * t;
}

}  // namespace

constinit const std::array<float, 129> VelocityCurve = MakeTable<129>(kVelocityRows, kVelocityValues);
constinit const std::array<float, 1002> VcaTransferCurve = MakeTable<1002>(kTransferRows, kTransferValues);

float ReadVelocityCurve(float index) { return ReadTable(VelocityCurve, index); }
float ReadVcaTransferCurve(float index) { return ReadTable(VcaTransferCurve, index); }

const VcaResponseCache::Terms& VcaResponseCache::For(float e) {
    if (SameBits(e, mEgAmount)) return mTerms;
    mEgAmount = e;
    // EG amount pot: the resistance it presents (te) and its lower part in parallel with 19.5k.
    const float te = 1e5f * e * (1.0f - e);
    const float pe = 19500.0f * (1e5f * e) / (19500.0f + 1e5f * e);
    mTerms.loadedLower = pe;
    mTerms.denominator = (pe + 1e5f - 1e5f * e) * 19500.0f;
    mTerms.key = (te + 7500.0f) * 12000.0f / (te + 19500.0f) + 1000.0f;
    mTerms.position = VcaResponseFamily.PositionOf(mTerms.key);
    return mTerms;
}

float VcaVelocityTerm(float velocityAmount, int velocity) {
    // Velocity scaling: with no velocity amount every velocity reads as 127.
    const float d = 0.614f * velocityAmount;
    const float index = d > 0.0f ? std::clamp(127.0f + d * (static_cast<float>(velocity) - 127.0f), 0.0f, 127.0f) : 127.0f;
    return ReadVelocityCurve(index);
}

float VcaResponse(const VcaParameters& params, int velocity, float x, VcaResponseCache& cache) {
    return VcaResponseOfTerm(params, VcaVelocityTerm(params.mVelocityAmount.mCurrent, velocity), x, cache);
}

float VcaResponseOfTerm(const VcaParameters& params, float vt, float x, VcaResponseCache& cache) {
    const VcaResponseCache::Terms& terms = cache.For(params.mEgAmount.mCurrent);
    const float r = 12000.0f * x * terms.loadedLower * vt / terms.denominator;
    const float u = CurveFamily::Lookup(r, terms.position, cache.mSegments);
    const float v = (r - u) * 1000.0f / terms.key + u;
    // Below the transfer curve's first key the amplifier is shut (NaN counts as shut too).
    if (!(v >= 0.2744213f)) return 0.0f;
    return ReadVcaTransferCurve(MinNum(v, 3.0f) * 366.89453f - 100.68368f);
}

Float4 VcaResponseLanes(const VcaParameters& params, Float4 vt, Float4 x, VcaResponseCache& cache,
                        int (*const segments[4])[2], int lanes) {
    const VcaResponseCache::Terms& terms = cache.For(params.mEgAmount.mCurrent);
    const Float4 r = 12000.0f * x * terms.loadedLower * vt / Float4::Broadcast(terms.denominator);
    const Float4 u = CurveFamily::Lookup(r, terms.position, segments, lanes);
    const Float4 v = (r - u) * 1000.0f / Float4::Broadcast(terms.key) + u;
    // The transfer curve read as ReadTable does, the table entries fetched lane by lane.
    const Float4 open = v >= Float4::Broadcast(0.2744213f);
    if (open.MaskBits() == 0) return Float4::Broadcast(0.0f);
    const Float4 index = MinNum(v, Float4::Broadcast(3.0f)) * 366.89453f - 100.68368f;
    constexpr int kLast = static_cast<int>(VcaTransferCurve.size()) - 1;
    const Float4 at = MinNum(MaxNum(index, Float4::Broadcast(0.0f)), Float4::Broadcast(static_cast<float>(kLast)));
    int32_t whole[4];
    at.StoreTruncated(whole);
    float lo[4], hi[4], base[4];
    for (int l = 0; l < 4; ++l) {
        const int i = std::min(static_cast<int>(whole[l]), kLast - 1);
        base[l] = static_cast<float>(i);
        lo[l] = VcaTransferCurve[i];
        hi[l] = VcaTransferCurve[i + 1];
    }
    const Float4 a = Float4::Gather(lo);
    const Float4 gain = a + (Float4::Gather(hi) - a) * (at - Float4::Gather(base));
    return Select(open, gain, Float4::Broadcast(0.0f));
}

float VcaResponse(const VcaParameters& params, int velocity, float x) {
    VcaResponseCache cache;
    return VcaResponse(params, velocity, x, cache);
}

namespace {
// The drive stage on four values: the input scaled by the drive knob's gain and clamped, then
// shaped and scaled by -gain / 11.
float DriveInputGain(const VoiceParameters& params) { return params.mVca.mDriveGain.mCurrent * 1.192053f + 0.4039735f; }
Float4 Drive(Float4 x, float kIn, Float4 gain) {
    const Float4 u = ClampNum(x * kIn, -8.0f, 8.0f);
    return Float4::Broadcast(-0.09090909f) * gain * u * VcaDriveStage::Polynomial(u);
}
}  // namespace

void VcaDriveStage::Process(const VoiceParameters& params, const float vcaGain[kVcaLanes],
                            const float in[kMaxOversamplingFactor][kVcaLanes], int count,
                            float out[kMaxOversamplingFactor][kVcaLanes]) {
    count = std::clamp(count, 0, kMaxOversamplingFactor);
    const float kIn = DriveInputGain(params);
    const Float4 gain = Float4::Load(vcaGain);
    for (int i = 0; i < count; ++i) Drive(Float4::Load(in[i]), kIn, gain).Store(out[i]);
}

Float4 VcaDriveStage::ProcessLane(const VoiceParameters& params, float vcaGain, Float4 rows) {
    return Drive(rows, DriveInputGain(params), Float4::Broadcast(vcaGain));
}

}  // namespace vex
