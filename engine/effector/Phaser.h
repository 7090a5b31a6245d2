#pragma once
// Stereo phaser: two chains of four first-order all-pass sections, each swept by its own
// triangle LFO (the right one a quarter of the phase range ahead), with resonance feedback from
// a high-passed chain output, a cross feed from the left chain into both chains, and an output
// filter that turns into a +6 dB low shelf at 100 Hz as the resonance rises.
//
// The coefficients are fixed for 44100 Hz. At any other host rate each block is converted to
// 44100 Hz, processed and converted back through two polyphase converters and a FIFO, so the
// output then runs 8 frames plus the converters' delay behind the input.
//
// Parameters (sub-index, normalised value v in 0..1, clamped, NaN as 0):
//   0 resonance R = v
//   1 LFO rate = quantised (0.02 + 19.98 v) Hz
//   2 depth: the sweep blends from the fixed manual position (v = 0) to the full LFO (v = 1)
//   3 manual sweep position M = v

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/dsp/FscCwInterpolation.h"
#include "engine/effector/EffectLfo.h"
#include "engine/effector/Effector.h"

namespace vex::effector {

class Phaser : public Effector {
public:
    static constexpr float kInternalRate = 44100.0f;
    static constexpr int kScratchFrames = 4096;
    static constexpr int kFifoFrames = 32768;
    static constexpr int kFifoMask = kFifoFrames - 1;
    static constexpr int kFifoLatency = 8;
    // Host rates accepted by SetSampleRate (others are ignored): the converted path needs at
    // most kScratchFrames internal frames per host frame chunk.
    static constexpr float kMinHostRate = 8000.0f;

    enum Coeff { kC1 = 0, kC2, kC3, kC4, kC5, kC6, kC7, kC8, kC9, kCoeffCount };

    Phaser();
    ~Phaser() override = default;

    void Reset() override;
    void Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) override;
    // hz: host rate, 8000..1e6 Hz; other values are ignored.
    void SetSampleRate(float hz) override;
    void SetParameter(uint32_t subIndex, float value) override;

    // Rate quantiser: below 2 Hz and above 20 Hz unchanged; 2..5 Hz in 0.05 Hz steps, 5..10 Hz
    // to g or g + 0.1, 10..20 Hz in 0.5 Hz steps (all rounded down).
    static float QuantizeRate(float hz);

    float Coefficient(int index) const { return mC[static_cast<size_t>(index)]; }
    float Resonance() const { return mResonance; }
    float Rate() const { return mRate; }
    float DepthComplement() const { return mDepthComplement; }
    float Manual() const { return mManual; }
    float TargetRate() const { return mTargetRate; }
    const EffectLfo& Lfo(int channel) const { return channel == 0 ? mLfoLeft : mLfoRight; }

protected:
    // Silence skipping; at other host rates the converters and the FIFO count as tail too.
    bool Settled() const override;
    bool SilentTail(float limit) const override;
    void ClearTail() override;
    void AdvanceSilent(int32_t frames) override;

private:
    void Kernel(float xL, float xR, float& yL, float& yR);
    void Interpolate();
    void ProcessConverted(const StereoBuffer& in, const StereoBuffer& out, int32_t frames);

    struct AllPass {
        float x1 = 0.0f;
        float y1 = 0.0f;
        float Tick(float x, float a) {
            const float y = a * y1 + x1 - a * x;
            x1 = x;
            y1 = y;
            return y;
        }
    };

    std::array<AllPass, 8> mAllPass{};  // 0-3 left chain, 4-7 right chain
    std::array<float, 2> mChainOut{};   // chain output of the previous frame
    std::array<float, 2> mChainOutPrev{};  // ... and of the frame before
    std::array<float, 2> mResoHp{};     // high-passed chain output (resonance source)
    float mCrossFeed = 0.0f;            // left chain's second all-pass output, previous frame
    EffectLfo mLfoLeft{kInternalRate};
    EffectLfo mLfoRight{kInternalRate};
    std::array<float, 2> mFilterIn{};
    std::array<float, 2> mFilterOut{};

    float mManual = 0.0f;
    float mResonance = 0.0f;
    float mRate = 0.0f;
    float mDepthComplement = 0.0f;
    std::array<float, kCoeffCount> mC{};
    float mInterpolatedResonance = 0.0f;  // the resonance mC was interpolated at
    std::array<float, kCoeffCount> mSetA{};
    std::array<float, kCoeffCount> mSetB{};
    float mTargetResonance = 0.0f;
    float mTargetRate = 0.0f;
    float mTargetDepthComplement = 0.0f;
    float mTargetManual = 0.0f;

    std::unique_ptr<CFsCwInterpolation> mInConverter;   // host rate -> 44100 Hz
    std::unique_ptr<CFsCwInterpolation> mOutConverter;  // 44100 Hz -> host rate
    std::unique_ptr<float[]> mScratchIn;   // 2 x kScratchFrames
    std::unique_ptr<float[]> mScratchOut;  // 2 x kScratchFrames
    std::unique_ptr<float[]> mFifo;        // 2 x kFifoFrames
    int32_t mFifoWrite = 0;
    int32_t mFifoRead = -kFifoLatency;
    int32_t mMaxChunk = kMaxBlockFrames;
};

}  // namespace vex::effector
