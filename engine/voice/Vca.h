#pragma once
// Velocity and amplifier response of a voice cluster, and the amplifier/drive stage at the end
// of each lane's oversampled chain.
//
// The response models the amplifier's control path: the EG voltage through the "VCA EG Amount"
// pot (100 kOhm) and a 19.5 kOhm load, scaled by the velocity curve, loaded by a transistor
// response that depends on the pot's source resistance (VcaResponseFamily), then mapped by the
// amplifier's transfer curve from control volts to gain.

#include <array>
#include <limits>

#include "engine/dsp/Curves.h"
#include "engine/dsp/Float4.h"
#include "engine/voice/Oversampling.h"
#include "engine/voice/VoiceParameters.h"

namespace vex {

constexpr int kVcaLanes = 4;

// Velocity response over index 0..128 (127 = full velocity; 128 repeats 127), rising from
// 0.003662165 to 1; read with linear interpolation.
extern const std::array<float, 129> VelocityCurve;

// Amplifier transfer over index 0..1001, where index i stands for the control voltage
// (i + 100.68368) / 366.89453, 0.2744213 V .. 3 V (1001 repeats 1000); read with linear
// interpolation.
extern const std::array<float, 1002> VcaTransferCurve;

// VelocityCurve read at a fractional index (clamped to 0..128).
float ReadVelocityCurve(float index);
// VcaTransferCurve read at a fractional index (clamped to 0..1001).
float ReadVcaTransferCurve(float index);

// The terms of the response that depend on the "VCA EG Amount" e alone (pot resistances, the
// response family's key and its position in the family), kept between samples while e holds.
class VcaResponseCache {
public:
    struct Terms {
        float loadedLower;   // the pot's lower part in parallel with 19.5 kOhm
        float denominator;   // (loadedLower + upper part) * 19500
        float key;           // the response family's key, ohms
        CurveFamily::Position position;
    };
    const Terms& For(float egAmount);

    int mSegments[2] = {};  // last segments read in the family's two curves

private:
    float mEgAmount = std::numeric_limits<float>::quiet_NaN();
    Terms mTerms{};
};

// Amplifier gain for a note velocity 0..127 and an EG voltage (EG1 or EG2 output). Reads the
// smoothed "VCA EG Amount" and the routed, tapered velocity amount. 0 with an EG amount of 0.
float VcaResponse(const VcaParameters& params, int velocity, float egValue);
// The same with the EG-amount terms kept in `cache` (one per caller).
float VcaResponse(const VcaParameters& params, int velocity, float egValue, VcaResponseCache& cache);
// The same from the velocity's term (VcaVelocityTerm) instead of the velocity.
float VcaResponseOfTerm(const VcaParameters& params, float velocityTerm, float egValue, VcaResponseCache& cache);

// The velocity curve's reading for a note velocity 0..127 at the routed, tapered velocity
// amount, as VcaResponse takes it.
float VcaVelocityTerm(float velocityAmount, int velocity);

// VcaVelocityTerm kept while the velocity and the amount hold (one per cluster).
struct KeptVcaVelocityTerm {
    float amount = std::numeric_limits<float>::quiet_NaN();
    int velocity = -1;
    float term = 0.0f;
    float Of(float velocityAmount, int v) {
        if (v != velocity || !SameBits(velocityAmount, amount)) {
            amount = velocityAmount;
            velocity = v;
            term = VcaVelocityTerm(velocityAmount, v);
        }
        return term;
    }
};

// VcaResponse for four clusters on four lanes: velocity terms (VcaVelocityTerm) and EG
// voltages by lane, the EG-amount terms kept in `terms`, lane l's curve segments kept in
// segments[l] (its cache's mSegments). Equal to VcaResponse lane by lane.
// Lanes outside the `lanes` bit mask give a result of no use.
Float4 VcaResponseLanes(const VcaParameters& params, Float4 velocityTerm, Float4 egValue, VcaResponseCache& terms,
                        int (*const segments[4])[2], int lanes = 0xF);

// Amplifier and drive: u = clamp(x * (drive * 1.192053 + 0.4039735), -8, 8);
// y = -0.09090909 * gain * u * P(u), a soft clip with u*P(u) = 1.611 at u = 1 and 5.425 at 8.
struct VcaDriveStage {
    // The soft-clip polynomial P(u), by Horner's rule; T is float or Float4 (four lanes).
    template <typename T>
    static T Polynomial(T u) {
        T p = 6.783801e-8f * u + 8.692611e-9f;
        p = p * u - 1.290182e-5f;
        p = p * u - 1.1083974e-6f;
        p = p * u + 0.0010012728f;
        p = p * u + 4.4913886e-5f;
        p = p * u - 0.044286598f;
        p = p * u - 0.00061759155f;
        p = p * u + 1.6552345f;
        return p;
    }
    // vcaGain: the lanes' amplifier gains; in and out may be the same array.
    static void Process(const VoiceParameters& params, const float vcaGain[kVcaLanes],
                        const float in[kMaxOversamplingFactor][kVcaLanes], int count,
                        float out[kMaxOversamplingFactor][kVcaLanes]);
    // The same for one lane's rows side by side (lane k: row k).
    static Float4 ProcessLane(const VoiceParameters& params, float vcaGain, Float4 rows);
};

}  // namespace vex
