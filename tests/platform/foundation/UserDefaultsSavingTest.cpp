#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// With saving off (another process owns the settings) the file is never touched; changes live
// in memory and reach the file only when saving is turned on again.
TEST(UserDefaultsSaving, SavingOffLeavesTheFileAlone) {
    std::string tmpl = (fs::temp_directory_path() / "veldrin-saving-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path file = fs::path(tmpl) / "defaults.json";
    {
        platform::UserDefaults owner(file);
        ASSERT_TRUE(owner.setString("current_selectprogram", "{3, 1}"));
    }
    const std::string before = fileText(file);

    platform::UserDefaults second(file);
    second.setSavingEnabled(false);
    EXPECT_TRUE(second.setString("current_selectprogram", "{0, 0}"));
    EXPECT_TRUE(second.setInteger("audio_latency", 256));
    EXPECT_TRUE(second.synchronize());
    EXPECT_EQ(second.integerForKey("audio_latency"), 256);  // kept in memory
    EXPECT_EQ(fileText(file), before);
    for (const auto& e : fs::directory_iterator(tmpl)) EXPECT_EQ(e.path().filename(), "defaults.json");

    second.setSavingEnabled(true);
    EXPECT_TRUE(second.synchronize());
    EXPECT_EQ(platform::UserDefaults(file).integerForKey("audio_latency"), 256);
    fs::remove_all(tmpl);
}

}  // namespace
