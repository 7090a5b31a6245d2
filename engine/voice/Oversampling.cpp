#include "engine/voice/Oversampling.h"

#include "engine/dsp/Float4.h"

namespace vex {

constinit const PolyphaseTable kPolyphaseTable4 = {
    4,
    {{-1.1164239e-5f, 0.0019312175f, -0.019964706f, 0.10898246f, 0.9696964f, -0.07199731f, 0.012221053f, -0.0008597978f, 0.99999815f, 1.0000019f},
     {-0.00021869551f, 0.009331887f, -0.07566779f, 0.4155908f, 0.7500674f, -0.115502894f, 0.017149717f, -0.0007802734f, 0.99997014f, 1.0000299f},
     {-0.0007802734f, 0.017149717f, -0.115502894f, 0.7500674f, 0.4155908f, -0.07566779f, 0.009331887f, -0.00021869551f, 0.99997014f, 1.0000299f},
     {-0.0008597978f, 0.012221053f, -0.07199731f, 0.9696964f, 0.10898246f, -0.019964706f, 0.0019312175f, -1.1164239e-5f, 0.99999815f, 1.0000019f}},
    0.25000793f};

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
        Float4 acc = r[0] * x;
        for (int t = 0; t < 7; ++t) acc = acc + r[t + 1] * h[t];
        (acc * r[9]).Store(out[k]);
    }
    for (int t = 6; t > 0; --t) h[t - 1].Store(mHistory[t]);
    x.Store(mHistory[0]);
    return table->factor;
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
    if (table == nullptr) {
        for (int l = 0; l < kOversamplingLanes; ++l) out[l] = in[0][l];
        return;
    }
    const int f = table->factor;
    Float4 sum = Float4::Broadcast(0.0f);
    for (int k = 0; k < f; ++k) {
        const float* r = table->rows[f - 1 - k];
        float (*hist)[kOversamplingLanes] = mHistory[k];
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
