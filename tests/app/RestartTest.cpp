// The program keeps the sound it was playing: an edit made while it runs (here a mapped control
// change from a MIDI file) is saved on the way out and comes back at the next start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Base64.h"
#include "tests/support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

class RestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        mProgram = vex_test::VeldrinProgram();
        if (mProgram.empty()) GTEST_SKIP() << "veldrin is not built";
        mDir = fs::temp_directory_path() / ("veldrin-restart-" + std::to_string(::getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir);
        // Control change 7 (mapped to "Master Level") with value 20, at the start of a Format 0 file.
        const unsigned char file[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                      'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0xB0, 0x07, 0x14, 0x00, 0xFF, 0x2F, 0x00};
        std::ofstream(mDir / "cc.mid", std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof(file));
    }
    void TearDown() override {
        if (!mDir.empty()) fs::remove_all(mDir);
    }

    // Runs veldrin for one second on the null device (a render to a file would leave the stored
    // sound alone) with its data and settings under `home`; returns the stored current program
    // (the JSON value) afterwards.
    nlohmann::json Run(const std::string& home, const std::string& extra) {
        const fs::path data = mDir / home / "data";
        const fs::path config = mDir / home / "config";
        const std::string command = "VELDRIN_DATA_HOME='" + data.string() + "' VELDRIN_CONFIG_HOME='" + config.string() +
                                    "' '" + mProgram.string() + "' --no-midi --no-window --backend null --seconds 1 " + extra +
                                    " > '" + (mDir / "log.txt").string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(config / "defaults.json");
        EXPECT_TRUE(in.good());
        nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
        EXPECT_FALSE(settings.is_discarded());
        return settings.value("current_programParameter", nlohmann::json());
    }

    fs::path mProgram;
    fs::path mDir;
};

TEST_F(RestartTest, AnEditedProgramSurvivesARestart) {
    const nlohmann::json untouched = Run("fresh", "");
    const nlohmann::json edited = Run("edited", "--midi-file '" + (mDir / "cc.mid").string() + "'");
    ASSERT_FALSE(untouched.is_null());
    ASSERT_FALSE(edited.is_null());
    EXPECT_NE(edited, untouched) << "the control change did not reach the stored program";
    // Start again without the file: the edited sound comes back and is stored again unchanged.
    EXPECT_EQ(Run("edited", ""), edited);
}

// Ending signals (a desktop's logout, Ctrl-C, a closed terminal or a lost SSH connection) end the
// run through the terminate path: the sound edited since the start (a mapped control change from
// a MIDI file: "Master Level" to 20) is stored, and the exit is clean.
TEST_F(RestartTest, EndingSignalsSaveTheEditedProgramAndExitCleanly) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        int signal;
    };
    const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path config = mDir / c.name / "config";
        ::setenv("VELDRIN_DATA_HOME", (mDir / c.name / "data").c_str(), 1);
        ::setenv("VELDRIN_CONFIG_HOME", config.c_str(), 1);
        int output = -1;
        // A SIGHUP ignored here (tests run under nohup) would be ignored by the program too.
        const auto hangup = std::signal(SIGHUP, SIG_DFL);
        const pid_t pid = vex_test::SpawnReadingOutput({mProgram.string(), "--backend", "null", "--no-midi",
                                                        "--no-window", "--midi-file", (mDir / "cc.mid").string()},
                                                       &output);
        std::signal(SIGHUP, hangup);
        ::unsetenv("VELDRIN_DATA_HOME");
        ::unsetenv("VELDRIN_CONFIG_HOME");
        ASSERT_GT(pid, 0);
        // The start-up report ends with the program's line once the song plays.
        const bool ready = !vex_test::WaitForLine(output, "veldrin: program", 60000ms).empty();
        std::this_thread::sleep_for(1s);  // the control change has landed (a lead-in of one latency)
        ::kill(pid, c.signal);
        int status = -1;
        const bool exited = vex_test::WaitExit(pid, 10000ms, &status);
        if (!exited) vex_test::Finish(pid);
        ::close(output);
        ASSERT_TRUE(ready) << "veldrin never said it was running";
        ASSERT_TRUE(exited) << "veldrin did not leave on " << c.name;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        std::ifstream in(config / "defaults.json");
        ASSERT_TRUE(in.good());
        const nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(settings.contains("current_selectprogram"));
        const auto stored =
            platform::base64DecodeStrict(settings.value("current_programParameter", std::string()));
        ASSERT_TRUE(stored && stored->size() == 1164u);
        float level = 0.0f;
        std::memcpy(&level, stored->data() + 60 + 4 * 271, 4);  // "Master Level" (id 271)
        EXPECT_NEAR(level, 20.0f / 127.0f, 1e-4f) << "the edit was lost";
    }
}

}  // namespace
