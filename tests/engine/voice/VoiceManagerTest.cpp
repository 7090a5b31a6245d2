/*
 * Tests VoiceManager's cluster allocation and NoteNumberHistory's bookkeeping. A table of event
 * scripts is replayed through RunSteps into a fresh manager. The resulting queue of sounding
 * clusters is then compared field by field, oldest first. Other tests call Render and
 * RetireFinishedClusters sample by sample to check silencing, retirement and reuse. They also
 * check how unison and cluster counts follow from mode, max voices and unison. Each test calls
 * UpdateParams before any note, because a later change of mode or counts cuts every voice.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/voice/VoiceManager.h"
#include "tests/support/AllocGuard.h"

namespace {

using vex::ClusterRecord;
using vex::VoiceManager;

struct Step {
    char op;  // 'n' note-on, 'f' note-off, 'd' damper (a: 1 down / 0 up), 'u' UpdateParams(a, b, c)
    int a;
    // With brace initialisation such as {'n', 60}, b stays 100 and c stays 1. So a note-on gets
    // velocity 100, and an 'u' step without b and c sets 100 max voices and unison 1.
    int b = 100;
    int c = 1;
};

// One expected ClusterRecord; QueueAfterEvents compares each field with the record at the same
// queue position.
struct ExpectedCluster {
    int index;
    int state;
    int note;
    int secondNote;
    bool gate;
    bool retrigger;
};

struct AllocationCase {
    // Also the generated test name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    int mode;
    int maxVoices;
    int unison;
    std::vector<Step> steps;
    std::vector<ExpectedCluster> queue;  // oldest first
};

class VoiceManagerSequence : public ::testing::TestWithParam<AllocationCase> {};

// Replays a script in order against one shared params object. 'f' ignores b and c.
void RunSteps(VoiceManager& vm, const vex::VoiceParameters& params, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.op) {
            case 'n': vm.NoteOn(params, static_cast<uint8_t>(s.a), static_cast<uint8_t>(s.b)); break;
            case 'f': vm.NoteOff(params, static_cast<uint8_t>(s.a)); break;
            case 'd': vm.SetDamper(s.a != 0); break;
            case 'u': vm.UpdateParams(s.a, s.b, s.c); break;
            // FAIL() returns from RunSteps alone, so later steps are skipped but the caller still
            // runs its checks.
            default: FAIL() << "bad step";
        }
    }
}

TEST_P(VoiceManagerSequence, QueueAfterEvents) {
    const AllocationCase& c = GetParam();
    vex::VoiceParameters params;
    VoiceManager vm;
    // Configures the mode and counts before the script, so an identical 'u' step later in the
    // script keeps the voices (SameCountsKeepVoices).
    vm.UpdateParams(c.mode, c.maxVoices, c.unison);
    RunSteps(vm, params, c.steps);
    // Stops here on a size mismatch, so the loop never reads past the sounding clusters.
    ASSERT_EQ(vm.GetNumSoundingClusters(), static_cast<int>(c.queue.size()));
    for (size_t i = 0; i < c.queue.size(); ++i) {
        const ClusterRecord& r = vm.GetSoundingCluster(static_cast<int>(i));
        const ExpectedCluster& e = c.queue[i];
        SCOPED_TRACE("position " + std::to_string(i));
        EXPECT_EQ(r.mIndex, e.index);
        EXPECT_EQ(r.mState, e.state);
        EXPECT_EQ(r.mNote, e.note);
        EXPECT_EQ(r.mSecondNote, e.secondNote);
        EXPECT_EQ(r.mGate, e.gate);
        EXPECT_EQ(r.mRetrigger, e.retrigger);
    }
}

// Short aliases that keep each case row on one line.
constexpr int kMono = vex::kVoiceModeMono;
constexpr int kLegato = vex::kVoiceModeLegato;
constexpr int kDuo = vex::kVoiceModeDuo;
constexpr int kPoly = vex::kVoiceModePoly;
constexpr int H = vex::kClusterHeld;
constexpr int S = vex::kClusterSustained;
constexpr int R = vex::kClusterReleased;

// For example, PolyFifthNoteStealsOldestHeld: four single-voice clusters hold 60, 62, 64 and 65.
// Note 67 takes cluster 0 from the oldest held note 60, and that cluster moves to the newest end
// of the queue. In PolyUnisonClusterUsesItsIndex, 8 voices with unison 3 give 2 clusters, so the
// third note 67 steals cluster 0.
const AllocationCase kCases[] = {
    {"PolyFifthNoteStealsOldestHeld", kPoly, 4, 1,
     {{'n', 60}, {'n', 62}, {'n', 64}, {'n', 65}, {'n', 67}},
     {{1, H, 62, 62, true, true}, {2, H, 64, 64, true, true}, {3, H, 65, 65, true, true}, {0, H, 67, 67, true, true}}},
    {"PolyStealsReleasedBeforeOlderHeld", kPoly, 2, 1,
     {{'n', 64}, {'n', 60}, {'f', 60}, {'n', 67}},
     {{0, H, 64, 64, true, true}, {1, H, 67, 67, true, true}}},
    {"PolyStealsSustainedBeforeHeld", kPoly, 2, 1,
     {{'d', 1}, {'n', 60}, {'n', 64}, {'f', 64}, {'n', 67}},
     {{0, H, 60, 60, true, true}, {1, H, 67, 67, true, true}}},
    {"PolyStealsNewerReleasedBeforeOlderSustained", kPoly, 2, 1,
     {{'n', 60}, {'n', 62}, {'f', 62}, {'d', 1}, {'f', 60}, {'n', 64}},
     {{0, S, 60, 60, true, true}, {1, H, 64, 64, true, true}}},
    {"PolyDamperHoldsReleasedKey", kPoly, 4, 1, {{'d', 1}, {'n', 60}, {'f', 60}}, {{0, S, 60, 60, true, true}}},
    {"PolyDamperUpReleases", kPoly, 4, 1, {{'d', 1}, {'n', 60}, {'f', 60}, {'d', 0}}, {{0, R, 60, 60, false, true}}},
    {"PolyUnisonClusterUsesItsIndex", kPoly, 8, 3, {{'n', 60}, {'n', 64}, {'n', 67}},
     {{1, H, 64, 64, true, true}, {0, H, 67, 67, true, true}}},
    {"LegatoChangeWithoutRetrigger", kLegato, 1, 1, {{'n', 60}, {'n', 64}}, {{0, H, 64, 64, true, false}}},
    {"LegatoReturnWithoutRetrigger", kLegato, 1, 1, {{'n', 60}, {'n', 64}, {'f', 64}}, {{0, H, 60, 60, true, false}}},
    {"MonoChangeRetriggers", kMono, 1, 1, {{'n', 60}, {'n', 64}}, {{0, H, 64, 64, true, true}}},
    {"MonoReturnRetriggers", kMono, 1, 1, {{'n', 60}, {'n', 64}, {'f', 64}}, {{0, H, 60, 60, true, true}}},
    {"MonoLastKeyUpReleases", kMono, 1, 1, {{'n', 60}, {'f', 60}}, {{0, R, 60, 60, false, true}}},
    {"MonoNewestHeldWins", kMono, 4, 4, {{'n', 60}, {'n', 64}, {'n', 62}, {'f', 62}}, {{0, H, 64, 64, true, true}}},
    {"MonoNoteOffOfUnheldNoteChangesNothing", kMono, 1, 1, {{'n', 60}, {'f', 62}}, {{0, H, 60, 60, true, true}}},
    {"MonoSamePressedTwiceReleasedOnceStaysHeld", kMono, 1, 1, {{'n', 60}, {'n', 60}, {'f', 60}},
     {{0, H, 60, 60, true, true}}},
    {"DuoLowestAndHighest", kDuo, 1, 1, {{'n', 60}, {'n', 67}}, {{0, H, 60, 67, true, true}}},
    {"DuoMiddleNoteChangesNothing", kDuo, 1, 1, {{'n', 60}, {'n', 67}, {'n', 64}}, {{0, H, 60, 67, true, true}}},
    {"DuoReleaseHighestWithoutRetrigger", kDuo, 1, 1, {{'n', 60}, {'n', 67}, {'f', 67}}, {{0, H, 60, 60, true, false}}},
    {"DuoReleaseAfterSustainRetriggers", kDuo, 1, 1, {{'d', 1}, {'n', 60}, {'f', 60}, {'n', 62}},
     {{0, H, 62, 62, true, true}}},
    {"UnisonChangeCutsEverything", kPoly, 8, 1, {{'n', 60}, {'n', 64}, {'u', kPoly, 8, 2}}, {}},
    {"ModeChangeCutsEverything", kPoly, 4, 1, {{'n', 60}, {'u', kMono, 4, 1}}, {}},
    {"SameCountsKeepVoices", kPoly, 4, 1, {{'n', 60}, {'u', kPoly, 4, 1}}, {{0, H, 60, 60, true, true}}},
};

// Uses each case's name as the parameterised test's suffix.
INSTANTIATE_TEST_SUITE_P(Allocation, VoiceManagerSequence, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Worked rows: Poly, 8, 3 gives unison 3 and 8/3 = 2 clusters, so the free mask has two low bits,
// 0x3. Poly, 2, 5 clamps unison to the 2 voices and leaves 1 cluster. Mono and Duo always get 1
// cluster. With nothing playing, every cluster's bit is set.
TEST(VoiceManager, VoiceCountsFromModeAndMaxVoices) {
    struct Case {
        int mode, maxVoices, unison, expectedUnison, expectedClusters;
        unsigned expectedFreeMask;
    };
    const Case cases[] = {
        {kPoly, 8, 3, 3, 2, 0x3}, {kPoly, 4, 1, 1, 4, 0xF}, {kMono, 8, 8, 8, 1, 0x1},
        {kPoly, 2, 5, 2, 1, 0x1}, {kDuo, 8, 1, 1, 1, 0x1},  {kPoly, 8, 1, 1, 8, 0xFF},
    };
    for (const Case& c : cases) {
        VoiceManager vm;
        vm.UpdateParams(c.mode, c.maxVoices, c.unison);
        EXPECT_EQ(vm.GetNumUnisonVoices(), c.expectedUnison) << c.mode << " " << c.maxVoices << " " << c.unison;
        EXPECT_EQ(vm.GetNumVoiceClusters(), c.expectedClusters) << c.mode << " " << c.maxVoices << " " << c.unison;
        EXPECT_EQ(vm.GetFreeClusterMask(), c.expectedFreeMask);
    }
}

// Every way of cutting all voices leaves every lane inactive with zero gain and no active block,
// so the very next sample is silent; clearing gates alone would let the release ring on.
TEST(VoiceManager, CuttingVoicesSilencesEveryLaneAtOnce) {
    // The three ways run in turn, each on a fresh manager and params.
    enum { kAllNotesOff, kReset, kVoiceCountChange };
    for (int how : {kAllNotesOff, kReset, kVoiceCountChange}) {
        vex::VoiceParameters params;
        vex::ApplyVoiceSampleRate(params, 44100.0f);
        // Gives the oscillator a nonzero level, so silence after the cut comes from the cut
        // itself.
        params.mAudioMixer.mVco1Level.SetImmediately(1.0f);
        VoiceManager vm;
        vm.UpdateParams(kPoly, 8, 1);
        vex::LfoState lfo;
        // Damper down before the notes, so the checks also show that cutting lifts the damper.
        vm.SetDamper(true);
        for (int n = 0; n < 6; ++n) vm.NoteOn(params, static_cast<uint8_t>(48 + n * 5), 100);
        for (int i = 0; i < 200; ++i) vm.Render(params, lfo, 0.0f);
        // Six single-voice clusters occupy blocks 0 and 1 after 200 samples.
        EXPECT_EQ(vm.GetActiveBlockMask(), 0x3u);

        if (how == kAllNotesOff) vm.AllNotesOff();
        if (how == kReset) vm.Reset();
        // Unison 1 to 2 is a count change, which cuts all voices like the two explicit calls.
        if (how == kVoiceCountChange) vm.UpdateParams(kPoly, 8, 2);

        SCOPED_TRACE(how);
        EXPECT_EQ(vm.GetNumSoundingClusters(), 0);
        EXPECT_EQ(vm.GetActiveBlockMask(), 0u);
        EXPECT_EQ(vm.GetNoteHistory().Size(), 0);
        EXPECT_FALSE(vm.IsDamperDown());
        for (int b = 0; b < vex::kNumVoiceBlocks; ++b) {
            for (int l = 0; l < vex::kVoiceBlockLanes; ++l) {
                EXPECT_FALSE(vm.GetVoiceBlock(b).mActive[l]);
                EXPECT_EQ(vm.GetVoiceBlock(b).mVcaGain[l], 0.0f);
                EXPECT_EQ(vm.GetVoiceBlock(b).mGate[l][0], 0);
            }
        }
        // One render straight after the cut must give exact zeros, not a decaying tail.
        const VoiceManager::Output out = vm.Render(params, lfo, 0.0f);
        EXPECT_EQ(out.left, 0.0f);
        EXPECT_EQ(out.right, 0.0f);
    }
}

TEST(VoiceManager, FinishedClustersRetireButTheNewestStays) {
    vex::VoiceParameters params;
    vex::ApplyVoiceSampleRate(params, 44100.0f);
    VoiceManager vm;
    vm.UpdateParams(kPoly, 4, 1);
    vex::LfoState lfo;
    // The three notes take clusters 0, 1 and 2 in order.
    for (uint8_t n : {60, 64, 67}) vm.NoteOn(params, n, 100);
    for (int i = 0; i < 100; ++i) {
        vm.Render(params, lfo, 0.0f);
        vm.RetireFinishedClusters(params);
    }
    EXPECT_EQ(vm.GetNumSoundingClusters(), 3);  // held clusters never retire
    for (uint8_t n : {60, 64, 67}) vm.NoteOff(params, n);
    // Bounded at one second of samples, so a cluster that never finishes fails the assertion below
    // rather than hanging the test.
    for (int i = 0; i < 44100 && vm.GetNumSoundingClusters() > 1; ++i) {
        vm.Render(params, lfo, 0.0f);
        vm.RetireFinishedClusters(params);
    }
    ASSERT_EQ(vm.GetNumSoundingClusters(), 1);
    // Cluster 2 holds 67, the newest note, so it is the one that stays.
    EXPECT_EQ(vm.GetSoundingCluster(0).mIndex, 2);
    // 0xB is binary 1011: clusters 0, 1 and 3 are free and cluster 2 is taken.
    EXPECT_EQ(vm.GetFreeClusterMask(), 0xBu);
    EXPECT_EQ(vm.GetActiveBlockMask(), 0x1u);  // the newest keeps its lane
    EXPECT_FALSE(vm.GetVoiceBlock(0).mActive[0]);
    EXPECT_TRUE(vm.GetVoiceBlock(0).mActive[2]);

    // A lone finished cluster is reused as it is; a further note takes the lowest free index and
    // starts its glide from the newest cluster's pitch.
    vm.NoteOn(params, 72, 100);
    ASSERT_EQ(vm.GetNumSoundingClusters(), 1);
    EXPECT_EQ(vm.GetSoundingCluster(0).mIndex, 2);
    EXPECT_EQ(vm.GetSoundingCluster(0).mNote, 72);
    vm.NoteOn(params, 48, 100);
    ASSERT_EQ(vm.GetNumSoundingClusters(), 2);
    EXPECT_EQ(vm.GetSoundingCluster(1).mIndex, 0);
    // The new cluster's pitch equals the newest cluster's pitch at the moment of the note-on.
    EXPECT_FLOAT_EQ(vm.GetSoundingCluster(1).mPitch, vm.GetSoundingCluster(0).mPitch);
}

TEST(VoiceManager, OneClusterModesReuseTheFinishedCluster) {
    vex::VoiceParameters params;
    vex::ApplyVoiceSampleRate(params, 44100.0f);
    VoiceManager vm;
    // Mono with 2 voices and unison 2 gives a single cluster, so the next note can only reuse
    // cluster 0.
    vm.UpdateParams(kMono, 2, 2);
    vex::LfoState lfo;
    vm.NoteOn(params, 60, 100);
    vm.NoteOff(params, 60);
    for (int i = 0; i < 44100; ++i) vm.Render(params, lfo, 0.0f);
    // One retire call after a second of release; the following note must still find cluster 0, now
    // holding the new note and velocity 90.
    vm.RetireFinishedClusters(params);
    vm.NoteOn(params, 72, 90);
    ASSERT_EQ(vm.GetNumSoundingClusters(), 1);
    const ClusterRecord& c = vm.GetSoundingCluster(0);
    EXPECT_EQ(c.mIndex, 0);
    EXPECT_EQ(c.mNote, 72);
    EXPECT_EQ(c.mVelocity, 90);
    EXPECT_TRUE(c.mGate);
    EXPECT_TRUE(c.mRetrigger);
}

TEST(NoteNumberHistory, OrderLowestHighestAndRepeatedNotes) {
    vex::NoteNumberHistory h;
    // 60 is added twice, so the history counts repeats rather than keeping a set.
    for (uint8_t n : {64, 60, 72, 60}) h.Add(n);
    EXPECT_EQ(h.Size(), 4);
    EXPECT_EQ(h.Newest(), 60);
    EXPECT_EQ(h.Lowest(), 60);
    EXPECT_EQ(h.Highest(), 72);
    h.Remove(60);  // the oldest 60 goes; one 60 is still held
    EXPECT_EQ(h.CountOf(60), 1);
    EXPECT_EQ(h.Newest(), 60);
    h.Remove(60);
    // Only 64 and 72 remain; 72 was added after 64.
    EXPECT_EQ(h.Newest(), 72);
    EXPECT_EQ(h.Lowest(), 64);
    h.Remove(61);  // not held: nothing
    // 200 is above 127, the highest MIDI note number.
    h.Add(200);    // not a note: ignored
    EXPECT_EQ(h.Size(), 2);
    h.Clear();
    EXPECT_TRUE(h.IsEmpty());
}

// A source that never sends note-offs cannot make the history grow or allocate: the oldest
// entries are forgotten and the lowest/highest stay consistent with what is kept.
TEST(NoteNumberHistory, FixedCapacityForgetsOldestWithoutAllocating) {
    // Ten times the capacity of adds with no removes, cycling through notes 0 to 127.
    vex::NoteNumberHistory h;
    EXPECT_NO_ALLOC({
        for (int i = 0; i < 10 * vex::NoteNumberHistory::kCapacity; ++i) h.Add(static_cast<uint8_t>(i % 128));
    });
    EXPECT_EQ(h.Size(), vex::NoteNumberHistory::kCapacity);
    // The last add was index 10*kCapacity-1, so its note is that index modulo 128.
    EXPECT_EQ(h.Newest(), (10 * vex::NoteNumberHistory::kCapacity - 1) % 128);
    int total = 0;
    for (int n = 0; n < 128; ++n) total += h.CountOf(static_cast<uint8_t>(n));
    // The per-note counts sum to exactly the kept entries, so forgotten entries leave no stale
    // counts.
    EXPECT_EQ(total, vex::NoteNumberHistory::kCapacity);
    EXPECT_EQ(h.Lowest(), 0);
    EXPECT_EQ(h.Highest(), 127);
}

#ifndef NDEBUG
TEST(VoiceManagerDeathTest, BrokenVoiceCountNamesTheCondition) {
    // The threadsafe style re-executes the test binary for the death statement instead of forking
    // the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            VoiceManager vm;
            vm.UpdateParams(kPoly, 0, 1);
        },
        "GetNumUnisonVoices\\(\\) >= 1.*UpdateParams.*VoiceManager");
}
#else
TEST(VoiceManager, BrokenVoiceCountRecoversInRelease) {
    VoiceManager vm;
    // With assertions compiled out, a zero max-voice count is clamped to one unison voice in one
    // cluster.
    vm.UpdateParams(kPoly, 0, 1);
    EXPECT_EQ(vm.GetNumUnisonVoices(), 1);
    EXPECT_EQ(vm.GetNumVoiceClusters(), 1);
}
#endif

}  // namespace
