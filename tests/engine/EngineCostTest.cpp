// What keeps the engine cheap must not change what it computes.
#include <gtest/gtest.h>

#include <vector>

#include "engine/HeadlessPlayer.h"
#include "engine/dsp/Denormals.h"
#include "engine/effector/Effector.h"

namespace {

// Render sets flush-to-zero for itself, so a host that forgets it never pays for denormal
// tails, and it hands the caller's own mode back.
TEST(EngineCost, RenderFlushesDenormalsForItselfAndRestoresTheCallersMode) {
    vex::HeadlessPlayer player(44100.0f, 256);
    const bool before = vex::ScopedDenormalsOff::Active();
    std::vector<float> l(256), r(256);
    vex::StereoBuffer buffer{l.data(), r.data()};
    player.Synth().Render(0, &buffer, 256);
    EXPECT_EQ(vex::ScopedDenormalsOff::Active(), before);
}

// A bypassed effect still takes a switch event inside the block (its fade starts at the next
// block); an event due after the block waits for its own block.
TEST(EngineCost, BypassedEffectTakesTheBlocksSwitchEventsOnly) {
    vex::HeadlessPlayer player(44100.0f, 512);
    vex::VexVeldrinSynth& synth = player.Synth();
    std::vector<float> l(512), r(512);
    vex::StereoBuffer buffer{l.data(), r.data()};
    ASSERT_FALSE(synth.GetEffect(4).IsEnabled());
    synth.GetEffect(4).PushEvent(vex::MakeEffectSwitchEvent(1, 300));
    synth.GetEffect(3).PushEvent(vex::MakeEffectSwitchEvent(1, 700));
    synth.Render(0, &buffer, 512);
    EXPECT_TRUE(synth.GetEffect(4).IsEnabled());
    EXPECT_FALSE(synth.GetEffect(3).IsEnabled());
    EXPECT_EQ(synth.GetEffect(3).Events().Count(), 1);
}

}  // namespace
