// A mapped control change from the audio thread reaches the engine through the main thread: the
// audio thread posts it to the main queue, the main thread writes the parameter, and the engine
// takes the write at the start of the next slice. How soon the main thread gets to it depends on
// the machine's load, so here the main loop is held and let go by hand (a virtual-clock loop that
// runs only when told), slice by slice: the change must reach the engine exactly at the first
// slice after the main thread has taken it, however many slices it was held, and never sooner.
//
// "Master Level" (control 7) makes it audible: its glide toward the new level starts at the
// first frame of the slice that takes the change, so a note starting in that slice sounds at the
// plain note times 0.997^(k+1) at its frame k. (How long the main thread takes on a busy machine
// is measured by the audio benchmark, not here.)

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/VexVeldrinSynth.h"
#include "engine/effector/MasterLevel.h"
#include "host/AppEnvironment.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr uint32_t kPeriod = 256;
constexpr int32_t kMasterLevelSlot = 6;

// Mapped control changes (controller, value) that make a note sound the same every time: VCO2,
// noise and ring, sample-and-hold, FM, PWM, vibrato and filter modulation at 0; the cutoff fully
// open without resonance; both envelopes without attack, the ADSR at full sustain; velocity
// without effect; drive and every effect off.
constexpr std::pair<uint8_t, uint8_t> kSteadyNote[] = {
    {31, 0}, {29, 0}, {25, 0}, {27, 0}, {36, 0}, {39, 0}, {42, 0}, {49, 0}, {1, 0},
    {34, 0}, {51, 0}, {53, 0}, {74, 127}, {71, 0}, {73, 0}, {80, 127}, {63, 0}, {55, 0},
    {11, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0},
};

using Message = std::array<uint8_t, 3>;
constexpr Message kNoteOn{0x90, 69, 110}, kNoteOff{0x80, 69, 0}, kSoundOff{0xB0, 120, 0}, kLevelFull{0xB0, 7, 127},
    kLevelZero{0xB0, 7, 0};

class ControlRoute : public ::testing::Test {
protected:
    ControlRoute() : main(loop), environment(kRate, nullptr) {
        environment.host()->resetParameters();
        environment.host()->setRenderingActive(true);
        for (const auto& [controller, value] : kSteadyNote) Send({0xB0, controller, value});
        Send(kLevelFull);
        MainThreadRuns();
        Slices(40);  // the level glides to full
    }
    ~ControlRoute() override { environment.host()->setRenderingActive(false); }

    // The audio thread's part: MIDI from the host for the next slice, then the slice itself.
    void Send(const Message& m) { environment.handleHostMidi(0, std::span<const uint8_t>(m.data(), m.size())); }
    std::vector<float> Slices(int count) {
        std::vector<float> out;
        for (int i = 0; i < count; ++i) {
            std::array<float, kPeriod> left{}, right{};
            const std::array<float*, 2> outputs{left.data(), right.data()};
            environment.renderAudio(0, {}, outputs, kPeriod);
            out.insert(out.end(), left.begin(), left.end());
        }
        return out;
    }
    // The main thread's part: everything posted to it so far.
    void MainThreadRuns() { loop.runUntilIdle(); }

    float TargetLevel() {
        auto& level = static_cast<vex::effector::MasterLevel&>(environment.host()->synth().GetEffect(kMasterLevelSlot));
        return level.TargetLevel();
    }

    // Ends the note and every tail, and brings the level back to full.
    void Quiet() {
        Send(kNoteOff);
        Send(kSoundOff);
        Send(kLevelFull);
        MainThreadRuns();
        Slices(40);
        Send(kSoundOff);
        Slices(1);
    }

    platform::RunLoop loop{{true}};
    platform::ScopedMainRunLoop main;
    AppEnvironment environment;
};

double Rms(const std::vector<float>& x, size_t from, size_t count) {
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(count));
}

// The RMS of x[from, from + period) under a glide toward 0 begun at its first frame, against its
// plain RMS.
double GlidedRatio(const std::vector<float>& x, size_t from) {
    double glided = 0.0;
    for (uint32_t k = 0; k < kPeriod; ++k) {
        const double g = std::pow(1.0 - double(vex::effector::MasterLevel::kGlide), double(k + 1));
        glided += g * g * double(x[from + k]) * x[from + k];
    }
    return std::sqrt(glided / kPeriod) / Rms(x, from, kPeriod);
}

TEST_F(ControlRoute, AChangeReachesTheEngineAtTheFirstSliceAfterTheMainThreadTookIt) {
    Send(kSoundOff);
    Slices(1);
    Send(kNoteOn);
    const std::vector<float> plain = Slices(1);
    const double plainLevel = Rms(plain, 0, kPeriod);
    ASSERT_GT(plainLevel, 0.01) << "the plain note must sound";
    Quiet();

    // Slices the main loop is held after the change arrives (the audio thread keeps rendering).
    for (const int held : {0, 1, 4}) {
        SCOPED_TRACE(testing::Message() << held << " slices held");
        Send(kLevelZero);
        Slices(1);  // the slice in which the change arrived: it has gone to the main queue only
        for (int i = 0; i < held; ++i) {
            EXPECT_EQ(TargetLevel(), 1.0f) << "the change reached the engine before the main thread took it";
            Slices(1);
        }
        EXPECT_EQ(TargetLevel(), 1.0f);
        MainThreadRuns();
        Send(kNoteOn);
        const std::vector<float> quieted = Slices(1);
        EXPECT_EQ(TargetLevel(), 0.0f) << "the change missed the first slice after the main thread took it";
        EXPECT_NEAR(Rms(quieted, 0, kPeriod) / plainLevel, GlidedRatio(plain, 0), 0.1)
            << "the glide did not start at the first frame of that slice";
        Quiet();
    }
}

TEST_F(ControlRoute, ANoteSentWhileTheMainThreadIsHeldSoundsAtTheOldLevelUntilItRuns) {
    Send(kSoundOff);
    Slices(1);
    Send(kNoteOn);
    const std::vector<float> plain = Slices(2);
    Quiet();

    Send(kLevelZero);
    Send(kNoteOn);
    const std::vector<float> held = Slices(2);  // the main thread has not run yet
    MainThreadRuns();
    const std::vector<float> after = Slices(1);
    // The note is not held back with the change: it plays at once, at the old level.
    EXPECT_NEAR(Rms(held, 0, 2 * kPeriod) / Rms(plain, 0, 2 * kPeriod), 1.0, 0.1);
    // The slice after the main thread ran starts the glide at its first frame. Against the note's
    // own level just before (one cycle of its 440 Hz, 100 frames), that slice's first cycle
    // sounds at about 0.997^50 and its last at about 0.997^206.
    const size_t cycle = 100;
    const double before = Rms(held, 2 * kPeriod - cycle, cycle);
    EXPECT_NEAR(Rms(after, 0, cycle) / before, std::pow(0.997, 50.0), 0.08);
    EXPECT_NEAR(Rms(after, kPeriod - cycle, cycle) / before, std::pow(0.997, 206.0), 0.08);
}

}  // namespace
