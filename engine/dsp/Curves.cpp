// Static curves, curve families, the diode model and the glide step.
#include "engine/dsp/Curves.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "engine/dsp/FloatMath.h"

namespace vex {

// ---------------------------------------------------------------------------------------------
// Lookups

int CurveMap::UpperBound(float x) const {
    // Upper bound by halving: first point whose key is greater than x (NaN finds none).
    int lo = 0;
    // Binary search for the first point whose key is greater than x, so the keys must ascend. It
    // returns 0 when x lies before the first key and mCount when x is at or after the last key.
    // Example with the VCF frequency keys: x = 0.3 returns 3, whose key is 0.375. x = 0.25 also
    // returns 3, because equality moves lo past the matching key.
    int hi = mCount;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (x < mPoints[mid].key) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    // Every comparison with NaN is false, so a NaN x lands on mCount and reads the last point's
    // value.
    if (x != x) lo = mCount;
    return lo;
}

// upper is a segment index in UpperBound's sense. 0 and mCount read the first and last values
// flat, and anything in between interpolates linearly from point upper-1 to point upper. Example:
// x = 0.3 with upper 3 on the VCF curve gives (0.235 - 0.167) * 0.05 / 0.125 + 0.167 = 0.1942.
float CurveMap::ReadAt(float x, int upper) const {
    if (upper == 0) return mPoints[0].value;
    if (upper == mCount) return mPoints[mCount - 1].value;
    const CurvePoint& a = mPoints[upper - 1];
    const CurvePoint& b = mPoints[upper];
    return (b.value - a.value) * (x - a.key) / (b.key - a.key) + a.value;
}

// An empty curve reads 0 for every x. Otherwise this overload searches from scratch on every call.
float CurveMap::Lookup(float x) const {
    if (mCount == 0) return 0.0f;
    return ReadAt(x, UpperBound(x));
}

// segment is read and written by FollowSegment, so a caller that keeps it between calls carries
// the last segment from one lookup into the next. ReadAt then uses it as the upper index.
float CurveMap::Lookup(float x, int& segment) const {
    if (mCount == 0) return 0.0f;
    FollowSegment(x, segment);
    return ReadAt(x, segment);
}

namespace {

// Four lanes of CurveMap::Lookup(x, segment) read from their brackets: the segments are found
// lane by lane, the interpolation is done on the lanes.
Float4 LookupByBrackets(const CurveMap& curve, Float4 x, int* const segments[4], int active) {
    // Slow path: each active lane fetches its bracket from its own segment one at a time. The five
    // bracket fields are then gathered into vectors so that a single interpolation covers all four
    // lanes.
    float xs[4];
    x.Store(xs);
    CurveMap::Bracket b[4];
    for (int l = 0; l < 4; ++l) {
        if ((active >> l) & 1) {
            b[l] = curve.BracketOf(xs[l], *segments[l]);
        } else {
            // An inactive lane gets keys 0 and 1, so its discarded interpolation never divides by
            // zero. Its edge value is 0, so inactive lanes read 0, as they do on the SSE path.
            b[l] = CurveMap::Bracket{false, 0.0f, {0.0f, 0.0f}, {1.0f, 0.0f}};
        }
    }
    const auto lanes = [&b](auto field) { return Float4::Set(field(b[0]), field(b[1]), field(b[2]), field(b[3])); };
    // The inside flag becomes an all-ones or all-zero lane pattern, so Select can pick the
    // interpolated value or the bracket's edge value per lane.
    const Float4 inside = lanes([](const CurveMap::Bracket& k) { return std::bit_cast<float>(k.inside ? ~0u : 0u); });
    const Float4 ak = lanes([](const CurveMap::Bracket& k) { return k.a.key; });
    const Float4 av = lanes([](const CurveMap::Bracket& k) { return k.a.value; });
    const Float4 bk = lanes([](const CurveMap::Bracket& k) { return k.b.key; });
    const Float4 bv = lanes([](const CurveMap::Bracket& k) { return k.b.value; });
    const Float4 edge = lanes([](const CurveMap::Bracket& k) { return k.value; });
    return Select(inside, (bv - av) * (x - ak) / (bk - ak) + av, edge);
}

// The lanes of a curve family member keep their segments in column `which` of their pairs.
Float4 LookupLanes(const CurveMap& curve, Float4 x, int active, int (*const segments[4])[2], int which) {
    // Each lane's segment pair holds one index per family member. This points the four lanes at
    // column 0 (lower member) or column 1 (upper member) and forwards to the four-lane CurveMap
    // lookup.
    int* const column[4] = {&(*segments[0])[which], &(*segments[1])[which], &(*segments[2])[which],
                            &(*segments[3])[which]};
    return curve.Lookup(x, column, active);
}

}  // namespace

#if VEX_FLOAT4_SSE
namespace {
// The lane masks (all bits set or clear) of each 4-bit lane set, lane l at bit l.
alignas(16) constexpr auto kLaneMasks = [] {
    // Row `set` holds one mask per lane, all bits set where bit l of set is 1. For example, row 5
    // (binary 0101) enables lanes 0 and 2.
    std::array<std::array<float, 4>, 16> masks{};
    for (int set = 0; set < 16; ++set)
        for (int l = 0; l < 4; ++l) masks[set][l] = std::bit_cast<float>((set >> l) & 1 ? ~0u : 0u);
    return masks;
}();
}  // namespace
#endif

Float4 CurveMap::Lookup(Float4 x, int* const segments[4], int active) const {
#if VEX_FLOAT4_SSE
    // Mostly every lane's x is still inside the segment it was in last time: check that on the
    // lanes. A segment's two breakpoints lie side by side (key, value, key, value), so each
    // lane reads its segment in one load and the four loads are transposed into the lanes.
    static_assert(sizeof(CurvePoint) == 2 * sizeof(float), "points are read as pairs of floats");
    // The fast path needs at least two points, because segmentAt clamps the segment to
    // 1..mCount-1. It also needs an active lane, or there is nothing to check.
    if (mCount >= 2 && active != 0) {
        const __m128i s = _mm_setr_epi32(*segments[0], *segments[1], *segments[2], *segments[3]);
        // inner marks lanes whose stored segment lies strictly between 0 and mCount, the only
        // segments with a real pair of points on both sides.
        const __m128i inner = _mm_and_si128(_mm_cmpgt_epi32(s, _mm_setzero_si128()),
                                            _mm_cmpgt_epi32(_mm_set1_epi32(mCount), s));
        const auto segmentAt = [this](int segment) {
            // Clamping keeps the four-float load inside the point array even for segment 0 or
            // mCount. Those lanes are then judged by below and above, not by the loaded pair.
            const int upper = std::clamp(segment, 1, mCount - 1);
            return _mm_loadu_ps(&mPoints[upper - 1].key);
        };
        __m128 p0 = segmentAt(*segments[0]);
        __m128 p1 = segmentAt(*segments[1]);
        __m128 p2 = segmentAt(*segments[2]);
        __m128 p3 = segmentAt(*segments[3]);
        // After the transpose, p0..p3 hold the lower key, lower value, upper key and upper value
        // of every lane.
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        const Float4 ak{p0};
        const Float4 av{p1};
        const Float4 bk{p2};
        const Float4 bv{p3};
        // A lane still holds its segment when the lower key is at most x and x is below the upper
        // key, the same bracket UpperBound would return.
        const Float4 holds = (x >= ak) & Float4{_mm_cmplt_ps(x.v, bk.v)} & Float4{_mm_castsi128_ps(inner)};
        // A lane before the first key (segment 0) or at or after the last (segment mCount) that
        // stays there reads the end value; the comparisons are false for NaN, which is searched.
        const Float4 below = Float4{_mm_castsi128_ps(_mm_cmpeq_epi32(s, _mm_setzero_si128()))} &
                             Float4{_mm_cmplt_ps(x.v, _mm_set1_ps(mPoints[0].key))};
        const Float4 above = Float4{_mm_castsi128_ps(_mm_cmpeq_epi32(s, _mm_set1_epi32(mCount)))} &
                             (x >= Float4::Broadcast(mPoints[mCount - 1].key));
        // The fast result is used only if every active lane still holds its segment or stays at an
        // end. A single lane that moved sends all four to the bracket path.
        if (((holds | below | above).MaskBits() & active) == active) {
            const Float4 edge = Select(below, Float4::Broadcast(mPoints[0].value),
                                       Float4::Broadcast(mPoints[mCount - 1].value));
            const Float4 read = Select(holds, (bv - av) * (x - ak) / (bk - ak) + av, edge);
            // Mostly every lane is read (four clusters to a group).
            if (active == 0xF) return read;
            // Inactive lanes are forced to 0 so that both paths return the same values for them.
            return Select(Float4::Load(kLaneMasks[active & 0xF].data()), read, Float4::Broadcast(0.0f));
        }
    }
#endif
    return LookupByBrackets(*this, x, segments, active);
}

Float4 CurveFamily::Lookup(Float4 v, const Position& p, int (*const segments[4])[2], int lanes) {
    // Only lanes with v above 0 are looked up. Zero, negative and NaN lanes come back as v
    // unchanged.
    const Float4 conducting = v > Float4::Broadcast(0.0f);
    const int active = conducting.MaskBits() & lanes;
    if (active == 0) return v;
    // Without a member curve (an empty family), every conducting lane reads 0.
    if (p.lower == nullptr) return Select(conducting, Float4::Broadcast(0.0f), v);
    const Float4 a = LookupLanes(*p.lower, v, active, segments, 0);
    if (p.upper == nullptr) return Select(conducting, a, v);
    const Float4 b = LookupLanes(*p.upper, v, active, segments, 1);
    // Members are blended by the logarithm of their keys. Example: key 14142 between members 10000
    // and 20000 gives ln(1.4142)/ln(2), about 0.5, so the result is halfway between the two
    // curves' values.
    return Select(conducting, a + (b - a) * p.logOffset / Float4::Broadcast(p.logSpan), v);
}

// Linear scan for the first member whose key is greater than key. With three members a scan is
// short, and the Position lets callers reuse one blend for many samples.
CurveFamily::Position CurveFamily::PositionOf(float key) const {
    Position p;
    if (mCount == 0) return p;
    int upper = 0;
    while (upper < mCount && !(key < mMembers[upper].key)) ++upper;
    // NaN compares false everywhere, so it would stop the scan past every member. It is sent to
    // the last member explicitly.
    if (key != key) upper = mCount;
    // Keys below the first member (including 0 and negative keys, so no log of them is taken) use
    // the first curve alone. Keys at or above the last member use the last curve alone, without
    // blending.
    if (upper == 0) {
        p.lower = mMembers[0].curve;
        return p;
    }
    if (upper == mCount) {
        p.lower = mMembers[mCount - 1].curve;
        return p;
    }
    const Member& lo = mMembers[upper - 1];
    const Member& hi = mMembers[upper];
    p.lower = lo.curve;
    p.upper = hi.curve;
    p.logOffset = std::log(key / lo.key);
    p.logSpan = std::log(hi.key / lo.key);
    return p;
}

float CurveFamily::Lookup(float v, const Position& p) {
    // Same rules as the four-lane form: values that are not positive pass through unchanged, and
    // an empty family reads 0.
    if (!(v > 0.0f)) return v;
    if (p.lower == nullptr) return 0.0f;
    if (p.upper == nullptr) return p.lower->Lookup(v);
    const float a = p.lower->Lookup(v);
    const float b = p.upper->Lookup(v);
    return a + (b - a) * p.logOffset / p.logSpan;
}

// segments[0] follows the lower member and segments[1] the upper member. A caller must keep the
// pair with the same Position, or the cached segments belong to other curves.
float CurveFamily::Lookup(float v, const Position& p, int (&segments)[2]) {
    if (!(v > 0.0f)) return v;
    if (p.lower == nullptr) return 0.0f;
    if (p.upper == nullptr) return p.lower->Lookup(v, segments[0]);
    const float a = p.lower->Lookup(v, segments[0]);
    const float b = p.upper->Lookup(v, segments[1]);
    return a + (b - a) * p.logOffset / p.logSpan;
}

// This form recomputes the member position on every call. The early return skips that work for
// values that are not positive.
float CurveFamily::Lookup(float v, float key) const {
    if (!(v > 0.0f)) return v;
    return Lookup(v, PositionOf(key));
}

// The taper's keys run from 0.025 to 0.95. Below 0.025 it reads 0 and above 0.95 it reads 1, so
// the knob's ends are flat.
float KnobTaper(float x) { return KnobTaperCurve.Lookup(x); }

DiodeRowPosition DiodeRowOf(float r) {
    // The clamp maps r to 500..5e7, so rc * 0.002 runs 1..1e5 and x runs 0..5. Example: r = 10000
    // gives x = log10(20) = 1.301, so row 1 with fraction 0.301.
    const float rc = ClampNum(r, 500.0f, 50000000.0f);
    const float x = std::log10(rc * 0.002f);
    int row = static_cast<int>(std::floor(x));
    // The row is capped at 4 of the table's six rows. At the top clamp, x = 5 therefore gives row
    // 4 with fraction 1.0, and the fraction otherwise stays below 1.
    if (row > 4) row = 4;
    if (row < 0) row = 0;
    return {row, x - static_cast<float>(row)};
}

float DiodeModel(float v, float r) {
    // Only positive inputs are shaped; zero, negative and NaN inputs are returned as they are.
    if (!(v > 0.0f)) return v;
    return DiodeModel(v, DiodeRowOf(r));
}

// ---------------------------------------------------------------------------------------------
// Curve data (single-precision values)

namespace {

// Breakpoint tables stored as key and value pairs with ascending keys, as UpperBound requires.
// Readings outside each table's key range take its first or last value.
constexpr CurvePoint kKnobTaperPoints[] = {
    {0.025f, 0.0f},
    {0.0375f, 8.68036e-5f},
    {0.05f, 0.00173481f},
    {0.225f, 0.0302737f},
    {0.25f, 0.0357451f},
    {0.275f, 0.0427482f},
    {0.3f, 0.0517993f},
    {0.325f, 0.0676163f},
    {0.575f, 0.250125f},
    {0.625f, 0.295556f},
    {0.65f, 0.323151f},
    {0.675f, 0.353055f},
    {0.7f, 0.390117f},
    {0.725f, 0.435473f},
    {0.9125f, 0.95112f},
    {0.925f, 0.980826f},
    {0.9375f, 0.992489f},
    {0.95f, 1.0f}
};

constexpr CurvePoint kPulseWidthTrackingPoints[] = {
    {10.0f, -0.02772f},
    {16.352f, -0.02673f},
    {32.703f, -0.026235f},
    {65.406f, -0.02277f},
    {130.813f, -0.016335f},
    {261.626f, 0.0f},
    {523.251f, 0.026235f},
    {1046.502f, 0.05841f},
    {2093.005f, 0.11286f},
    {3135.963f, 0.131175f},
    {4186.009f, 0.150975f}
};

constexpr CurvePoint kVcfFrequencyPoints[] = {
    {0.0f, 0.0f},
    {0.125f, 0.069f},
    {0.25f, 0.167f},
    {0.375f, 0.235f},
    {0.5f, 0.32f},
    {0.625f, 0.445f},
    {0.75f, 0.587f},
    {0.875f, 0.828f},
    {1.0f, 1.0f}
};

constexpr CurvePoint kVca5kPoints[] = {
    {0.0f, -7.539665e-11f},
    {0.2838045f, 0.2837973f},
    {0.3277498f, 0.3277182f},
    {0.3423983f, 0.342345f},
    {0.3570467f, 0.3569563f},
    {0.3716952f, 0.3715406f},
    {0.3863436f, 0.3860784f},
    {0.400992f, 0.4005361f},
    {0.4156405f, 0.4148585f},
    {0.4302889f, 0.4289567f},
    {0.4449373f, 0.4426975f},
    {0.4595858f, 0.455898f},
    {0.4742342f, 0.4683405f},
    {0.4888827f, 0.4798111f},
    {0.5035311f, 0.490153f},
    {0.5181795f, 0.4993053f},
    {0.532828f, 0.5073068f},
    {0.5474764f, 0.5142666f},
    {0.5621248f, 0.5203257f},
    {0.5767733f, 0.5256265f},
    {0.5914217f, 0.5302967f},
    {0.6060702f, 0.5344433f},
    {0.635367f, 0.5415007f},
    {0.6793123f, 0.5498685f},
    {0.7379061f, 0.5583698f},
    {0.8404452f, 0.5690887f},
    {1.045523f, 0.5829175f},
    {1.514273f, 0.6005541f},
    {2.451773f, 0.6185988f},
    {4.341422f, 0.636848f},
    {8.20861f, 0.655368f},
    {14.59533f, 0.671334f},
    {14.99084f, 0.672066f},
    {15.0f, 0.6720828f}
};

constexpr CurvePoint kVca10kPoints[] = {
    {0.0f, -1.507933e-10f},
    {4.9152e-6f, 4.615062e-6f},
    {0.2838045f, 0.2837901f},
    {0.3277498f, 0.3276866f},
    {0.3423983f, 0.342292f},
    {0.3570467f, 0.3568666f},
    {0.3716952f, 0.3713881f},
    {0.3863436f, 0.385819f},
    {0.400992f, 0.4000972f},
    {0.4156405f, 0.4141251f},
    {0.4302889f, 0.427758f},
    {0.4449373f, 0.4408036f},
    {0.4595858f, 0.4530412f},
    {0.4742342f, 0.4642656f},
    {0.4888827f, 0.4743396f},
    {0.5035311f, 0.4832259f},
    {0.5181795f, 0.4909821f},
    {0.532828f, 0.4977274f},
    {0.5474764f, 0.5036051f},
    {0.5621248f, 0.5087551f},
    {0.5767733f, 0.5133002f},
    {0.5914217f, 0.5173433f},
    {0.6207186f, 0.5242417f},
    {0.6646639f, 0.5324505f},
    {0.7232577f, 0.5408217f},
    {0.8257967f, 0.5514162f},
    {1.030875f, 0.5651359f},
    {1.499625f, 0.5826889f},
    {2.422476f, 0.600478f},
    {4.253531f, 0.6183776f},
    {7.974234f, 0.6365963f},
    {14.58068f, 0.6532522f},
    {14.99084f, 0.6540064f},
    {15.0f, 0.654023f}
};

constexpr CurvePoint kVca20kPoints[] = {
    {0.0f, -3.015865e-10f},
    {9.8304e-6f, 9.23012e-6f},
    {0.2838045f, 0.2837756f},
    {0.3277498f, 0.3276236f},
    {0.3423983f, 0.3421866f},
    {0.3570467f, 0.3566891f},
    {0.3716952f, 0.3710887f},
    {0.3863436f, 0.3853165f},
    {0.400992f, 0.3992648f},
    {0.4156405f, 0.4127783f},
    {0.4302889f, 0.4256558f},
    {0.4449373f, 0.4376765f},
    {0.4595858f, 0.4486467f},
    {0.4742342f, 0.4584505f},
    {0.4888827f, 0.4670738f},
    {0.5035311f, 0.4745911f},
    {0.5181795f, 0.4811297f},
    {0.532828f, 0.4868337f},
    {0.5474764f, 0.4918394f},
    {0.5621248f, 0.4962653f},
    {0.5914217f, 0.5037516f},
    {0.6207186f, 0.5098743f},
    {0.6646639f, 0.5172943f},
    {0.7379061f, 0.5266577f},
    {0.869742f, 0.5383477f},
    {1.148062f, 0.5535052f},
    {1.734f, 0.5708941f},
    {2.876578f, 0.5884233f},
    {5.147086f, 0.6061796f},
    {9.717399f, 0.6241783f},
    {14.58068f, 0.6352721f},
    {14.99084f, 0.6360232f},
    {15.0f, 0.6360397f}
};

// N is deduced from the array, so the point count always matches the table it is built from.
template <int N>
constexpr CurveMap MakeCurve(const CurvePoint (&points)[N]) {
    return CurveMap(points, N);
}

// The LFO's sine shaper: a rounded, sine-like rise with zero slope at the top. Only eight rows
// of it are fixed; the other rows are a monotone cubic through them. 39 keys spread evenly over
// 0..0.6470697, 40 more crowd towards 1 (quadratically); each fixed row replaces the nearest
// generated key, so a linear reading passes exactly through the fixed rows.
constexpr double kLfoFixedKeys[] = {0.0, 0.046554197, 0.2005325, 0.508489, 0.7086610, 0.955026, 0.9995357, 1.0};
// Each fixed value belongs to the fixed key in the same position, and both lists ascend.
constexpr double kLfoFixedValues[] = {0.0, 0.03957054, 0.1703478, 0.4160556, 0.5000908, 0.5425305, 0.5475469, 0.5475954};

constexpr CurveMap MakeLfoSineShape() {
    constexpr int kCount = 79;
    double keys[kCount]{};
    const double knee = 0.6470697;
    // keys[0..38] step evenly by knee/38 from 0 to the knee. The second loop then fills
    // keys[39..78], whose spacing shrinks towards 1, ending exactly at 1.0 when j = 40.
    for (int i = 0; i < 39; ++i) keys[i] = knee * i / 38.0;
    for (int j = 1; j <= 40; ++j) {
        const double r = 1.0 - j / 40.0;
        keys[38 + j] = 1.0 - (1.0 - knee) * r * r;
    }
    for (double fixed : kLfoFixedKeys) {
        int best = 0;
        // A start of 2 exceeds every possible distance within 0..1. The strict comparison keeps
        // the lowest index on a tie.
        double bestDistance = 2.0;
        for (int i = 0; i < kCount; ++i) {
            const double dist = curves_detail::Abs(keys[i] - fixed);
            if (dist < bestDistance) {
                bestDistance = dist;
                best = i;
            }
        }
        // Overwriting with the exact fixed key makes the equality test below match it bit for bit.
        // For example, fixed key 1.0 replaces keys[78], which is already 1.0.
        keys[best] = fixed;
    }
    double values[kCount]{};
    PchipInterpolate(kLfoFixedKeys, kLfoFixedValues, 8, keys, kCount, values, true);
    // After interpolation, the fixed rows are written back exactly, so they keep their given
    // values rather than interpolated ones.
    for (int f = 0; f < 8; ++f)
        for (int i = 0; i < kCount; ++i)
            if (keys[i] == kLfoFixedKeys[f]) values[i] = kLfoFixedValues[f];
    CurvePoint points[kCount]{};
    for (int i = 0; i < kCount; ++i)
        points[i] = {static_cast<float>(keys[i]), static_cast<float>(values[i])};
    return CurveMap(points, kCount);
}

constexpr DiodeTableData MakeDiodeTable() {
    // The braces give, in order, six rows of ten keys (each row from 0 to 15), six rows of ten
    // values, and slopes left at zero until the loop below fills them.
    DiodeTableData t{
        {{0.0f, 0.23952523f, 0.38812307f, 0.49309403f, 0.6440547f, 0.98724496f, 1.8560572f, 3.8652816f, 7.6489058f, 15.0f},
         {0.0f, 0.20992623f, 0.32854718f, 0.4479303f, 0.6583145f, 1.152175f, 2.2930243f, 4.69379f, 8.66964f, 15.0f},
         {0.0f, 0.1703959f, 0.28336847f, 0.42958364f, 0.6882327f, 1.2121218f, 2.321154f, 4.6460223f, 8.9237795f, 15.0f},
         {0.0f, 0.15305465f, 0.33262908f, 0.5822231f, 1.0189736f, 1.8289669f, 3.359551f, 6.0271645f, 9.897692f, 15.0f},
         {0.0f, 0.15391451f, 0.4229875f, 0.8181134f, 1.4214178f, 2.3941293f, 4.0001907f, 6.5065618f, 9.9861965f, 15.0f},
         {0.0f, 0.3619816f, 0.96399945f, 1.783144f, 2.9075003f, 4.4922442f, 6.569711f, 9.071149f, 11.992013f, 15.0f}},
        {{0.0f, 0.23949982f, 0.38456774f, 0.4674579f, 0.5307938f, 0.5836235f, 0.6310578f, 0.67441374f, 0.71572393f, 0.7628055f},
         {0.0f, 0.20892274f, 0.31763366f, 0.3936661f, 0.45342222f, 0.50304896f, 0.54546744f, 0.5813288f, 0.61010814f, 0.635595f},
         {0.0f, 0.16459385f, 0.24956013f, 0.313306f, 0.3636898f, 0.40694618f, 0.44591293f, 0.48150808f, 0.5119651f, 0.5350211f},
         {0.0f, 0.12302814f, 0.19574396f, 0.24430245f, 0.28583083f, 0.32328132f, 0.3579392f, 0.3881413f, 0.41255516f, 0.4323557f},
         {0.0f, 0.061382826f, 0.113091f, 0.15279166f, 0.18679564f, 0.21833242f, 0.24838999f, 0.27557957f, 0.29902214f, 0.3202976f},
         {0.0f, 0.027789962f, 0.05655885f, 0.082202464f, 0.10596857f, 0.12880829f, 0.14948973f, 0.16740175f, 0.18311338f, 0.1957124f}},
        {}};
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < 9; ++i)
            t.slopes[r][i] = (t.values[r][i + 1] - t.values[r][i]) / (t.keys[r][i + 1] - t.keys[r][i]);
    return t;
}

}  // namespace

// constinit forces each table to be built at compile time. The family's pointers to the three VCA
// curves are therefore valid before any dynamic initialiser runs.
constinit const CurveMap PulseWidthTrackingCurve = MakeCurve(kPulseWidthTrackingPoints);
constinit const CurveMap LfoSineShapeCurve = MakeLfoSineShape();
constinit const CurveMap VcaResponseCurve5k = MakeCurve(kVca5kPoints);
constinit const CurveMap VcaResponseCurve10k = MakeCurve(kVca10kPoints);
constinit const CurveMap VcaResponseCurve20k = MakeCurve(kVca20kPoints);
// Members are listed with ascending keys, which PositionOf's scan requires.
constinit const CurveFamily VcaResponseFamily = {
    {5000.0f, &VcaResponseCurve5k}, {10000.0f, &VcaResponseCurve10k}, {20000.0f, &VcaResponseCurve20k}};
constinit const CurveMap KnobTaperCurve = MakeCurve(kKnobTaperPoints);
constinit const CurveMap VcfFrequencyCurve = MakeCurve(kVcfFrequencyPoints);
// The diode table carries its slopes precomputed, so no slope is recomputed at run time.
constinit const DiodeTableData DiodeTable = MakeDiodeTable();

}  // namespace vex
