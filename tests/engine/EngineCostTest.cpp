// What keeps the engine cheap must not change what it computes.
#include <gtest/gtest.h>

#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "engine/HeadlessPlayer.h"
#include "engine/dsp/Denormals.h"
#include "engine/effector/Effector.h"
#include "engine/effector/MasterLevel.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The mode of a host that forgets flush-to-zero: both MXCSR bits (15 flush-to-zero, 6
// denormals-are-zero) cleared while it lives.
class HostWithDenormals {
public:
    HostWithDenormals() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved & ~0x8040u); }
    ~HostWithDenormals() { _mm_setcsr(mSaved); }
    HostWithDenormals(const HostWithDenormals&) = delete;
    HostWithDenormals& operator=(const HostWithDenormals&) = delete;

private:
    unsigned mSaved;
};
#endif

// Render sets flush-to-zero for itself, so a host that forgets it never pays for denormal
// tails, and it hands the caller's own mode back. Seen from inside: the master level gliding to
// 0 loses 0.3 % a sample, so after about 29000 samples its next step is below the smallest normal
// float. Flushed, that step is 0 and the glide ends at rest; with denormals the level sinks through
// them and stops, about 2e-43, where a step no longer changes it (and every sample it scales
// then is a denormal product).
TEST(EngineCost, RenderFlushesDenormalsForItselfAndRestoresTheCallersMode) {
#if defined(__x86_64__) || defined(__i386__)
    constexpr int32_t kMasterLevelId = 271;  // "Master Level"
    constexpr int32_t kMasterLevelSlot = 6;
    constexpr int32_t kBlock = 256;
    const HostWithDenormals host;
    ASSERT_FALSE(vex::ScopedDenormalsOff::Active());
    vex::HeadlessPlayer player(44100.0f, kBlock);
    vex::VexVeldrinSynth& synth = player.Synth();
    auto* master = dynamic_cast<vex::effector::MasterLevel*>(&synth.GetEffect(kMasterLevelSlot));
    ASSERT_NE(master, nullptr);
    synth.SetParameter(kMasterLevelId, 1.0f);
    master->Reset();  // at full level
    ASSERT_EQ(master->Level(), 1.0f);
    synth.SetParameter(kMasterLevelId, 0.0f);
    std::vector<float> l(kBlock), r(kBlock);
    vex::StereoBuffer buffer{l.data(), r.data()};
    for (int32_t done = 0; done < 44100; done += kBlock) synth.Render(0, &buffer, kBlock);
    EXPECT_EQ(master->Level(), 0.0f) << "the glide ended in a denormal: " << master->Level();
    EXPECT_FALSE(vex::ScopedDenormalsOff::Active()) << "the caller's mode was not handed back";
    {
        const vex::ScopedDenormalsOff callersOwn;
        synth.Render(0, &buffer, kBlock);
        EXPECT_TRUE(vex::ScopedDenormalsOff::Active()) << "the caller's mode was not handed back";
    }
#else
    GTEST_SKIP() << "the host's mode is set through MXCSR here";
#endif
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
