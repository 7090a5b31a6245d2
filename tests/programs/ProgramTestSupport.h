/*
 * Holds the fixtures the program tests share. LogCapture routes every log line into a list while
 * it lives and sets an empty sink when it goes. TempHomeTest makes a fresh folder per test and
 * points the data and resource overrides into it.
 */
#pragma once
// Shared helpers of the program-file tests: a temporary data home and preset folder, and the
// capture of log lines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "programs/ProgramLog.h"
#include "programs/Y3ApplicationPaths.h"

namespace program_test {

// Collects every programLog line while alive.
class LogCapture {
public:
    LogCapture() {
        setProgramLogSink([this](const std::string& line) { mLines.push_back(line); });
    }
    // Sets an empty sink on destruction rather than restoring whatever sink was there before.
    ~LogCapture() { setProgramLogSink({}); }
    const std::vector<std::string>& lines() const { return mLines; }
    void clear() { mLines.clear(); }

private:
    std::vector<std::string> mLines;
};

// A test with its own data home (<tmp>/data) and preset folder (<tmp>/presets).
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "veldrin-programs-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder; a null
        // result means it failed.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        mRoot = tmpl;
        Y3ApplicationPaths::setDataHomeOverride(mRoot + "/data");
        Y3ApplicationPaths::setResourceDirectoryOverride(mRoot + "/presets");
    }
    void TearDown() override {
        Y3ApplicationPaths::setDataHomeOverride("");
        Y3ApplicationPaths::setResourceDirectoryOverride("");
        std::filesystem::remove_all(mRoot);
    }

    std::string userBank() const { return mRoot + "/data/programs"; }
    static void writeFile(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<std::string> filesIn(const std::string& dir) {
        std::vector<std::string> names;
        // A missing folder gives an empty list.
        if (!std::filesystem::is_directory(dir)) return names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        // Sorted, because directory iteration order is unspecified.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string mRoot;
};

}  // namespace program_test
