#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ProgramTestSupport.h"
#include "programs/Y3ApplicationPaths.h"
#include "programs/Y3FileName.h"

namespace {

// Sets an environment variable for the scope of a test.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) mOld = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvVar() {
        if (mOld) {
            ::setenv(mName, mOld->c_str(), 1);
        } else {
            ::unsetenv(mName);
        }
    }

private:
    const char* mName;
    std::optional<std::string> mOld;
};

TEST(Y3FileNameTest, IllegalCharactersAreReplaced) {
    EXPECT_EQ(Y3FileName::stringByReplacingIllegalPathCharactersWithString("a/b:c", "_"), "a_b_c");
    EXPECT_EQ(Y3FileName::stringByReplacingIllegalPathCharactersWithString("plain name", "_"), "plain name");
    EXPECT_EQ(Y3FileName::stringByReplacingIllegalPathCharactersWithString("\"\\/<>?:*|", "-"), "---------");
    EXPECT_EQ(Y3FileName::stringByReplacingIllegalPathCharactersWithString("a?b", ""), "ab");
    // A replacement that is itself illegal is refused, and "_" is used.
    EXPECT_EQ(Y3FileName::stringByReplacingIllegalPathCharactersWithString("a/b", "/"), "a_b");
}

TEST(Y3FileNameTest, CoreNameSplitsTheNumberSuffix) {
    struct Case {
        const char* name;
        const char* core;
        int64_t number;
    } cases[] = {
        {"Song - 12", "Song", 13}, {"Song -12", "Song -12", 1}, {"A - 1 - 2", "A - 1", 3},
        {"Take", "Take", 1},       {" - 0", "", 1},             {"x - ", "x - ", 1},
        {"x - 99999999999999999999999", "x", INT64_MAX},
    };
    for (const Case& c : cases) {
        int64_t number = -5;
        EXPECT_EQ(Y3FileName::coreName(c.name, number), c.core) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
}

class GoodPathTest : public program_test::TempHomeTest {};

TEST_F(GoodPathTest, TakenPathsCountUp) {
    const std::string dir = mRoot + "/docs";
    writeFile(dir + "/New Session.x", "1");
    writeFile(dir + "/New Session - 1.x", "1");
    writeFile(dir + "/Take - 7.x", "1");
    std::filesystem::create_directories(dir + "/Folder.x");
    EXPECT_EQ(Y3FileName::getGoodPath(dir + "/Free.x"), dir + "/Free.x");
    EXPECT_EQ(Y3FileName::getGoodPath(dir + "/New Session.x"), dir + "/New Session - 2.x");
    EXPECT_EQ(Y3FileName::getGoodPath(dir + "/Take - 7.x"), dir + "/Take - 8.x");
    EXPECT_EQ(Y3FileName::getGoodPath(dir + "/Folder.x"), dir + "/Folder - 1.x");
    writeFile(dir + "/Bare", "1");
    EXPECT_EQ(Y3FileName::getGoodPath(dir + "/Bare"), dir + "/Bare - 1");
}

TEST_F(GoodPathTest, DirectoriesFollowOverridesAndAreCreatedOnlyOnRequest) {
    const std::string home = mRoot + "/data";
    EXPECT_EQ(Y3ApplicationPaths::hiddenDataDirectory(), home);
    EXPECT_EQ(Y3ApplicationPaths::documentsDirectory(), home + "/Documents");
    EXPECT_EQ(Y3ApplicationPaths::editBufferDirectory(false), home + "/EditBuffer");
    EXPECT_FALSE(std::filesystem::exists(home + "/EditBuffer"));
    EXPECT_EQ(Y3ApplicationPaths::editBufferDirectory(true), home + "/EditBuffer");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/EditBuffer"));
    EXPECT_EQ(Y3ApplicationPaths::hiddenResourceDirectory(true), home + "/Resource");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/Resource"));
    EXPECT_EQ(Y3ApplicationPaths::bundleResourceDirectory(), mRoot + "/presets");
    EXPECT_TRUE(Y3ApplicationPaths::userProgramDirectory().empty());
}

TEST(Y3ApplicationPathsTest, EnvironmentChoosesTheDataHome) {
    {
        EnvVar a("VELDRIN_DATA_HOME", "/somewhere/veldrin-data");
        EXPECT_EQ(Y3ApplicationPaths::hiddenDataDirectory(), "/somewhere/veldrin-data");
    }
    {
        EnvVar a("VELDRIN_DATA_HOME", nullptr);
        EnvVar b("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(Y3ApplicationPaths::hiddenDataDirectory(), "/xdg/data/veldrin");
        EnvVar c("HOME", "/home/player");
        EnvVar d("XDG_DATA_HOME", "relative/not/used");
        EXPECT_EQ(Y3ApplicationPaths::hiddenDataDirectory(), "/home/player/.local/share/veldrin");
    }
    {
        EnvVar a("VELDRIN_PRESETS_DIR", "/opt/presets");
        EXPECT_EQ(Y3ApplicationPaths::bundleResourceDirectory(), "/opt/presets");
    }
}

}  // namespace
