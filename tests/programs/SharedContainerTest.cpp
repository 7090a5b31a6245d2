/*
 * Tests copying marker files and sound sets into shared folders. MarlowickURLScheme installs and
 * removes numbered markers from a resource folder, MarlowickAppGroupContainer resolves names under
 * a group base folder, and Y3AppGroupDataUtil and Y3URLScheme copy items under a Documents folder.
 * The fixture points all of these at a per-test temporary folder and captures log lines, then puts
 * the previous sink back. The tests check copied bytes, which files exist, and the exact log
 * lines, and that odd files at an installed name are left untouched.
 */
#include "programs/MarlowickAppGroupContainer.h"
#include "programs/MarlowickURLScheme.h"
#include "programs/Y3AppGroupDataUtil.h"
#include "programs/Y3URLScheme.h"
#include "programs/ProgramLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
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
        // Keeps the sink that was in place so that TearDown can put it back.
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
        // Where an installed marker lands: the groups base, then the shared group, then iVeldrin.
        return mRoot / "groups" / MarlowickAppGroupContainer::kSharedGroupName / "iVeldrin" / name;
    }

    fs::path mRoot;
    std::vector<std::string> mLog;
    ProgramLogSink mPrevious;
};

TEST_F(SharedContainerTest, InstallCopiesAMissingMarkerAndLeavesAnIdenticalOneSilently) {
    writeFile(mRoot / "resources" / "programSetRev1", "rev1-marker");
    // As the checks below show, number 0 installs programSetRev1.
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
    // One case for each kind of broken installed marker: empty, of another length, all zeros, or
    // the same length with other bytes. Each gives its own second log line.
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
        // The broken file is removed but not replaced in the same call; the next install copies
        // the marker.
        EXPECT_FALSE(fs::exists(installed("appInstalled")));
        EXPECT_EQ(mLog, (std::vector<std::string>{"Error:dummy file broken:appInstalled", c.secondLine}));

        MarlowickURLScheme::installSharedResource(2);
        EXPECT_EQ(readFile(installed("appInstalled")), "marker");
    }
}

TEST_F(SharedContainerTest, MissingSourceUnknownNumberAndRemovals) {
    // Number 1 is programSetRev2, whose source has not been written yet.
    MarlowickURLScheme::installSharedResource(1);
    EXPECT_EQ(mLog, std::vector<std::string>{"Error:no exist:programSetRev2"});
    EXPECT_FALSE(fs::exists(installed("programSetRev2")));

    mLog.clear();
    MarlowickURLScheme::installSharedResource(3);  // no such marker
    MarlowickURLScheme::removeSharedResource(1);   // not installed
    EXPECT_TRUE(mLog.empty());
    // Number 3 has no file name, which is why installing and removing it did nothing.
    EXPECT_FALSE(MarlowickURLScheme::num2FileName(3).has_value());

    writeFile(mRoot / "resources" / "programSetRev2", "x");
    MarlowickURLScheme::installSharedResource(1);
    MarlowickURLScheme::removeSharedResource(1);
    EXPECT_FALSE(fs::exists(installed("programSetRev2")));
}

TEST_F(SharedContainerTest, OutsideNamesNeverLeaveTheirFolder) {
    const MarlowickAppGroupContainer container("group.test");
    // Parts that climb upward are dropped, and only the last name is kept. A name that is only ..
    // gives an empty path.
    EXPECT_EQ(container.filePath("iVeldrin", "../../escape"), container.directoryPath("iVeldrin") + "/escape");
    EXPECT_EQ(container.filePath("iVeldrin", ".."), "");
    // A group name holding .. or a slash gives no root at all.
    EXPECT_EQ(MarlowickAppGroupContainer("../evil").rootdir(), "");
    EXPECT_EQ(MarlowickAppGroupContainer("a/b").rootdir(), "");
    EXPECT_FALSE(MarlowickAppGroupContainer("..").hasItem("iVeldrin", "x"));
    // Nothing was created outside the base folder.
    EXPECT_FALSE(fs::exists(mRoot / "evil"));
}

TEST_F(SharedContainerTest, AbsentContainerFailsEveryItemOperation) {
    // A plain file where the groups folder should be leaves the shared container without a root.
    writeFile(mRoot / "groups", "a file where the base folder should be");
    const MarlowickAppGroupContainer container = MarlowickAppGroupContainer::sharedContainer();
    EXPECT_EQ(container.rootdir(), "");
    writeFile(mRoot / "resources" / "appInstalled", "m");
    EXPECT_FALSE(container.copyItem("iVeldrin", (mRoot / "resources" / "appInstalled").string()));
    MarlowickURLScheme::installSharedResource(2);
    // The install failure shows up as a single copy error line.
    EXPECT_EQ(mLog, std::vector<std::string>{"Error:copy error:appInstalled"});
}

TEST_F(SharedContainerTest, SharedDataCopyNeverReplacesAndLogsTheFailure) {
    const fs::path source = mRoot / "src" / "library.cards";
    writeFile(source, "first");
    // The item lands under Documents/.ivldrin.d/iY3, and the group id does not appear in the path.
    EXPECT_TRUE(Y3AppGroupDataUtil::copyItemToSharedContainerWithGroupID("any", "iY3", source));
    const std::string copied = Y3AppGroupDataUtil::pathForItemInSharedContainerWithGroupID("any", "iY3", "library.cards");
    EXPECT_EQ(copied, (mRoot / "Documents" / ".ivldrin.d" / "iY3" / "library.cards").string());
    EXPECT_TRUE(mLog.empty());

    writeFile(source, "second");
    // A second copy onto an existing item fails and logs three lines: the error, the source and
    // the target.
    EXPECT_FALSE(Y3AppGroupDataUtil::copyItemToSharedContainerWithGroupID("any", "iY3", source));
    ASSERT_EQ(mLog.size(), 3u);
    EXPECT_EQ(mLog[0].rfind("error:", 0), 0u);
    EXPECT_EQ(mLog[1], "fromURL:" + source.string());
    EXPECT_EQ(mLog[2], "toURL:" + copied);
    // The first copy's bytes are kept.
    EXPECT_EQ(readFile(copied), "first");

    EXPECT_EQ(Y3AppGroupDataUtil::pathForItemInSharedContainerWithGroupID("any", "iY3", "missing"), "");
    EXPECT_TRUE(Y3AppGroupDataUtil::removeItemInSharedContainerWithGroupID("any", "iY3", "library.cards"));
    // The second removal finds nothing and fails.
    EXPECT_FALSE(Y3AppGroupDataUtil::removeItemInSharedContainerWithGroupID("any", "iY3", "library.cards"));
}

// What another program leaves at a marker's or a sound set's name is read only when it is a
// regular file of bounded length, and without waiting: a FIFO (which would hold up the start in
// open), a link to a device node (endless zeros) or a huge sparse file is reported in one line
// and left as it is, and the other files are still installed.
TEST_F(SharedContainerTest, OddFilesAtAnInstalledNameAreReportedAndLeftAlone) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string why;
        std::function<bool(const fs::path&)> unchanged;
    };
    const fs::path device = mRoot / "devices" / "zero";
    fs::create_directories(device.parent_path());
    // A node of the zero device, made in this test's own folder (as root), else the system's.
    const bool madeDevice = ::geteuid() == 0 && ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    const fs::path zero = madeDevice ? device : fs::path("/dev/zero");
    // 6 shifted left by 30, which is 6 GiB.
    const std::uintmax_t huge = std::uintmax_t{6} << 30;
    const Case cases[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file",
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"link to a device node", [&](const fs::path& p) { fs::create_symlink(zero, p); }, "not a regular file",
         [&](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == zero; }},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "not a regular file",
         [](const fs::path& p) { return fs::is_directory(p / "inside"); }},
        {"huge sparse file",
         [&](const fs::path& p) {
             // O_EXCL makes the case fail if anything already exists at the name.
             const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
             ASSERT_GE(fd, 0);
             // Extends the file to 6 GiB without writing any data, which makes it sparse.
             ASSERT_EQ(::ftruncate(fd, off_t(huge)), 0);
             ::close(fd);
         },
         "longer than 1048576 bytes", [&](const fs::path& p) { return fs::is_regular_file(p) && fs::file_size(p) == huge; }},
    };
    writeFile(mRoot / "resources" / "programSetRev1", "rev1-marker");
    writeFile(mRoot / "resources" / "programSetRev2", "rev2-marker");
    writeFile(mRoot / "resources" / "preset_prog.bin", "sound set");
    Y3URLScheme::setResourceDirectory(mRoot / "resources");
    std::vector<Y3InternalErrorCode> reported;
    // The error sink must stay empty: odd files are logged, not reported as errors.
    Y3URLScheme::setErrorSink([&](Y3InternalErrorCode code) { reported.push_back(code); });
    const fs::path soundSet = mRoot / "Documents" / ".ivldrin.d" / "iY3" / "preset_prog.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the parent folders removes whatever the previous case made at both names.
        fs::remove_all(installed("programSetRev1").parent_path());
        fs::remove_all(soundSet.parent_path());
        fs::create_directories(installed("programSetRev1").parent_path());
        fs::create_directories(soundSet.parent_path());
        c.make(installed("programSetRev1"));
        c.make(soundSet);
        mLog.clear();
        reported.clear();

        // Rev1 meets the odd file, while Rev2 must still be installed normally.
        MarlowickURLScheme::installSharedResource(0);
        MarlowickURLScheme::installSharedResource(1);
        Y3URLScheme::installSharedResourceFile("preset_prog.bin");

        // One line per odd file, naming folder and file along with the reason.
        EXPECT_EQ(mLog, (std::vector<std::string>{"skipped iVeldrin/programSetRev1:" + c.why,
                                                  "skipped iY3/preset_prog.bin:" + c.why}));
        EXPECT_TRUE(reported.empty());
        EXPECT_TRUE(c.unchanged(installed("programSetRev1")));
        EXPECT_TRUE(c.unchanged(soundSet));
        EXPECT_EQ(readFile(installed("programSetRev2")), "rev2-marker");
    }
    Y3URLScheme::setErrorSink({});
    Y3URLScheme::setResourceDirectory({});
}

// The bound of what is read back holds every file the program hands over, with room to spare.
TEST_F(SharedContainerTest, EveryFileHandedOverFitsTheReadLimit) {
    std::uintmax_t largest = 0;
    // Finds the largest file in the source tree's markers and sibling resources.
    for (const char* folder : {"markers", "sibling"})
        for (const auto& e : fs::directory_iterator(fs::path(VELDRIN_SOURCE_DIR) / "resources" / folder))
            largest = std::max(largest, fs::file_size(e.path()));
    EXPECT_GT(largest, 0u);
    // The read limit must be at least four times the largest file handed over.
    EXPECT_LE(largest * 4, MarlowickAppGroupContainer::kMaxItemBytes);
}

}  // namespace
