// The ALSA sequencer driver, where a sequencer exists (there is none in CI).
#include "platform/foundation/RunLoop.h"
#include "platform/midi/AlsaSequencerDriver.h"

#include <gtest/gtest.h>

namespace {

TEST(AlsaSequencer, StartsOrIsLeftOutCleanly) {
    platform::RunLoop loop(platform::RunLoop::Options{true, 1024});
    platform::ScopedMainRunLoop scoped(loop);
    platform::MidiSystem system;
    // Without a sequencer device, addDriver must give null and creating a client must fail.
    auto* driver = system.addDriver(std::make_unique<platform::AlsaSequencerDriver>(), "VELDRIi");
    if (!platform::AlsaSequencerDriver::deviceAvailable()) {
        EXPECT_EQ(driver, nullptr);
        platform::MidiClientRef client;
        EXPECT_FALSE(system.createClient("VELDRIi", nullptr, nullptr, client));
        // GTEST_SKIP returns from the test, so the code below runs only with a device.
        GTEST_SKIP() << "no /dev/snd/seq";
    }
    // The device exists but the driver did not start, which is skipped as well.
    if (!driver) GTEST_SKIP() << "sequencer present but not usable";
    platform::MidiClientRef client;
    ASSERT_TRUE(system.createClient("VELDRIi", nullptr, nullptr, client));
    platform::MidiEndpointRef destination;
    ASSERT_TRUE(system.createDestination(client, "VELDRIi", nullptr, nullptr, destination));
    // The destination is disposed before its client; runUntilIdle then drains what the calls above
    // left on the main loop before it is destroyed.
    system.disposeEndpoint(destination);
    system.disposeClient(client);
    loop.runUntilIdle();
}

}  // namespace
