/*
 * Stereo phaser whose coefficients are fixed for a 44100 Hz internal rate. At that host rate,
 * Process runs Kernel once per frame. At any other rate, ProcessConverted splits the block into
 * chunks of at most mMaxChunk frames and converts each chunk to the internal rate. It runs Kernel
 * on every internal frame, converts the result back and passes it through a FIFO whose read
 * position starts kFifoLatency behind the write position. SetParameter only sets targets; Kernel
 * glides the live values toward them and re-blends mC between mSetA and mSetB whenever the
 * resonance moves. The silence methods inspect, clear or advance exactly the state that the active
 * path uses.
 */
#include "engine/effector/Phaser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dsp/Coefficients.h"
#include "engine/dsp/Curves.h"

namespace vex::effector {

namespace {

// Output is 0.75 times the output filter plus 0.25 times the dry input, per channel.
constexpr float kOutputMix = 0.75f;
// The rate maps v through fma(19.98, v, 0.02), so v = 0 gives 0.02 Hz and v = 1 gives 20 Hz before
// quantising.
constexpr float kRateMax = 20.0f;
constexpr float kRateMin = 0.02f;
constexpr float kAllPassOffset = -0.019989f;
// Pole of the one-pole high-pass that Kernel builds from successive chain outputs as the resonance
// source.
constexpr float kFeedbackHpPole = 0.969666f;
constexpr float kChainInputWeight = 0.707916f;
// Step factor passed to SmoothTowards for each of the four live parameters once per internal
// frame.
constexpr float kSmoothing = 1.0f / 256.0f;

}  // namespace

Phaser::Phaser()
    : mInConverter(std::make_unique<CFsCwInterpolation>(2)),
      mOutConverter(std::make_unique<CFsCwInterpolation>(2)),
      mScratchIn(new float[2 * kScratchFrames]()),
      mScratchOut(new float[2 * kScratchFrames]()),
      mFifo(new float[2 * kFifoFrames]()) {
    mLfoLeft.SetShape(EffectLfo::kShapeTriangle);
    mLfoRight.SetShape(EffectLfo::kShapeTriangle);
    // The right LFO starts a quarter phase ahead; Reset restores the same 0 / 0.25 pair.
    mLfoRight.SetPhase(0.25f);

    // +6 dB first-order low shelf at 100 Hz, reached at full resonance.
    const ShelfCoefficients shelf = LowShelfFirstOrder(PrewarpTangent(kInternalRate, 100.0f), 1.995197f);
    // mSetA holds the coefficients at resonance 0 and mSetB those at resonance 1. In A, kC7..kC9 =
    // 1, 0, 0, so the output filter passes u unchanged. Example blend at resonance 0.5: kC4 =
    // 0.109375 + (0.544922 - 0.109375) * 0.5 = 0.327149.
    mSetA = {0.98388702f, 0.139648f, -0.181824f, 0.109375f, 0.0f, 0.707916f, 1.0f, 0.0f, 0.0f};
    mSetB = {0.98828101f, 0.197998f, -0.44696f, 0.544922f, -0.539063f, 0.593193f, shelf.b0, shelf.b1, shelf.f};

    mInConverter->SetStopbandAttenuation(85.0);
    mOutConverter->SetStopbandAttenuation(85.0);
    // The qualified call binds to this class during construction. It also runs Interpolate, so mC
    // is valid before the first Kernel call.
    Phaser::Reset();
}

// Worked cases: 3.47 gives g10 = 34 and trunc(347) >= 345, so 3.45. 7.15 gives trunc(71.5) = 71 >=
// 71, so 7.1. 12.3 gives 123 < 125, so 12. Values below 2 are returned unchanged.
float Phaser::QuantizeRate(float r) {
    if (!(r >= 2.0f) || r > 20.0f) return r;
    const float g = std::trunc(r);
    if (r < 5.0f) {
        const float g10 = std::trunc(10.0f * r);
        if (std::trunc(100.0f * r) >= 10.0f * g10 + 5.0f) return (10.0f * g10 + 5.0f) / 100.0f;
        return g10 / 10.0f;
    }
    if (r < 10.0f) return std::trunc(10.0f * r) >= 10.0f * g + 1.0f ? g + 0.1f : g;
    return std::trunc(10.0f * r) >= 10.0f * g + 5.0f ? g + 0.5f : g;
}

// Depth is stored as 1 - v, so Kernel's sweep l^2 + (1 - v)(M^2 - l^2) equals M^2 at v = 0 and l^2
// at v = 1. Unknown sub-indices are ignored.
void Phaser::SetParameter(uint32_t subIndex, float value) {
    const float v = ClampNormalized(value);
    switch (subIndex) {
        case 0: mTargetResonance = v; break;
        // Example v = 0.5: 19.98 * 0.5 + 0.02 = 10.01, trunc(100.1) = 100 < 105, so the target is
        // 10.0 Hz.
        case 1: mTargetRate = QuantizeRate(std::fma(kRateMax - kRateMin, v, kRateMin)); break;
        case 2: mTargetDepthComplement = 1.0f - v; break;
        case 3: mTargetManual = v; break;
        default: break;
    }
}

void Phaser::Interpolate() {
    // Linear blend of every coefficient; the output filter fades from pass-through into the low
    // shelf as the resonance rises.
    for (size_t i = 0; i < kCoeffCount; ++i) mC[i] = mSetA[i] + (mSetB[i] - mSetA[i]) * mResonance;
    // Recorded so that Kernel re-blends only when the smoothed resonance differs from this value.
    mInterpolatedResonance = mResonance;
}

void Phaser::SetSampleRate(float hz) {
    // Rejected rates leave the converters, mMaxChunk and all state untouched.
    if (!IsUsableSampleRate(hz) || hz < kMinHostRate) return;
    mSampleRate = hz;
    const int host = static_cast<int>(hz);
    // 22 kHz band edge; below 44100 Hz it shrinks with the host rate so that both converters
    // stay below the host Nyquist frequency (a cutoff above the input's Nyquist would give
    // each polyphase branch more than unity gain and pass the images).
    const int cutoff = hz >= kInternalRate ? 22000 : static_cast<int>(22000.0 * hz / kInternalRate);
    mOutConverter->SetRatio(384, 44100, cutoff, 16, hz, 0.0);
    // Phase counts: 16 up to 48000 Hz, 8 up to 96000 Hz, 4 above.
    const int phases = hz <= 48000.0f ? 16 : (hz <= 96000.0f ? 8 : 4);
    mInConverter->SetRatio(384, host, cutoff, phases, kInternalRate, 0.0);
    // Largest host chunk whose internal frames (plus the carried one) fit the scratch buffers.
    const double chunk = std::floor((kScratchFrames - 2) * static_cast<double>(hz) / kInternalRate);
    mMaxChunk = static_cast<int32_t>(std::clamp(chunk, 1.0, static_cast<double>(kMaxBlockFrames)));
    // Reset clears the converters and the FIFO after the ratio change, so no history from the old
    // rate leaks out.
    Reset();
}

void Phaser::Reset() {
    std::fill(mFifo.get(), mFifo.get() + 2 * kFifoFrames, 0.0f);
    mFifoWrite = 0;
    // The masked read index starts at 32760, which holds zero. The first 8 output frames are
    // therefore silence, and 8 frames stay pending from then on.
    mFifoRead = -kFifoLatency;
    mAllPass.fill(AllPass{});
    mChainOut.fill(0.0f);
    mChainOutPrev.fill(0.0f);
    mResoHp.fill(0.0f);
    mCrossFeed = 0.0f;
    mFilterIn.fill(0.0f);
    mFilterOut.fill(0.0f);
    Interpolate();
    mLfoLeft.SetPhase(0.0f);
    mLfoRight.SetPhase(0.25f);
    // Live values jump straight to their targets, so nothing glides after a reset.
    mManual = mTargetManual;
    mResonance = mTargetResonance;
    mRate = mTargetRate;
    mDepthComplement = mTargetDepthComplement;
    mInConverter->Reset();
    mOutConverter->Reset();
}

bool Phaser::Settled() const {
    return mManual == mTargetManual && mResonance == mTargetResonance && mRate == mTargetRate &&
           mDepthComplement == mTargetDepthComplement;
}

// Checks use !(x < limit), so a NaN anywhere counts as not silent.
bool Phaser::SilentTail(float limit) const {
    for (const AllPass& ap : mAllPass) {
        if (std::fabs(ap.x1) >= limit || std::fabs(ap.y1) >= limit) return false;
    }
    const float state[] = {mChainOut[0], mChainOut[1], mChainOutPrev[0], mChainOutPrev[1],
                           mResoHp[0],   mResoHp[1],   mCrossFeed,       mFilterIn[0],
                           mFilterIn[1], mFilterOut[0], mFilterOut[1]};
    if (PeakOf(state, 11) >= limit) return false;
    if (mSampleRate == kInternalRate) return true;
    // The converted path also holds signal in both converters and in the FIFO between its read
    // and write positions.
    if (!(mInConverter->HistoryPeak() < limit) || !(mOutConverter->HistoryPeak() < limit)) return false;
    // Number of FIFO frames written but not yet read; masking handles the write position wrapping
    // past the read position.
    const int32_t pending = (mFifoWrite - mFifoRead) & kFifoMask;
    for (int32_t k = 0; k < pending; ++k) {
        const int32_t r = (mFifoRead + k) & kFifoMask;
        if (!(std::fabs(mFifo[r]) < limit) || !(std::fabs(mFifo[kFifoFrames + r]) < limit)) return false;
    }
    return true;
}

// Clears the same state that SilentTail inspects. LFO phases and FIFO positions are kept so timing
// continues unchanged.
void Phaser::ClearTail() {
    mAllPass.fill(AllPass{});
    mChainOut.fill(0.0f);
    mChainOutPrev.fill(0.0f);
    mResoHp.fill(0.0f);
    mCrossFeed = 0.0f;
    mFilterIn.fill(0.0f);
    mFilterOut.fill(0.0f);
    if (mSampleRate == kInternalRate) return;
    mInConverter->ClearHistory();
    mOutConverter->ClearHistory();
    const int32_t pending = (mFifoWrite - mFifoRead) & kFifoMask;
    for (int32_t k = 0; k < pending; ++k) {
        const int32_t r = (mFifoRead + k) & kFifoMask;
        mFifo[r] = 0.0f;
        mFifo[kFifoFrames + r] = 0.0f;
    }
}

void Phaser::AdvanceSilent(int32_t frames) {
    if (frames <= 0) return;
    if (mSampleRate == kInternalRate) {
        mLfoLeft.Advance(mRate, frames);
        mLfoRight.Advance(mRate, frames);
        return;
    }
    // As ProcessConverted, chunk by chunk: the converters' positions move as they would, the
    // kernel's LFOs by the internal frames, and the FIFO takes zeros for what would come out.
    float* const fifoL = mFifo.get();
    float* const fifoR = fifoL + kFifoFrames;
    // Uses the same chunking as ProcessConverted, so the converters and LFOs end where real
    // processing would leave them.
    for (int32_t start = 0; start < frames; start += mMaxChunk) {
        const int32_t len = std::min(mMaxChunk, frames - start);
        const int n = mInConverter->AdvanceSilent(len);
        mLfoLeft.Advance(mRate, n);
        mLfoRight.Advance(mRate, n);
        const int m = mOutConverter->AdvanceSilent(n);
        for (int i = 0; i < m; ++i) {
            fifoL[mFifoWrite] = 0.0f;
            fifoR[mFifoWrite] = 0.0f;
            mFifoWrite = (mFifoWrite + 1) & kFifoMask;
        }
        // The read position moves by len host frames, matching ProcessConverted's read loop.
        mFifoRead = (mFifoRead + len) & kFifoMask;
    }
}

void Phaser::Kernel(float xL, float xR, float& yL, float& yR) {
    // Resonance sources: one-pole high-pass of each chain's previous output.
    for (size_t c = 0; c < 2; ++c) mResoHp[c] = (mChainOut[c] - mChainOutPrev[c]) + kFeedbackHpPole * mResoHp[c];

    // Each Tick advances an LFO once at the current smoothed rate, one internal frame.
    const float l1 = mLfoLeft.Tick(mRate);
    const float l2 = mLfoRight.Tick(mRate);
    const float m2 = mManual * mManual;
    const float sweep[2] = {l1 * l1 + mDepthComplement * (m2 - l1 * l1),
                            l2 * l2 + mDepthComplement * (m2 - l2 * l2)};

    // The left chain overwrites mCrossFeed inside the loop. Capturing it here makes both channels
    // use the previous frame's value.
    const float q = mCrossFeed;
    const float x[2] = {xL, xR};
    float y[2];
    for (size_t c = 0; c < 2; ++c) {
        const float d = x[c] + mC[kC4] * mResoHp[c] + mC[kC5] * q;
        // The first two all-passes share a1; the last two use a2, which is offset by
        // kAllPassOffset and moves with kC3 * sweep.
        const float a1 = mC[kC1] - mC[kC2] * sweep[c];
        const float a2 = a1 + kAllPassOffset + mC[kC3] * sweep[c];
        AllPass* ap = &mAllPass[c * 4];
        const float s1 = ap[0].Tick(d, a1);
        const float s2 = ap[1].Tick(s1, a1);
        // Only the left chain's second section feeds the cross feed.
        if (c == 0) mCrossFeed = s2;
        const float s3 = ap[2].Tick(s2, a2);
        const float chain = ap[3].Tick(s3, a2);
        // Shifted before storing, so the next frame's high-pass sees this output and the one
        // before it.
        mChainOutPrev[c] = mChainOut[c];
        mChainOut[c] = chain;

        const float u = mC[kC6] * chain + kChainInputWeight * d;
        // First-order output filter: k = c7 * u + c8 * previous u + c9 * previous k. At resonance
        // 0 this reduces to k = u.
        const float k = mC[kC7] * u + mC[kC8] * mFilterIn[c] + mC[kC9] * mFilterOut[c];
        mFilterIn[c] = u;
        mFilterOut[c] = k;
        y[c] = kOutputMix * k + static_cast<float>((1.0 - static_cast<double>(kOutputMix)) * static_cast<double>(x[c]));
    }

    // Smoothing runs after the frame, so new values take effect from the next frame.
    mManual = SmoothTowards(mManual, mTargetManual, kSmoothing);
    mResonance = SmoothTowards(mResonance, mTargetResonance, kSmoothing);
    mRate = SmoothTowards(mRate, mTargetRate, kSmoothing);
    mDepthComplement = SmoothTowards(mDepthComplement, mTargetDepthComplement, kSmoothing);
    // The sets are fixed: the coefficients change only with the resonance, which mostly holds.
    if (!SameBits(mResonance, mInterpolatedResonance)) Interpolate();
    yL = y[0];
    yR = y[1];
}

void Phaser::Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) {
    if (frames <= 0) return;
    if (mSampleRate == kInternalRate) {
        for (int32_t k = 0; k < frames; ++k) {
            // Events are applied before each frame's kernel call, so a change at frame k already
            // affects frame k.
            ProcessEvents(k);
            Kernel(in.left[k], in.right[k], out.left[k], out.right[k]);
        }
        return;
    }
    ProcessConverted(in, out, frames);
}

void Phaser::ProcessConverted(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) {
    float* const convL = mScratchIn.get();
    float* const convR = convL + kScratchFrames;
    float* const procL = mScratchOut.get();
    float* const procR = procL + kScratchFrames;
    float* const fifoL = mFifo.get();
    float* const fifoR = fifoL + kFifoFrames;
    const double hostPerInternal = static_cast<double>(mSampleRate) / kInternalRate;

    // Chunks are capped at mMaxChunk so the internal frames produced fit the scratch buffers.
    for (int32_t start = 0; start < frames; start += mMaxChunk) {
        const int32_t len = std::min(mMaxChunk, frames - start);
        const float* inputs[2] = {in.left + start, in.right + start};
        float* conv[2] = {convL, convR};
        const int n = mInConverter->Process(inputs, conv, len);

        // Events are taken at the host frame that each internal frame falls on.
        for (int i = 0; i < n; ++i) {
            // Example at 48000 Hz: hostPerInternal is about 1.088, so internal frame 10 takes
            // events up to host frame start + 10. The min keeps late internal frames inside the
            // chunk.
            const int32_t hostFrame = start + std::min<int32_t>(len - 1, static_cast<int32_t>(i * hostPerInternal));
            ProcessEvents(hostFrame);
            Kernel(convL[i], convR[i], procL[i], procR[i]);
        }
        // Flushes any events left up to the chunk's last host frame before the next chunk starts.
        ProcessEvents(start + len - 1);

        const float* processed[2] = {procL, procR};
        // Output reuses the conv scratch, whose converted input has already been consumed by
        // Kernel.
        const int m = mOutConverter->Process(processed, conv, n);
        for (int i = 0; i < m; ++i) {
            fifoL[mFifoWrite] = convL[i];
            fifoR[mFifoWrite] = convR[i];
            mFifoWrite = (mFifoWrite + 1) & kFifoMask;
        }
        // Read the chunk's output (copy out after the input is no longer needed).
        for (int32_t k = 0; k < len; ++k) {
            // Masking is needed because the read position starts negative after Reset.
            const int32_t r = mFifoRead & kFifoMask;
            out.left[start + k] = fifoL[r];
            out.right[start + k] = fifoR[r];
            mFifoRead = (mFifoRead + 1) & kFifoMask;
        }
    }
}

}  // namespace vex::effector
