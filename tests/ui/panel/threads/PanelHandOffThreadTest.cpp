// The engine's notices cross from a real render thread to the panel: the arpeggiator's motion lane
// drives the filter cutoff while the main thread drains 60 times a second and redraws the panel.
// Run under ThreadSanitizer by `make test`.
#include "../PanelTestSupport.h"

#include "ui/panel/arpParameterEvents.h"

#include "platform/foundation/NotificationCenter.h"
#include "ui/controls/JRVFader.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

// Font configuration starts a thread of its own the first time text is measured and shares its
// caches with it unguarded; that is the font library's business, not the hand-off's.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libpango-1.0.so\nrace:libglib-2.0.so\n";
}

namespace {

using namespace panel_test;

// Index of a parameter in the motion-target list.
int motionTargetIndex(int id) {
    for (int i = 1; i < 75; ++i)
        if (vex::GetMotionTargetParameterId(i) == id) return i;
    return -1;
}

TEST(PanelHandOffThreadTest, MotionLaneMovesTheCutoffFaderWhileThePanelRedraws) {
    PanelHarness h(true);
    SynthHost& host = h.host();
    const int target = motionTargetIndex(41);
    ASSERT_GT(target, 0);
    const int lanes = vex::GetParameterDescription(90)->numSteps;
    host.setParameter(90, float(target) / float(lanes - 1));  // motion lane 1 drives "VCF Frequency"
    for (int step = 0; step < 16; ++step) host.setParameter(158 + step, (step % 2) ? 1.0f : 0.0f);
    host.setParameter(41, 0.5f);
    host.setParameter(84, 1.0f);  // Arp on
    host.setTempo(240.0f);

    auto* fader = dynamic_cast<JRVFader*>(h.knob(41));
    ASSERT_NE(fader, nullptr);
    const int stored = fader->value();
    int observer = 0;
    int stops = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, "NotificationOfRestoreParameterAfterArpStop", [&](const platform::Notification&) { ++stops; });

    host.setRenderingActive(true);
    std::atomic<bool> run{true};
    std::atomic<int> slices{0};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        const vex::StereoBuffer buffer{left.data(), right.data()};
        const uint8_t noteOn[3] = {0x90, 60, 100};
        host.queueMidiAtOffset(0, std::span<const uint8_t>(noteOn, 3), false);
        uint64_t t = 0;
        while (run.load(std::memory_order_acquire)) {
            host.render(t, &buffer, 256);
            t += 256;
            slices.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    // The main thread: drains and redraws until the lane has moved the picture several times.
    std::set<double> positions;
    for (int frame = 0; frame < 600 && positions.size() < 3; ++frame) {
        h.headless->advance(1.0 / 60.0);
        h.headless->render();
        positions.insert(fader->thumbView()->frame().y());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(positions.size(), 3u) << "the motion lane moved the fader (" << slices.load() << " slices, "
                                    << h.body().evListener()->dropped() << " dropped, arp step " << host.arpStep() << ")";
    EXPECT_EQ(fader->value(), stored) << "motion values are shown, never stored";
    EXPECT_FLOAT_EQ(host.getParameter(41), 0.5f);

    // Arp off: the engine reports the stop; the panel writes the user's values back.
    host.setParameter(84, 0.0f);
    for (int frame = 0; frame < 600 && stops == 0; ++frame) {
        h.headless->advance(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.store(false, std::memory_order_release);
    audio.join();
    host.setRenderingActive(false);
    h.body().queueCheck();
    h.loop.runUntilIdle();
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_GE(stops, 1);
    EXPECT_EQ(fader->value(), stored);
    EXPECT_FLOAT_EQ(host.getParameter(41), 0.5f);
}

}  // namespace
