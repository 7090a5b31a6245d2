#pragma once
// Four single-precision lanes processed together: the voice blocks' four lanes in one SSE
// register on x86, a plain float[4] elsewhere. Every operation is the lane-wise IEEE operation
// (no fused multiply-add, no approximations), so results equal the scalar code lane by lane.

#if defined(__SSE2__)
#include <xmmintrin.h>
#include <emmintrin.h>
#define VEX_FLOAT4_SSE 1
#endif
#if defined(__FMA__) || defined(__SSE4_1__)
#include <immintrin.h>
#endif

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vex {

// (ln 2)^n / n!: the series of 2^f = e^(f ln 2).
inline constexpr std::array<double, 13> kExp2Series = [] {
    constexpr double ln2 = 0.693147180559945309417;
    std::array<double, 13> c{};
    double term = 1.0;
    for (int n = 0; n < 13; ++n) {
        c[n] = term;
        term = term * ln2 / (n + 1);
    }
    return c;
}();

struct Float4 {
#if VEX_FLOAT4_SSE
    __m128 v;

    static Float4 Load(const float* p) { return {_mm_loadu_ps(p)}; }
    static Float4 Broadcast(float x) { return {_mm_set1_ps(x)}; }
    // Lanes 0..3 from four scalars (kept in registers: no store and reload).
    static Float4 Set(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
    void Store(float* p) const { _mm_storeu_ps(p, v); }

    friend Float4 operator+(Float4 a, Float4 b) { return {_mm_add_ps(a.v, b.v)}; }
    friend Float4 operator-(Float4 a, Float4 b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend Float4 operator*(Float4 a, Float4 b) { return {_mm_mul_ps(a.v, b.v)}; }
    friend Float4 operator/(Float4 a, Float4 b) { return {_mm_div_ps(a.v, b.v)}; }
    // Sign flip (exact, also for zeros and NaN).
    friend Float4 operator-(Float4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }

    // maxNum/minNum lane by lane: a NaN in one operand gives the other, ties give the first.
    friend Float4 MaxNum(Float4 x, Float4 y) {
        return Select({_mm_or_ps(_mm_cmpge_ps(x.v, y.v), _mm_cmpunord_ps(y.v, y.v))}, x, y);
    }
    friend Float4 MinNum(Float4 x, Float4 y) {
        return Select({_mm_or_ps(_mm_cmple_ps(x.v, y.v), _mm_cmpunord_ps(y.v, y.v))}, x, y);
    }

    // Truncation towards zero of lanes within the int32 range (as static_cast<int32_t>).
    void StoreTruncated(int32_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_cvttps_epi32(v)); }

    // Lane masks (all bits set where the comparison holds; false for NaN operands).
    friend Float4 operator>=(Float4 a, Float4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
    friend Float4 operator>(Float4 a, Float4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
    friend Float4 operator<=(Float4 a, Float4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
    friend Float4 operator==(Float4 a, Float4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
    friend Float4 operator!=(Float4 a, Float4 b) { return {_mm_cmpneq_ps(a.v, b.v)}; }  // true for NaN
    friend Float4 operator&(Float4 a, Float4 b) { return {_mm_and_ps(a.v, b.v)}; }
    friend Float4 operator|(Float4 a, Float4 b) { return {_mm_or_ps(a.v, b.v)}; }
    // ifTrue where the mask lane is set, else ifFalse (mask lanes are all ones or all zeros).
    friend Float4 Select(Float4 mask, Float4 ifTrue, Float4 ifFalse) {
#if defined(__SSE4_1__)
        return {_mm_blendv_ps(ifFalse.v, ifTrue.v, mask.v)};
#else
        return {_mm_or_ps(_mm_and_ps(mask.v, ifTrue.v), _mm_andnot_ps(mask.v, ifFalse.v))};
#endif
    }
    // Bit l set when mask lane l is set.
    int MaskBits() const { return _mm_movemask_ps(v); }
#else
    float v[4];

    static Float4 Load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static Float4 Broadcast(float x) { return {{x, x, x, x}}; }
    static Float4 Set(float a, float b, float c, float d) { return {{a, b, c, d}}; }
    void Store(float* p) const {
        for (int l = 0; l < 4; ++l) p[l] = v[l];
    }

    template <typename Op>
    static Float4 Map(Float4 a, Float4 b, Op op) {
        Float4 r;
        for (int l = 0; l < 4; ++l) r.v[l] = op(a.v[l], b.v[l]);
        return r;
    }
    friend Float4 operator+(Float4 a, Float4 b) { return Map(a, b, [](float x, float y) { return x + y; }); }
    friend Float4 operator-(Float4 a, Float4 b) { return Map(a, b, [](float x, float y) { return x - y; }); }
    friend Float4 operator*(Float4 a, Float4 b) { return Map(a, b, [](float x, float y) { return x * y; }); }
    friend Float4 operator/(Float4 a, Float4 b) { return Map(a, b, [](float x, float y) { return x / y; }); }
    friend Float4 operator-(Float4 a) { return {{-a.v[0], -a.v[1], -a.v[2], -a.v[3]}}; }
    friend Float4 MaxNum(Float4 x, Float4 y) {
        return Map(x, y, [](float a, float b) { return (a >= b || b != b) ? a : b; });
    }
    friend Float4 MinNum(Float4 x, Float4 y) {
        return Map(x, y, [](float a, float b) { return (a <= b || b != b) ? a : b; });
    }
    void StoreTruncated(int32_t* p) const {
        for (int l = 0; l < 4; ++l) p[l] = static_cast<int32_t>(v[l]);
    }

    static float MaskOf(bool b) { return std::bit_cast<float>(b ? 0xFFFFFFFFu : 0u); }
    static bool IsSet(float m) { return std::bit_cast<uint32_t>(m) != 0u; }
    template <typename Pred>
    static Float4 Compare(Float4 a, Float4 b, Pred pred) {
        return Map(a, b, [pred](float x, float y) { return MaskOf(pred(x, y)); });
    }
    friend Float4 operator>=(Float4 a, Float4 b) { return Compare(a, b, [](float x, float y) { return x >= y; }); }
    friend Float4 operator>(Float4 a, Float4 b) { return Compare(a, b, [](float x, float y) { return x > y; }); }
    friend Float4 operator<=(Float4 a, Float4 b) { return Compare(a, b, [](float x, float y) { return x <= y; }); }
    friend Float4 operator==(Float4 a, Float4 b) { return Compare(a, b, [](float x, float y) { return x == y; }); }
    friend Float4 operator!=(Float4 a, Float4 b) { return Compare(a, b, [](float x, float y) { return x != y; }); }
    friend Float4 operator&(Float4 a, Float4 b) {
        return Map(a, b, [](float x, float y) { return MaskOf(IsSet(x) && IsSet(y)); });
    }
    friend Float4 operator|(Float4 a, Float4 b) {
        return Map(a, b, [](float x, float y) { return MaskOf(IsSet(x) || IsSet(y)); });
    }
    friend Float4 Select(Float4 mask, Float4 ifTrue, Float4 ifFalse) {
        Float4 r;
        for (int l = 0; l < 4; ++l) r.v[l] = IsSet(mask.v[l]) ? ifTrue.v[l] : ifFalse.v[l];
        return r;
    }
    int MaskBits() const {
        int bits = 0;
        for (int l = 0; l < 4; ++l) bits |= IsSet(v[l]) ? (1 << l) : 0;
        return bits;
    }
#endif

    // a * b + c rounded once (std::fma lane by lane).
    friend Float4 Fma(Float4 a, Float4 b, Float4 c) {
#if VEX_FLOAT4_SSE && defined(__FMA__)
        return {_mm_fmadd_ps(a.v, b.v, c.v)};
#else
        float x[4], y[4], z[4], r[4];
        a.Store(x);
        b.Store(y);
        c.Store(z);
        for (int l = 0; l < 4; ++l) r[l] = std::fma(x[l], y[l], z[l]);
        return Load(r);
#endif
    }

    // Load of four floats just written one by one: gathered from the single stores (a plain
    // wide load of them would wait for the stores to reach the cache).
#if VEX_FLOAT4_SSE
    static Float4 Gather(const float* p) {
        // Four single loads put together; the empty asm keeps the compiler from merging them
        // back into one wide load.
        __m128 a = _mm_load_ss(p), b = _mm_load_ss(p + 1), c = _mm_load_ss(p + 2), d = _mm_load_ss(p + 3);
        __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
        return {_mm_movelh_ps(_mm_unpacklo_ps(a, b), _mm_unpacklo_ps(c, d))};
    }
#else
    static Float4 Gather(const float* p) { return Load(p); }
#endif

    // 2^x lane by lane, the correctly rounded single-precision result except within about 1e-7
    // of a rounding midpoint (so it equals std::exp2 to the last place, or differs by one unit
    // where std::exp2 itself is not correctly rounded). NaN stays NaN; overflow gives +inf and
    // underflow 0 (through the subnormals), as std::exp2 does.
    friend Float4 Exp2(Float4 x) {
#if VEX_FLOAT4_SSE && defined(__AVX2__) && defined(__FMA__)
        // In double: 2^x = 2^k * 2^f with k the nearest integer and |f| <= 1/2, 2^f = e^(f ln 2)
        // from its series to the 12th power (truncation below 1e-14 relative), then one rounding.
        // Clamping to +-200 keeps 2^k a normal double; float results there are inf or 0 anyway.
        const __m256d d = _mm256_min_pd(_mm256_max_pd(_mm256_cvtps_pd(x.v), _mm256_set1_pd(-200.0)), _mm256_set1_pd(200.0));
        const __m256d k = _mm256_round_pd(d, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d f = _mm256_sub_pd(d, k);
        __m256d p = _mm256_set1_pd(kExp2Series[12]);
        for (int n = 11; n >= 0; --n) p = _mm256_fmadd_pd(p, f, _mm256_set1_pd(kExp2Series[n]));
        const __m256i biased = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k)), _mm256_set1_epi64x(1023));
        const __m256d scale = _mm256_castsi256_pd(_mm256_slli_epi64(biased, 52));
        const __m128 r = _mm256_cvtpd_ps(_mm256_mul_pd(p, scale));
        return {_mm_blendv_ps(r, x.v, _mm_cmpunord_ps(x.v, x.v))};
#else
        // The power in double rounded once, as above (the library's single-precision exp2 can be
        // a unit in the last place away from it).
        float a[4];
        x.Store(a);
        for (float& v : a) v = static_cast<float>(std::exp2(static_cast<double>(v)));
        return Load(a);
#endif
    }

    friend Float4 operator*(float a, Float4 b) { return Broadcast(a) * b; }
    friend Float4 operator*(Float4 a, float b) { return a * Broadcast(b); }
    friend Float4 operator+(Float4 a, float b) { return a + Broadcast(b); }
    friend Float4 operator-(Float4 a, float b) { return a - Broadcast(b); }
    friend Float4 operator-(float a, Float4 b) { return Broadcast(a) - b; }
    friend Float4 operator+(float a, Float4 b) { return Broadcast(a) + b; }
    friend Float4 operator/(Float4 a, float b) { return a / Broadcast(b); }
    // Clamp as max-then-min: a NaN lane gives the lower bound.
    friend Float4 ClampNum(Float4 x, float lo, float hi) { return MinNum(MaxNum(x, Broadcast(lo)), Broadcast(hi)); }
};

}  // namespace vex
