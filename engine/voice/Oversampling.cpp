/*
 * Implements the polyphase resamplers. UpSampler turns each lane's input into factor rows, row k
 * being row k's eight taps over the newest input and seven past inputs, times the reciprocal of
 * the tap sum. DownSampler gives each row its own phase history, scaled by the gain and a row's
 * tap sum, filters phase k with row f-1-k and sums the phases. The single-lane variants give the
 * same results using transposed LaneTable copies, so the phases sit in SIMD lanes. TakeLane and
 * PutLane move one lane's down-sampler history between the two layouts.
 */
#include "engine/voice/Oversampling.h"

#include "engine/dsp/Float4.h"

namespace vex {

// Each row here is another row reversed (row 3 is row 0 backwards, row 2 is row 1), so the
// down-sampler's phase k uses the mirror of up-sampler row k. Mirrored rows share r[8] and r[9].
constinit const PolyphaseTable kPolyphaseTable4 = {
    4,
    {{-1.1164239e-5f, 0.0019312175f, -0.019964706f, 0.10898246f, 0.9696964f, -0.07199731f, 0.012221053f, -0.0008597978f, 0.99999815f, 1.0000019f},
     {-0.00021869551f, 0.009331887f, -0.07566779f, 0.4155908f, 0.7500674f, -0.115502894f, 0.017149717f, -0.0007802734f, 0.99997014f, 1.0000299f},
     {-0.0007802734f, 0.017149717f, -0.115502894f, 0.7500674f, 0.4155908f, -0.07566779f, 0.009331887f, -0.00021869551f, 0.99997014f, 1.0000299f},
     {-0.0008597978f, 0.012221053f, -0.07199731f, 0.9696964f, 0.10898246f, -0.019964706f, 0.0019312175f, -1.1164239e-5f, 0.99999815f, 1.0000019f}},
    0.25000793f};

// Rows 2 and 3 are zero. Every loop over rows stops at factor, so they are never read.
constinit const PolyphaseTable kPolyphaseTable2 = {
    2,
    {{-1.3779489e-9f, 0.00016501959f, -0.013568758f, 0.20242983f, 0.86210793f, -0.059106167f, 0.0020518722f, -4.3833425e-6f, 0.99407536f, 1.00596f},
     {-4.3833425e-6f, 0.0020518722f, -0.059106167f, 0.86210793f, 0.20242983f, -0.013568758f, 0.00016501959f, -1.3779489e-9f, 0.99407536f, 1.00596f},
     {},
     {}},
    0.5059777f};

const PolyphaseTable* PolyphaseTableFor(int factor) {
    if (factor == 4) return &kPolyphaseTable4;
    if (factor == 2) return &kPolyphaseTable2;
    return nullptr;
}

// A factor without a table copies the input to row 0, returns 1 and leaves the history untouched.
int UpSampler::Process(int factor, const float in[kOversamplingLanes], float out[kMaxOversamplingFactor][kOversamplingLanes]) {
    const PolyphaseTable* table = PolyphaseTableFor(factor);
    if (table == nullptr) {
        for (int l = 0; l < kOversamplingLanes; ++l) out[0][l] = in[l];
        return 1;
    }
    const Float4 x = Float4::Load(in);
    Float4 h[7];
    for (int t = 0; t < 7; ++t) h[t] = Float4::Load(mHistory[t]);
    for (int k = 0; k < table->factor; ++k) {
        const float* r = table->rows[k];
        // Multiplying by r[9] normalises the row. With row 0 of the factor-4 table, a constant
        // input of 1 gives 0.99999815 * 1.0000019 ≈ 1 once seven samples have filled the history.
        Float4 acc = r[0] * x;
        for (int t = 0; t < 7; ++t) acc = acc + r[t + 1] * h[t];
        (acc * r[9]).Store(out[k]);
    }
    // The shift runs from the oldest slot down so that no value is overwritten before it is
    // copied. The new input enters slot 0 last.
    for (int t = 6; t > 0; --t) h[t - 1].Store(mHistory[t]);
    x.Store(mHistory[0]);
    return table->factor;
}

namespace {
// The tables with the rows side by side: for row k, tap t of the up-sampler is up[t][k]
// (t = 9: the reciprocal of the tap sum); the down-sampler's phase k reads row f - 1 - k, so its
// tap t is down[t][k], and its input scale is the sum of row k (down[8][k]).
struct LaneTable {
    // up holds 10 rows (eight taps, the sum and its reciprocal), each with four phase lanes. down
    // holds the eight reversed taps plus the input-scale sum.
    float up[10][kMaxOversamplingFactor] = {};
    float down[9][kMaxOversamplingFactor] = {};
};

LaneTable LaneTableOf(const PolyphaseTable& table) {
    LaneTable lanes;
    const int f = table.factor;
    for (int k = 0; k < f; ++k) {
        for (int t = 0; t < 10; ++t) lanes.up[t][k] = table.rows[k][t];
        for (int t = 0; t < 8; ++t) lanes.down[t][k] = table.rows[f - 1 - k][t];
        lanes.down[8][k] = table.rows[k][8];
    }
    return lanes;
}

// Built at dynamic initialisation, which comes after the constinit tables are already
// constant-initialised, so the source values are always in place.
const LaneTable kLaneTable4 = LaneTableOf(kPolyphaseTable4);
const LaneTable kLaneTable2 = LaneTableOf(kPolyphaseTable2);

const LaneTable* LaneTableFor(int factor) {
    if (factor == 4) return &kLaneTable4;
    if (factor == 2) return &kLaneTable2;
    return nullptr;
}
}  // namespace

// For factor 2, lanes 2 and 3 of every up row are zero, so out[2] and out[3] are written as 0 and
// the return value is 2.
int UpSampler::ProcessLane(int factor, int lane, float in, float out[kMaxOversamplingFactor]) {
    const LaneTable* lanes = LaneTableFor(factor);
    if (lanes == nullptr) {
        out[0] = in;
        return 1;
    }
    // Row k in lane k: r_k[0] x + the taps over the history, times the reciprocal of the sum.
    Float4 acc = Float4::Load(lanes->up[0]) * in;
    for (int t = 0; t < 7; ++t) acc = acc + Float4::Load(lanes->up[t + 1]) * mHistory[t][lane];
    (acc * Float4::Load(lanes->up[9])).Store(out);
    // Only this lane's slots shift, as Process would shift them for the lane, so the other lanes'
    // histories stay intact.
    for (int t = 6; t > 0; --t) mHistory[t][lane] = mHistory[t - 1][lane];
    mHistory[0][lane] = in;
    return factor;
}

float DownSampler::ProcessLane(Float4 rows, int count, LaneDownHistory& history) {
    const LaneTable* lanes = LaneTableFor(count);
    const PolyphaseTable* table = PolyphaseTableFor(count);
    float in[kMaxOversamplingFactor];
    if (lanes == nullptr || table == nullptr) {
        rows.Store(in);
        // A count without a table returns row 0 and leaves the history as it is.
        return in[0];
    }
    if (table->factor != kMaxOversamplingFactor) {
        rows.Store(in);
        // Fewer phases than lanes: phase by phase, the others' history left as it is.
        const int f = table->factor;
        float sum = 0.0f;
        for (int k = 0; k < f; ++k) {
            // Only phases 0..f-1 of the history are read and shifted. For factor 2, columns 2 and
            // 3 of h stay untouched.
            const float u = in[k] * table->gain * lanes->down[8][k];
            float acc = lanes->down[0][k] * u;
            for (int t = 0; t < 7; ++t) acc = acc + lanes->down[t + 1][k] * history.h[t][k];
            sum = sum + acc;
            for (int t = 6; t > 0; --t) history.h[t][k] = history.h[t - 1][k];
            history.h[0][k] = u;
        }
        return sum;
    }
    // Phase k in lane k, each as Process forms it; the phases are then summed in order.
    const Float4 u = rows * table->gain * Float4::Load(lanes->down[8]);
    Float4 acc = Float4::Load(lanes->down[0]) * u;
    Float4 h[7];
    for (int t = 0; t < 7; ++t) h[t] = Float4::Load(history.h[t]);
    for (int t = 0; t < 7; ++t) acc = acc + Float4::Load(lanes->down[t + 1]) * h[t];
    for (int t = 6; t > 0; --t) h[t - 1].Store(history.h[t]);
    u.Store(history.h[0]);
    float phases[kMaxOversamplingFactor];
    acc.Store(phases);
    // The phases are added one by one from 0, in the same order as Process adds them, so the float
    // result matches it exactly.
    float sum = 0.0f;
    for (int k = 0; k < kMaxOversamplingFactor; ++k) sum = sum + phases[k];
    return sum;
}

void DownSampler::TakeLane(int lane, LaneDownHistory& history) const {
    // All four phases are copied whatever the factor, so a lane taken and put back is unchanged.
    for (int k = 0; k < kMaxOversamplingFactor; ++k)
        for (int t = 0; t < 7; ++t) history.h[t][k] = mHistory[k][t][lane];
}

void DownSampler::PutLane(int lane, const LaneDownHistory& history) {
    for (int k = 0; k < kMaxOversamplingFactor; ++k)
        for (int t = 0; t < 7; ++t) mHistory[k][t][lane] = history.h[t][k];
}

void UpSampler::Reset() {
    for (auto& row : mHistory)
        for (float& v : row) v = 0.0f;
}

void UpSampler::ResetLane(int lane) {
    for (auto& row : mHistory) row[lane] = 0.0f;
}

void DownSampler::Process(const float in[kMaxOversamplingFactor][kOversamplingLanes], int count, float out[kOversamplingLanes]) {
    const PolyphaseTable* table = PolyphaseTableFor(count);
    // A count without a table copies row 0 straight through, without touching the history.
    if (table == nullptr) {
        for (int l = 0; l < kOversamplingLanes; ++l) out[l] = in[0][l];
        return;
    }
    const int f = table->factor;
    Float4 sum = Float4::Broadcast(0.0f);
    for (int k = 0; k < f; ++k) {
        const float* r = table->rows[f - 1 - k];
        float (*hist)[kOversamplingLanes] = mHistory[k];
        // Input times gain times row k's tap sum. For factor 4, each phase gets about 0.25 of a
        // constant input and the four phases add back to 1. For factor 2, 2 * 0.50598 * 0.99408 *
        // 0.99408 ≈ 1.
        const Float4 u = Float4::Load(in[k]) * table->gain * table->rows[k][8];
        Float4 acc = r[0] * u;
        Float4 h[7];
        for (int t = 0; t < 7; ++t) h[t] = Float4::Load(hist[t]);
        for (int t = 0; t < 7; ++t) acc = acc + r[t + 1] * h[t];
        sum = sum + acc;
        for (int t = 6; t > 0; --t) h[t - 1].Store(hist[t]);
        u.Store(hist[0]);
    }
    sum.Store(out);
}

void DownSampler::Reset() {
    for (auto& phase : mHistory)
        for (auto& row : phase)
            for (float& v : row) v = 0.0f;
}

void DownSampler::ResetLane(int lane) {
    for (auto& phase : mHistory)
        for (auto& row : phase) row[lane] = 0.0f;
}

}  // namespace vex
