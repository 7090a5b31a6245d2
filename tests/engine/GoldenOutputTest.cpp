// Golden-output regression: a few fixed scenarios rendered through the whole engine and compared
// with stored samples (every 16th frame of both channels). Any change in the sound shows here.
//
// After an intended change of the sound, regenerate the stored files with
//     VELDRIN_REGENERATE_GOLDEN=1 build/asan/tests/test_engine --gtest_filter='GoldenOutput*'
// and listen to what changed before committing them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/HeadlessPlayer.h"
#include "engine/voice/VoiceEngine.h"

namespace {

using vex::HeadlessPlayer;
using vex::PlayerEvent;

// Only every 16th frame of each channel is stored and compared. For the 44100-frame arp_sequence,
// Render keeps frames 0, 16, …, 44096: that is 2757 frames, or 5514 values.
constexpr int kDecimation = 16;
// Largest absolute difference allowed between a rendered value and its stored value. Anything
// larger counts as a mismatch.
constexpr float kTolerance = 2e-4f;

// A named render. The name gives both the golden file name and the test name. events builds the
// event list afresh each time a scenario is rendered.
struct Scenario {
    const char* name;
    int64_t frames;
    std::function<std::vector<PlayerEvent>()> events;
};

// Voice mode (64) and max voices (68) are set at frame 0, before any note starts. The third note
// enters 500 frames late, and all three are released at 15000, which leaves 7050 frames of release
// inside the 22050-frame render.
std::vector<PlayerEvent> PolyChord() {
    return {PlayerEvent::Parameter(0, 64, 1.0f),  // Poly
            PlayerEvent::Parameter(0, 68, 1.0f),  // 8 voices
            PlayerEvent::NoteOn(0, 60), PlayerEvent::NoteOn(0, 64, 90), PlayerEvent::NoteOn(500, 67, 80),
            PlayerEvent::NoteOff(15000, 60), PlayerEvent::NoteOff(15000, 64), PlayerEvent::NoteOff(15000, 67)};
}

// Parameter 84 is set at frame 0 together with three held notes. All three are released at frame
// 30000, leaving 14100 frames of the 44100-frame render after the release.
std::vector<PlayerEvent> ArpSequence() {
    return {PlayerEvent::Parameter(0, 84, 0.5f),  // arpeggiator on
            PlayerEvent::NoteOn(0, 48), PlayerEvent::NoteOn(0, 55), PlayerEvent::NoteOn(0, 60),
            PlayerEvent::NoteOff(30000, 48), PlayerEvent::NoteOff(30000, 55), PlayerEvent::NoteOff(30000, 60)};
}

// Turns on the Distortion (77), Delay (81), Reverb (82) and Chorus (79) switches before the first
// note. The two notes are separated by a 1000-frame gap, and 13075 frames follow the last release.
std::vector<PlayerEvent> EffectsLead() {
    return {PlayerEvent::Parameter(0, 77, 1.0f), PlayerEvent::Parameter(0, 81, 1.0f),
            PlayerEvent::Parameter(0, 82, 1.0f), PlayerEvent::Parameter(0, 79, 1.0f),
            PlayerEvent::NoteOn(0, 62), PlayerEvent::NoteOff(8000, 62), PlayerEvent::NoteOn(9000, 69),
            PlayerEvent::NoteOff(20000, 69)};
}

// VELDRIN_SOURCE_DIR must be defined at compile time. Regeneration therefore writes into the
// source tree, not the build tree.
std::string GoldenPath(const char* name) {
    return std::string(VELDRIN_SOURCE_DIR) + "/tests/engine/golden/" + name + ".txt";
}

// Every frame of a scenario; `stretches` off renders the voices sample by sample throughout.
vex::StereoRecording RenderAll(const Scenario& s, bool stretches = true) {
    // A fresh player per render, with a fixed seed, so repeated renders of the same scenario start
    // from identical state. Both voice-engine settings are applied before Play.
    HeadlessPlayer player(44100.0f, 256);
    player.Synth().GetVoiceEngine().SeedRandomForTest(12345);
    player.Synth().GetVoiceEngine().SetStretchRendering(stretches);
    return player.Play(s.events(), s.frames);
}

// Interleaves the kept frames as left, right, so values 2k and 2k+1 come from frame 16k. The
// failure message reverses this mapping.
std::vector<float> Render(const Scenario& s) {
    const vex::StereoRecording out = RenderAll(s);
    std::vector<float> samples;
    for (size_t i = 0; i < out.Frames(); i += kDecimation) {
        samples.push_back(out.left[i]);
        samples.push_back(out.right[i]);
    }
    return samples;
}

class GoldenOutput : public ::testing::TestWithParam<Scenario> {};

TEST_P(GoldenOutput, MatchesStoredSamples) {
    const Scenario& s = GetParam();
    const std::vector<float> samples = Render(s);
    const std::string path = GoldenPath(s.name);
    // When the variable is set, the stored file is overwritten with the current render and the
    // test is skipped. The comparison below is never reached on that run.
    if (std::getenv("VELDRIN_REGENERATE_GOLDEN") != nullptr) {
        std::ofstream file(path);
        // Nine significant digits are enough for a float to read back as the same value.
        file.precision(9);
        for (float v : samples) file << v << '\n';
        GTEST_SKIP() << "regenerated " << path;
    }
    std::ifstream file(path);
    ASSERT_TRUE(file.good()) << "missing " << path << " (regenerate it, see the file comment)";
    std::vector<float> stored;
    // Reads whitespace-separated values until the first read fails.
    for (float v; file >> v;) stored.push_back(v);
    // A length mismatch stops the test here, before the loop indexes stored by the positions of
    // samples.
    ASSERT_EQ(stored.size(), samples.size());
    double energy = 0.0;
    int mismatches = 0;
    size_t first = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        energy += static_cast<double>(samples[i]) * samples[i];
        // Written as a negated <= so that a NaN in either value counts as a mismatch rather than
        // passing.
        if (!(std::fabs(samples[i] - stored[i]) <= kTolerance)) {
            if (mismatches++ == 0) first = i;
        }
    }
    // Guards against a render and a stored file that are both silent and would match trivially.
    EXPECT_GT(energy, 1e-3) << "scenario renders silence";
    // Maps the first mismatching value back to a frame. For example, first = 7 is the right
    // channel of kept frame 3, which is frame 48.
    EXPECT_EQ(mismatches, 0) << "first difference at frame " << (first / 2) * kDecimation << ": got "
                             << samples[first] << ", stored " << stored[first];
}

// The voices rendered in stretches give every frame of the sample-by-sample path, to the bit.
TEST_P(GoldenOutput, StretchesMatchTheSampleBySamplePath) {
    // Renders the same scenario twice, with only the stretch setting changed.
    const vex::StereoRecording fast = RenderAll(GetParam(), true);
    const vex::StereoRecording whole = RenderAll(GetParam(), false);
    ASSERT_EQ(fast.Frames(), whole.Frames());
    // memcmp compares the bits, so even a sign-of-zero or NaN-payload difference fails, not just a
    // numeric one.
    EXPECT_EQ(0, std::memcmp(fast.left.data(), whole.left.data(), whole.Frames() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(fast.right.data(), whole.right.data(), whole.Frames() * sizeof(float)));
}

// The name generator turns each scenario's name into its test name, so names must stay valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenOutput,
                         ::testing::Values(Scenario{"poly_chord", 22050, PolyChord},
                                           Scenario{"arp_sequence", 44100, ArpSequence},
                                           Scenario{"effects_lead", 33075, EffectsLead}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
