/*
 * Tests file-name helpers and application paths. They cover replacing characters not allowed in
 * paths, splitting a trailing " - N" number off a name, picking a free path by counting that
 * number up, and where the data, documents and resource folders go under environment variables and
 * an override set in code. EnvVar saves and restores each variable around a case, so no case's
 * environment leaks into the next case or into later tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ProgramTestSupport.h"
#include "programs/MarlowickAppGroupContainer.h"
#include "programs/Y3AppGroupDataUtil.h"
#include "programs/Y3ApplicationPaths.h"
#include "programs/Y3FileName.h"

namespace {

// Sets an environment variable for the scope of a test.
class EnvVar {
public:
    // The old value is saved before anything changes. A null value unsets the variable, so a case
    // can test its absence.
    EnvVar(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) mOld = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts the saved value back, or unsets the variable when there was none. mName keeps the
    // pointer it was given, so the name must outlive the object, as the string literals here do.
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
    // Each of the nine characters is replaced one for one.
    EXPECT_EQ(Y3FileName::stringByReplacingIllegalPathCharactersWithString("\"\\/<>?:*|", "-"), "---------");
    // An empty replacement deletes the characters.
    EXPECT_EQ(Y3FileName::stringByReplacingIllegalPathCharactersWithString("a?b", ""), "ab");
    // A replacement that is itself illegal is refused, and "_" is used.
    EXPECT_EQ(Y3FileName::stringByReplacingIllegalPathCharactersWithString("a/b", "/"), "a_b");
}

// coreName strips a trailing " - N" and sets number to N + 1: "Song - 12" gives "Song" and 13. A
// dash without spaces around it, or with no digits after it, is no suffix, so the whole name stays
// and the number is 1. A value too large for the type gives INT64_MAX.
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
        // Starting at -5 shows that each case sets the number, with or without a suffix.
        int64_t number = -5;
        EXPECT_EQ(Y3FileName::coreName(c.name, number), c.core) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
}

class GoodPathTest : public program_test::TempHomeTest {};

// A free path is returned unchanged; a taken one counts up from its core name. For "New Session.x"
// the core is "New Session" with number 1, but "New Session - 1.x" is taken too, so the result
// uses 2. A folder counts as taken, and a name without an extension gets " - 1" at its end.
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

// The temporary home puts the data home at mRoot/data. editBufferDirectory(false) only computes
// the path, while passing true creates the folder.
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

// The data home, the folder of the shared app-group containers and the shared-data folder's
// Documents directory move together: beside each other by default, all inside a relocated data
// home, a relative one taken from the current folder.
TEST(Y3ApplicationPathsTest, EnvironmentChoosesTheDataHomeAndWhatFollowsIt) {
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        const char* veldrin;
        const char* xdg;
        const char* home;
        std::string dataHome;
        std::string containerBase;
    };
    // A set VELDRIN_DATA_HOME wins and becomes both the data home and the container base, taken
    // from the current folder when it is relative. Otherwise an absolute XDG_DATA_HOME gives the
    // base and base/veldrin, while a relative one is ignored in favour of HOME/.local/share.
    const Case cases[] = {
        {"/somewhere/veldrin-data", "/xdg/data", "/home/player", "/somewhere/veldrin-data", "/somewhere/veldrin-data"},
        {"rel/data", nullptr, "/home/player", cwd + "/rel/data", cwd + "/rel/data"},
        {nullptr, "/xdg/data", "/home/player", "/xdg/data/veldrin", "/xdg/data"},
        {nullptr, "relative/not/used", "/home/player", "/home/player/.local/share/veldrin", "/home/player/.local/share"},
        {nullptr, nullptr, "/home/player", "/home/player/.local/share/veldrin", "/home/player/.local/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.veldrin ? c.veldrin : "-") + " " + (c.xdg ? c.xdg : "-"));
        // The three EnvVar objects restore their variables at the end of each iteration, so every
        // case starts from the same environment.
        EnvVar a("VELDRIN_DATA_HOME", c.veldrin);
        EnvVar b("XDG_DATA_HOME", c.xdg);
        EnvVar h("HOME", c.home);
        EXPECT_EQ(Y3ApplicationPaths::hiddenDataDirectory(), c.dataHome);
        EXPECT_EQ(Y3ApplicationPaths::sharedContainerBase(), c.containerBase);
        EXPECT_EQ(Y3ApplicationPaths::dataHomeIsRelocated(), c.veldrin != nullptr);
        EXPECT_EQ(MarlowickAppGroupContainer::baseDirectory(), std::filesystem::path(c.containerBase));
        EXPECT_EQ(Y3AppGroupDataUtil::documentsDirectory(), std::filesystem::path(c.dataHome + "/Documents"));
    }
    {
        // An override in code relocates the data home too.
        EnvVar b("XDG_DATA_HOME", "/xdg/data");
        // The override set in code outranks XDG_DATA_HOME. Setting it back to "" clears it, so
        // later tests see the environment again.
        Y3ApplicationPaths::setDataHomeOverride("/code/data");
        EXPECT_EQ(Y3ApplicationPaths::sharedContainerBase(), "/code/data");
        Y3ApplicationPaths::setDataHomeOverride("");
    }
    {
        EnvVar a("VELDRIN_PRESETS_DIR", "/opt/presets");
        EXPECT_EQ(Y3ApplicationPaths::bundleResourceDirectory(), "/opt/presets");
    }
}

}  // namespace
