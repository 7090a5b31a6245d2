#include "programs/Y3EditBuffer.h"

#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "platform/foundation/UserDefaults.h"
#include "programs/Y3AppGroupDataUtil.h"
#include "programs/Y3ApplicationPaths.h"
#include "programs/Y3EditState.h"
#include "services/Y3ErrorReporter.h"
#include "services/Y3Parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class EditBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = fs::temp_directory_path() /
                ("veldrin_eb_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(mRoot);
        Y3ApplicationPaths::setDataHomeOverride((mRoot / "data").string());
        Y3AppGroupDataUtil::setDocumentsDirectory(mRoot / "data" / "Documents");
        mDefaults = std::make_unique<platform::UserDefaults>(mRoot / "defaults.json");
    }
    void TearDown() override {
        Y3ApplicationPaths::setDataHomeOverride("");
        Y3AppGroupDataUtil::setDocumentsDirectory({});
        fs::remove_all(mRoot);
    }
    fs::path sharedCopy() const { return mRoot / "data" / "Documents" / ".ivldrin.d" / "iY3" / "library.cards"; }

    fs::path mRoot;
    std::unique_ptr<platform::UserDefaults> mDefaults;
    AppEnvironment mEnv{44100.0f, nullptr};
    Y3Parse mParse;
};

TEST_F(EditBufferTest, FirstLaunchStoresDefaultsWithBothFlagsClear) {
    Y3EditState state(*mDefaults);
    Y3EditBuffer buffer(mEnv.host(), state, &mParse);
    buffer.loadBackup();
    const nlohmann::json stored = mDefaults->objectForKey("Y3 Settings");
    EXPECT_EQ(stored.value("Loading Edit Buffer", true), false);
    EXPECT_EQ(stored.value("Loading Library", true), false);
    EXPECT_EQ(buffer.scaleHost().scale(), 0);
    EXPECT_EQ(buffer.scaleHost().octavePosition(), 4);
    EXPECT_EQ(buffer.scaleHost().octaveRange(), 2);
    EXPECT_EQ(buffer.scaleHost().stepCount(), 12);
    EXPECT_TRUE(buffer.scaleHost().chordMode());
}

TEST_F(EditBufferTest, AStopWhileLoadingResetsParametersAndSkipsTheCache) {
    // A popular-list cache that must not be read on the recovery path.
    fs::create_directories(mRoot / "data" / "EditBuffer");
    const int32_t cache[3] = {1, 4, 5};
    std::ofstream(mRoot / "data" / "EditBuffer" / "popular.program", std::ios::binary)
        .write(reinterpret_cast<const char*>(cache), sizeof cache);

    Y3EditState state(*mDefaults);
    Y3EditBuffer buffer(mEnv.host(), state, &mParse);
    const float fresh = mEnv.host()->getParameter(10);
    state.setIsLoadingEditBuffer(true);
    state.saveState();
    mEnv.host()->setParameter(10, fresh > 0.5f ? 0.0f : 1.0f);

    buffer.loadBackup();
    EXPECT_EQ(mEnv.host()->getParameter(10), fresh);
    EXPECT_TRUE(mParse.programs().empty());
    EXPECT_FALSE(Y3EditState(*mDefaults).isLoadingEditBuffer());

    buffer.loadBackup();  // a normal launch reads the cache
    EXPECT_EQ(mParse.programs(), (std::vector<Y3Parse::PopularPair>{{4, 5}}));
}

TEST_F(EditBufferTest, StoredScaleSettingsAreClampedBeforeUse) {
    Y3EditState state(*mDefaults);
    state.setScaleType(99);
    state.setScaleKey(-3);
    state.setScalePosition(1000);
    state.setScaleRange(0);
    state.setScaleSteps(40);
    state.saveState();
    Y3EditBuffer buffer(mEnv.host(), state, &mParse);
    buffer.loadBackup();
    EXPECT_EQ(buffer.scaleHost().scale(), 34);
    EXPECT_EQ(buffer.scaleHost().key(), 0);
    EXPECT_EQ(buffer.scaleHost().octavePosition(), 8);
    EXPECT_EQ(buffer.scaleHost().octaveRange(), 1);
    EXPECT_LE(buffer.scaleHost().stepCount(), 12);
}

TEST_F(EditBufferTest, LibraryCopyKeepsTheOldCopyUntilTheNewOneIsComplete) {
    Y3EditState state(*mDefaults);
    Y3EditBuffer buffer(mEnv.host(), state, &mParse);
    fs::create_directories(sharedCopy().parent_path());
    std::ofstream(sharedCopy()) << "old";

    buffer.saveLibrary();  // no library file: error 15, the old copy stays
    const auto& seen = Y3ErrorReporter::sharedInstance().reportedErrors();
    EXPECT_NE(std::find(seen.begin(), seen.end(), Y3InternalErrorLibraryCopyFail), seen.end());
    std::ifstream in(sharedCopy());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old");

    std::ofstream(buffer.libraryPath()) << "new";
    buffer.saveLibrary();
    std::ifstream in2(sharedCopy());
    std::string text2((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text2, "new");
}

TEST_F(EditBufferTest, SessionNamesAreCleanedAndNeverTaken) {
    Y3EditState state(*mDefaults);
    Y3EditBuffer buffer(mEnv.host(), state, &mParse);
    EXPECT_EQ(mEnv.host()->sessionName(), "New Session.vsession");
    fs::create_directories(mRoot / "data" / "Documents");
    std::ofstream(mRoot / "data" / "Documents" / "New Session.vsession") << "";
    buffer.createNew("New Session");
    EXPECT_EQ(mEnv.host()->sessionName(), "New Session - 1.vsession");
    EXPECT_EQ(state.mainFileName(), "New Session - 1.vsession");
    buffer.createNew("a/b:c");
    EXPECT_EQ(mEnv.host()->sessionName(), "a_b_c.vsession");
    EXPECT_EQ(buffer.name(), "a_b_c");
}

}  // namespace
