/*
 * Tests Y3EditBuffer's launch recovery, which is driven by flags that Y3EditState stores through
 * UserDefaults, along with scale-setting clamping, copying the library to a shared folder, session
 * naming and swapping the scale host and its listener. The fixture points the data home and
 * Documents folder at a temporary folder for each test, and installs its own AppEnvironment in the
 * global gAppEnvironment, which the buffer reads to find its synth host. Each test builds a
 * Y3EditState over the fixture's defaults and then a Y3EditBuffer from that state and a parser. It
 * calls loadBackup, createNew, loadFrom, save or saveLibrary and checks the stored flags, host
 * parameters, files and reported errors.
 */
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
        // The folder is named after the current test, so no two tests share files; removing it
        // first clears anything a crashed earlier run left behind.
        mRoot = fs::temp_directory_path() /
                ("veldrin_eb_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(mRoot);
        Y3ApplicationPaths::setDataHomeOverride((mRoot / "data").string());
        Y3AppGroupDataUtil::setDocumentsDirectory(mRoot / "data" / "Documents");
        mDefaults = std::make_unique<platform::UserDefaults>(mRoot / "defaults.json");
        // Saved here and restored in TearDown, so tests that run later see the global as it was
        // before this test.
        mSavedEnvironment = gAppEnvironment;
        gAppEnvironment = &mEnv;  // the buffer finds its synth host here
    }
    void TearDown() override {
        gAppEnvironment = mSavedEnvironment;
        // Hands the empty values back before the folder is removed, so the path overrides do not
        // outlive this test.
        Y3ApplicationPaths::setDataHomeOverride("");
        Y3AppGroupDataUtil::setDocumentsDirectory({});
        fs::remove_all(mRoot);
    }
    // The shared copy of the library that saveLibrary and the library-step recovery write, inside
    // the Documents folder set up in SetUp.
    fs::path sharedCopy() const { return mRoot / "data" / "Documents" / ".ivldrin.d" / "iY3" / "library.cards"; }

    fs::path mRoot;
    std::unique_ptr<platform::UserDefaults> mDefaults;
    // The environment whose host() the buffer reaches through gAppEnvironment.
    AppEnvironment mEnv{44100.0f, nullptr};
    AppEnvironment* mSavedEnvironment = nullptr;
    Y3Parse mParse;
};

TEST_F(EditBufferTest, FirstLaunchStoresDefaultsWithBothFlagsClear) {
    Y3EditState state(*mDefaults);
    Y3EditBuffer buffer(state, &mParse);
    buffer.loadBackup();
    const nlohmann::json stored = mDefaults->objectForKey("Y3 Settings");
    // value() falls back to true here, so a missing key fails the check just as a set flag would.
    EXPECT_EQ(stored.value("Loading Edit Buffer", true), false);
    EXPECT_EQ(stored.value("Loading Library", true), false);
    EXPECT_EQ(buffer.scaleHost().scale(), 0);
    EXPECT_EQ(buffer.scaleHost().octavePosition(), 4);
    EXPECT_EQ(buffer.scaleHost().octaveRange(), 2);
    EXPECT_EQ(buffer.scaleHost().stepCount(), 12);
    EXPECT_TRUE(buffer.scaleHost().chordMode());
}

// A stored "Loading Edit Buffer" flag marks a launch that stopped mid-load. loadBackup then resets
// the host's parameters instead of restoring them, leaves the parser's list empty and clears the
// flag.
TEST_F(EditBufferTest, AStopWhileLoadingResetsParametersAndSkipsTheCache) {
    // A popular-list cache that must not be read on the recovery path.
    fs::create_directories(mRoot / "data" / "EditBuffer");
    // The test expects these three ints to be read back as the single pair {4, 5} on a normal
    // launch.
    const int32_t cache[3] = {1, 4, 5};
    std::ofstream(mRoot / "data" / "EditBuffer" / "popular.program", std::ios::binary)
        .write(reinterpret_cast<const char*>(cache), sizeof cache);

    Y3EditState state(*mDefaults);
    Y3EditBuffer buffer(state, &mParse);
    const float fresh = mEnv.host()->getParameter(10);
    state.setIsLoadingEditBuffer(true);
    state.saveState();
    // Moves parameter 10 to the far end from its fresh value so a reset is visible: 0.7 becomes
    // 0.0, and 0.5 becomes 1.0.
    mEnv.host()->setParameter(10, fresh > 0.5f ? 0.0f : 1.0f);

    buffer.loadBackup();
    EXPECT_EQ(mEnv.host()->getParameter(10), fresh);
    EXPECT_TRUE(mParse.programs().empty());
    // A new Y3EditState reads the flag back from storage, so this checks that the cleared flag was
    // saved and not only changed in memory.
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
    Y3EditBuffer buffer(state, &mParse);
    buffer.loadBackup();
    // Out-of-range stored values are pulled to the nearest allowed value: type 99 gives 34, key -3
    // gives 0, position 1000 gives 8 and range 0 gives 1.
    EXPECT_EQ(buffer.scaleHost().scale(), 34);
    EXPECT_EQ(buffer.scaleHost().key(), 0);
    EXPECT_EQ(buffer.scaleHost().octavePosition(), 8);
    EXPECT_EQ(buffer.scaleHost().octaveRange(), 1);
    EXPECT_LE(buffer.scaleHost().stepCount(), 12);
}

TEST_F(EditBufferTest, LibraryCopyKeepsTheOldCopyUntilTheNewOneIsComplete) {
    Y3EditState state(*mDefaults);
    Y3EditBuffer buffer(state, &mParse);
    fs::create_directories(sharedCopy().parent_path());
    std::ofstream(sharedCopy()) << "old";

    buffer.saveLibrary();  // no library file: error 15, the old copy stays
    // The reporter is a shared instance whose list may hold errors from earlier tests, so the test
    // searches the list instead of comparing it whole.
    const auto& seen = Y3ErrorReporter::sharedInstance().reportedErrors();
    EXPECT_NE(std::find(seen.begin(), seen.end(), Y3InternalErrorLibraryCopyFail), seen.end());
    std::ifstream in(sharedCopy());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old");

    // Once the library file exists, the next save replaces the shared copy's contents.
    std::ofstream(buffer.libraryPath()) << "new";
    buffer.saveLibrary();
    std::ifstream in2(sharedCopy());
    std::string text2((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text2, "new");
}

TEST_F(EditBufferTest, SessionNamesAreCleanedAndNeverTaken) {
    Y3EditState state(*mDefaults);
    Y3EditBuffer buffer(state, &mParse);
    EXPECT_EQ(mEnv.host()->sessionName(), "New Session.vsession");
    fs::create_directories(mRoot / "data" / "Documents");
    // An empty file occupies the plain name, so createNew must pick the next free name, with " -
    // 1" added.
    std::ofstream(mRoot / "data" / "Documents" / "New Session.vsession") << "";
    buffer.createNew("New Session");
    EXPECT_EQ(mEnv.host()->sessionName(), "New Session - 1.vsession");
    EXPECT_EQ(state.mainFileName(), "New Session - 1.vsession");
    // Both '/' and ':' become '_'; name() gives the session name without its extension.
    buffer.createNew("a/b:c");
    EXPECT_EQ(mEnv.host()->sessionName(), "a_b_c.vsession");
    EXPECT_EQ(buffer.name(), "a_b_c");
}

// The synth host is looked up when it is needed: a buffer made before the environment exists
// resets the parameters of the host that exists later.
TEST_F(EditBufferTest, ABufferMadeBeforeTheEnvironmentUsesTheHostThatExistsLater) {
    gAppEnvironment = nullptr;
    Y3EditState state(*mDefaults);
    Y3EditBuffer buffer(state, &mParse);  // no host yet: nothing to reset, no failure
    // host() is resolved on each call, so it is null while the global is unset and follows the
    // global once it is set.
    EXPECT_EQ(buffer.host(), nullptr);
    EXPECT_EQ(buffer.name(), "New Session");  // from the edit state

    gAppEnvironment = &mEnv;
    EXPECT_EQ(buffer.host(), mEnv.host());
    const float fresh = mEnv.host()->getParameter(10);
    mEnv.host()->setParameter(10, fresh > 0.5f ? 0.0f : 1.0f);
    buffer.createNew("Later");
    EXPECT_EQ(mEnv.host()->getParameter(10), fresh);
    EXPECT_EQ(mEnv.host()->sessionName(), "Later.vsession");
}

TEST_F(EditBufferTest, SessionShellLoadsSavesAndNamesSessions) {
    Y3EditState state(*mDefaults);
    Y3EditBuffer buffer(state, &mParse);
    const fs::path documents = mRoot / "data" / "Documents";
    fs::create_directories(documents);

    // An existing file becomes the session file, by its full path.
    const fs::path existing = mRoot / "elsewhere" / "Take.vsession";
    fs::create_directories(existing.parent_path());
    std::ofstream(existing) << "";
    // loadFrom keeps the full path of an existing file as the main file name.
    buffer.loadFrom(existing.string());
    EXPECT_EQ(state.mainFileName(), existing.string());

    // A missing file starts a new session named after it.
    const float fresh = mEnv.host()->getParameter(10);
    mEnv.host()->setParameter(10, fresh > 0.5f ? 0.0f : 1.0f);
    // For a missing file, only the file name counts; the missing folder is dropped, and the
    // parameters are reset as for a new session.
    buffer.loadFrom((mRoot / "gone" / "My Song.vsession").string());
    EXPECT_EQ(mEnv.host()->sessionName(), "My Song.vsession");
    EXPECT_EQ(state.mainFileName(), "My Song.vsession");
    EXPECT_EQ(mEnv.host()->getParameter(10), fresh);
    // An empty path falls back to the default session name.
    buffer.loadFrom("");
    EXPECT_EQ(buffer.name(), "New Session");

    buffer.createNew("My Song");
    EXPECT_EQ(buffer.save(), (documents / "My Song.vsession").string());

    // Save As takes a free path, only for the session extension; setName changes nothing.
    std::ofstream(documents / "Jam.vsession") << "";
    // Save As skips names that are taken and cleans characters as createNew does. Any other
    // extension gives nullopt.
    EXPECT_EQ(buffer.saveAs("Jam", "vsession"), (documents / "Jam - 1.vsession").string());
    EXPECT_EQ(buffer.saveAs("a:b", "vsession"), (documents / "a_b.vsession").string());
    EXPECT_EQ(buffer.saveAs("Jam", "wav"), std::nullopt);
    buffer.setName("Other");
    EXPECT_EQ(buffer.name(), "My Song");

    // Without an environment, save returns an empty string and saveAs returns nullopt.
    gAppEnvironment = nullptr;  // without a host nothing is saved
    EXPECT_EQ(buffer.save(), "");
    EXPECT_EQ(buffer.saveAs("Jam", "vsession"), std::nullopt);
}

// Replacing the listener while the scale host still reports to it must not leave the scale host
// pointing at freed memory (AddressSanitizer catches a use after free here).
TEST_F(EditBufferTest, ReplacingTheScaleObjectsNeverLeavesADanglingListener) {
    Y3EditState state(*mDefaults);
    Y3EditBuffer buffer(state, &mParse);
    auto* firstListener = &buffer.scaleHostEventListener();

    buffer.setScaleHostEventListener(std::make_unique<tesk::y3app::scale::ScaleHostEventListener>());
    EXPECT_NE(&buffer.scaleHostEventListener(), firstListener);
    // The scale host still reports to the first listener, so the buffer must keep that listener
    // alive after a replacement.
    EXPECT_EQ(buffer.scaleHost().listener(), firstListener);
    buffer.scaleHost().setKey(3);  // reports to the old listener, which is still alive
    // This replaces only the second listener; the first must still be alive for setKey(4).
    buffer.setScaleHostEventListener(std::make_unique<tesk::y3app::scale::ScaleHostEventListener>());
    buffer.scaleHost().setKey(4);

    // A new scale host bound to the current listener; after this, the older listeners are no
    // longer referenced.
    buffer.setScaleHost(std::make_unique<ScaleHost>(&buffer.scaleHostEventListener()));
    EXPECT_EQ(buffer.scaleHost().listener(), &buffer.scaleHostEventListener());
    buffer.scaleHost().setKey(5);
    EXPECT_EQ(buffer.scaleHost().key(), 5);

    ScaleHost* kept = &buffer.scaleHost();
    buffer.setScaleHost(nullptr);  // refused
    // The test expects the host and the listener to stay paired after both null calls.
    buffer.setScaleHostEventListener(nullptr);
    EXPECT_EQ(&buffer.scaleHost(), kept);
    EXPECT_EQ(buffer.scaleHost().listener(), &buffer.scaleHostEventListener());
}

// "Loading Library" left set by a launch that stopped in the library step: the next launch
// copies the library file to the shared-data folder, reporting what fails, and clears the flag.
TEST_F(EditBufferTest, LibraryStepRecoveryCopiesTheLibraryAndReportsFailures) {
    enum class Library { Missing, Present };
    enum class OldCopy { None, File, Unreplaceable };
    struct Case {
        const char* name;
        bool flagLeftSet;
        Library library;
        OldCopy oldCopy;
        std::vector<Y3InternalErrorCode> errors;
        const char* sharedText;  // the shared copy afterwards; nullptr: no file there
    };
    // Each case sets whether the flag is left set, whether the library file exists and what sits
    // at the shared copy's path. It lists the errors expected and the shared copy's text
    // afterwards.
    const Case cases[] = {
        {"normal launch: no copy", false, Library::Present, OldCopy::None, {}, nullptr},
        {"no library file", true, Library::Missing, OldCopy::None, {Y3InternalErrorLibraryCopyFail}, nullptr},
        {"no library file, old copy kept", true, Library::Missing, OldCopy::File, {Y3InternalErrorLibraryCopyFail},
         "old"},
        {"library copied", true, Library::Present, OldCopy::None, {}, "new"},
        {"old copy replaced", true, Library::Present, OldCopy::File, {}, "new"},
        {"old copy cannot be replaced", true, Library::Present, OldCopy::Unreplaceable,
         {Y3InternalErrorLibraryRemoveFail}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the data folder is removed. The defaults file survives between cases, so each case
        // sets the flag explicitly after loadState.
        fs::remove_all(mRoot / "data");
        Y3EditState state(*mDefaults);
        state.loadState();
        state.setIsLoadingLibrary(c.flagLeftSet);
        state.saveState();
        Y3EditBuffer buffer(state, &mParse);
        if (c.library == Library::Present) std::ofstream(buffer.libraryPath()) << "new";
        fs::create_directories(sharedCopy().parent_path());
        if (c.oldCopy == OldCopy::File) std::ofstream(sharedCopy()) << "old";
        // A folder with a child sits where the copy should go, so the old copy cannot be replaced;
        // the test expects LibraryRemoveFail and no regular file there.
        if (c.oldCopy == OldCopy::Unreplaceable) fs::create_directories(sharedCopy() / "in-the-way");

        // Each error is reported once per run: start each case with none reported.
        Y3ErrorReporter::sharedInstance().setReportedErrors({});
        buffer.loadBackup();
        EXPECT_EQ(Y3ErrorReporter::sharedInstance().reportedErrors(), c.errors);
        // The flag is expected to be clear afterwards in every case, including the ones that fail.
        EXPECT_FALSE(Y3EditState(*mDefaults).isLoadingLibrary());
        if (c.sharedText == nullptr) {
            EXPECT_FALSE(fs::is_regular_file(sharedCopy()));
        } else {
            std::ifstream in(sharedCopy());
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.sharedText);
        }
        // No staged copy is left behind.
        for (const auto& e : fs::directory_iterator(sharedCopy().parent_path()))
            EXPECT_EQ(e.path().filename().string().find("library.cards."), std::string::npos) << e.path();
    }
}

}  // namespace
