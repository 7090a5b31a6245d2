#include "engine/voice/Vcf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dsp/Curves.h"
#include "engine/dsp/Float4.h"
#include "engine/dsp/FloatMath.h"

namespace vex {

namespace {

constexpr int L = kVcfLanes;

// 440 * 2^(c/12 - 5.75): the cutoff in Hz of a control voltage in semitones (69 = 440 Hz).
inline float CutoffHz(float c) { return 440.0f * std::exp2(c / 12.0f - 5.75f); }

// Polynomial fit of the coefficient of the first-order filter in the resonance feedback path,
// as a function of the normalised cutoff n = fc / fs (0..0.5).
inline float FeedbackPoleCoefficient(float n) {
    float p = 68.636917f * n - 115.73077f;
    p = p * n + 41.72018f;
    p = p * n + 24.0088f;
    p = p * n - 9.0514393f;
    p = p * n - 2.457396f;
    p = p * n - 1.5711961f;
    p = p * n + 3.2902469e-6f;
    return p;
}

// tanh(z)/z of the rational approximation: 1 at z = 0.
inline float TanhRatio(float z) {
    const float z2 = z * z;
    const float z4 = z2 * z2;
    return (945.0f + 105.0f * z2 + z4) / (945.0f + 420.0f * z2 + 15.0f * z4);
}

// Coefficients of the ladder models for one lane: g is one minus the pole of a one-pole
// low-pass at the cutoff, m the feedback-path filter coefficient.
inline void LadderCoefficients(float control, float invRate, float& g, float& m) {
    const float fc = ClampNum(CutoffHz(control), 0.0f, 20000.0f);
    const float n = MinNum(fc * invRate, 0.5f);
    const float w = 6.2831855f * n;
    const float b = 4.0f - 2.0f * std::cos(w);
    // Pole of the one-pole low-pass at w: p = (b - sqrt(b^2 - 4)) / 2; g = 1 - p.
    const float root = std::sqrt(b * b - 4.0f);
    g = ClampNum(1.0f + (root - b) / 2.0f, 0.0f, 1.0f);
    m = ClampNum(FeedbackPoleCoefficient(n), -1.0f, 0.0f);
}

// Model I for one lane: g is a polynomial for tan(w), h = 1 / (1 + (g + k) g).
inline void ModelOneCoefficients(float control, float invRate, float k, float& g, float& h) {
    const float fc = ClampNum(CutoffHz(control), 1.0f, 20000.0f);
    const float w = 3.1415927f * invRate * fc;
    g = w + w * w * w * (0.31755f + 0.2033f * w * w);
    h = 1.0f / (1.0f + (g + k) * g);
}

// The model kernels over N lanes (4: one block, 8: two blocks side by side) and `count` rows.
// Each lane's arithmetic is the same whatever N is.

// State-variable filter with one-sample feedback.
template <int N>
void RunModelOne(float (&s1)[N], float (&s2)[N], const float (&g)[N], const float (&h)[N], float k,
                 float (*io)[N], int count) {
    for (int i = 0; i < count; ++i) {
        for (int l = 0; l < N; ++l) {
            const float x = io[i][l];
            const float d = h[l] * g[l] * (-(g[l] + k) * s1[l] - s2[l]);
            const float u = s1[l] + d;
            // Saturation only outside a band around the op-amp's offset point.
            const float e = u + 0.05f;
            const float z = e - ClampNum(e, -0.275f, 0.275f);
            const float b1 = u * TanhRatio(z);
            io[i][l] = -12.863f * b1;
            const float v = b1 + 0.18f * h[l] * (x + 0.01f);
            const float z2 = v - 0.05f;
            const float e2 = g[l] * v * TanhRatio(z2);
            s2[l] = s2[l] + b1 * g[l] + e2;
            s1[l] = b1 + d;
        }
    }
}

// Without resonance (k = 0) the feedback term k * (...) is a signed zero, and adding it to the
// input term changes nothing (a zero input term gives the same value after the bias whatever
// the zeros' signs). The ladders then leave it out: each row's first stage no longer waits for
// the last stage of the row before, so the rows' stages overlap instead of running in one
// chain. The feedback state is still kept for when the resonance comes up.

// Four saturating one-pole stages; t holds each stage's saturated output of the last row.
template <bool kResonant, int N>
void RunModelTwoRows(float (&fbState)[N], float (&y)[4][N], float (&t)[4][N], const float (&g)[N],
                     const float (&m)[N], float k, float (*io)[N], int count) {
    for (int i = 0; i < count; ++i) {
        for (int l = 0; l < N; ++l) {
            const float x = io[i][l];
            const float fbPrev = fbState[l];
            const float fb = y[3][l] + m[l] * fbPrev;
            const float u = kResonant ? 0.185f * x + k * (0.01f - fbPrev + m[l] * fb) - 0.11f : 0.185f * x - 0.11f;
            // 0.10955847 = tanh(0.11): cancels the input bias so silence stays at 0.
            y[0][l] = y[0][l] + g[l] * (VcfTanh(u) + 0.10955847f - t[0][l]);
            t[0][l] = VcfTanh(y[0][l]);
            for (int st = 1; st < 4; ++st) {
                y[st][l] = y[st][l] + g[l] * (t[st - 1][l] - t[st][l]);
                t[st][l] = VcfTanh(y[st][l]);
            }
            io[i][l] = 4.0540538f * y[3][l];
            fbState[l] = fb;
        }
    }
}

template <int N>
void RunModelTwo(float (&fbState)[N], float (&y)[4][N], float (&t)[4][N], const float (&g)[N],
                 const float (&m)[N], float k, float (*io)[N], int count) {
    if (k == 0.0f)
        RunModelTwoRows<false>(fbState, y, t, g, m, k, io, count);
    else
        RunModelTwoRows<true>(fbState, y, t, g, m, k, io, count);
}

// Four one-pole stages saturating the difference between input and state.
template <bool kResonant, int N>
void RunModelThreeRows(float (&fbState)[N], float (&y)[4][N], const float (&g)[N], const float (&m)[N], float k,
                       float (*io)[N], int count) {
    for (int i = 0; i < count; ++i) {
        for (int l = 0; l < N; ++l) {
            const float x = io[i][l];
            const float fbPrev = fbState[l];
            const float fb = y[3][l] + m[l] * fbPrev;
            const float u = kResonant ? 0.28f * x + k * (0.01f - fbPrev + m[l] * fb) - 0.08f : 0.28f * x - 0.08f;
            // 0.07982977 = tanh(0.08).
            y[0][l] = y[0][l] + g[l] * VcfTanh(VcfTanh(u) + 0.07982977f - y[0][l]);
            y[1][l] = y[1][l] + g[l] * VcfTanh(y[0][l] - y[1][l]);
            y[2][l] = y[2][l] + g[l] * VcfTanh(y[1][l] - y[2][l]);
            y[3][l] = y[3][l] + g[l] * VcfTanh(y[2][l] - y[3][l]);
            io[i][l] = 2.6792855f * y[3][l];
            fbState[l] = fb;
        }
    }
}

template <int N>
void RunModelThree(float (&fbState)[N], float (&y)[4][N], const float (&g)[N], const float (&m)[N], float k,
                   float (*io)[N], int count) {
    if (k == 0.0f)
        RunModelThreeRows<false>(fbState, y, g, m, k, io, count);
    else
        RunModelThreeRows<true>(fbState, y, g, m, k, io, count);
}

// Two four-lane arrays side by side as one eight-lane array, and back.
inline void Join(const float (&a)[L], const float (&b)[L], float (&out)[2 * L]) {
    for (int l = 0; l < L; ++l) {
        out[l] = a[l];
        out[L + l] = b[l];
    }
}
inline void Split(const float (&in)[2 * L], float (&a)[L], float (&b)[L]) {
    for (int l = 0; l < L; ++l) {
        a[l] = in[l];
        b[l] = in[L + l];
    }
}

// Stretch kernels: the ladders without resonance over many samples, every state held in
// vector registers from the first sample to the last (N lanes as one vector of N floats). The
// arithmetic of each lane is that of RunModelTwoRows / RunModelThreeRows without resonance, in
// the same order, so the results are the same to the bit.
typedef float Lanes4 __attribute__((vector_size(4 * sizeof(float))));
typedef float Lanes8 __attribute__((vector_size(8 * sizeof(float))));

template <typename V>
inline V LoadLanes(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
inline void StoreLanes(float* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

template <typename V>
inline V TanhLanes(V x) {
    const V x2 = x * x;
    const V x4 = x2 * x2;
    return x * (945.0f + 105.0f * x2 + x4) / (945.0f + 420.0f * x2 + 15.0f * x4);
}

// Kept samples of N lanes: per sample the coefficients g[N] and m[N], and `count` rows of N
// lanes processed in place; sample s's coefficients start at s * gStride, its rows at
// s * rowStride (floats).
template <typename Vector>
struct StretchRows {
    typedef Vector V;
    static constexpr int N = sizeof(V) / sizeof(float);
    const float* g;
    const float* m;
    int gStride;
    float* rows;
    int rowStride;
    V G(int s) const { return LoadLanes<V>(g + s * gStride); }
    V M(int s) const { return LoadLanes<V>(m + s * gStride); }
    V Get(int s, int i) const { return LoadLanes<V>(rows + s * rowStride + i * N); }
    void Put(int s, int i, V v) const { StoreLanes(rows + s * rowStride + i * N, v); }
};

// The four stages' values of N lanes each (a [4][N] array), held in registers over a stretch.
template <typename V>
struct StageLanes {
    static constexpr int N = sizeof(V) / sizeof(float);
    V s0, s1, s2, s3;
    static StageLanes Load(const float* p) {
        return {LoadLanes<V>(p), LoadLanes<V>(p + N), LoadLanes<V>(p + 2 * N), LoadLanes<V>(p + 3 * N)};
    }
    void Store(float* p) const {
        StoreLanes(p, s0);
        StoreLanes(p + N, s1);
        StoreLanes(p + 2 * N, s2);
        StoreLanes(p + 3 * N, s3);
    }
};

// The row loop of both ladders: each sample's coefficients, then per row the feedback state
// moved on from the last stage's value before the row (it is kept for when the resonance comes
// up) and the row's output from `stages` (input, g).
template <typename Io, typename LastStage, typename Stages>
void RunStretchRows(const Io& io, typename Io::V& fb, int count, int samples, LastStage lastStage, Stages stages) {
    typedef typename Io::V V;
    for (int s = 0; s < samples; ++s) {
        const V g = io.G(s);
        const V m = io.M(s);
        for (int i = 0; i < count; ++i) {
            const V fbNext = lastStage() + m * fb;
            io.Put(s, i, stages(io.Get(s, i), g));
            fb = fbNext;
        }
    }
}

// Model III without resonance; fb[N] and y[4][N] (rows of N lanes) are loaded and stored back.
template <typename Io>
void RunModelThreeStretch(const Io& io, float* fbState, float* yState, int count, int samples) {
    typedef typename Io::V V;
    V fb = LoadLanes<V>(fbState);
    StageLanes<V> y = StageLanes<V>::Load(yState);
    RunStretchRows(io, fb, count, samples, [&] { return y.s3; }, [&](V x, V g) {
        const V u = 0.28f * x - 0.08f;
        y.s0 = y.s0 + g * TanhLanes(TanhLanes(u) + 0.07982977f - y.s0);
        y.s1 = y.s1 + g * TanhLanes(y.s0 - y.s1);
        y.s2 = y.s2 + g * TanhLanes(y.s1 - y.s2);
        y.s3 = y.s3 + g * TanhLanes(y.s2 - y.s3);
        return 2.6792855f * y.s3;
    });
    StoreLanes(fbState, fb);
    y.Store(yState);
}

// Model II without resonance; fb[N], y[4][N] and t[4][N] are loaded and stored back.
template <typename Io>
void RunModelTwoStretch(const Io& io, float* fbState, float* yState, float* tState, int count, int samples) {
    typedef typename Io::V V;
    V fb = LoadLanes<V>(fbState);
    StageLanes<V> y = StageLanes<V>::Load(yState);
    StageLanes<V> t = StageLanes<V>::Load(tState);
    RunStretchRows(io, fb, count, samples, [&] { return y.s3; }, [&](V x, V g) {
        const V u = 0.185f * x - 0.11f;
        y.s0 = y.s0 + g * (TanhLanes(u) + 0.10955847f - t.s0);
        t.s0 = TanhLanes(y.s0);
        y.s1 = y.s1 + g * (t.s0 - t.s1);
        t.s1 = TanhLanes(y.s1);
        y.s2 = y.s2 + g * (t.s1 - t.s2);
        t.s2 = TanhLanes(y.s2);
        y.s3 = y.s3 + g * (t.s2 - t.s3);
        t.s3 = TanhLanes(y.s3);
        return 4.0540538f * y.s3;
    });
    StoreLanes(fbState, fb);
    y.Store(yState);
    t.Store(tState);
}

// One lane's stretch, its four stages held in the four lanes of one vector: at step r, vector
// lane s works on row r - s, and stage s's input is what lane s - 1 gave one step before. Each
// value is formed with the arithmetic of the kernels above, in the same order.
typedef int32_t LaneIndex4 __attribute__((vector_size(4 * sizeof(int32_t))));

// The lanes of v moved up by one, lane 0 taking `first`.
inline Lanes4 ShiftIn(Lanes4 v, float first) {
    const Lanes4 f = {first, first, first, first};
#if defined(__clang__)
    return __builtin_shufflevector(v, f, 4, 0, 1, 2);
#else
    return __builtin_shuffle(v, f, LaneIndex4{4, 0, 1, 2});
#endif
}

// The vector lanes working on a row of the stretch at step r when `rows` rows go in (the first
// three steps fill the stages, the last three empty them).
inline LaneIndex4 LanesOnRows(int r, int rows) {
    const LaneIndex4 row = r - LaneIndex4{0, 1, 2, 3};
    return (row >= 0) & (row < rows);
}

// Model III: each stage y += g tanh(in - y); the next stage reads the new y.
struct LaneModelThree {
    static constexpr float kInputGain = 0.28f;
    static constexpr float kInputBias = 0.08f;
    static constexpr float kInputOffset = 0.07982977f;  // tanh(0.08)
    static constexpr float kOutputGain = 2.6792855f;
    Lanes4 y;
    static LaneModelThree Load(const Vcf::LaneStretch& ls) { return {LoadLanes<Lanes4>(ls.y)}; }
    void Store(Vcf::LaneStretch& ls) const { StoreLanes(ls.y, y); }
    Lanes4 Kept() const { return y; }
    void Step(Lanes4 in, Lanes4 g) { y = y + g * TanhLanes(in - y); }
    // Takes `next`'s values in the lanes `on`.
    void Take(const LaneModelThree& next, LaneIndex4 on) { y = on ? next.y : y; }
};

// Model II: each stage y += g (in - t), t = tanh(y); the next stage reads the new t.
struct LaneModelTwo {
    static constexpr float kInputGain = 0.185f;
    static constexpr float kInputBias = 0.11f;
    static constexpr float kInputOffset = 0.10955847f;  // tanh(0.11)
    static constexpr float kOutputGain = 4.0540538f;
    Lanes4 y;
    Lanes4 t;
    static LaneModelTwo Load(const Vcf::LaneStretch& ls) { return {LoadLanes<Lanes4>(ls.y), LoadLanes<Lanes4>(ls.t)}; }
    void Store(Vcf::LaneStretch& ls) const {
        StoreLanes(ls.y, y);
        StoreLanes(ls.t, t);
    }
    Lanes4 Kept() const { return t; }
    void Step(Lanes4 in, Lanes4 g) {
        y = y + g * (in - t);
        t = TanhLanes(y);
    }
    void Take(const LaneModelTwo& next, LaneIndex4 on) {
        y = on ? next.y : y;
        t = on ? next.t : t;
    }
};

// One step of the lane stretch with the model state `state`: the row `in0` (stage 0's input term,
// with coefficients g and m and its output going to `out`) goes in unless the stretch is
// emptying (`rows` >= 0: the rows that went in). The last stage's row that completes moves the
// feedback state on and is written out.
template <typename Model>
[[gnu::always_inline]] inline void StepLane(Vcf::LaneStretch& ls, Model& state, float in0, float g, float m, float* out, int rows) {
    const int r = ls.step++;
    const bool feeding = rows < 0;
    if (feeding) {
        ls.m[r & 3] = m;
        ls.out[r & 3] = out;
    }
    const Lanes4 gs = ShiftIn(LoadLanes<Lanes4>(ls.g), feeding ? g : 0.0f);
    StoreLanes(ls.g, gs);
    const float before = state.y[3];
    const Lanes4 in = ShiftIn(state.Kept(), feeding ? in0 : 0.0f);
    if (feeding && r >= 3) {
        state.Step(in, gs);
    } else {
        Model next = state;
        next.Step(in, gs);
        state.Take(next, LanesOnRows(r, feeding ? r + 1 : rows));
    }
    if (r >= 3) {
        const int k = r - 3;
        ls.fb = before + ls.m[k & 3] * ls.fb;
        *ls.out[k & 3] = Model::kOutputGain * state.y[3];
    }
}

// Stage 0's input terms of a queued sample's rows.
template <typename Model>
void QueueLaneInputs(Vcf::LaneStretch& ls, const float* rows, int count) {
    const int lane = ls.lane;
    if (count == 4) {
        const Lanes4 x = {rows[lane], rows[L + lane], rows[2 * L + lane], rows[3 * L + lane]};
        StoreLanes(ls.in0, TanhLanes(Model::kInputGain * x - Model::kInputBias) + Model::kInputOffset);
    } else {
        for (int i = 0; i < count; ++i)
            ls.in0[i] = VcfTanh(Model::kInputGain * rows[i * L + lane] - Model::kInputBias) + Model::kInputOffset;
    }
}

// The next queued row, if one waits.
template <typename Model>
void StepQueuedRow(Vcf::LaneStretch& ls) {
    if (ls.next >= ls.count) return;
    const int i = ls.next++;
    Model state = Model::Load(ls);
    StepLane(ls, state, ls.in0[i], ls.rowG, ls.rowM, ls.rows + i * L + ls.lane, -1);
    state.Store(ls);
}

template <typename Model>
void EmptyLane(Vcf::LaneStretch& ls) {
    while (ls.next < ls.count) StepQueuedRow<Model>(ls);
    const int rows = ls.step;
    Model state = Model::Load(ls);
    for (int k = 0; k < 3; ++k) StepLane(ls, state, 0.0f, 0.0f, 0.0f, nullptr, rows);
    state.Store(ls);
}

// One queued row of a lane stretch through every stage, with the kernels of Process on one lane.
void StepWholeRow(Vcf::LaneStretch& ls) {
    if (ls.next >= ls.count) return;
    const int i = ls.next++;
    ++ls.step;
    float* row = ls.rows + i * L + ls.lane;
    float io[1][1] = {{*row}};
    const float g[1] = {ls.rowG};
    switch (ls.model) {
        case Vcf::kModelI: {
            float s1[1] = {ls.s1};
            float s2[1] = {ls.s2};
            const float h[1] = {ls.rowH};
            RunModelOne(s1, s2, g, h, ls.rowK, io, 1);
            ls.s1 = s1[0];
            ls.s2 = s2[0];
            break;
        }
        case Vcf::kModelII: {
            float fb[1] = {ls.fb};
            float y[4][1] = {{ls.y[0]}, {ls.y[1]}, {ls.y[2]}, {ls.y[3]}};
            float t[4][1] = {{ls.t[0]}, {ls.t[1]}, {ls.t[2]}, {ls.t[3]}};
            const float m[1] = {ls.rowM};
            RunModelTwo(fb, y, t, g, m, ls.rowK, io, 1);
            ls.fb = fb[0];
            for (int st = 0; st < 4; ++st) {
                ls.y[st] = y[st][0];
                ls.t[st] = t[st][0];
            }
            break;
        }
        default: {
            float fb[1] = {ls.fb};
            float y[4][1] = {{ls.y[0]}, {ls.y[1]}, {ls.y[2]}, {ls.y[3]}};
            const float m[1] = {ls.rowM};
            RunModelThree(fb, y, g, m, ls.rowK, io, 1);
            ls.fb = fb[0];
            for (int st = 0; st < 4; ++st) ls.y[st] = y[st][0];
            break;
        }
    }
    *row = io[0][0];
}

}  // namespace

float VcfResonanceGain(float r, float rr) {
    const float q = 1e5f * r * rr / (1e5f * r + rr);
    return 8.0f * q / (1e5f - 1e5f * r + q);
}

float VcfModelOneDamping(float r) { return ClampNum(2.0f - 2.222f * r, -0.05f, 2.0f); }

namespace {
// The potentiometer gains of the three modulation paths and the velocity scale.
struct ModulationGains {
    float gain1;
    float gain2;
    float gain3;
    float velocityScale;
};

// Mod1: keyboard tracking (relative to note 48) or the S/H mixer, through a loaded pot.
float ModOneGain(float level) { return LoadedPotGain(level); }

// Mod2: S/H output or LFO sine, through a 100 kOhm pot loaded by 33 kOhm into an input
// resistor of 12 kOhm (S/H) or 0 Ohm (LFO) above the pot's lower part.
float ModTwoGain(float level, int32_t source) {
    const float q2 = 3.3e9f * level / (1e5f * level + 33000.0f);
    const float r0 = source == 0 ? 112000.0f : 100000.0f;
    return 36.363636f * q2 / (r0 - 1e5f * level + q2);
}

// Mod3: an envelope, 12 semitones per volt at full level.
float ModThreeGain(float level) { return 12.0f * LoadedPotGain(level); }

ModulationGains ModulationGainsOf(const VcfParameters& v) {
    ModulationGains m;
    m.gain1 = ModOneGain(v.mMod1Level.mCurrent);
    m.gain2 = ModTwoGain(v.mMod2Level.mCurrent, v.mMod2Source);
    m.gain3 = ModThreeGain(v.mMod3Level.mCurrent);
    m.velocityScale = v.mVelocityAmount.mCurrent * 120.0f;
    return m;
}

// The four lanes' cutoff controls: knob + Mod1*g1 + velocity term + Mod2*g2 + Mod3*g3.
Float4 CutoffControls(const VcfParameters& v, const ModulationGains& m, const VcfInputs& in) {
    const Float4 mod1 = v.mMod1Source == 0 ? Float4::Load(in.lanePitch) - 48.0f : 12.0f * Float4::Load(in.shMixerSource);
    const Float4 mod2 = v.mMod2Source == 0 ? Float4::Load(in.sampleHold) : Float4::Broadcast(in.lfoSine);
    const Float4 mod3 = v.mMod3Source == 0 ? Float4::Load(in.eg1) : Float4::Load(in.eg2);
    const Float4 velocityTerm = Float4::Load(in.velocity) * m.velocityScale;
    return Float4::Broadcast(v.mCutoff.mCurrent) + mod1 * m.gain1 + velocityTerm + mod2 * m.gain2 + mod3 * m.gain3;
}
}  // namespace

float VcfCutoffControl(const VoiceParameters& params, const VcfInputs& in, int l) {
    float control[L];
    VcfCutoffControls(params, in, control);
    return control[l];
}

void VcfCutoffControls(const VoiceParameters& params, const VcfInputs& in, float control[kVcfLanes]) {
    CutoffControls(params.mVcf, ModulationGainsOf(params.mVcf), in).Store(control);
}

void Vcf::ModulationGainCache::Refresh(const VcfParameters& v) {
    if (!SameBits(level1, v.mMod1Level.mCurrent)) {
        level1 = v.mMod1Level.mCurrent;
        gain1 = ModOneGain(level1);
    }
    if (!SameBits(level2, v.mMod2Level.mCurrent) || source2 != v.mMod2Source) {
        level2 = v.mMod2Level.mCurrent;
        source2 = v.mMod2Source;
        gain2 = ModTwoGain(level2, source2);
    }
    if (!SameBits(level3, v.mMod3Level.mCurrent)) {
        level3 = v.mMod3Level.mCurrent;
        gain3 = ModThreeGain(level3);
    }
}

void Vcf::ClearModel(int32_t model, int l) {
    switch (model) {
        case kModelI:
            mS1[l] = 0.0f;
            mS2[l] = 0.0f;
            break;
        case kModelII:
            mFb2[l] = 0.0f;
            for (int i = 0; i < 4; ++i) {
                mY2[i][l] = 0.0f;
                mT2[i][l] = 0.0f;
            }
            break;
        default:
            mFb3[l] = 0.0f;
            for (int i = 0; i < 4; ++i) mY3[i][l] = 0.0f;
            break;
    }
}

void Vcf::ResetLane(int lane) {
    if (lane < 0 || lane >= L) return;
    ClearModel(mVcfType, lane);
}

void Vcf::Reset() {
    for (int l = 0; l < L; ++l) {
        ClearModel(kModelI, l);
        ClearModel(kModelII, l);
        ClearModel(kModelIII, l);
    }
    mVcfType = kModelI;
}

void Vcf::Prepare(const VoiceParameters& params, const VcfInputs& inputs) {
    const int32_t selected = std::clamp<int32_t>(params.mVcf.mType, kModelI, kModelIII);
    if (selected != mVcfType) {
        mVcfType = selected;
        for (int l = 0; l < L; ++l) ClearModel(selected, l);
    }

    Coefficients& c = mCoefficients;
    const float t = params.mInvOversampledRate;
    const float r = params.mVcf.mResonance.mCurrent;
    if (c.model != mVcfType || !SameBits(c.invRate, t) || !SameBits(c.resonance, r)) {
        c.model = mVcfType;
        c.invRate = t;
        c.resonance = r;
        if (mVcfType == kModelI) {
            c.k = VcfModelOneDamping(r);
        } else {
            c.k = VcfResonanceGain(r, mVcfType == kModelII ? 2000.0f : 25300.0f);
        }
        for (bool& v : c.valid) v = false;
    }

    // The pot gains follow the smoothed levels, which mostly hold: formed only on a change.
    mModulationGains.Refresh(params.mVcf);
    const ModulationGains gains{mModulationGains.gain1, mModulationGains.gain2, mModulationGains.gain3,
                                params.mVcf.mVelocityAmount.mCurrent * 120.0f};
    const Float4 controls = CutoffControls(params.mVcf, gains, inputs);
    float control[L];
    controls.Store(control);
    // Mostly no lane's control moved (a held note after its envelopes settle).
    if (c.valid[0] && c.valid[1] && c.valid[2] && c.valid[3] &&
        std::memcmp(c.control, control, sizeof control) == 0)
        return;
    for (int l = 0; l < L; ++l) {
        if (c.valid[l] && SameBits(c.control[l], control[l])) continue;
        c.valid[l] = true;
        c.control[l] = control[l];
        if (mVcfType == kModelI) {
            ModelOneCoefficients(control[l], t, c.k, c.g[l], c.h[l]);
        } else {
            LadderCoefficients(control[l], t, c.g[l], c.m[l]);
        }
    }
}

void Vcf::Process(const VoiceParameters& params, const VcfInputs& inputs,
                  const float in[kMaxOversamplingFactor][kVcfLanes], int count,
                  float out[kMaxOversamplingFactor][kVcfLanes]) {
    count = std::clamp(count, 0, kMaxOversamplingFactor);
    Prepare(params, inputs);
    if (out != in) {
        for (int i = 0; i < count; ++i)
            for (int l = 0; l < L; ++l) out[i][l] = in[i][l];
    }
    const Coefficients& c = mCoefficients;
    switch (mVcfType) {
        case kModelI: RunModelOne(mS1, mS2, c.g, c.h, c.k, out, count); break;
        case kModelII: RunModelTwo(mFb2, mY2, mT2, c.g, c.m, c.k, out, count); break;
        default: RunModelThree(mFb3, mY3, c.g, c.m, c.k, out, count); break;
    }
}

void Vcf::ProcessPair(const VoiceParameters& params, int count, Vcf& a, const VcfInputs& inputsA,
                      float ioA[kMaxOversamplingFactor][kVcfLanes], Vcf& b, const VcfInputs& inputsB,
                      float ioB[kMaxOversamplingFactor][kVcfLanes]) {
    count = std::clamp(count, 0, kMaxOversamplingFactor);
    a.Prepare(params, inputsA);
    b.Prepare(params, inputsB);
    constexpr int N = 2 * L;
    float io[kMaxOversamplingFactor][N];
    for (int i = 0; i < count; ++i) Join(ioA[i], ioB[i], io[i]);
    const Coefficients& ca = a.mCoefficients;
    const Coefficients& cb = b.mCoefficients;
    float g[N];
    Join(ca.g, cb.g, g);
    // Both filters read the same parameters, so they run the same model with the same k.
    switch (a.mVcfType) {
        case kModelI: {
            float h[N], s1[N], s2[N];
            Join(ca.h, cb.h, h);
            Join(a.mS1, b.mS1, s1);
            Join(a.mS2, b.mS2, s2);
            RunModelOne(s1, s2, g, h, ca.k, io, count);
            Split(s1, a.mS1, b.mS1);
            Split(s2, a.mS2, b.mS2);
            break;
        }
        case kModelII: {
            float m[N], fb[N], y[4][N], t[4][N];
            Join(ca.m, cb.m, m);
            Join(a.mFb2, b.mFb2, fb);
            for (int st = 0; st < 4; ++st) {
                Join(a.mY2[st], b.mY2[st], y[st]);
                Join(a.mT2[st], b.mT2[st], t[st]);
            }
            RunModelTwo(fb, y, t, g, m, ca.k, io, count);
            Split(fb, a.mFb2, b.mFb2);
            for (int st = 0; st < 4; ++st) {
                Split(y[st], a.mY2[st], b.mY2[st]);
                Split(t[st], a.mT2[st], b.mT2[st]);
            }
            break;
        }
        default: {
            float m[N], fb[N], y[4][N];
            Join(ca.m, cb.m, m);
            Join(a.mFb3, b.mFb3, fb);
            for (int st = 0; st < 4; ++st) Join(a.mY3[st], b.mY3[st], y[st]);
            RunModelThree(fb, y, g, m, ca.k, io, count);
            Split(fb, a.mFb3, b.mFb3);
            for (int st = 0; st < 4; ++st) Split(y[st], a.mY3[st], b.mY3[st]);
            break;
        }
    }
    for (int i = 0; i < count; ++i) Split(io[i], ioA[i], ioB[i]);
}

bool Vcf::RunsWithoutFeedback(const VoiceParameters& params) {
    const int32_t selected = std::clamp<int32_t>(params.mVcf.mType, kModelI, kModelIII);
    if (selected == kModelI) return false;
    return VcfResonanceGain(params.mVcf.mResonance.mCurrent, selected == kModelII ? 2000.0f : 25300.0f) == 0.0f;
}

void Vcf::PrepareLadder(const VoiceParameters& params, const VcfInputs& inputs, StretchCoefficients& out) {
    Prepare(params, inputs);
    std::memcpy(out.g, mCoefficients.g, sizeof out.g);
    std::memcpy(out.m, mCoefficients.m, sizeof out.m);
    std::memcpy(out.h, mCoefficients.h, sizeof out.h);
    out.k = mCoefficients.k;
}

void Vcf::RunLadderStretch(const StretchCoefficients* coefficients, float* rows, int sampleStride, int count,
                           int samples) {
    count = std::clamp(count, 0, kMaxOversamplingFactor);
    samples = std::clamp(samples, 0, kMaxStretchSamples);
    constexpr int stride = sizeof(StretchCoefficients) / sizeof(float);
    const StretchRows<Lanes4> io{coefficients[0].g, coefficients[0].m, stride, rows, sampleStride};
    if (mVcfType == kModelII)
        RunModelTwoStretch(io, mFb2, &mY2[0][0], &mT2[0][0], count, samples);
    else
        RunModelThreeStretch(io, mFb3, &mY3[0][0], count, samples);
}

void Vcf::BeginLaneStretch(LaneStretch& ls, int lane) const {
    ls = LaneStretch{};
    const int l = std::clamp(lane, 0, L - 1);
    ls.lane = l;
    ls.model = mVcfType;
    ls.rowByRow = mVcfType == kModelI || mCoefficients.k != 0.0f;
    const float (&y)[4][L] = ls.model == kModelII ? mY2 : mY3;
    for (int st = 0; st < 4; ++st) {
        ls.y[st] = y[st][l];
        ls.t[st] = mT2[st][l];
    }
    ls.fb = ls.model == kModelII ? mFb2[l] : mFb3[l];
    ls.s1 = mS1[l];
    ls.s2 = mS2[l];
}

void Vcf::QueueLaneSample(LaneStretch& ls, float* rows, int count, const StretchCoefficients& c) {
    ls.rows = rows;
    ls.count = std::clamp(count, 0, kMaxOversamplingFactor);
    ls.next = 0;
    ls.rowG = c.g[ls.lane];
    ls.rowM = c.m[ls.lane];
    ls.rowH = c.h[ls.lane];
    ls.rowK = c.k;
    if (ls.rowByRow) return;
    if (ls.model == kModelII)
        QueueLaneInputs<LaneModelTwo>(ls, rows, ls.count);
    else
        QueueLaneInputs<LaneModelThree>(ls, rows, ls.count);
}

void Vcf::StepLaneRow(LaneStretch& ls) {
    if (ls.rowByRow) {
        StepWholeRow(ls);
        return;
    }
    if (ls.model == kModelII)
        StepQueuedRow<LaneModelTwo>(ls);
    else
        StepQueuedRow<LaneModelThree>(ls);
}

void Vcf::EndLaneStretch(LaneStretch& ls) {
    const int l = ls.lane;
    if (ls.rowByRow) {
        while (ls.next < ls.count) StepWholeRow(ls);
        switch (ls.model) {
            case kModelI:
                mS1[l] = ls.s1;
                mS2[l] = ls.s2;
                break;
            case kModelII:
                for (int st = 0; st < 4; ++st) {
                    mY2[st][l] = ls.y[st];
                    mT2[st][l] = ls.t[st];
                }
                mFb2[l] = ls.fb;
                break;
            default:
                for (int st = 0; st < 4; ++st) mY3[st][l] = ls.y[st];
                mFb3[l] = ls.fb;
                break;
        }
        return;
    }
    if (ls.model == kModelII) {
        EmptyLane<LaneModelTwo>(ls);
        for (int st = 0; st < 4; ++st) {
            mY2[st][l] = ls.y[st];
            mT2[st][l] = ls.t[st];
        }
        mFb2[l] = ls.fb;
    } else {
        EmptyLane<LaneModelThree>(ls);
        for (int st = 0; st < 4; ++st) mY3[st][l] = ls.y[st];
        mFb3[l] = ls.fb;
    }
}

void Vcf::RunLadderStretchPair(Vcf& a, const StretchCoefficients* coefficientsA, float* rowsA, Vcf& b,
                               const StretchCoefficients* coefficientsB, float* rowsB, int sampleStride, int count,
                               int samples) {
    count = std::clamp(count, 0, kMaxOversamplingFactor);
    samples = std::clamp(samples, 0, kMaxStretchSamples);
    constexpr int N = 2 * L;
    // The two blocks' coefficients and rows side by side.
    float g[kMaxStretchSamples][N];
    float m[kMaxStretchSamples][N];
    float joined[kMaxStretchSamples][kMaxOversamplingFactor][N];
    for (int s = 0; s < samples; ++s) {
        Join(coefficientsA[s].g, coefficientsB[s].g, g[s]);
        Join(coefficientsA[s].m, coefficientsB[s].m, m[s]);
        for (int i = 0; i < count; ++i) {
            const float* ra = rowsA + s * sampleStride + i * L;
            const float* rb = rowsB + s * sampleStride + i * L;
            for (int l = 0; l < L; ++l) {
                joined[s][i][l] = ra[l];
                joined[s][i][L + l] = rb[l];
            }
        }
    }
    const StretchRows<Lanes8> rows{&g[0][0], &m[0][0], N, &joined[0][0][0], kMaxOversamplingFactor * N};
    // Both filters read the same parameters, so they run the same model.
    if (a.mVcfType == kModelII) {
        float fb[N], y[4][N], t[4][N];
        Join(a.mFb2, b.mFb2, fb);
        for (int st = 0; st < 4; ++st) {
            Join(a.mY2[st], b.mY2[st], y[st]);
            Join(a.mT2[st], b.mT2[st], t[st]);
        }
        RunModelTwoStretch(rows, fb, &y[0][0], &t[0][0], count, samples);
        Split(fb, a.mFb2, b.mFb2);
        for (int st = 0; st < 4; ++st) {
            Split(y[st], a.mY2[st], b.mY2[st]);
            Split(t[st], a.mT2[st], b.mT2[st]);
        }
    } else {
        float fb[N], y[4][N];
        Join(a.mFb3, b.mFb3, fb);
        for (int st = 0; st < 4; ++st) Join(a.mY3[st], b.mY3[st], y[st]);
        RunModelThreeStretch(rows, fb, &y[0][0], count, samples);
        Split(fb, a.mFb3, b.mFb3);
        for (int st = 0; st < 4; ++st) Split(y[st], a.mY3[st], b.mY3[st]);
    }
    for (int s = 0; s < samples; ++s) {
        for (int i = 0; i < count; ++i) {
            float* ra = rowsA + s * sampleStride + i * L;
            float* rb = rowsB + s * sampleStride + i * L;
            for (int l = 0; l < L; ++l) {
                ra[l] = joined[s][i][l];
                rb[l] = joined[s][i][L + l];
            }
        }
    }
}

}  // namespace vex
