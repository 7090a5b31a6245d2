#pragma once
// Breakpoint curves, curve families and the static curves of the analog models.
//
// A curve maps a float key to a float value and is read by piecewise-linear interpolation.
// Every static curve below is a constant-initialised object (no dynamic initialiser runs), so
// it can be read from any other static initialiser and from the audio thread without locks.

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "engine/dsp/Float4.h"
#include "engine/dsp/FloatMath.h"

namespace vex {

struct CurvePoint {
    float key;
    float value;
};

// Ordered breakpoint curve with a fixed inline capacity (no allocation, constexpr-buildable).
// Points are kept sorted by key; when two points share a key the first one stays; NaN keys and
// points beyond the capacity are dropped.
class CurveMap {
public:
    static constexpr int kCapacity = 80;

    constexpr CurveMap() = default;
    constexpr CurveMap(const CurvePoint* points, int count) {
        for (int i = 0; i < count; ++i) Insert(points[i]);
    }
    constexpr CurveMap(std::initializer_list<CurvePoint> points) {
        for (const CurvePoint& p : points) Insert(p);
    }

    // Piecewise-linear reading. Empty curve: 0. Below the first key: the first value; at or
    // above the last key (and for NaN): the last value.
    float Lookup(float x) const;
    // The same reading, trying first the segment found last time (`segment`, kept by the
    // caller, any value to start): a slowly moving x stays in its segment and skips the search.
    float Lookup(float x, int& segment) const;

    // What Lookup(x, segment) reads, for readers that do the arithmetic elsewhere (on lanes):
    // inside a segment the points a and b, read as (b.value - a.value) * (x - a.key) /
    // (b.key - a.key) + a.value; outside the keys (and for an empty curve) `value` as it stands.
    struct Bracket {
        bool inside;
        float value;
        CurvePoint a;
        CurvePoint b;
    };
    Bracket BracketOf(float x, int& segment) const;

    // Lookup(x, segment) on four lanes, lane l keeping its segment in *segments[l]; lanes not in
    // the `active` bit mask are left alone and read 0. Equal to the scalar reading lane by lane.
    Float4 Lookup(Float4 x, int* const segments[4], int active = 0xF) const;

    constexpr int Size() const { return mCount; }
    constexpr const CurvePoint& Point(int i) const { return mPoints[i]; }

private:
    // Index of the first point whose key is greater than x (mCount for NaN).
    int UpperBound(float x) const;
    // Makes `segment` x's upper bound, searching only when x has left the segment it names.
    void FollowSegment(float x, int& segment) const {
        const int s = segment;
        // s is x's upper bound when the key below it is at most x and the key at it exceeds x.
        const bool holds = x == x && s >= 0 && s <= mCount && (s == 0 || !(x < mPoints[s - 1].key)) &&
                           (s == mCount || x < mPoints[s].key);
        if (!holds) segment = UpperBound(x);
    }
    // Reading in the segment below point `upper` (0: before the first key, mCount: after the
    // last).
    float ReadAt(float x, int upper) const;

    constexpr void Insert(CurvePoint p) {
        if (p.key != p.key || mCount >= kCapacity) return;
        int pos = mCount;
        for (int i = 0; i < mCount; ++i) {
            if (mPoints[i].key == p.key) return;  // duplicate key: the first one stays
            if (mPoints[i].key > p.key) {
                pos = i;
                break;
            }
        }
        for (int i = mCount; i > pos; --i) mPoints[i] = mPoints[i - 1];
        mPoints[pos] = p;
        ++mCount;
    }

    CurvePoint mPoints[kCapacity]{};
    int mCount = 0;
};

// A family of curves indexed by a second key (for example a load resistance in ohms), read
// with linear interpolation in the logarithm of that key.
class CurveFamily {
public:
    static constexpr int kCapacity = 8;

    struct Member {
        float key;
        const CurveMap* curve;
    };

    constexpr CurveFamily() = default;
    constexpr CurveFamily(std::initializer_list<Member> members) {
        for (const Member& m : members) Insert(m);
    }

    // Where a family key falls between the members: the two curves and the two logarithms of
    // the interpolation weight log(key / lower) / log(upper / lower). Depends on the key only,
    // so a caller with a slowly changing key can keep it between readings.
    struct Position {
        const CurveMap* lower = nullptr;  // nullptr: empty family
        const CurveMap* upper = nullptr;  // nullptr: no interpolation, read `lower` alone
        float logOffset = 0.0f;           // log(key / lower key)
        float logSpan = 1.0f;             // log(upper key / lower key)
    };
    Position PositionOf(float key) const;

    // v: curve key (for the VCA family a control voltage 0..15 V); key: family key (> 0).
    // v not greater than 0 (or NaN) is returned unchanged.
    float Lookup(float v, float key) const;
    // The same reading at a position from PositionOf(key).
    static float Lookup(float v, const Position& position);
    // The same with each member curve's last segment kept in segments[0] (lower), [1] (upper).
    static float Lookup(float v, const Position& position, int (&segments)[2]);
    // The same on four lanes, lane l keeping its segments in *segments[l]; equal to the scalar
    // reading lane by lane. Lanes outside the `lanes` bit mask are not read (their result is
    // of no use) and their segments are left alone.
    static Float4 Lookup(Float4 v, const Position& position, int (*const segments[4])[2], int lanes = 0xF);

    constexpr int Size() const { return mCount; }

private:
    constexpr void Insert(Member m) {
        if (m.key != m.key || m.curve == nullptr || mCount >= kCapacity) return;
        int pos = mCount;
        for (int i = 0; i < mCount; ++i) {
            if (mMembers[i].key == m.key) return;
            if (mMembers[i].key > m.key) {
                pos = i;
                break;
            }
        }
        for (int i = mCount; i > pos; --i) mMembers[i] = mMembers[i - 1];
        mMembers[pos] = m;
        ++mCount;
    }

    Member mMembers[kCapacity]{};
    int mCount = 0;
};

// Monotone cubic (Fritsch-Carlson, "PCHIP") interpolation through n rows (xs strictly
// increasing), evaluated at m query points. Usable in constant expressions, so tables that are
// only partly given can be filled at compile time. zeroEndSlope forces the slope at the last
// row to 0. Returns false on bad input (n < 2 or keys not increasing); out is then untouched.
constexpr bool PchipInterpolate(const double* xs, const double* ys, int n, const double* query,
                                int m, double* out, bool zeroEndSlope = false);

// The static curves (constant-initialised).
extern const CurveMap KnobTaperCurve;           // knob position 0..1 -> tapered 0..1
extern const CurveMap PulseWidthTrackingCurve;  // oscillator frequency Hz -> pulse-width offset
extern const CurveMap LfoSineShapeCurve;        // triangle phase 0..1 -> 0..0.5475954
extern const CurveMap VcfFrequencyCurve;        // knob 0..1 -> 0..1
extern const CurveMap VcaResponseCurve5k;
extern const CurveMap VcaResponseCurve10k;
extern const CurveMap VcaResponseCurve20k;
extern const CurveFamily VcaResponseFamily;     // load ohms (5k, 10k, 20k) x control volts 0..15

// Potentiometer taper: KnobTaperCurve read at x (x: normalised knob position 0..1).
float KnobTaper(float x);

// Forward-conducting diode fed through a series resistance: six rows (R = 500 * 10^r ohms,
// r = 0..5) of ten breakpoints (source volts -> load volts) and nine segment slopes.
struct DiodeTableData {
    float keys[6][10];
    float values[6][10];
    float slopes[6][9];
};
extern const DiodeTableData DiodeTable;

// v: source voltage in volts (<= 0 or NaN returned unchanged, clamped to 15 V above);
// r: series resistance in ohms (clamped to 500..5e7, interpolated in log10(r)).
float DiodeModel(float v, float r);

// Where a series resistance r (ohms) falls between the diode table's rows: the lower row 0..4
// and the fraction 0..1 towards the next one. DiodeModel(v, r) == DiodeModel(v, DiodeRowOf(r)).
struct DiodeRowPosition {
    int row = 0;
    float t = 0.0f;
};
DiodeRowPosition DiodeRowOf(float r);
inline float DiodeModel(float v, DiodeRowPosition position);

// True when two floats have the same bit pattern (so any function of them gives the same
// result); the test behind the remembered values below.
inline bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// DiodeRowOf(r) for the last resistance asked for: the logarithm is only taken when r changes
// (a time potentiometer moves), not on every sample.
class DiodeRowCache {
public:
    const DiodeRowPosition& Of(float r) {
        if (!SameBits(r, mResistance)) {
            mResistance = r;
            mPosition = DiodeRowOf(r);
        }
        return mPosition;
    }

private:
    float mResistance = std::numeric_limits<float>::quiet_NaN();
    DiodeRowPosition mPosition;  // DiodeRowOf(NaN): row 0, t 0
};

// DiodeModel(v, r) for the last (v, r) pair: for readings whose inputs change only with
// parameters.
class DiodeReadingCache {
public:
    float Of(float v, float r) {
        if (!SameBits(v, mSource) || !SameBits(r, mResistance)) {
            mSource = v;
            mResistance = r;
            mValue = DiodeModel(v, r);
        }
        return mValue;
    }

private:
    float mSource = std::numeric_limits<float>::quiet_NaN();
    float mResistance = std::numeric_limits<float>::quiet_NaN();
    float mValue = std::numeric_limits<float>::quiet_NaN();  // DiodeModel(NaN, NaN)
};

// One step of a one-pole glide: current + (target - current) * k as a fused multiply-add.
// When k is not 0 and rounding leaves the value stuck short of the target, it moves one
// single-precision step towards the target, so a glide always arrives.
inline float SmoothTowards(float current, float target, float k) {
    const float next = std::fma(target - current, k, current);
    if (k != 0.0f && next == current && current != target) return std::nextafter(current, target);
    return next;
}

// SmoothTowards on four lanes (each lane its own k).
inline Float4 SmoothTowards(Float4 current, Float4 target, Float4 k) {
    const Float4 next = Fma(target - current, k, current);
    const Float4 stuck = (k != Float4::Broadcast(0.0f)) & (next == current) & (current != target);
    if (stuck.MaskBits() == 0) return next;
    float c[4], t[4], n[4], s[4];
    current.Store(c);
    target.Store(t);
    next.Store(n);
    stuck.Store(s);
    for (int l = 0; l < 4; ++l)
        if (std::bit_cast<uint32_t>(s[l]) != 0u) n[l] = std::nextafter(c[l], t[l]);
    return Float4::Load(n);
}

// Piecewise-linear reading of one diode row at vc (0 < vc <= 15): the last breakpoint at or
// below vc (at least the first) and that segment's slope.
// The count of row i's breakpoints at or below vc, at least 1 (the segment is the count's - 1).
inline int DiodeRowCount(int i, float vc) {
    const float* keys = DiodeTable.keys[i];
    int n = 0;
    for (int k = 0; k < 9; ++k) n += keys[k] <= vc ? 1 : 0;
    return n < 1 ? 1 : n;
}
// Row i read at vc on the segment that ends its first n breakpoints.
inline float DiodeRowSegmentReading(int i, float vc, int n) {
    return DiodeTable.values[i][n - 1] + (vc - DiodeTable.keys[i][n - 1]) * DiodeTable.slopes[i][n - 1];
}
inline float DiodeRowReading(int i, float vc) { return DiodeRowSegmentReading(i, vc, DiodeRowCount(i, vc)); }

inline float DiodeModel(float v, DiodeRowPosition p) {
    if (!(v > 0.0f)) return v;
    const float vc = MinNum(v, 15.0f);
    const float a = DiodeRowReading(p.row, vc);
    const float b = DiodeRowReading(p.row + 1, vc);
    return a + (b - a) * p.t;
}

// DiodeRowReading on four lanes: the row's keys rise, so the last breakpoint at or below vc is
// found by selecting, breakpoint by breakpoint, those that vc has passed (the first one when it
// has passed none), and the segment is then read as in the scalar version.
inline Float4 DiodeRowReading(int i, Float4 vc) {
    const float* keys = DiodeTable.keys[i];
    const float* values = DiodeTable.values[i];
    const float* slopes = DiodeTable.slopes[i];
#if VEX_FLOAT4_SSE && defined(__AVX2__)
    // The same breakpoint found by counting the passed ones (the keys rise, so the count is the
    // index of the last one passed) and read from the row by a lane permutation: entries 0..7
    // from one register, entry 8 put in where the count is 8.
    __m128i index = _mm_setzero_si128();
    for (int k = 1; k < 9; ++k)
        index = _mm_sub_epi32(index, _mm_castps_si128(_mm_cmple_ps(_mm_set1_ps(keys[k]), vc.v)));
    const __m256i lanes = _mm256_castsi128_si256(index);
    const __m128 last = _mm_castsi128_ps(_mm_cmpeq_epi32(index, _mm_set1_epi32(8)));
    const auto read = [&](const float* row) {
        const __m128 first8 = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(_mm256_loadu_ps(row), lanes));
        return Float4{_mm_blendv_ps(first8, _mm_set1_ps(row[8]), last)};
    };
    return read(values) + (vc - read(keys)) * read(slopes);
#else
    Float4 key = Float4::Broadcast(keys[0]);
    Float4 value = Float4::Broadcast(values[0]);
    Float4 slope = Float4::Broadcast(slopes[0]);
    for (int k = 1; k < 9; ++k) {
        const Float4 passed = Float4::Broadcast(keys[k]) <= vc;
        key = Select(passed, Float4::Broadcast(keys[k]), key);
        value = Select(passed, Float4::Broadcast(values[k]), value);
        slope = Select(passed, Float4::Broadcast(slopes[k]), slope);
    }
    return value + (vc - key) * slope;
#endif
}

// DiodeModel on four lanes sharing one series resistance; equal to the scalar one lane by lane.
inline Float4 DiodeModel(Float4 v, DiodeRowPosition p) {
    const Float4 vc = MinNum(v, Float4::Broadcast(15.0f));
    const Float4 a = DiodeRowReading(p.row, vc);
    const Float4 b = DiodeRowReading(p.row + 1, vc);
    return Select(v > Float4::Broadcast(0.0f), a + (b - a) * p.t, v);
}

inline CurveMap::Bracket CurveMap::BracketOf(float x, int& segment) const {
    Bracket r{false, 0.0f, {}, {}};
    if (mCount == 0) return r;
    FollowSegment(x, segment);
    const int upper = segment;
    if (upper == 0) {
        r.value = mPoints[0].value;
    } else if (upper == mCount) {
        r.value = mPoints[mCount - 1].value;
    } else {
        r.inside = true;
        r.a = mPoints[upper - 1];
        r.b = mPoints[upper];
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// PCHIP implementation (constexpr, header-only).

namespace curves_detail {
constexpr double Abs(double x) { return x < 0 ? -x : x; }
constexpr bool SameSign(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }
}  // namespace curves_detail

constexpr bool PchipInterpolate(const double* xs, const double* ys, int n, const double* query,
                                int m, double* out, bool zeroEndSlope) {
    using namespace curves_detail;
    constexpr int kMaxRows = 64;
    if (n < 2 || n > kMaxRows) return false;
    for (int i = 0; i + 1 < n; ++i)
        if (!(xs[i + 1] > xs[i])) return false;
    double h[kMaxRows]{};
    double delta[kMaxRows]{};
    double d[kMaxRows]{};
    for (int i = 0; i + 1 < n; ++i) {
        h[i] = xs[i + 1] - xs[i];
        delta[i] = (ys[i + 1] - ys[i]) / h[i];
    }
    if (n == 2) {
        d[0] = d[1] = delta[0];
    } else {
        for (int k = 1; k + 1 < n; ++k) {
            if (!SameSign(delta[k - 1], delta[k])) {
                d[k] = 0;
            } else {
                const double w1 = 2 * h[k] + h[k - 1];
                const double w2 = h[k] + 2 * h[k - 1];
                d[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k]);
            }
        }
        // Shape-preserving three-point end slopes.
        auto endSlope = [](double h0, double h1, double d0, double d1) {
            double s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
            if (!SameSign(s, d0)) {
                s = 0;
            } else if (!SameSign(d0, d1) && Abs(s) > Abs(3 * d0)) {
                s = 3 * d0;
            }
            return s;
        };
        d[0] = endSlope(h[0], h[1], delta[0], delta[1]);
        d[n - 1] = endSlope(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
    }
    if (zeroEndSlope) d[n - 1] = 0;
    for (int j = 0; j < m; ++j) {
        const double x = query[j];
        int k = 0;
        while (k + 2 < n && x >= xs[k + 1]) ++k;
        if (x <= xs[0]) {
            out[j] = ys[0];
            continue;
        }
        if (x >= xs[n - 1]) {
            out[j] = ys[n - 1];
            continue;
        }
        const double t = (x - xs[k]) / h[k];
        const double t2 = t * t;
        const double t3 = t2 * t;
        const double h00 = 2 * t3 - 3 * t2 + 1;
        const double h10 = t3 - 2 * t2 + t;
        const double h01 = -2 * t3 + 3 * t2;
        const double h11 = t3 - t2;
        out[j] = h00 * ys[k] + h10 * h[k] * d[k] + h01 * ys[k + 1] + h11 * h[k] * d[k + 1];
    }
    return true;
}

}  // namespace vex
