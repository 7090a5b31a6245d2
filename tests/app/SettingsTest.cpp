/*
 * Tests the settings object Y3AppGlobal over a UserDefaults file in a temporary folder per test.
 * It checks the defaults chosen by device generation on a first launch, stored values winning over
 * those defaults, and a value stored on one launch being read back on the next. The fixture builds
 * each Y3AppGlobal with a lambda that returns a fixed generation, so any device can be faked. It
 * also runs the built program once to check that every key it writes is in programSettingsKeys(),
 * and checks UIDeviceHardware's generation and display-name lookups.
 */
#include "app/DataFolders.h"
#include "app/UIDeviceHardware.h"
#include "app/Y3AppGlobal.h"

#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.h"
#include "tests/support/TextFile.h"

namespace {

class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        // The pid and test name keep concurrent runs and tests apart; the folder is removed first
        // so a file left by a killed run cannot pass for stored values.
        dir = std::filesystem::temp_directory_path() /
              ("veldrin-settings-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        defaults = std::make_unique<platform::UserDefaults>(dir / "defaults.json");
    }
    void TearDown() override {
        defaults.reset();
        std::filesystem::remove_all(dir);
    }
    // The lambda stands in for the device's generation: settings(3) gives an object that sees a
    // generation-3 device.
    Y3AppGlobal settings(int32_t generation) { return Y3AppGlobal(*defaults, [generation] { return generation; }); }

    std::filesystem::path dir;
    std::unique_ptr<platform::UserDefaults> defaults;
};

TEST_F(SettingsTest, FirstLaunchOnAGenerationThreeDevice) {
    Y3AppGlobal global = settings(3);
    EXPECT_FALSE(global.backgroundAudioEnabled());
    EXPECT_TRUE(global.networkMIDIEnabled());
    EXPECT_FALSE(global.autoLockDisabled());
    // Generation 3 lies in 1 to 4, so the default is 2048, and it is stored as the string "2048"
    // under the latency key.
    EXPECT_EQ(global.audioIOBufferSize(), 2048);
    EXPECT_EQ(defaults->stringForKey(Y3AppGlobal::kAudioLatencyKey), std::optional<std::string>("2048"));
    // What was stored is read back on the next launch.
    platform::UserDefaults reread(dir / "defaults.json");
    // Generation 0 would default to 1024, so reading 2048 shows the stored value is the one used.
    Y3AppGlobal next(reread, [] { return 0; });
    EXPECT_EQ(next.audioIOBufferSize(), 2048);
}

TEST_F(SettingsTest, UnknownDeviceGetsTheSmallerDefault) {
    Y3AppGlobal global = settings(0);
    EXPECT_EQ(global.audioIOBufferSize(), 1024);
}

TEST_F(SettingsTest, StoredValuesWin) {
    defaults->setInteger(Y3AppGlobal::kAudioLatencyKey, 4096);
    defaults->setBool(Y3AppGlobal::kNetworkMidiKey, false);
    defaults->setBool(Y3AppGlobal::kBackgroundAudioKey, true);
    defaults->setBool(Y3AppGlobal::kDisableAutoLockKey, true);
    // Generation 1 would default to 2048 with network MIDI on, so each value checked below comes
    // from the stored keys.
    Y3AppGlobal global = settings(1);
    EXPECT_EQ(global.audioIOBufferSize(), 4096);  // used as it stands
    EXPECT_EQ(global.retrieveAudioLatencySetting(), 1024);  // outside the five sizes
    EXPECT_FALSE(global.networkMIDIEnabled());
    EXPECT_TRUE(global.backgroundAudioEnabled());
    EXPECT_TRUE(global.autoLockDisabled());

    global.setAudioIOBufferSize(256);
    EXPECT_EQ(global.audioIOBufferSize(), 256);
}

// Every setting a start writes is one the program knows as its own: none of them can be left out
// of a crowded settings file.
TEST_F(SettingsTest, EverySettingAStartWritesIsOneOfTheProgramsOwn) {
    const std::filesystem::path program = vex_test::VeldrinProgram();
    if (program.empty()) GTEST_SKIP() << "veldrin is not built";
    const std::filesystem::path log = dir / "log.txt";
    std::filesystem::create_directories(dir);
    // Unsetting the XDG variables leaves only the VELDRIN_ homes to decide where the program
    // writes.
    const std::string command = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME VELDRIN_DATA_HOME='" +
                                (dir / "data").string() + "' VELDRIN_CONFIG_HOME='" + (dir / "config").string() +
                                "' '" + program.string() + "' --no-midi --backend null --seconds 0.3 > '" +
                                log.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << vex_test::readText(log);
    const nlohmann::json written =
        nlohmann::json::parse(vex_test::readText(dir / "config" / "defaults.json"), nullptr, false);
    ASSERT_TRUE(written.is_object());
    // At least five keys, so a nearly empty file cannot pass the loop below without checking
    // anything.
    EXPECT_GE(written.size(), 5u);
    const std::set<std::string> own = programSettingsKeys();
    for (const auto& [key, value] : written.items()) EXPECT_EQ(own.count(key), 1u) << key;
}

TEST(DeviceGeneration, Table) {
    // Unknown models, a bare prefix, a non-Apple architecture and the empty string all map to
    // generation 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"iPad1,1", 1},   {"iPad2,5", 2},    {"iPad3,1", 3},  {"iPad3,3", 3}, {"iPhone4,1", 3}, {"iPod5,1", 3},
        {"iPad3,4", 4},   {"iPad3,6", 4},    {"iPhone5,3", 4}, {"iPad4,7", 5}, {"iPad5,3", 6},   {"iPhone6,1", 0},
        {"iPod4,1", 0},   {"x86_64", 0},     {"", 0},          {"iPad3,7", 0}, {"iPad", 0},
    };
    for (const auto& [id, generation] : cases) EXPECT_EQ(UIDeviceHardware::generation(id), generation) << id;
}

TEST(DeviceGeneration, DefaultBufferByGenerationAndDisplayNames) {
    platform::UserDefaults unused(std::filesystem::temp_directory_path() / "veldrin-unused-never-written.json");
    for (int32_t g = 0; g <= 6; ++g) {
        Y3AppGlobal global(unused, [g] { return g; });
        // Generations 1 to 4 give 2048; 0, 5 and 6 give 1024.
        EXPECT_EQ(global.retrieveDefaultAudioLatencyByDevice(), (g >= 1 && g <= 4) ? 2048 : 1024) << g;
    }
    EXPECT_EQ(UIDeviceHardware::platformString("iPad4,9"), "iPad Mini 3 (CDMA)");
    EXPECT_EQ(UIDeviceHardware::platformString("iPhone5,4"), "iPhone 5C");
    // An id missing from the name table comes back unchanged.
    EXPECT_EQ(UIDeviceHardware::platformString("riscv64"), "riscv64");
    EXPECT_FALSE(UIDeviceHardware::platform().empty());
}

}  // namespace
