// Terms the voice path keeps between samples (diode rows, the VCA response family position,
// the portamento coefficient, filter coefficients) must follow every change of what they
// depend on, and the paths that run lanes or blocks together must give what the one-at-a-time
// paths give, to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "engine/dsp/Curves.h"
#include "engine/dsp/Float4.h"
#include "engine/dsp/FloatMath.h"
#include "engine/voice/ClusterControl.h"
#include "engine/voice/Envelope.h"
#include "engine/voice/SmoothedValue.h"
#include "engine/voice/Vca.h"
#include "engine/voice/Vcf.h"
#include "engine/voice/VcoPair.h"
#include "engine/voice/VoiceBlock.h"
#include "tests/support/AllocGuard.h"

namespace {

using namespace vex;

// Fed into every kept path, which must treat NaN bit for bit as the direct path does.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares bit patterns, unlike ==. So −0 and +0 differ, and a NaN matches a NaN with the same
// bits.
bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FloatLanesTest, MaxMinFollowLibraryAndScalarSemantics) {
    // Signed zeros, NaN and infinity are paired in every combination. Each pair is placed in both
    // orders across the lanes.
    const float values[] = {-2.0f, -0.0f, 0.0f, 1.5f, kNaN, std::numeric_limits<float>::infinity()};
    for (float x : values) {
        for (float y : values) {
            const float xs[4] = {x, y, x, y};
            const float ys[4] = {y, x, y, x};
            float mx[4];
            float mn[4];
            MaxNum(Float4::Load(xs), Float4::Load(ys)).Store(mx);
            MinNum(Float4::Load(xs), Float4::Load(ys)).Store(mn);
            for (int l = 0; l < 4; ++l) {
                // Each lane of the four-lane result must match the scalar function on that lane's
                // inputs.
                EXPECT_TRUE(SameFloat(mx[l], MaxNum(xs[l], ys[l]))) << xs[l] << " " << ys[l];
                EXPECT_TRUE(SameFloat(mn[l], MinNum(xs[l], ys[l]))) << xs[l] << " " << ys[l];
                // The library's answer. Which zero wins a tie of -0 and +0 is the library's (or the
                // compiler's, when it folds the call) own choice, so a tie only has to be a zero.
                const bool tie = xs[l] == ys[l];
                // The scalar result must equal std::fmax bit for bit, with two exceptions. When
                // both inputs are NaN, any NaN passes. When the inputs tie under ==, any result
                // equal to x passes, so either zero does.
                EXPECT_TRUE(SameFloat(MaxNum(xs[l], ys[l]), std::fmax(xs[l], ys[l])) || (xs[l] != xs[l] && ys[l] != ys[l]) ||
                            (tie && MaxNum(xs[l], ys[l]) == xs[l]));
                EXPECT_TRUE(SameFloat(MinNum(xs[l], ys[l]), std::fmin(xs[l], ys[l])) || (xs[l] != xs[l] && ys[l] != ys[l]) ||
                            (tie && MinNum(xs[l], ys[l]) == xs[l]));
            }
        }
    }
    // Negating −kNaN gives a NaN with a clear sign bit. Every lane, zeros and NaN included, must
    // have its sign bit flipped; 0 − x would leave +0 unflipped.
    const float signs[4] = {0.0f, -0.0f, 2.5f, -kNaN};
    float flipped[4];
    (-Float4::Load(signs)).Store(flipped);
    for (int l = 0; l < 4; ++l) EXPECT_NE(std::signbit(flipped[l]), std::signbit(signs[l])) << l;
    // Each lane must truncate exactly as static_cast<int32_t> does on the same float, so 0.999999
    // gives 0 and 1.0 gives 1.
    const float t[4] = {0.0f, 0.999999f, 1.0f, 536870911.5f};
    int32_t out[4];
    Float4::Load(t).StoreTruncated(out);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(out[l], static_cast<int32_t>(t[l]));
}

TEST(FloatLanesTest, Exp2IsTheCorrectlyRoundedPower) {
    // A dense sweep over every exponent the oscillators and filters can meet and beyond, into
    // the subnormal results and overflow: each lane is the power computed in double and rounded
    // once, and within one unit in the last place of the library's single-precision exp2.
    std::vector<float> xs;
    // A step of 0.00173 gives about 163 000 points from −152 to 130. That reaches below the
    // smallest subnormal power, 2^−149, and past the largest finite one, just under 2^128.
    for (float x = -152.0f; x < 130.0f; x += 0.00173f) xs.push_back(x);
    for (float x : {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -149.0f, -126.5f, 127.99999f, 128.0f, 1e30f, -1e30f})
        xs.push_back(x);
    while (xs.size() % 4 != 0) xs.push_back(0.25f);
    for (size_t i = 0; i < xs.size(); i += 4) {
        float got[4];
        Exp2(Float4::Load(&xs[i])).Store(got);
        for (int l = 0; l < 4; ++l) {
            const float x = xs[i + l];
            // The double power rounded once to float is the correctly rounded single-precision
            // result.
            const float exact = static_cast<float>(std::exp2(static_cast<double>(x)));
            ASSERT_TRUE(SameFloat(got[l], exact)) << x << ": " << got[l] << " vs " << exact;
            const float library = std::exp2(x);
            // Where the library overflows to infinity the lane must too. Elsewhere the lane may
            // differ from the library by at most one unit in the last place at that magnitude.
            if (std::isinf(library)) {
                ASSERT_TRUE(SameFloat(got[l], library)) << x;
            } else {
                ASSERT_LE(std::fabs(got[l] - library), std::fabs(std::nextafter(library, 0.0f) - library)) << x;
            }
        }
    }
    // Expected: NaN stays NaN, +∞ gives +∞, −∞ gives exactly +0 (SameFloat rejects −0), and 200
    // overflows to +∞.
    const float specials[4] = {kNaN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 200.0f};
    float out[4];
    Exp2(Float4::Load(specials)).Store(out);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], std::numeric_limits<float>::infinity());
    EXPECT_TRUE(SameFloat(out[2], 0.0f));
    EXPECT_EQ(out[3], std::numeric_limits<float>::infinity());
}

// Whatever the caches held from earlier calls, they must return what DiodeModel computes from the
// raw resistance.
TEST(KeptTermsTest, DiodeCachesFollowResistanceAndSource) {
    DiodeRowCache rows;
    DiodeReadingCache reading;
    // Repeats, steps across rows, the clamps at both ends and NaN.
    const float resistances[] = {1000.0f, 1000.0f, 4999.0f, 5001.0f, 1e6f, 3.2e7f, 3.2e7f, 100.0f, 1e9f, kNaN, kNaN, 680.0f};
    const float sources[] = {0.3f, 2.0f, 2.0f, 14.0f, 20.0f, 0.0f, -1.0f, 5.0f};
    // Sources vary fastest, so one resistance is held across eight sources. Repeated resistances
    // then meet an entry already held. NaN never compares equal, so it tests a key that cannot
    // match.
    for (float r : resistances) {
        for (float v : sources) {
            // The row returned by Of is passed to DiodeModel in place of the resistance. It must
            // give the same bits as the direct call.
            EXPECT_TRUE(SameFloat(DiodeModel(v, rows.Of(r)), DiodeModel(v, r))) << v << " " << r;
            EXPECT_TRUE(SameFloat(reading.Of(v, r), DiodeModel(v, r))) << v << " " << r;
        }
    }
}

TEST(KeptTermsTest, CurveSegmentShortcutGivesTheSameReading) {
    // Slow moves, jumps both ways, ends, exact keys, NaN, and nonsense starting segments.
    const float xs[] = {261.626f, 262.0f, 263.0f, 10.0f, 9.0f, 5000.0f, 4186.009f, 4186.0f, kNaN, 300.0f, 16.352f, 16.351f};
    // The kept segment starts out of range on both sides (−3, 1000) as well as in range, and
    // carries over between x values. The shortcut must still give the plain Lookup's bits each
    // time.
    for (int start : {-3, 0, 5, 11, 12, 1000}) {
        int segment = start;
        for (float x : xs)
            EXPECT_TRUE(SameFloat(PulseWidthTrackingCurve.Lookup(x, segment), PulseWidthTrackingCurve.Lookup(x))) << start << " " << x;
    }
    // t rises from 0 to 1 in 400 steps, walking the sine-shape curve with one kept index.
    int segment = 0;
    for (int i = 0; i <= 400; ++i) {
        const float t = static_cast<float>(i) / 400.0f;
        EXPECT_TRUE(SameFloat(LfoSineShapeCurve.Lookup(t, segment), LfoSineShapeCurve.Lookup(t))) << t;
    }
}

TEST(KeptTermsTest, FourLaneCurveReadingEqualsTheScalarOne) {
    // Four lanes moving at different paces (so some stay in their segment and some leave it),
    // with lanes switched off, ends, NaN and nonsense kept segments: each active lane reads and
    // keeps what the scalar reading does; an inactive lane reads 0 and keeps its segment.
    const float xs[] = {261.626f, 262.0f, 263.0f, 10.0f, 9.0f, 5000.0f, 4186.009f, 4186.0f, kNaN, 300.0f, 16.352f, 16.351f};
    // Twelve x values.
    constexpr int n = sizeof xs / sizeof xs[0];
    for (int start : {-3, 0, 5, 1000}) {
        // lanes is updated by the four-lane lookup and scalar by the per-lane scalar lookups. Each
        // pair must stay equal.
        int lanes[4] = {start, start, start, start};
        int scalar[4] = {start, start, start, start};
        // The four-lane lookup takes one pointer per lane, so it can update each lane's kept
        // segment in place.
        int* const segments[4] = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};
        for (int step = 0; step < 3 * n; ++step) {
            // Every other step one of the fifteen partial lane sets, in turn.
            const int active = step % 2 == 1 ? 1 + (step / 2) % 15 : 0xF;
            float x[4];
            // Lane l moves through xs at (l + 1)/3 of an index per step. Lane 0 repeats values
            // three times and lane 3 jumps, so some lanes stay in a segment while others leave it.
            for (int l = 0; l < 4; ++l) x[l] = xs[(step * (l + 1) / 3) % n];
            float got[4];
            PulseWidthTrackingCurve.Lookup(Float4::Load(x), segments, active).Store(got);
            for (int l = 0; l < 4; ++l) {
                if ((active >> l) & 1) {
                    const float want = PulseWidthTrackingCurve.Lookup(x[l], scalar[l]);
                    EXPECT_TRUE(SameFloat(got[l], want)) << start << " " << step << " " << l << " " << x[l];
                    // The lane's kept segment must end where the scalar path's segment ends, not
                    // just give the same reading.
                    EXPECT_EQ(lanes[l], scalar[l]);
                } else {
                    EXPECT_TRUE(SameFloat(got[l], 0.0f));
                }
            }
        }
    }
}

TEST(KeptTermsTest, CurveFamilyPositionGivesTheSameReading) {
    const float keys[] = {1000.0f, 5000.0f, 7000.0f, 10000.0f, 14142.0f, 20000.0f, 50000.0f, kNaN};
    const float vs[] = {-1.0f, 0.0f, 0.3f, 0.5f, 2.0f, 15.0f, 30.0f, kNaN};
    for (float key : keys) {
        // The position is computed once per key and reused for every v, so it must carry
        // everything Lookup needs from the key.
        const CurveFamily::Position p = VcaResponseFamily.PositionOf(key);
        for (float v : vs) EXPECT_TRUE(SameFloat(CurveFamily::Lookup(v, p), VcaResponseFamily.Lookup(v, key))) << v << " " << key;
    }
}

// An envelope that has run with one set of time pots, then continues after the pots move,
// must match a copy whose kept terms start empty.
TEST(KeptTermsTest, EnvelopesFollowMovedTimePots) {
    VoiceParameters p;
    // 44.1 kHz, so the envelope coefficients are formed for a rate other than 48 kHz.
    ApplyVoiceSampleRate(p, 44100.0f);
    p.mEg1Params = {0, 0, 0.2f, 0.3f, 0.5f, 0.4f};
    p.mEg2Params = {0, 0.2f, 0.4f};
    Eg1State eg1;
    AdsrEnvelope::Init(eg1, 44100.0f);
    Eg2State eg2;
    ArEnvelope::Init(eg2);
    struct Step {
        int samples;
        bool gate;
        float attack, decay, sustain, release;
    } steps[] = {{3000, true, 0.2f, 0.3f, 0.5f, 0.4f},  {2000, true, 0.05f, 0.7f, 0.9f, 0.4f},
                 {2000, true, 0.05f, 0.1f, 0.2f, 0.4f}, {2000, false, 0.05f, 0.1f, 0.2f, 0.6f},
                 {2000, false, 0.05f, 0.1f, 0.2f, 0.1f}, {500, true, 0.6f, 0.1f, 0.2f, 0.1f}};
    // Each step moves some pots, then restarts fresh copies from the current signal state. The
    // last step reopens the gate with a slow attack after two release steps.
    for (const Step& s : steps) {
        p.mEg1Params.mAttack = s.attack;
        p.mEg1Params.mDecay = s.decay;
        p.mEg1Params.mSustain = s.sustain;
        p.mEg1Params.mRelease = s.release;
        p.mEg2Params.mAttack = s.attack;
        p.mEg2Params.mRelease = s.release;
        // Only stage, level and leak are carried over; every other member of the fresh state is
        // default-constructed. Any term kept in eg1 that failed to follow a moved pot would show
        // as a bit difference.
        Eg1State fresh1;
        fresh1.mStage = eg1.mStage;
        fresh1.mLevel = eg1.mLevel;
        fresh1.mLeak = eg1.mLeak;
        Eg2State fresh2;
        fresh2.mStage = eg2.mStage;
        fresh2.mLevel = eg2.mLevel;
        for (int i = 0; i < s.samples; ++i) {
            AdsrEnvelope::Tick(eg1, p, s.gate, false);
            AdsrEnvelope::Tick(fresh1, p, s.gate, false);
            ArEnvelope::Tick(eg2, p, s.gate);
            ArEnvelope::Tick(fresh2, p, s.gate);
        }
        EXPECT_TRUE(SameFloat(eg1.mLevel, fresh1.mLevel)) << s.decay;
        EXPECT_TRUE(SameFloat(eg2.mLevel, fresh2.mLevel)) << s.attack;
    }
}

TEST(KeptTermsTest, VcaResponseAndPortamentoFollowTheirParameters) {
    VcaParameters vca;
    VcaResponseCache cache;
    // 1.0 twice checks reuse of the same amount. Going to NaN and then 0.9 checks that the cached
    // response still matches after an amount that never compares equal.
    for (float amount : {1.0f, 1.0f, 0.5f, 0.0f, 0.25f, kNaN, 0.9f}) {
        vca.mEgAmount.SetImmediately(amount);
        for (float eg : {0.0f, 2.0f, 10.0f})
            EXPECT_TRUE(SameFloat(VcaResponse(vca, 100, eg, cache), VcaResponse(vca, 100, eg))) << amount << " " << eg;
    }

    // A glide that changes its time half-way matches a record made afresh at that point.
    VoiceParameters p;
    ApplyVoiceSampleRate(p, 44100.0f);
    p.mPortamentoTime = 0.2f;
    ClusterRecord r;
    InitClusterEnvelopes(r, p.mSampleRate);
    r.mPitch = 40.0f;
    r.mNote = 70;
    LfoState lfo;
    // 200 samples gliding from 40 toward 70 at time 0.2 let r keep a coefficient for that time.
    for (int i = 0; i < 200; ++i) RunClusterControl(r, p, lfo, 0.0f);
    // The time changes mid-glide. fresh starts from only the pitch and note copied out of r, so
    // from here on r must use a coefficient for 0.6, not the one it kept.
    p.mPortamentoTime = 0.6f;
    ClusterRecord fresh;
    InitClusterEnvelopes(fresh, p.mSampleRate);
    fresh.mPitch = r.mPitch;
    fresh.mNote = r.mNote;
    for (int i = 0; i < 200; ++i) {
        const ClusterControlOutput a = RunClusterControl(r, p, lfo, 0.0f);
        const ClusterControlOutput b = RunClusterControl(fresh, p, lfo, 0.0f);
        ASSERT_TRUE(SameFloat(a.mPitch, b.mPitch)) << i;
    }
    // Both records hold the same pitch here, as the loop above asserted. Any difference below can
    // only come from a coefficient not refreshed for the rate.
    ApplyVoiceSampleRate(p, 96000.0f);
    fresh.mPortamentoKeyTime = -1.0f;  // forces a fresh coefficient
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(SameFloat(RunClusterControl(r, p, lfo, 0.0f).mPitch, RunClusterControl(fresh, p, lfo, 0.0f).mPitch));
}

// A filter that keeps its coefficients against one whose coefficients start empty, while the
// cutoff, resonance, rate and model change.
TEST(KeptTermsTest, FilterCoefficientsFollowControlResonanceRateAndModel) {
    VoiceParameters p;
    ApplyVoiceSampleRate(p, 44100.0f);
    p.mVcf.mMod3Level.SetImmediately(0.5f);
    VcfInputs in{};
    // Lanes sit 5 semitones apart, so the four lanes do not share one pitch input.
    for (int l = 0; l < 4; ++l) in.lanePitch[l] = 48.0f + 5.0f * static_cast<float>(l);
    Vcf kept;
    struct Step {
        int type;
        float cutoff, resonance, rate;
        bool egMoves;
    } steps[] = {{2, 60.0f, 0.5f, 44100.0f, false}, {2, 80.0f, 0.5f, 44100.0f, false}, {2, 80.0f, 0.9f, 44100.0f, true},
                 {1, 80.0f, 0.9f, 44100.0f, false}, {1, 80.0f, 0.9f, 96000.0f, false}, {0, 70.0f, 0.3f, 96000.0f, true},
                 {0, 70.0f, 0.8f, 96000.0f, false}, {2, 70.0f, 0.8f, 44100.0f, false}};
    // Counts samples across all steps, so the input square does not restart its pattern at each
    // step.
    int n = 0;
    for (const Step& s : steps) {
        p.mVcf.mType = s.type;
        p.mVcf.mCutoff.SetImmediately(s.cutoff);
        p.mVcf.mResonance.SetImmediately(s.resonance);
        // Some steps change only the rate (and with it mOversamplingFactor), which the kept
        // coefficients must notice alone.
        ApplyVoiceSampleRate(p, s.rate);
        // Warm the kept coefficients, then copy the signal state into a fresh filter.
        float io[kMaxOversamplingFactor][4] = {};
        kept.Process(p, in, io, p.mOversamplingFactor, io);
        Vcf fresh;
        // fresh gets the model and the signal registers only. Any coefficient kept that lags the
        // new cutoff, resonance, rate or model shows as a bit difference below.
        fresh.mVcfType = kept.mVcfType;
        std::memcpy(fresh.mS1, kept.mS1, sizeof kept.mS1);
        std::memcpy(fresh.mS2, kept.mS2, sizeof kept.mS2);
        std::memcpy(fresh.mFb2, kept.mFb2, sizeof kept.mFb2);
        std::memcpy(fresh.mY2, kept.mY2, sizeof kept.mY2);
        std::memcpy(fresh.mT2, kept.mT2, sizeof kept.mT2);
        std::memcpy(fresh.mFb3, kept.mFb3, sizeof kept.mFb3);
        std::memcpy(fresh.mY3, kept.mY3, sizeof kept.mY3);
        for (int i = 0; i < 300; ++i, ++n) {
            // With egMoves set, EG1 ramps through 0 to 0.49 every 50 samples, so the control
            // changes almost every sample. Otherwise it holds at 3.
            for (int l = 0; l < 4; ++l) in.eg1[l] = s.egMoves ? 0.01f * static_cast<float>(i % 50) : 3.0f;
            float a[kMaxOversamplingFactor][4];
            float b[kMaxOversamplingFactor][4];
            for (int k = 0; k < kMaxOversamplingFactor; ++k)
                for (int l = 0; l < 4; ++l) a[k][l] = b[k][l] = ((n + k + l) % 37 < 18) ? 2.0f : -2.0f;
            kept.Process(p, in, a, p.mOversamplingFactor, a);
            fresh.Process(p, in, b, p.mOversamplingFactor, b);
            // Only the first mOversamplingFactor rows are produced for this rate; the rest of each
            // buffer is not compared.
            for (int k = 0; k < p.mOversamplingFactor; ++k)
                for (int l = 0; l < 4; ++l) ASSERT_TRUE(SameFloat(a[k][l], b[k][l])) << s.type << " " << i << " " << l;
        }
    }
}

TEST(KeptTermsTest, PotGainsFollowTheirLevelsAndSources) {
    // Mixer: the gains are those of the current smoothed levels after every step, through
    // glides, jumps and a return to an earlier level.
    VoiceParameters p;
    // The gains are read from p.mAudioMixer, so they are checked through this reference after each
    // smoothing step.
    AudioMixerParameters& mixer = p.mAudioMixer;
    const float levels[][3] = {{0.0f, 1.0f, 0.5f}, {0.7f, 1.0f, 0.25f}, {0.7f, 0.1f, 0.25f}, {0.0f, 1.0f, 0.5f}};
    for (const auto& l : levels) {
        // Noise/ring and VCO1 glide toward new targets, while VCO2 jumps via SetImmediately. The
        // fourth row repeats the first, so the gains must return to the same bits.
        mixer.mNoiseRingLevel.mTarget = l[0];
        mixer.mVco1Level.mTarget = l[1];
        mixer.mVco2Level.SetImmediately(l[2]);
        for (int i = 0; i < 40; ++i) {
            // After every smoothing step each stored gain must equal LoadedPotGain of the level's
            // current value, bit for bit.
            SmoothVoiceParameters(p);
            ASSERT_TRUE(SameFloat(mixer.mNoiseRingGain, LoadedPotGain(mixer.mNoiseRingLevel.mCurrent))) << i;
            ASSERT_TRUE(SameFloat(mixer.mVco1Gain, LoadedPotGain(mixer.mVco1Level.mCurrent))) << i;
            ASSERT_TRUE(SameFloat(mixer.mVco2Gain, LoadedPotGain(mixer.mVco2Level.mCurrent))) << i;
        }
    }

    // Filter: a filter that has seen every earlier setting gives what a fresh one gives. The
    // S/H output equals the LFO sine, so a Mod2 source change shows only through its gain.
    VcfInputs in{};
    for (int l = 0; l < 4; ++l) {
        in.lanePitch[l] = 40.0f + 7.0f * static_cast<float>(l);
        in.shMixerSource[l] = 0.5f;
        in.sampleHold[l] = 0.4f;
        in.eg1[l] = 2.0f;
    }
    // The same 0.4 as sampleHold in every lane. Switching Mod2 between its two sources then leaves
    // the modulating value unchanged, and only a gain kept for the old source could differ.
    in.lfoSine = 0.4f;
    p.mVcf.mType = Vcf::kModelIII;
    p.mVcf.mMod1Level.SetImmediately(0.3f);
    struct Step {
        float level1, level2;
        int source2;
        float level3;
    } steps[] = {{0.3f, 0.6f, 0, 0.2f}, {0.8f, 0.6f, 0, 0.2f}, {0.8f, 0.6f, 1, 0.2f},
                 {0.8f, 0.1f, 1, 0.2f}, {0.8f, 0.1f, 1, 0.9f}, {0.3f, 0.6f, 0, 0.2f}};
    Vcf kept;
    for (const Step& s : steps) {
        p.mVcf.mMod1Level.SetImmediately(s.level1);
        p.mVcf.mMod2Level.SetImmediately(s.level2);
        p.mVcf.mMod2Source = s.source2;
        p.mVcf.mMod3Level.SetImmediately(s.level3);
        Vcf fresh;
        // fresh copies only the model and the mFb3/mY3 registers from kept before each step.
        fresh.mVcfType = kept.mVcfType;
        std::memcpy(fresh.mFb3, kept.mFb3, sizeof kept.mFb3);
        std::memcpy(fresh.mY3, kept.mY3, sizeof kept.mY3);
        for (int i = 0; i < 20; ++i) {
            float a[kMaxOversamplingFactor][4];
            float b[kMaxOversamplingFactor][4];
            for (int k = 0; k < kMaxOversamplingFactor; ++k)
                for (int l = 0; l < 4; ++l) a[k][l] = b[k][l] = ((i + k + l) % 7 < 3) ? 1.5f : -1.5f;
            kept.Process(p, in, a, p.mOversamplingFactor, a);
            fresh.Process(p, in, b, p.mOversamplingFactor, b);
            for (int k = 0; k < p.mOversamplingFactor; ++k)
                for (int l = 0; l < 4; ++l) ASSERT_TRUE(SameFloat(a[k][l], b[k][l])) << s.level1 << " " << i;
        }
    }
}

TEST(KeptTermsTest, FilterPairMatchesTwoSingleFilters) {
    // All three models at three rates. Each rate can set a different mOversamplingFactor, which is
    // read as count below.
    for (int type = 0; type < 3; ++type) {
        for (float rate : {44100.0f, 96000.0f, 192000.0f}) {
            VoiceParameters p;
            ApplyVoiceSampleRate(p, rate);
            p.mVcf.mType = type;
            p.mVcf.mResonance.SetImmediately(0.85f);
            p.mVcf.mMod3Level.SetImmediately(0.6f);
            VcfInputs inA{};
            VcfInputs inB{};
            Vcf pairA, pairB, singleA, singleB;
            for (int i = 0; i < 400; ++i) {
                for (int l = 0; l < 4; ++l) {
                    // The two filters get different EG1 ramps, so the pair must keep each filter's
                    // control apart.
                    inA.eg1[l] = 0.02f * static_cast<float>(i % 100 + l);
                    inB.eg1[l] = 5.0f - 0.01f * static_cast<float>(i % 70 + 3 * l);
                }
                float a[kMaxOversamplingFactor][4], b[kMaxOversamplingFactor][4];
                float sa[kMaxOversamplingFactor][4], sb[kMaxOversamplingFactor][4];
                for (int k = 0; k < kMaxOversamplingFactor; ++k)
                    for (int l = 0; l < 4; ++l) {
                        // A per-lane sine in a and a per-lane square with differing periods in b.
                        // Both are copied into the single-filter buffers before any processing.
                        a[k][l] = sa[k][l] = std::sin(0.05f * static_cast<float>(4 * i + k) * static_cast<float>(l + 1)) * 4.0f;
                        b[k][l] = sb[k][l] = ((i + k) % (9 + l) < 4) ? 3.0f : -3.0f;
                    }
                const int count = p.mOversamplingFactor;
                // ProcessPair must give each filter exactly what its own Process gives, with no
                // heap allocation.
                EXPECT_NO_ALLOC(Vcf::ProcessPair(p, count, pairA, inA, a, pairB, inB, b));
                singleA.Process(p, inA, sa, count, sa);
                singleB.Process(p, inB, sb, count, sb);
                for (int k = 0; k < count; ++k)
                    for (int l = 0; l < 4; ++l) {
                        ASSERT_TRUE(SameFloat(a[k][l], sa[k][l])) << type << " " << rate << " " << i;
                        ASSERT_TRUE(SameFloat(b[k][l], sb[k][l])) << type << " " << rate << " " << i;
                    }
            }
        }
    }
}

TEST(KeptTermsTest, BlockPairMatchesTwoSingleBlocks) {
    VoiceParameters p;
    ApplyVoiceSampleRate(p, 44100.0f);
    // The gains are written directly, bypassing the smoothing that SmoothVoiceParameters would do.
    p.mAudioMixer.mVco1Gain = LoadedPotGain(1.0f);
    p.mAudioMixer.mVco2Gain = LoadedPotGain(0.6f);
    p.mVco2.mSourceOrSync = 1;
    p.mVco1.mPwmSource = 1;
    p.mVco1.mPwmDepth.SetImmediately(0.7f);
    p.mVcf.mResonance.SetImmediately(0.7f);
    VoiceBlock pair[2];
    VoiceBlock single[2];
    for (int b = 0; b < 2; ++b) {
        for (int l = 0; l < 4; ++l) {
            // Seeds differ across lanes, and some also add b, so no two lanes in the two blocks
            // start from the same seed set.
            pair[b].SeedLane(l, 7u * l + 1 + b, 11u * l + 2, 13u * l + 3, 17u * l + 4 + b, 19u * l + 5);
            // Pitches run from 40 to 68 in steps of 4 across the eight lanes.
            pair[b].mPitch[l] = 40.0f + 4.0f * static_cast<float>(l + 4 * b);
            pair[b].mVcaGain[l] = 1.0f;
            pair[b].mEg1[l] = 2.0f + static_cast<float>(l);
            StartVoiceLane(pair[b], l, p, l, 4);
        }
        // single starts as an exact copy of pair after every lane has been started.
        single[b] = pair[b];
    }
    VoiceLfoTap lfo;
    for (int i = 0; i < 2000; ++i) {
        // A slow LFO sine and a square that toggles every 300 samples, fed identically to both
        // paths.
        lfo.mSine = 0.5f * std::sin(0.001f * static_cast<float>(i));
        lfo.mSquareHigh = (i / 300) % 2 == 0;
        VoiceBlockOutput a, b;
        // The pair renders both blocks at once; each output must match its single render bit for
        // bit.
        EXPECT_NO_ALLOC(RenderVoiceBlockPair(pair[0], pair[1], p, lfo, a, b));
        const VoiceBlockOutput sa = RenderVoiceBlock(single[0], p, lfo);
        const VoiceBlockOutput sb = RenderVoiceBlock(single[1], p, lfo);
        for (int l = 0; l < 4; ++l) {
            ASSERT_TRUE(SameFloat(a.left[l], sa.left[l]) && SameFloat(a.right[l], sa.right[l])) << i << " " << l;
            ASSERT_TRUE(SameFloat(b.left[l], sb.left[l]) && SameFloat(b.right[l], sb.right[l])) << i << " " << l;
        }
    }
}

// The oscillators form pitch, frequency and pulse width for the four lanes together; each
// lane must get its own values.
TEST(KeptTermsTest, OscillatorLanesGetTheirOwnFrequencyAndWidth) {
    VoiceParameters p;
    ApplyVoiceSampleRate(p, 48000.0f);
    // Analog tuning and drift are off, so the frequencies are the plain pitch sums spelled out
    // below.
    p.mAnalogTuning = false;
    p.mDriftDepth = 0.0f;
    p.mVco1.mPwmSource = 1;
    p.mVco1.mPulseWidth.SetImmediately(0.3f);
    p.mVco1.mPwmDepth.SetImmediately(0.8f);
    p.mVco2.mCoarse.SetImmediately(7.0f);
    p.mVco2.mFine.SetImmediately(25.0f);
    VcoPair vcos;
    VcoInputs in{};
    // Pitches range from 21 to 130, so the lanes get clearly different frequencies and widths.
    const float pitches[4] = {21.0f, 60.0f, 95.5f, 130.0f};
    const float egs[4] = {0.0f, 3.0f, 7.5f, 10.0f};
    for (int l = 0; l < 4; ++l) {
        in.lanePitch[l] = pitches[l];
        in.eg1[l] = egs[l];
        vcos.Seed(l, 100u * l, 200u * l, 1u + l, 2u + l);
    }
    in.lfoSine = 0.25f;
    vcos.Tick(p, in);
    for (int l = 0; l < 4; ++l) {
        // Written as the sum the oscillator forms, with its zero terms in place.
        const float f1 = PitchToFrequency(pitches[l] + 0.0f + 0.0f + 12.0f * (0.0f + 0.0f));
        // Fine 25 adds 0.25 semitone, so the lane at 60 reads PitchToFrequency(67.25).
        const float f2 = PitchToFrequency(pitches[l] + 7.0f + 25.0f * 0.01f + 12.0f * (0.0f + 0.0f));
        EXPECT_TRUE(SameFloat(vcos.mVco1.mFrequency[l], f1)) << l;
        EXPECT_TRUE(SameFloat(vcos.mVco2.mFrequency[l], f2)) << l;
        // VCO1's width takes the 0.3 knob, the 0.8 depth and its own lane's EG1 × −0.39 as
        // modulation.
        EXPECT_TRUE(SameFloat(vcos.mVco1.mWidth[l], PulseWidthComparator(0.3f, 0.8f, egs[l] * -0.39f, f1))) << l;
        // VCO2 has its default knob and depth of 0, with the LFO sine 0.25 as its modulation
        // input.
        EXPECT_TRUE(SameFloat(vcos.mVco2.mWidth[l], PulseWidthComparator(0.0f, 0.0f, 0.25f, f2))) << l;
    }
}

TEST(KeptTermsTest, OscillatorSharedTermsFollowTheirKnobs) {
    // A pair that has seen every earlier knob setting gives what a pair with the same signal
    // state but nothing kept gives, for FM depths and sources, PW knobs and PWM depths.
    VoiceParameters p;
    ApplyVoiceSampleRate(p, 48000.0f);
    p.mDriftDepth = 0.0f;
    p.mVco1.mPwmSource = 0;
    p.mVco2.mPwmSource = 1;
    VcoInputs in{};
    for (int l = 0; l < 4; ++l) {
        in.lanePitch[l] = 40.0f + 9.0f * static_cast<float>(l);
        in.eg1[l] = 2.0f + static_cast<float>(l);
        in.sampleHold[l] = 1.5f - static_cast<float>(l);
        in.shMixer[l] = 0.3f * static_cast<float>(l);
    }
    in.lfoSine = 0.3f;
    in.lfoSquareVoltage = 13.377f;
    struct Step {
        int fmSource1, fmSource2;
        float fm1Depth1, fm2Depth1, fm1Depth2, fm2Depth2, pw1, pwm1, pw2, pwm2;
    } steps[] = {{0, 0, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.2f, 0.4f, 0.6f}, {1, 0, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.2f, 0.4f, 0.6f},
                 {1, 1, 0.7f, 0.3f, 0.4f, 0.5f, 0.5f, 0.2f, 0.4f, 0.6f}, {1, 1, 0.7f, 0.9f, 0.4f, 0.5f, 0.5f, 0.2f, 0.4f, 0.6f},
                 {1, 1, 0.7f, 0.9f, 0.1f, 0.8f, 0.5f, 0.2f, 0.4f, 0.6f}, {1, 1, 0.7f, 0.9f, 0.1f, 0.8f, 0.3f, 0.2f, 0.7f, 0.6f},
                 {1, 1, 0.7f, 0.9f, 0.1f, 0.8f, 0.3f, 0.9f, 0.7f, 0.1f}, {0, 0, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.2f, 0.4f, 0.6f}};
    VcoPair kept;
    for (int l = 0; l < 4; ++l) kept.Seed(l, 1000u * l, 3000u * l, 5u + l, 9u + l);
    for (const Step& s : steps) {
        // The FM source switches are set the same on both oscillators. Depths, widths and PWM
        // depths differ per oscillator, so a term kept for the wrong one would show.
        p.mVco1.mFmSource1 = p.mVco2.mFmSource1 = s.fmSource1;
        p.mVco1.mFmSource2 = p.mVco2.mFmSource2 = s.fmSource2;
        p.mVco1.mFmDepth1.SetImmediately(s.fm1Depth1);
        p.mVco2.mFmDepth1.SetImmediately(s.fm2Depth1);
        p.mVco1.mFmDepth2.SetImmediately(s.fm1Depth2);
        p.mVco2.mFmDepth2.SetImmediately(s.fm2Depth2);
        p.mVco1.mPulseWidth.SetImmediately(s.pw1);
        p.mVco1.mPwmDepth.SetImmediately(s.pwm1);
        p.mVco2.mPulseWidth.SetImmediately(s.pw2);
        p.mVco2.mPwmDepth.SetImmediately(s.pwm2);
        // fresh gets the two oscillators and the ring from kept; every other member of the pair is
        // default-constructed.
        VcoPair fresh;
        fresh.mVco1 = kept.mVco1;
        fresh.mVco2 = kept.mVco2;
        fresh.mRing = kept.mRing;
        for (int i = 0; i < 50; ++i) {
            kept.Tick(p, in);
            fresh.Tick(p, in);
            for (int l = 0; l < 4; ++l) {
                ASSERT_TRUE(SameFloat(kept.mVco1.mFrequency[l], fresh.mVco1.mFrequency[l])) << i << " " << l;
                ASSERT_TRUE(SameFloat(kept.mVco2.mFrequency[l], fresh.mVco2.mFrequency[l])) << i << " " << l;
                ASSERT_TRUE(SameFloat(kept.mVco1.mWidth[l], fresh.mVco1.mWidth[l])) << i << " " << l;
                ASSERT_TRUE(SameFloat(kept.mVco2.mWidth[l], fresh.mVco2.mWidth[l])) << i << " " << l;
                // VCO2's saw output is compared too, so the FM settings are checked where they
                // reach the audio.
                ASSERT_TRUE(SameFloat(kept.mVco2.mSawAudio[l], fresh.mVco2.mSawAudio[l])) << i << " " << l;
            }
        }
    }
}

}  // namespace

// The lane control (frequency, increment, pulse width) is kept while its inputs repeat bit for
// bit. Against oscillators that form it every sample: held notes with and without drift, pitch
// steps, a width moving with EG1, lane starts and a sample-rate change.
TEST(KeptTermsTest, OscillatorControlKeptWhileItsInputsHold) {
    struct Case {
        const char* name;
        float driftDepth;
        int pwmSource;
    } cases[] = {{"held, no drift", 0.0f, 0}, {"held, drift", 0.25f, 0}, {"width from EG1", 0.0f, 1}};
    for (const Case& c : cases) {
        VoiceParameters p;
        ApplyVoiceSampleRate(p, 44100.0f);
        p.mDriftDepth = c.driftDepth;
        p.mVco1.mPwmSource = c.pwmSource;
        p.mVco1.mPwmDepth.SetImmediately(0.6f);
        p.mVco2.mSourceOrSync = 1;
        VcoPair kept;
        VcoPair formed;
        for (int l = 0; l < 4; ++l) {
            // Both pairs get identical seeds, so any difference comes only from how the control is
            // formed.
            kept.Seed(l, 4321u * (l + 1), 777u * (l + 5), 3u + l, 19u + l);
            formed.Seed(l, 4321u * (l + 1), 777u * (l + 5), 3u + l, 19u + l);
        }
        VcoInputs in{};
        int repeated = 0;
        for (int n = 0; n < 6000; ++n) {
            // At samples 0, 2000 and 4000 every lane restarts in both pairs.
            if (n % 2000 == 0) {
                for (int l = 0; l < 4; ++l) {
                    kept.StartLane(l, p);
                    formed.StartLane(l, p);
                }
            }
            // The rate changes at 3800, away from any lane start, so the kept control must notice
            // the rate on its own.
            if (n == 3800) ApplyVoiceSampleRate(p, 48000.0f);
            for (int l = 0; l < 4; ++l) {
                // Pitch steps by one semitone every 700 samples, cycling 0, 1, 2 on top of each
                // lane's base.
                in.lanePitch[l] = 36.0f + 7.0f * static_cast<float>(l) + static_cast<float>((n / 700) % 3);
                // EG1 steps through 0 to 9 every 50 samples, which moves VCO1's width in the EG1
                // case.
                in.eg1[l] = static_cast<float>((n / 50) % 10);
            }
            // The kept pitch before this Tick. If the Tick leaves it bit-equal, the sample counts
            // as one whose control repeated.
            const float before[4] = {kept.mVco1.mKeptControl.pitch[0], kept.mVco1.mKeptControl.pitch[1],
                                     kept.mVco1.mKeptControl.pitch[2], kept.mVco1.mKeptControl.pitch[3]};
            // Clearing formed makes this pair rebuild its control on every Tick, so it serves as
            // the reference for kept.
            formed.mVco1.mKeptControl.formed = false;
            formed.mVco2.mKeptControl.formed = false;
            kept.Tick(p, in);
            formed.Tick(p, in);
            if (std::memcmp(before, kept.mVco1.mKeptControl.pitch, sizeof before) == 0) ++repeated;
            for (const auto& [k, f] : {std::pair{&kept.mVco1, &formed.mVco1}, std::pair{&kept.mVco2, &formed.mVco2}}) {
                for (int l = 0; l < 4; ++l) {
                    ASSERT_TRUE(SameFloat(k->mSawAudio[l], f->mSawAudio[l]) && SameFloat(k->mPulseAudio[l], f->mPulseAudio[l]) &&
                                SameFloat(k->mWidth[l], f->mWidth[l]) && SameFloat(k->mFrequency[l], f->mFrequency[l]))
                        << c.name << " sample " << n << " lane " << l;
                }
            }
        }
        // Without drift the inputs repeat: the kept control is what runs.
        if (c.driftDepth == 0.0f) {
            // Without drift the pitch changes only every 700 samples, so well over 5000 of the
            // 6000 samples must keep the same pitch.
            EXPECT_GT(repeated, 5000) << c.name;
        }
    }
}
