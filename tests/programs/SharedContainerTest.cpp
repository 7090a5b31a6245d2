#include "programs/MarlowickAppGroupContainer.h"
#include "programs/MarlowickURLScheme.h"
#include "programs/Y3AppGroupDataUtil.h"
#include "programs/ProgramLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A temporary resource directory, group-container base and Documents directory; log lines are
// captured for the duration of the test.
class SharedContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = fs::temp_directory_path() /
                ("veldrin_shared_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(mRoot);
        fs::create_directories(mRoot / "resources");
        MarlowickURLScheme::setResourceDirectory(mRoot / "resources");
        MarlowickAppGroupContainer::setBaseDirectory(mRoot / "groups");
        Y3AppGroupDataUtil::setDocumentsDirectory(mRoot / "Documents");
        mPrevious = setProgramLogSink([this](const std::string& line) { mLog.push_back(line); });
    }
    void TearDown() override {
        setProgramLogSink(std::move(mPrevious));
        MarlowickURLScheme::setResourceDirectory({});
        MarlowickAppGroupContainer::setBaseDirectory({});
        Y3AppGroupDataUtil::setDocumentsDirectory({});
        fs::remove_all(mRoot);
    }

    static void writeFile(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path installed(const std::string& name) const {
        return mRoot / "groups" / MarlowickAppGroupContainer::kSharedGroupName / "iVeldrin" / name;
    }

    fs::path mRoot;
    std::vector<std::string> mLog;
    ProgramLogSink mPrevious;
};

TEST_F(SharedContainerTest, InstallCopiesAMissingMarkerAndLeavesAnIdenticalOneSilently) {
    writeFile(mRoot / "resources" / "programSetRev1", "rev1-marker");
    MarlowickURLScheme::installSharedResource(0);
    EXPECT_EQ(readFile(installed("programSetRev1")), "rev1-marker");
    EXPECT_TRUE(MarlowickURLScheme::isSharedResourceInstalled(0));

    MarlowickURLScheme::installSharedResource(0);  // identical: kept, nothing logged
    EXPECT_EQ(readFile(installed("programSetRev1")), "rev1-marker");
    EXPECT_TRUE(mLog.empty());
}

TEST_F(SharedContainerTest, BrokenMarkersAreRemovedWithTheirLogLinesAndReplacedNextTime) {
    struct Case {
        const char* what;
        std::string installedBytes;
        const char* secondLine;
    };
    const Case cases[] = {
        {"empty", "", "Error:copy but 0:appInstalled"},
        {"other length", "short", "Error:copy failure:appInstalled"},
        {"all zeros", std::string(6, '\0'), "Error:copy bad:appInstalled"},
        {"other bytes", "MARKER", "Error:copy but difference:appInstalled"},
    };
    writeFile(mRoot / "resources" / "appInstalled", "marker");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mLog.clear();
        writeFile(installed("appInstalled"), c.installedBytes);
        MarlowickURLScheme::installSharedResource(2);
        EXPECT_FALSE(fs::exists(installed("appInstalled")));
        EXPECT_EQ(mLog, (std::vector<std::string>{"Error:dummy file broken:appInstalled", c.secondLine}));

        MarlowickURLScheme::installSharedResource(2);
        EXPECT_EQ(readFile(installed("appInstalled")), "marker");
    }
}

TEST_F(SharedContainerTest, MissingSourceUnknownNumberAndRemovals) {
    MarlowickURLScheme::installSharedResource(1);
    EXPECT_EQ(mLog, std::vector<std::string>{"Error:no exist:programSetRev2"});
    EXPECT_FALSE(fs::exists(installed("programSetRev2")));

    mLog.clear();
    MarlowickURLScheme::installSharedResource(3);  // no such marker
    MarlowickURLScheme::removeSharedResource(1);   // not installed
    EXPECT_TRUE(mLog.empty());
    EXPECT_FALSE(MarlowickURLScheme::num2FileName(3).has_value());

    writeFile(mRoot / "resources" / "programSetRev2", "x");
    MarlowickURLScheme::installSharedResource(1);
    MarlowickURLScheme::removeSharedResource(1);
    EXPECT_FALSE(fs::exists(installed("programSetRev2")));
}

TEST_F(SharedContainerTest, OutsideNamesNeverLeaveTheirFolder) {
    const MarlowickAppGroupContainer container("group.test");
    EXPECT_EQ(container.filePath("iVeldrin", "../../escape"), container.directoryPath("iVeldrin") + "/escape");
    EXPECT_EQ(container.filePath("iVeldrin", ".."), "");
    EXPECT_EQ(MarlowickAppGroupContainer("../evil").rootdir(), "");
    EXPECT_EQ(MarlowickAppGroupContainer("a/b").rootdir(), "");
    EXPECT_FALSE(MarlowickAppGroupContainer("..").hasItem("iVeldrin", "x"));
    EXPECT_FALSE(fs::exists(mRoot / "evil"));
}

TEST_F(SharedContainerTest, AbsentContainerFailsEveryItemOperation) {
    writeFile(mRoot / "groups", "a file where the base folder should be");
    const MarlowickAppGroupContainer container = MarlowickAppGroupContainer::sharedContainer();
    EXPECT_EQ(container.rootdir(), "");
    writeFile(mRoot / "resources" / "appInstalled", "m");
    EXPECT_FALSE(container.copyItem("iVeldrin", (mRoot / "resources" / "appInstalled").string()));
    MarlowickURLScheme::installSharedResource(2);
    EXPECT_EQ(mLog, std::vector<std::string>{"Error:copy error:appInstalled"});
}

TEST_F(SharedContainerTest, SharedDataCopyNeverReplacesAndLogsTheFailure) {
    const fs::path source = mRoot / "src" / "library.cards";
    writeFile(source, "first");
    EXPECT_TRUE(Y3AppGroupDataUtil::copyItemToSharedContainerWithGroupID("any", "iY3", source));
    const std::string copied = Y3AppGroupDataUtil::pathForItemInSharedContainerWithGroupID("any", "iY3", "library.cards");
    EXPECT_EQ(copied, (mRoot / "Documents" / ".ivldrin.d" / "iY3" / "library.cards").string());
    EXPECT_TRUE(mLog.empty());

    writeFile(source, "second");
    EXPECT_FALSE(Y3AppGroupDataUtil::copyItemToSharedContainerWithGroupID("any", "iY3", source));
    ASSERT_EQ(mLog.size(), 3u);
    EXPECT_EQ(mLog[0].rfind("error:", 0), 0u);
    EXPECT_EQ(mLog[1], "fromURL:" + source.string());
    EXPECT_EQ(mLog[2], "toURL:" + copied);
    EXPECT_EQ(readFile(copied), "first");

    EXPECT_EQ(Y3AppGroupDataUtil::pathForItemInSharedContainerWithGroupID("any", "iY3", "missing"), "");
    EXPECT_TRUE(Y3AppGroupDataUtil::removeItemInSharedContainerWithGroupID("any", "iY3", "library.cards"));
    EXPECT_FALSE(Y3AppGroupDataUtil::removeItemInSharedContainerWithGroupID("any", "iY3", "library.cards"));
}

}  // namespace
