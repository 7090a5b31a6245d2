#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/ParameterCatalogue.h"
#include "engine/dsp/Curves.h"
#include "engine/voice/SmoothedValue.h"
#include "engine/voice/VoiceEngine.h"
#include "tests/support/AllocGuard.h"

namespace {

using vex::VoiceEngine;

constexpr float kFs = 44100.0f;

// An engine as the host leaves it before rendering: rate, tempo, master tune and every voice
// parameter at its catalogue default.
void Prepare(VoiceEngine& e) {
    e.SeedRandomForTest(12345);
    e.SetSampleRate(kFs);
    e.SetTempo(120.0f);
    e.SetGlobalParameter(vex::kGlobalMasterTune, 0.5f);
    for (int k = 0; k < vex::kNumVoiceParameters; ++k)
        e.SetParameter(static_cast<uint32_t>(k),
                       vex::DefaultNormalizedValue(*vex::GetParameterDescriptionInGroup(vex::kParameterGroupVoice, k)));
}

struct Block {
    std::vector<float> left, right;
    explicit Block(int n) : left(static_cast<size_t>(n)), right(static_cast<size_t>(n)) {}
    vex::StereoBuffer Buffer() { return {left.data(), right.data()}; }
};

void Render(VoiceEngine& e, Block& b) {
    vex::StereoBuffer buffer = b.Buffer();
    e.Render(0, &buffer, static_cast<int32_t>(b.left.size()));
}

// Voice-count steps: n voices at normalised (n - 1) / 7.
float VoiceCount(int n) { return static_cast<float>(n - 1) / 7.0f; }

TEST(VoiceEngineSetter, RefusesOutOfRangeAndNaN) {
    VoiceEngine e;
    e.SetParameter(5, 1.0f);
    EXPECT_EQ(e.GetParameters().mVco1.mCoarse.mTarget, 36.0f);
    for (float bad : {1.5f, -0.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        e.SetParameter(5, bad);
        EXPECT_EQ(e.GetParameters().mVco1.mCoarse.mTarget, 36.0f) << bad;
    }
    e.SetParameter(15, 0.0f);
    EXPECT_EQ(e.GetParameters().mVco2.mCoarse.mTarget, -36.0f);
    // Sub-indices without a field are ignored without touching anything.
    e.SetParameter(76, 0.5f);
    e.SetParameter(100000, 0.5f);
}

TEST(VoiceEngineSetter, MappedFields) {
    struct Case {
        uint32_t subIndex;
        float x;
        float (*read)(const vex::VoiceParameters&);
        float expected;
    };
    const Case cases[] = {
        {74, 1.0f, [](const vex::VoiceParameters& p) { return p.mPitchBend.mTarget; }, 1.0f},
        {74, 0.0f, [](const vex::VoiceParameters& p) { return p.mPitchBend.mTarget; }, -1.0f},
        {74, 0.5f, [](const vex::VoiceParameters& p) { return p.mPitchBend.mTarget; }, 0.0f},
        {3, 1.0f, [](const vex::VoiceParameters& p) { return static_cast<float>(p.mTranspose); }, 24.0f},
        {3, 0.0f, [](const vex::VoiceParameters& p) { return static_cast<float>(p.mTranspose); }, -24.0f},
        {24, 1.0f, [](const vex::VoiceParameters& p) { return static_cast<float>(p.mVco2.mSourceOrSync); }, 1.0f},
        {7, 0.5f, [](const vex::VoiceParameters& p) { return p.mVco1.mFmDepth1.mTarget; }, vex::KnobTaper(0.5f)},
        {41, 0.0f, [](const vex::VoiceParameters& p) { return p.mVcf.mCutoff.mTarget; }, 11.623684f},
        {57, 0.3f, [](const vex::VoiceParameters& p) { return p.mEg1Params.mSustain; }, 0.3f},
        {64, 0.0f, [](const vex::VoiceParameters& p) { return static_cast<float>(p.mVoiceMode); }, 0.0f},
        {64, 1.0f, [](const vex::VoiceParameters& p) { return static_cast<float>(p.mVoiceMode); }, 3.0f},
        {72, 1.0f, [](const vex::VoiceParameters& p) { return p.mDriftSpeed; }, 0.5f},
    };
    for (const Case& c : cases) {
        VoiceEngine e;
        e.SetParameter(c.subIndex, c.x);
        EXPECT_FLOAT_EQ(c.read(e.GetParameters()), c.expected) << c.subIndex << " at " << c.x;
    }
}

TEST(VoiceEngineSetter, LfoSyncIncrementFollowsTempoAndTime) {
    VoiceEngine e;
    e.SetSampleRate(kFs);
    e.SetTempo(120.0f);
    e.SetParameter(26, 1.0f);  // tempo sync on
    e.SetParameter(27, 0.7f);  // position 7, "1/4": one cycle per beat
    const double twoHz = 2.0 * 4294967296.0 / kFs;
    EXPECT_NEAR(static_cast<double>(e.GetParameters().mLfo.mPhaseIncrement), twoHz, 2.0);
    e.SetParameter(27, 1.0f);  // "1/1": a quarter cycle per beat, 0.5 Hz
    EXPECT_NEAR(static_cast<double>(e.GetParameters().mLfo.mPhaseIncrement), twoHz / 4.0, 2.0);
    e.SetTempo(240.0f);
    EXPECT_NEAR(static_cast<double>(e.GetParameters().mLfo.mPhaseIncrement), twoHz / 2.0, 2.0);
    e.SetParameter(26, 0.0f);  // free running: back to the knob frequency (2 Hz initially)
    EXPECT_NEAR(static_cast<double>(e.GetParameters().mLfo.mPhaseIncrement), twoHz, 2.0);
}

TEST(VoiceEngineSetter, VelocityRouting) {
    VoiceEngine e;
    e.SetParameter(70, 0.5f);
    e.SetParameter(69, 1.0f);  // VCF
    EXPECT_EQ(e.GetParameters().mVcf.mVelocityAmount.mTarget, 0.5f);
    EXPECT_EQ(e.GetParameters().mVca.mVelocityAmount.mTarget, vex::KnobTaper(0.0f));
    e.SetParameter(69, 0.0f);  // VCA
    EXPECT_EQ(e.GetParameters().mVcf.mVelocityAmount.mTarget, 0.0f);
    EXPECT_EQ(e.GetParameters().mVca.mVelocityAmount.mTarget, vex::KnobTaper(0.5f));
    e.SetParameter(70, 1.0f);  // amount changes follow the current destination
    EXPECT_EQ(e.GetParameters().mVca.mVelocityAmount.mTarget, vex::KnobTaper(1.0f));
}

TEST(VoiceEngineSetter, VoiceCountCorrectionsAreReported) {
    VoiceEngine e;
    vex::ParameterEventQueue queue;
    e.SetParameterEventQueue(&queue);
    e.SetParameter(68, VoiceCount(4));
    EXPECT_EQ(queue.Count(), 0);  // 4 voices, unison 1: nothing to correct

    e.SetParameter(67, 1.0f);  // unison 8 > 4 voices: voices follow
    EXPECT_EQ(e.GetParameters().mUnisonNumber, 8);
    EXPECT_EQ(e.GetParameters().mMaxVoices, 8);
    vex::ParameterEvent notice;
    ASSERT_TRUE(queue.Pop(notice));
    EXPECT_EQ(notice.kind, vex::kParameterEventChanged);
    EXPECT_EQ(notice.parameterId, 68.0f);
    EXPECT_EQ(notice.value, 1.0f);

    e.SetParameter(68, 0.0f);  // 1 voice < unison 8: unison follows
    EXPECT_EQ(e.GetParameters().mMaxVoices, 1);
    EXPECT_EQ(e.GetParameters().mUnisonNumber, 1);
    ASSERT_TRUE(queue.Pop(notice));
    EXPECT_EQ(notice.parameterId, 67.0f);
    EXPECT_EQ(notice.value, 0.0f);
    EXPECT_FALSE(queue.Pop(notice));

    // Without a queue the correction still happens.
    e.SetParameterEventQueue(nullptr);
    e.SetParameter(67, VoiceCount(3));
    EXPECT_EQ(e.GetParameters().mMaxVoices, 3);
}

TEST(VoiceEngineSetter, MasterTuneOffset) {
    VoiceEngine e;
    e.SetGlobalParameter(vex::kGlobalMasterTune, 1.0f);
    EXPECT_NEAR(e.GetParameters().mMasterTuneOffset, 12.0 * std::log2(460.0 / 440.0), 1e-4);
    e.SetGlobalParameter(vex::kGlobalMasterTune, 0.51f);  // 440.4 Hz rounds to 440
    EXPECT_NEAR(e.GetParameters().mMasterTuneOffset, 0.0f, 1e-5f);
    e.SetGlobalParameter(1, 0.0f);  // other indexes: nothing
    EXPECT_NEAR(e.GetParameters().mMasterTuneOffset, 0.0f, 1e-5f);
}

TEST(SmoothedValue, ReachesHalfwayAfterAbout443SamplesAndAlwaysArrives) {
    vex::VoiceParameters p;
    vex::ApplyVoiceSampleRate(p, kFs);
    vex::SmoothedValue v;
    v.mTarget = 1.0f;
    int n = 0;
    while (v.mCurrent < 0.5f && n < 10000) {
        vex::SmoothStep(v, p.mSmoothingCoefficient);
        ++n;
    }
    EXPECT_NEAR(n, 443, 2);

    // Rounding would leave the value stuck one step short: it moves one float step instead.
    vex::SmoothedValue stuck{1.0f, std::nextafter(1.0f, 0.0f)};
    vex::SmoothStep(stuck, 1e-9f);
    EXPECT_EQ(stuck.mCurrent, 1.0f);
    vex::SmoothedValue frozen{1.0f, 0.0f};
    vex::SmoothStep(frozen, 0.0f);
    EXPECT_EQ(frozen.mCurrent, 0.0f);
}

TEST(SmoothedValue, ShortcutForValuesAtRestGivesTheFullStepsBits) {
    // The step written out in full: one fused multiply-add, one float step when stuck.
    auto fullStep = [](float target, float current, float k) {
        const float next = std::fma(target - current, k, current);
        if (k != 0.0f && next == current && current != target) return std::nextafter(current, target);
        return next;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 0.25f, -3.0f, inf, -inf, nan};
    const float ks[] = {0.01f, 0.0f, -0.5f, 1.0f, inf, nan};
    for (float t : values) {
        for (float c : values) {
            for (float k : ks) {
                vex::SmoothedValue v{t, c};
                vex::SmoothStep(v, k);
                const float want = fullStep(t, c, k);
                const bool same = std::memcmp(&v.mCurrent, &want, sizeof want) == 0 ||
                                  (std::isnan(want) && std::isnan(v.mCurrent));
                // An infinity at rest stays put rather than turning into NaN.
                const bool infAtRest = c == t && std::isinf(c) && std::isfinite(k) && v.mCurrent == c;
                EXPECT_TRUE(same || infAtRest) << "target " << t << " current " << c << " k " << k;
            }
        }
    }
}

TEST(VoiceEngineEvents, FullRingIsWorkedOffBeforeThePush) {
    VoiceEngine e;
    for (int i = 0; i < 1024; ++i) {
        vex::SynthEvent ev = vex::MakeParameterChangeEvent(5, 4000, static_cast<float>(i) / 1023.0f);
        e.PushEvent(ev);
    }
    EXPECT_EQ(e.GetQueuedEventCount(), 1024);
    EXPECT_EQ(e.GetParameters().mVco1.mCoarse.mTarget, 0.0f);
    e.PushEvent(vex::MakeParameterChangeEvent(5, 4000, 0.5f));
    EXPECT_EQ(e.GetQueuedEventCount(), 1);
    EXPECT_EQ(e.GetParameters().mVco1.mCoarse.mTarget, 36.0f);  // the last of the 1024 applied
}

TEST(VoiceEngineEvents, EventsHandledAtTheirSample) {
    VoiceEngine e;
    Prepare(e);
    vex::SynthEvent damper;
    damper.type = vex::kSynthEventDamper;
    damper.payload.bytes[0] = 1;
    e.PushEvent(damper);
    e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 60, 100, 10));
    vex::SynthEvent bend;
    bend.type = vex::kSynthEventPitchBend;
    bend.sampleOffset = 20;
    bend.value = 0.25f;
    e.PushEvent(bend);
    e.ProcessEvents(5);
    EXPECT_TRUE(e.GetVoiceManager().IsDamperDown());
    EXPECT_EQ(e.GetVoiceManager().GetNoteHistory().Size(), 0);
    e.ProcessEvents(10);
    EXPECT_EQ(e.GetVoiceManager().GetNoteHistory().Newest(), 60);
    EXPECT_TRUE(e.GetLfoState().mRetrigger);  // key sync is on by default
    EXPECT_EQ(e.GetParameters().mPitchBend.mTarget, 0.0f);
    e.ProcessEvents(20);
    EXPECT_EQ(e.GetParameters().mPitchBend.mTarget, 0.25f);
    e.PushEvent(vex::MakeAllNotesOffEvent(0));
    e.ProcessEvents(0);
    EXPECT_EQ(e.GetParameters().mPitchBend.mTarget, 0.0f);
    EXPECT_EQ(e.GetVoiceManager().GetNumSoundingClusters(), 0);
    EXPECT_FALSE(e.GetVoiceManager().IsDamperDown());
}

TEST(VoiceEngineEvents, LfoLevel) {
    VoiceEngine e;
    Prepare(e);
    Block b(64);
    Render(e, b);
    EXPECT_FLOAT_EQ(e.GetLfoLevel(0), e.GetLfoState().mSine + 0.548f);
    EXPECT_EQ(e.GetLfoLevel(1), 0.0f);
}

// Frequency of the strongest partial between lo and hi Hz, by a fine DFT scan of a Hann window.
double StrongestFrequency(const std::vector<float>& x, double lo, double hi) {
    const size_t n = x.size();
    double best = lo, bestMag = -1.0;
    for (double f = lo; f <= hi; f += 0.25) {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
            const double ph = 2.0 * M_PI * f * static_cast<double>(i) / kFs;
            re += w * x[i] * std::cos(ph);
            im -= w * x[i] * std::sin(ph);
        }
        const double mag = re * re + im * im;
        if (mag > bestMag) {
            bestMag = mag;
            best = f;
        }
    }
    return best;
}

TEST(VoiceEngineRender, FundamentalMatchesThePitch) {
    struct Case {
        uint8_t note;
        bool analog;
        double hz;
    };
    // "Analog" tuning stretches VCO1's pitch scale (pitch * 1.005 - 0.2975): note 69 sits 4.75
    // cents sharp.
    const Case cases[] = {{69, false, 440.0}, {57, false, 220.0}, {76, false, 659.2551},
                          {69, true, 440.0 * std::exp2(0.0475 / 12.0)}};
    for (const Case c : cases) {
        VoiceEngine e;
        Prepare(e);
        e.SetTuning(c.analog);
        e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, c.note, 127, 0));
        Block settle(4410);
        Render(e, settle);
        Block b(8192);
        Render(e, b);
        double energy = 0.0;
        for (float v : b.left) energy += static_cast<double>(v) * v;
        ASSERT_GT(energy, 1e-3) << "note " << int(c.note) << " is silent";
        EXPECT_NEAR(StrongestFrequency(b.left, c.hz * 0.8, c.hz * 1.2), c.hz, 0.5) << "note " << int(c.note);
    }
}

TEST(VoiceEngineRender, AllNotesOffIsExactSilenceFromItsSample) {
    VoiceEngine e;
    Prepare(e);
    e.SetParameter(58, 1.0f);  // long release: a gate-only cut would still ring
    e.SetParameter(68, 1.0f);  // 8 voices
    for (uint8_t n : {48, 52, 55, 60, 64, 67}) e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, n, 100, 0));
    Block b(1024);
    Render(e, b);
    e.PushEvent(vex::MakeAllNotesOffEvent(300));
    Render(e, b);
    float before = 0.0f;
    for (int i = 0; i < 300; ++i) before = std::fmax(before, std::fabs(b.left[static_cast<size_t>(i)]));
    EXPECT_GT(before, 0.0f);
    for (int i = 300; i < 1024; ++i) {
        ASSERT_EQ(b.left[static_cast<size_t>(i)], 0.0f) << i;
        ASSERT_EQ(b.right[static_cast<size_t>(i)], 0.0f) << i;
    }
}

TEST(VoiceEngineRender, UnisonChangeCutsSoundingVoicesAtTheNextBlock) {
    VoiceEngine e;
    Prepare(e);
    e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 60, 100, 0));
    Block b(256);
    Render(e, b);
    EXPECT_EQ(e.GetVoiceManager().GetNumSoundingClusters(), 1);
    e.SetParameter(67, VoiceCount(2));
    Render(e, b);
    EXPECT_EQ(e.GetVoiceManager().GetNumSoundingClusters(), 0);
    EXPECT_EQ(e.GetVoiceManager().GetNumUnisonVoices(), 2);
    for (float v : b.left) ASSERT_EQ(v, 0.0f);
}

// Eight sounding voices and a stream of note events, note-ons without note-offs included,
// parameter changes and bends: pushing and rendering never allocate.
TEST(VoiceEngineRender, RenderWithEightVoicesAndNoteStreamDoesNotAllocate) {
    VoiceEngine e;
    Prepare(e);
    e.SetParameter(68, 1.0f);
    Block b(vex::kMaxRenderFrames);
    for (uint8_t n = 48; n < 56; ++n) e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, n, 100, 0));
    Render(e, b);  // first block applies the voice count
    for (uint8_t n = 48; n < 56; ++n) e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, n, 100, 0));
    {
        vex_test::RenderScope scope;
        for (int block = 0; block < 6; ++block) {
            for (int i = 0; i < 200; ++i) {
                const uint8_t note = static_cast<uint8_t>(36 + (i * 7 + block) % 60);
                const int32_t offset = i * 10;
                e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, note, 90, offset));
                if (i % 3 == 0) e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOff, note, 0, offset + 5));
            }
            e.PushEvent(vex::MakeParameterChangeEvent(5, 1000, 0.6f));
            vex::SynthEvent bend;
            bend.type = vex::kSynthEventPitchBend;
            bend.sampleOffset = 1500;
            bend.value = -0.5f;
            e.PushEvent(bend);
            Render(e, b);
        }
        EXPECT_EQ(scope.Violations(), 0u);
    }
    EXPECT_EQ(e.GetVoiceManager().GetNumSoundingClusters(), 8);
    for (float v : b.left) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace

namespace {

// Silent stretches are written at once (nothing sounds, nothing glides); the output and the LFO
// must be what the whole per-sample path gives, to the bit: silence before the first note, a
// cutoff glide and a vibrato change while silent, events inside blocks, a note after all notes
// off, and the LFO's monitor level at every block end.
TEST(VoiceEngineIdle, SkippingSilenceChangesNothing) {
    auto run = [](bool skipping) {
        VoiceEngine e;
        Prepare(e);
        e.SetIdleSkipping(skipping);
        e.SetParameter(4, 0.7f);   // vibrato from the LFO
        e.SetParameter(25, 0.6f);  // LFO rate
        std::vector<float> out;
        std::vector<float> lfo;
        auto block = [&](int frames) {
            Block b(frames);
            Render(e, b);
            out.insert(out.end(), b.left.begin(), b.left.end());
            out.insert(out.end(), b.right.begin(), b.right.end());
            lfo.push_back(e.GetLfoLevel(0));
        };
        for (int i = 0; i < 3; ++i) block(512);
        e.PushEvent(vex::MakeParameterChangeEvent(41, 100, 0.3f));  // cutoff glides while silent
        block(512);
        block(333);
        e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 60, 100, 211));
        block(512);
        e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOff, 60, 0, 17));
        for (int i = 0; i < 4; ++i) block(512);
        e.PushEvent(vex::MakeAllNotesOffEvent(40));
        for (int i = 0; i < 3; ++i) block(512);
        e.PushEvent(vex::MakeParameterChangeEvent(4, 300, 0.2f));
        e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 64, 90, 301));
        for (int i = 0; i < 3; ++i) block(512);
        return std::make_pair(out, lfo);
    };
    const auto skipped = run(true);
    const auto full = run(false);
    ASSERT_EQ(skipped.first.size(), full.first.size());
    EXPECT_EQ(0, std::memcmp(skipped.first.data(), full.first.data(), full.first.size() * sizeof(float)));
    EXPECT_EQ(skipped.second, full.second);
    bool sounded = false;
    for (float v : full.first) sounded = sounded || v != 0.0f;
    EXPECT_TRUE(sounded);
}

}  // namespace

namespace {

// A voice that has finished: short envelopes in the given mode, one note played and released.
struct FinishedVoiceRun {
    std::vector<float> out;
    std::vector<float> lfo;
    uint64_t blocksAfterTail = 0;  // blocks rendered by the voice section once the tail was silent
    uint64_t controlAfterTail = 0;  // samples of the full cluster control run over the same stretch
    bool pitchMovedAfterTail = false;  // the kept cluster's glide still moved over that stretch
};

struct FinishedVoiceCase {
    const char* name;
    float voiceMode;     // normalised "Voice Mode"
    bool autoRepeatLfo;  // EG1 triggered by the LFO with "Auto Repeat": it never stays finished
};

FinishedVoiceRun RunFinishedVoice(const FinishedVoiceCase& c, bool skipping, bool resting) {
    VoiceEngine e;
    Prepare(e);
    e.SetIdleSkipping(skipping);
    e.SetFinishedVoicesRest(resting);
    e.SetParameter(64, c.voiceMode);
    e.SetParameter(58, 0.05f);  // short EG1 release
    e.SetParameter(60, 0.05f);  // short EG2 release
    e.SetParameter(4, 0.5f);    // vibrato: the LFO moves the pitch while the voice is kept
    e.SetParameter(1, 1.0f);    // long portamento
    e.SetParameter(2, 1.0f);    // portamento on: the kept pitch carries into the next note
    if (c.autoRepeatLfo) {
        e.SetParameter(61, 1.0f);  // EG1 "LFO Repeat"
        e.SetParameter(62, 1.0f);  // "Auto Repeat"
        e.SetParameter(54, 1.0f);  // the amplifier follows EG1
    }
    FinishedVoiceRun run;
    auto block = [&](int frames) {
        Block b(frames);
        Render(e, b);
        run.out.insert(run.out.end(), b.left.begin(), b.left.end());
        run.out.insert(run.out.end(), b.right.begin(), b.right.end());
        run.lfo.push_back(e.GetLfoLevel(0));
    };
    // The parameters glide from their construction values to the ones set: silence until they
    // have arrived, so that the engine may idle while the kept cluster still moves.
    for (int i = 0; i < 350; ++i) {
        Block b(2048);
        Render(e, b);
    }
    // Two notes two octaves apart: the kept cluster's pitch is still gliding when its sound
    // has ended.
    e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 57, 100, 10));
    for (int i = 0; i < 2; ++i) block(512);
    e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOff, 57, 0, 0));
    e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 81, 100, 0));
    for (int i = 0; i < 2; ++i) block(512);
    e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOff, 81, 0, 100));
    for (int i = 0; i < 40; ++i) block(512);  // the release ends and the voice is kept, silent
    const vex::VoiceManager& manager = e.GetVoiceManager();
    const uint64_t before = manager.GetBlocksRendered();
    const uint64_t controlBefore = manager.GetControlSamplesRun();
    const float pitchBefore = manager.GetSoundingCluster(0).mPitch;
    for (int i = 0; i < 20; ++i) block(512);
    run.blocksAfterTail = manager.GetBlocksRendered() - before;
    run.controlAfterTail = manager.GetControlSamplesRun() - controlBefore;
    run.pitchMovedAfterTail = manager.GetSoundingCluster(0).mPitch != pitchBefore;
    // Changes while the voice is kept: a release time, a bend, a tuning, an LFO rate.
    e.PushEvent(vex::MakeParameterChangeEvent(58, 120, 0.3f));
    vex::SynthEvent bend;
    bend.type = vex::kSynthEventPitchBend;
    bend.sampleOffset = 200;
    bend.value = 0.25f;
    e.PushEvent(bend);
    block(512);
    e.SetParameter(25, 0.8f);
    e.SetGlobalParameter(vex::kGlobalMasterTune, 0.6f);
    for (int i = 0; i < 6; ++i) block(512);
    // The next note takes the kept cluster (its pitch glides from the last note's).
    e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 64, 90, 77));
    for (int i = 0; i < 4; ++i) block(512);
    return run;
}

class FinishedVoice : public ::testing::TestWithParam<FinishedVoiceCase> {};

// Skipping the samples of a finished, resting voice gives the whole path's output, LFO and
// next note to the bit.
TEST_P(FinishedVoice, IdleSkippingChangesNothing) {
    const FinishedVoiceRun skipped = RunFinishedVoice(GetParam(), true, true);
    const FinishedVoiceRun full = RunFinishedVoice(GetParam(), false, true);
    ASSERT_EQ(skipped.out.size(), full.out.size());
    EXPECT_EQ(0, std::memcmp(skipped.out.data(), full.out.data(), full.out.size() * sizeof(float)));
    EXPECT_EQ(skipped.lfo, full.lfo);
}

// Once its amplifier has shut, a finished voice's blocks stop rendering, and the output up to
// its next note is what rendering them would have given (exact zeros); the next note sounds.
TEST_P(FinishedVoice, StopsCostingOnceSilentAndResumesOnTheNextNote) {
    const FinishedVoiceCase& c = GetParam();
    const FinishedVoiceRun resting = RunFinishedVoice(c, true, true);
    const FinishedVoiceRun running = RunFinishedVoice(c, true, false);
    EXPECT_GT(running.blocksAfterTail, 0u);
    if (c.autoRepeatLfo) {
        // The LFO keeps opening the envelope: the voice never finishes for good.
        EXPECT_EQ(resting.blocksAfterTail, running.blocksAfterTail);
    } else {
        EXPECT_EQ(resting.blocksAfterTail, 0u);
        // The glide still settles, on its own: the full control of the cluster bank stays idle.
        EXPECT_TRUE(resting.pitchMovedAfterTail);
        EXPECT_EQ(resting.controlAfterTail, 0u);
        EXPECT_EQ(running.controlAfterTail, 20u * 512u);
    }
    // Identical up to the next note (the last four blocks, two channels each).
    const size_t noteStart = resting.out.size() - 4 * 2 * 512;
    ASSERT_EQ(resting.out.size(), running.out.size());
    EXPECT_EQ(0, std::memcmp(resting.out.data(), running.out.data(), noteStart * sizeof(float)));
    float peak = 0.0f;
    for (size_t i = noteStart; i < resting.out.size(); ++i) peak = std::fmax(peak, std::fabs(resting.out[i]));
    EXPECT_GT(peak, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Modes, FinishedVoice,
                         ::testing::Values(FinishedVoiceCase{"Poly", 1.0f, false},
                                           FinishedVoiceCase{"Duo", 2.0f / 3.0f, false},
                                           FinishedVoiceCase{"Mono", 0.0f, false},
                                           FinishedVoiceCase{"DuoAutoRepeat", 2.0f / 3.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Every parameter set to its default (as a loaded program does), a centred bend included, glides
// to where it was set and arrives, so the engine can idle; a -0 target would never be reached.
TEST(VoiceEngineIdle, DefaultParametersArriveAndLetTheEngineIdle) {
    VoiceEngine e;
    Prepare(e);
    e.SetParameter(74, -0.0f);  // a zero given as -0
    vex::SynthEvent bend;
    bend.type = vex::kSynthEventPitchBend;
    bend.value = -0.0f;
    e.PushEvent(bend);
    Block b(2048);
    for (int i = 0; i < 350; ++i) Render(e, b);
    EXPECT_TRUE(vex::VoiceParametersAtRest(e.GetParameters()));
}

}  // namespace

namespace {

// With "Auto Repeat" and the LFO triggering EG1, the next LFO cycle opens the envelope of a
// released voice: however still it has come to be, it never counts as at rest, whereas with
// the keyboard's gate it does.
TEST(VoiceEngineIdle, AutoRepeatKeepsAReleasedVoiceAwake) {
    for (const bool repeat : {false, true}) {
        VoiceEngine e;
        Prepare(e);
        e.SetParameter(64, 2.0f / 3.0f);  // "Duo"
        e.SetParameter(25, 0.0f);         // the slowest LFO: the envelope settles between cycles
        e.SetParameter(58, 0.0f);
        e.SetParameter(60, 0.0f);
        if (repeat) {
            e.SetParameter(61, 1.0f);
            e.SetParameter(62, 1.0f);
        }
        e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 60, 100, 0));
        e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOff, 60, 0, 300));
        Block b(2048);
        bool atRest = false;
        // The envelopes take some 14 s to settle to the last bit after the release.
        for (int i = 0; i < 330 && !atRest; ++i) {
            Render(e, b);
            atRest = e.GetVoiceManager().IsControlAtRest();
        }
        EXPECT_EQ(atRest, !repeat) << (repeat ? "auto repeat" : "keyboard gate");
    }
}

}  // namespace

namespace {

// A release pot turned up while a finished voice rests lets the bias leak charge its envelope
// back up for seconds (still below where the amplifier opens). That charge runs without the
// cluster bank; the next note then starts from the charged level, as on the full path, to the
// bit.
TEST(VoiceEngineIdle, EnvelopeChargingWhileRestingThenTheNextNoteMatchTheFullPath) {
    struct Run {
        std::vector<float> out;
        uint64_t blocks = 0;
        uint64_t control = 0;
        float eg1Before = 0.0f;
        float eg1After = 0.0f;
    };
    auto run = [](bool skipping) {
        VoiceEngine e;
        Prepare(e);
        e.SetIdleSkipping(skipping);
        e.SetParameter(54, 1.0f);   // the amplifier follows EG1
        e.SetParameter(58, 0.05f);  // short EG1 release
        Block b(2048);
        for (int i = 0; i < 350; ++i) Render(e, b);
        e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 60, 100, 0));
        for (int i = 0; i < 4; ++i) Render(e, b);
        e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOff, 60, 0, 0));
        for (int i = 0; i < 40; ++i) Render(e, b);
        const vex::VoiceManager& manager = e.GetVoiceManager();
        EXPECT_TRUE(manager.AreBlocksResting());
        e.SetParameter(58, 1.0f);  // longest release: the leak now holds the level well up
        for (int i = 0; i < 20; ++i) Render(e, b);  // the pot's glide arrives
        Run r;
        r.eg1Before = manager.GetSoundingCluster(0).mEg1.mLevel;
        const uint64_t blocks = manager.GetBlocksRendered();
        const uint64_t control = manager.GetControlSamplesRun();
        for (int i = 0; i < 100; ++i) {
            Render(e, b);
            r.out.insert(r.out.end(), b.left.begin(), b.left.end());
        }
        r.blocks = manager.GetBlocksRendered() - blocks;
        r.control = manager.GetControlSamplesRun() - control;
        r.eg1After = manager.GetSoundingCluster(0).mEg1.mLevel;
        e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 67, 80, 100));
        for (int i = 0; i < 4; ++i) {
            Render(e, b);
            r.out.insert(r.out.end(), b.left.begin(), b.left.end());
        }
        return r;
    };
    const Run skipped = run(true);
    const Run full = run(false);
    EXPECT_GT(full.eg1After, full.eg1Before);  // the envelope charged over the stretch
    EXPECT_EQ(skipped.blocks, 0u);
    EXPECT_EQ(full.blocks, 0u);
    EXPECT_EQ(skipped.control, 0u);
    EXPECT_EQ(full.control, 100u * 2048u);
    ASSERT_EQ(skipped.out.size(), full.out.size());
    EXPECT_EQ(0, std::memcmp(skipped.out.data(), full.out.data(), full.out.size() * sizeof(float)));
    float peak = 0.0f;
    for (float v : skipped.out) peak = std::fmax(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
}

}  // namespace

namespace {

// The noise generator runs only while something listens to it: the audio mixer's noise input
// or the sample-and-hold mixer's second source, each set to noise and above zero. Otherwise it
// stands still (its random sequence does not move) while a note plays.
struct NoiseUseCase {
    const char* name;
    float mixerLevel;     // "Noise/Ring Lvl", normalised
    float mixerSwitch;    // "Noise/Ring SW": 0 Noise, 1 Ring
    float holdLevel;      // "S/H Src2 Level", normalised
    float holdSource;     // "S/H Src2": 0 Noise Generator, 1 VCO2 Pulse
    bool runs;
};

class NoiseUse : public ::testing::TestWithParam<NoiseUseCase> {};

TEST_P(NoiseUse, GeneratorRunsOnlyWhileHeard) {
    const NoiseUseCase& c = GetParam();
    VoiceEngine e;
    Prepare(e);
    e.SetParameter(35, c.mixerLevel);
    e.SetParameter(38, c.mixerSwitch);
    e.SetParameter(30, c.holdLevel);
    e.SetParameter(33, c.holdSource);
    Block b(2048);
    for (int i = 0; i < 350; ++i) Render(e, b);  // the levels arrive
    e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 60, 100, 0));
    Render(e, b);
    const uint32_t before = e.GetVoiceManager().GetVoiceBlock(0).mNoise.mSeed[0];
    for (int i = 0; i < 4; ++i) Render(e, b);
    const bool moved = e.GetVoiceManager().GetVoiceBlock(0).mNoise.mSeed[0] != before;
    EXPECT_EQ(moved, c.runs);
    float peak = 0.0f;
    for (float v : b.left) peak = std::fmax(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Sources, NoiseUse,
                         ::testing::Values(NoiseUseCase{"NothingListens", 0.0f, 0.0f, 0.0f, 0.0f, false},
                                           NoiseUseCase{"MixerHearsNoise", 0.5f, 0.0f, 0.0f, 0.0f, true},
                                           NoiseUseCase{"MixerHearsRing", 0.5f, 1.0f, 0.0f, 0.0f, false},
                                           NoiseUseCase{"HoldSamplesNoise", 0.0f, 0.0f, 0.5f, 0.0f, true},
                                           NoiseUseCase{"HoldSamplesPulse", 0.0f, 0.0f, 0.5f, 1.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Noise raised while a note plays, after a stretch in which the generator stood still, goes on
// from where it stood: heard within the block of the change, finite, and nothing before the
// change differs.
TEST(NoiseReturn, LevelRaisedAfterAStillStretchIsHeardAtOnce) {
    auto run = [](bool raise) {
        VoiceEngine e;
        Prepare(e);
        e.SetParameter(36, 0.0f);  // VCO1 level 0: the noise alone
        e.SetParameter(37, 0.0f);  // VCO2 level 0
        Block b(2048);
        for (int i = 0; i < 350; ++i) Render(e, b);
        e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 60, 100, 0));
        std::vector<float> out;
        for (int i = 0; i < 4; ++i) {
            Render(e, b);
            out.insert(out.end(), b.left.begin(), b.left.end());
        }
        if (raise) e.PushEvent(vex::MakeParameterChangeEvent(35, 0, 1.0f));
        for (int i = 0; i < 4; ++i) {
            Render(e, b);
            out.insert(out.end(), b.left.begin(), b.left.end());
        }
        return out;
    };
    const std::vector<float> raised = run(true);
    const std::vector<float> quiet = run(false);
    ASSERT_EQ(raised.size(), quiet.size());
    const size_t change = 4 * 2048;
    EXPECT_EQ(0, std::memcmp(raised.data(), quiet.data(), change * sizeof(float)));
    float peak = 0.0f;
    for (size_t i = change; i < change + 2048; ++i) peak = std::fmax(peak, std::fabs(raised[i]));
    EXPECT_GT(peak, 0.01f);
    for (float v : raised) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace

namespace {

// Stretches (the voices rendered stage by stage over many samples while the filter runs without
// resonance feedback and nothing glides) against the whole path sample by sample, to the bit,
// over a randomized table of voice modes and counts, unison, filter types and resonance. Each
// run plays notes that come and go inside blocks (retiring clusters and resting blocks on short
// releases), a cutoff glide, a filter type change and a resonance turned up and back to zero.
struct StretchRun {
    std::vector<float> out;
    uint64_t blocks = 0;
    uint64_t control = 0;
    uint64_t stretched = 0;  // samples rendered as stretches
    float lfo = 0.0f;
    size_t allocations = 0;  // inside the renders
};

struct StretchCase {
    int mode;     // 0 Mono, 1 Legato, 2 Duo, 3 Poly
    int voices;   // "Max Voices"
    int unison;   // "Unison Number"
    int type;     // "VCF Type" 0..2
    float resonance;  // normalised, 0 most of the time
    float release;    // EG1 and EG2 release, normalised
    bool eg2Amp;      // the amplifier on EG2
    uint32_t seed;
    float sampleRate = kFs;  // 96 kHz and 192 kHz up-sample by 2 and 1
};

// fast: stretches and the lanes' own filter stages on (off: every sample runs every lane in full).
StretchRun RunStretchCase(const StretchCase& c, bool fast) {
    VoiceEngine e;
    Prepare(e);
    e.SetSampleRate(c.sampleRate);
    e.SetStretchRendering(fast);
    e.SetOwnLaneStages(fast);
    e.SetParameter(64, static_cast<float>(c.mode) / 3.0f);
    e.SetParameter(68, VoiceCount(c.voices));
    e.SetParameter(67, VoiceCount(c.unison));
    e.SetParameter(43, static_cast<float>(c.type) / 2.0f);
    e.SetParameter(42, c.resonance);
    e.SetParameter(58, c.release);
    e.SetParameter(60, c.release);
    e.SetParameter(54, c.eg2Amp ? 0.0f : 1.0f);
    e.SetParameter(41, 0.7f);   // cutoff
    e.SetParameter(44, 0.4f);   // filter modulation from the envelopes: the coefficients move
    e.SetParameter(46, 0.5f);
    e.SetParameter(65, 0.3f);   // unison detune and spread
    e.SetParameter(66, 0.8f);
    // The parameters glide from their construction values to the ones set; stretches wait for
    // them to arrive.
    {
        Block settle(2048);
        for (int i = 0; i < 350; ++i) Render(e, settle);
    }
    StretchRun run;
    std::mt19937 random(c.seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const int sizes[] = {512, 2048, 333, 64, 1, 1024};
    for (int block = 0; block < 18; ++block) {
        const int frames = sizes[block % 6];
        // Notes on and off at random offsets; a few blocks hold still so the stretches run long.
        if (block % 3 != 2) {
            for (int k = pick(4); k > 0; --k) {
                const uint8_t note = static_cast<uint8_t>(40 + pick(36));
                e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, note, static_cast<uint8_t>(40 + pick(80)),
                                               pick(frames)));
            }
            for (int k = pick(3); k > 0; --k) {
                e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOff, static_cast<uint8_t>(40 + pick(36)), 0,
                                               pick(frames)));
            }
        }
        if (block == 5) e.PushEvent(vex::MakeParameterChangeEvent(41, pick(frames), 0.55f));  // cutoff glide
        if (block == 8) e.PushEvent(vex::MakeParameterChangeEvent(42, pick(frames), 0.3f));   // resonance up
        if (block == 10) e.PushEvent(vex::MakeParameterChangeEvent(42, 0, c.resonance));      // and back
        if (block == 12) e.PushEvent(vex::MakeParameterChangeEvent(43, pick(frames), static_cast<float>((c.type + 1) % 3) / 2.0f));
        if (block == 15) e.PushEvent(vex::MakeAllNotesOffEvent(pick(frames)));
        Block b(frames);
        {
            vex_test::RenderScope scope;
            Render(e, b);
            run.allocations += scope.Violations();
        }
        run.out.insert(run.out.end(), b.left.begin(), b.left.end());
        run.out.insert(run.out.end(), b.right.begin(), b.right.end());
    }
    run.blocks = e.GetVoiceManager().GetBlocksRendered();
    run.control = e.GetVoiceManager().GetControlSamplesRun();
    run.stretched = e.GetVoiceManager().GetStretchSamplesRun();
    run.lfo = e.GetLfoLevel(0);
    return run;
}

TEST(VoiceEngineStretch, StretchesAndOwnLaneStagesGiveTheSamplesOfTheWholePath) {
    std::mt19937 random(4401);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    std::vector<StretchCase> cases = {
        {3, 8, 1, 2, 0.0f, 0.1f, false, 1},  // the default sound's filter, eight voices
        {3, 4, 1, 1, 0.0f, 0.1f, true, 2},   // model II, one block
        {3, 8, 1, 1, 0.0f, 0.2f, false, 7},  // model II, both blocks side by side
        {0, 1, 1, 2, 0.0f, 0.05f, false, 3}, // a lone voice
        {2, 8, 1, 1, 0.0f, 0.3f, false, 4},  // Duo
        {3, 8, 2, 0, 0.0f, 0.1f, false, 5},  // model I, then model II
        {3, 8, 3, 2, 0.0f, 0.1f, false, 6},  // Poly with unison 3: lanes across both blocks
        {1, 1, 1, 1, 0.0f, 0.1f, true, 8},   // a lone voice in Legato through model II
        {0, 1, 1, 2, 0.0f, 0.1f, false, 9, 96000.0f},   // lone voices up-sampled by 2
        {3, 2, 1, 1, 0.0f, 0.2f, false, 10, 192000.0f}, // and not up-sampled
        {3, 3, 1, 2, 0.0f, 0.3f, false, 11},  // up to three voices: a lone one between chords
        {0, 1, 1, 0, 0.0f, 0.1f, false, 12},  // lone voices through model I, row by row
        {1, 1, 1, 2, 0.4f, 0.1f, true, 13},   // and through resonant ladders
        {0, 1, 1, 1, 0.4f, 0.2f, false, 14, 96000.0f},
        {3, 2, 1, 0, 0.4f, 0.1f, false, 15, 192000.0f},
    };
    for (int i = 0; i < 14; ++i) {
        cases.push_back({pick(4), 1 + pick(8), 1 + pick(8), pick(3), pick(3) == 0 ? 0.4f : 0.0f,
                         0.02f + 0.1f * static_cast<float>(pick(4)), pick(2) == 0, static_cast<uint32_t>(100 + i)});
    }
    int stretched = 0;
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " voices " << c.voices << " unison " << c.unison
                                        << " type " << c.type << " resonance " << c.resonance << " seed " << c.seed
                                        << " rate " << c.sampleRate);
        const StretchRun whole = RunStretchCase(c, false);
        const StretchRun fast = RunStretchCase(c, true);
        EXPECT_EQ(fast.allocations, 0u);
        ASSERT_EQ(fast.out.size(), whole.out.size());
        EXPECT_EQ(0, std::memcmp(fast.out.data(), whole.out.data(), whole.out.size() * sizeof(float)));
        EXPECT_EQ(fast.blocks, whole.blocks);
        EXPECT_EQ(fast.control, whole.control);
        EXPECT_EQ(fast.lfo, whole.lfo);
        float peak = 0.0f;
        for (float v : whole.out) peak = std::fmax(peak, std::fabs(v));
        EXPECT_GT(peak, 0.001f);
        EXPECT_EQ(whole.stretched, 0u);
        // A ladder without resonance renders stretches until the resonance comes up; a lone voice
        // renders them with any filter.
        if ((c.type != 0 && c.resonance == 0.0f) || c.voices == 1) {
            EXPECT_GT(fast.stretched, 0u);
            ++stretched;
        }
    }
    EXPECT_GT(stretched, 3);
}

// Held voices whose filter runs without resonance keep the filter's feedback state moving, so the
// first samples after the resonance comes up (and every one after) are those of the whole path:
// a lone voice (its stages on their own) and three in one block (the four lanes' rows one by
// one); each ladder model, the rows up-sampled by 4 and by 2.
TEST(VoiceEngineStretch, HeldVoicesKeepTheFeedbackStateForTheResonance) {
    for (int voices : {1, 3}) {
        for (int type : {1, 2}) {
            for (float rate : {kFs, 96000.0f}) {
                SCOPED_TRACE(testing::Message() << voices << " voices, type " << type << " rate " << rate);
                auto run = [&](bool fast) {
                    VoiceEngine e;
                    Prepare(e);
                    e.SetSampleRate(rate);
                    e.SetStretchRendering(fast);
                    e.SetOwnLaneStages(fast);
                    e.SetParameter(64, 1.0f);  // "Poly"
                    e.SetParameter(68, 1.0f);  // 8 voices
                    e.SetParameter(43, static_cast<float>(type) / 2.0f);
                    e.SetParameter(42, 0.0f);
                    e.SetParameter(41, 0.45f);
                    std::vector<float> out;
                    Block b(1000);
                    for (int i = 0; i < 60; ++i) Render(e, b);  // the parameters arrive
                    for (int v = 0; v < voices; ++v)
                        e.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, 50 + 4 * v, 100, 17 + v));
                    for (int i = 0; i < 8; ++i) {
                        if (i == 5) e.PushEvent(vex::MakeParameterChangeEvent(42, 333, 0.6f));
                        Render(e, b);
                        out.insert(out.end(), b.left.begin(), b.left.end());
                    }
                    return std::make_pair(out, e.GetVoiceManager().GetStretchSamplesRun());
                };
                const auto whole = run(false);
                const auto fast = run(true);
                EXPECT_EQ(whole.second, 0u);
                EXPECT_GT(fast.second, 4000u);
                ASSERT_EQ(whole.first.size(), fast.first.size());
                EXPECT_EQ(0,
                          std::memcmp(whole.first.data(), fast.first.data(), whole.first.size() * sizeof(float)));
            }
        }
    }
}

}  // namespace
