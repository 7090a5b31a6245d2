// The sibling sound module's hand-off: install and removal of its five resource files, checked
// with SHA-256, and the language of the message table.
#include "programs/Y3URLScheme.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WorkQueue.h"
#include "programs/Y3AppGroupDataUtil.h"
#include "programs/Y3LocalizedMessage.h"
#include "tests/programs/ProgramTestSupport.h"

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using program_test::TempHomeTest;

// Each test runs in a fresh temporary home from TempHomeTest (mRoot), with source resources under
// res and the install folder under docs; Y3URLScheme keeps these settings and hooks globally, so
// SetUp installs them and TearDown clears them.
class Y3URLSchemeTest : public TempHomeTest {
protected:
    void SetUp() override {
        // The base SetUp comes first because mRoot is only ready after it.
        TempHomeTest::SetUp();
        Y3AppGroupDataUtil::setDocumentsDirectory(mRoot + "/docs");
        Y3URLScheme::setResourceDirectory(mRoot + "/res");
        // Each source file holds "content of " plus its own name, so no two resource files share
        // content and a mix-up between them shows in the byte comparisons.
        for (const char* name : Y3URLScheme::kResourceFiles) writeFile(source(name), std::string("content of ") + name);
        // Reports are appended under mMutex because the sink may be called while the background
        // queue is working; reports() reads a copy under the same lock.
        Y3URLScheme::setErrorSink([this](Y3InternalErrorCode code) {
            std::lock_guard<std::mutex> lock(mMutex);
            mReports.push_back(int(code));
        });
        // The first hook records a shown alert as "title|message" and the second records "closed",
        // so mAlerts keeps the order in which alerts appeared and closed.
        Y3URLScheme::setAlertHooks({[this](const std::string& t, const std::string& m) { mAlerts.push_back(t + "|" + m); },
                                    [this] { mAlerts.push_back("closed"); }});
    }
    void TearDown() override {
        // Waiting for the background queue first lets any queued install or removal finish while
        // the sink and hooks still point into this fixture; clearing them afterwards keeps the
        // next test from receiving stale calls.
        platform::backgroundQueue().waitUntilIdle();
        Y3URLScheme::setErrorSink({});
        Y3URLScheme::setAlertHooks({});
        Y3URLScheme::setResourceDirectory({});
        Y3AppGroupDataUtil::setDocumentsDirectory({});
        TempHomeTest::TearDown();
    }
    std::string source(const std::string& name) const { return mRoot + "/res/" + name; }
    // Installed copies live in the .ivldrin.d/iY3 folder below the documents directory.
    std::string installed(const std::string& name) const { return mRoot + "/docs/.ivldrin.d/iY3/" + name; }
    // Returns a copy, so callers can compare it without holding the lock.
    std::vector<int> reports() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReports;
    }

    program_test::LogCapture mLog;  // a copy onto a sound file logs that it was not replaced
    std::mutex mMutex;
    std::vector<int> mReports;
    std::vector<std::string> mAlerts;
};

TEST_F(Y3URLSchemeTest, InstallCopiesCheckedFilesAndLeavesSoundOnesAlone) {
    EXPECT_FALSE(Y3URLScheme::isY3ResourceInstalled());
    // A first install must copy every file and report nothing.
    Y3URLScheme::installSharedResource();
    EXPECT_TRUE(Y3URLScheme::isY3ResourceInstalled());
    for (const char* name : Y3URLScheme::kResourceFiles) EXPECT_EQ(readFile(installed(name)), readFile(source(name)));
    EXPECT_TRUE(reports().empty());

    // Installed and identical: nothing reported, nothing rewritten.
    const auto before = fs::last_write_time(installed("preset_prog.bin"));
    // The copy is back-dated by an hour; a second install that rewrote it would move the time
    // again, so an unchanged time shows that an identical file is left untouched.
    fs::last_write_time(installed("preset_prog.bin"), before - std::chrono::hours(1));
    Y3URLScheme::installSharedResource();
    EXPECT_EQ(fs::last_write_time(installed("preset_prog.bin")), before - std::chrono::hours(1));
    EXPECT_TRUE(reports().empty());
}

// Each case puts different content where preset_combi.bin was installed, installs again, and
// expects exactly one report code for that file.
TEST_F(Y3URLSchemeTest, BrokenOrMissingFilesAreReportedOnce) {
    Y3URLScheme::installSharedResource();
    struct Case {
        const char* what;
        std::string installedContent;  // what lies in the folder before the install
        bool sourceMissing;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"differing", "something else", false, {14}},             // replaced; the fresh copy is sound
        {"same length, other bytes", std::string(24, 'x'), false, {14}},
        {"empty", "", false, {14}},
        {"source missing", "whatever", true, {7}},
    };
    for (const Case& c : cases) {
        // Clearing per case leaves only this case's reports in the comparison.
        mReports.clear();
        const std::string name = "preset_combi.bin";
        const std::string original = readFile(source(name));
        writeFile(installed(name), c.installedContent);
        // With the source gone the file cannot be copied, and code 7 is expected instead of 14.
        if (c.sourceMissing) fs::remove(source(name));
        Y3URLScheme::installSharedResource();
        EXPECT_EQ(reports(), c.expected) << c.what;
        // Only when the source exists can the installed file be compared with it.
        if (!c.sourceMissing) {
            EXPECT_EQ(readFile(installed(name)), original) << c.what;
        }
        // The other files were still processed.
        EXPECT_TRUE(fs::exists(installed("preset_best.cards"))) << c.what;
        // The source is restored so the next case starts with the full set.
        if (c.sourceMissing) writeFile(source(name), original);
    }
}

TEST_F(Y3URLSchemeTest, URLsInstallAndRemoveOnTheBackgroundQueue) {
    // The loop becomes the main run loop for this scope; the alert hook calls are checked only
    // after running it until idle.
    platform::RunLoop loop({true});
    platform::ScopedMainRunLoop scope(loop);
    // From a source that is not the studio application: installed, nothing opened.
    EXPECT_FALSE(Y3URLScheme::openURL("y3module://InstallSharedResource", "org.example.other"));
    // openURL returns false here even though it starts the install; the work goes to the
    // background queue, hence the wait before checking.
    platform::backgroundQueue().waitUntilIdle();
    EXPECT_TRUE(Y3URLScheme::isY3ResourceInstalled());
    loop.runUntilIdle();
    // The expected alert shows message 21 as title and 22 as text, and is then closed.
    EXPECT_EQ(mAlerts, (std::vector<std::string>{Y3LocalizedMessage::getText(21) + "|" + Y3LocalizedMessage::getText(22),
                                                  "closed"}));
    // Other URLs do nothing.
    for (const char* url : {"y3module://Other", "veldrin://RemoveSharedResource", "y3module://RemoveSharedResource/x"}) {
        // A path other than the two actions, a different scheme and an extra path segment are each
        // rejected by both openURL and isOwnURL.
        EXPECT_FALSE(Y3URLScheme::openURL(url, ""));
        EXPECT_FALSE(Y3URLScheme::isOwnURL(url)) << url;
    }
    platform::backgroundQueue().waitUntilIdle();
    // Still installed, so none of those URLs removed anything.
    EXPECT_TRUE(Y3URLScheme::isY3ResourceInstalled());
    // An empty source is enough for removal; once the queue drains no resource file is left.
    EXPECT_FALSE(Y3URLScheme::openURL("y3module://RemoveSharedResource", ""));
    platform::backgroundQueue().waitUntilIdle();
    for (const char* name : Y3URLScheme::kResourceFiles) EXPECT_FALSE(fs::exists(installed(name))) << name;
    // Removing what is not there reports nothing.
    Y3URLScheme::removeSharedResource();
    // A removal with nothing installed must report no error.
    EXPECT_TRUE(reports().empty());
}

TEST_F(Y3URLSchemeTest, DigestsAndBlankFiles) {
    // isSameFile compares whole byte vectors, so one differing byte makes them unequal.
    EXPECT_TRUE(Y3URLScheme::isSameFile({1, 2, 3}, {1, 2, 3}));
    EXPECT_FALSE(Y3URLScheme::isSameFile({1, 2, 3}, {1, 2, 4}));
    // The known digest of "abc".
    const auto d = Y3URLScheme::sha256({'a', 'b', 'c'});
    EXPECT_EQ(d[0], 0xba);
    EXPECT_EQ(d[31], 0xad);
    // A file counts as blank when it is empty or every byte is zero; one non-zero byte makes it
    // non-blank.
    EXPECT_TRUE(Y3URLScheme::isBlankFile({}));
    EXPECT_TRUE(Y3URLScheme::isBlankFile({0, 0}));
    EXPECT_FALSE(Y3URLScheme::isBlankFile({0, 1}));
}

TEST_F(Y3URLSchemeTest, SchemeHandlersComeFromDesktopEntries) {
    // Desktop entries are looked up only in mRoot/apps for this test; the list is reset at the end
    // because the setting is global.
    Y3URLScheme::setApplicationDirectories({mRoot + "/apps"});
    EXPECT_FALSE(Y3URLScheme::isY3Installed());
    // The MimeType list names only the fenwox scheme handler, so the fenwox check succeeds while
    // the Y3 check stays false.
    writeFile(mRoot + "/apps/studio.desktop", "[Desktop Entry]\nName=Studio\nMimeType=text/plain;x-scheme-handler/fenwox;\n");
    EXPECT_TRUE(Y3URLScheme::isFenwoxInstalled());
    EXPECT_FALSE(Y3URLScheme::isY3Installed());
    Y3URLScheme::setApplicationDirectories({});
}

// Restores an environment variable when it goes.
class ScopedEnv {
public:
    // The previous value is saved before changing anything; a null value unsets the variable
    // instead of setting it empty.
    ScopedEnv(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) mOld = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        // Puts back the saved value, or unsets the variable if it was unset before.
        if (mOld) ::setenv(mName, mOld->c_str(), 1);
        else ::unsetenv(mName);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; every caller here passes a
    // string literal.
    const char* mName;
    // Empty when the variable was unset at construction.
    std::optional<std::string> mOld;
};

// In these cases the first entry of a colon-separated LANGUAGE decides ("ja:en" is Japanese,
// "en:ja" is not), a region after the language rules Japanese out while a codeset after a dot is
// ignored, and LANG is consulted when LANGUAGE is unset or empty.
TEST(Y3LocalizedMessage, JapaneseOnlyForExactlyJa) {
    struct Case {
        const char* language;
        const char* lang;
        bool japanese;
    };
    const Case cases[] = {
        {"ja", nullptr, true},
        {"ja:en", "en_US.UTF-8", true},
        {"ja_JP", nullptr, false},          // a region selects English
        {nullptr, "ja_JP.UTF-8", false},
        {nullptr, "ja.UTF-8", true},        // codeset dropped
        {"", "ja", true},                   // an empty LANGUAGE defers to LANG
        {"en:ja", nullptr, false},
        {nullptr, "C", false},
        {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        // Both variables are set for each case and restored at the end of the iteration, b before
        // a.
        ScopedEnv a("LANGUAGE", c.language), b("LANG", c.lang);
        EXPECT_EQ(Y3LocalizedMessage::isPreferredLanguageJapanese(), c.japanese)
            << (c.language ? c.language : "-") << " / " << (c.lang ? c.lang : "-");
    }
    {
        ScopedEnv a("LANGUAGE", "ja"), b("LANG", nullptr);
        // getText follows the environment at the time of the call, so the same table answers in
        // Japanese here and in English in the next block.
        EXPECT_EQ(Y3LocalizedMessage::getText(22), "インストール中...");
        EXPECT_EQ(Y3LocalizedMessage::getText(29), "RANKING");
    }
    {
        ScopedEnv a("LANGUAGE", "en"), b("LANG", nullptr);
        EXPECT_EQ(Y3LocalizedMessage::getText(24), "Uninstalling...");
        EXPECT_EQ(Y3LocalizedMessage::getText(19), "Popular program list is not downloaded yet.\nConnect network to get the latest chart.");
        // Row 30 is empty in English.
        EXPECT_EQ(Y3LocalizedMessage::getText(30), "");
    }
    // Every row but the two empty ones has text in both languages.
    for (int i = 0; i < Y3LocalizedMessage::kCount; ++i) {
        // The two-argument form is called with both flag values; rows 25 and 28 must be empty in
        // both languages and every other row must not.
        const bool empty = i == 25 || i == 28;
        EXPECT_EQ(Y3LocalizedMessage::getText(i, true).empty(), empty) << i;
        EXPECT_EQ(Y3LocalizedMessage::getText(i, false).empty(), empty) << i;
    }
}

}  // namespace
