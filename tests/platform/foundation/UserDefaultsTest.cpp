/*
 * Tests for a JSON-backed settings store. Each setter writes the whole file straight away, and a
 * fresh instance on the same path reads the values back; typed getters coerce whatever JSON value
 * is stored. Files that are damaged, too deep, too large or not regular files are set aside under
 * numbered names and replaced. Writes go through symbolic links and leave no temporary files
 * behind. Settings of other programs that would push the file past its size limit are moved to a
 * file of their own. Standard error is captured so that each problem can be checked to be reported
 * on exactly one line.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Base64.h"
#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::UserDefaults;

// Gives each test a unique folder under the test framework's temporary directory, and removes that
// folder with all its contents when the test ends.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::path(testing::TempDir()) / "defaults-XXXXXX").string();
        // mkdtemp replaces the trailing X's in place, so it needs the string's writable buffer. On
        // failure the test is marked failed, and mPath keeps the unreplaced pattern.
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        mPath = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // This uses the error_code overload, so a failed removal cannot throw out of the
        // destructor.
        fs::remove_all(mPath, ec);
    }
    const fs::path& path() const { return mPath; }

private:
    fs::path mPath;
};

// Binary mode writes the text byte for byte, including the control bytes and the empty text of the
// damaged-file cases. It replaces whatever the file held.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Members are initialised in declaration order, so the folder exists before the file path is built
// from it.
class UserDefaultsTest : public testing::Test {
protected:
    TempFolder folder;
    // The "sub" folder is not created here. Tests that write expect the store to create it, and
    // the missing-key test checks that reading alone creates nothing.
    fs::path file = folder.path() / "sub" / "defaults.json";
};

TEST_F(UserDefaultsTest, ValuesSurviveAReload) {
    // The bytes follow i*37+11 cut to 8 bits, so the blob is not text. For example, i=7 gives 270,
    // which becomes 14.
    std::vector<uint8_t> record(1164);
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 37 + 11);
    {
        UserDefaults d(file);
        EXPECT_TRUE(d.setBool("background_audio", true));
        EXPECT_TRUE(d.setInteger("audio_latency", 2048));
        EXPECT_TRUE(d.setDouble("tempo", 123.5));
        EXPECT_TRUE(d.setString("application_version", "1.2.0 (35)"));
        EXPECT_TRUE(d.setData("current_programParameter", record));
        EXPECT_TRUE(d.setObject("globalParameters", json{{"tempo", 120}, {"channel", -1}}));
        // Setting and then removing "gone" checks that a removed key is also absent from the file.
        // The reload should therefore find exactly the six other keys.
        EXPECT_TRUE(d.setInteger("gone", 1));
        EXPECT_TRUE(d.removeObjectForKey("gone"));
    }
    UserDefaults d(file);
    EXPECT_TRUE(d.boolForKey("background_audio"));
    EXPECT_EQ(d.integerForKey("audio_latency"), 2048);
    EXPECT_EQ(d.doubleForKey("tempo"), 123.5);
    EXPECT_EQ(d.stringForKey("application_version"), "1.2.0 (35)");
    EXPECT_EQ(d.dataForKey("current_programParameter"), record);
    EXPECT_EQ(d.objectForKey("globalParameters")["channel"], -1);
    EXPECT_FALSE(d.hasKey("gone"));
    EXPECT_EQ(d.keys().size(), 6u);

    // The blob is kept as base64 text in the file.
    const json onDisk = json::parse(readFile(file));
    // A blob is written as an object whose "$data" member holds the base64 text, not as a bare
    // string.
    EXPECT_EQ(onDisk["current_programParameter"]["$data"], platform::base64Encode(record));
}

TEST_F(UserDefaultsTest, MissingKeysGiveEmptyValues) {
    UserDefaults d(file);
    EXPECT_FALSE(d.hasKey("x"));
    EXPECT_FALSE(d.boolForKey("x"));
    EXPECT_EQ(d.integerForKey("x"), 0);
    EXPECT_EQ(d.doubleForKey("x"), 0.0);
    EXPECT_EQ(d.stringForKey("x"), std::nullopt);
    EXPECT_EQ(d.dataForKey("x"), std::nullopt);
    EXPECT_TRUE(d.objectForKey("x").is_null());
    // A missing key gives false, 0, 0.0, nullopt or null, and none of these lookups creates the
    // file or its folder.
    EXPECT_FALSE(fs::exists(file));  // reading creates nothing
}

// Each stored JSON value read through every typed getter.
TEST_F(UserDefaultsTest, CoercionTable) {
    // One row per stored JSON text, holding the results expected from the bool, integer, double
    // and string getters.
    struct Case {
        const char* stored;
        bool asBool;
        int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // Patterns across the rows: integers truncate toward zero (2.9 gives 2, -2.9 gives -2) and
    // saturate at the int64 limits. Strings give the number at their start after blanks, so "
    // -12.7abc" gives -12. A string is false only for "0", "NO", "false" and "". Null, arrays and
    // objects give false, 0 and no string.
    const Case cases[] = {
        {R"(true)", true, 1, 1.0, "1"},
        {R"(false)", false, 0, 0.0, "0"},
        {R"(0)", false, 0, 0.0, "0"},
        {R"(2)", true, 2, 2.0, "2"},
        {R"(-3)", true, -3, -3.0, "-3"},
        {R"(2.9)", true, 2, 2.9, "2.9"},
        {R"(-2.9)", true, -2, -2.9, "-2.9"},
        {R"(2.0)", true, 2, 2.0, "2"},
        {R"(0.5)", true, 0, 0.5, "0.5"},
        {R"(1e300)", true, std::numeric_limits<int64_t>::max(), 1e300, "1e+300"},
        {R"(18446744073709551615)", true, std::numeric_limits<int64_t>::max(), 18446744073709551615.0,
         "18446744073709551615"},
        {R"("YES")", true, 0, 0.0, "YES"},
        {R"("yes")", true, 0, 0.0, "yes"},
        {R"("true")", true, 0, 0.0, "true"},
        {R"("1")", true, 1, 1.0, "1"},
        {R"("2048")", true, 2048, 2048.0, "2048"},
        {R"(" -12.7abc")", true, -12, -12.7, " -12.7abc"},
        {R"("007")", true, 7, 7.0, "007"},
        {R"("0")", false, 0, 0.0, "0"},
        {R"("NO")", false, 0, 0.0, "NO"},
        {R"("false")", false, 0, 0.0, "false"},
        {R"("")", false, 0, 0.0, ""},
        {R"("99999999999999999999")", true, std::numeric_limits<int64_t>::max(), 1e20, "99999999999999999999"},
        {R"("-99999999999999999999")", true, std::numeric_limits<int64_t>::min(), -1e20, "-99999999999999999999"},
        {R"(null)", false, 0, 0.0, std::nullopt},
        {R"([1, 2])", false, 0, 0.0, std::nullopt},
        {R"({"a": 1})", false, 0, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each row overwrites t.json in the folder, which already exists, and a new instance reads
        // that file.
        writeFile(folder.path() / "t.json", std::string(R"({"k": )") + c.stored + "}");
        UserDefaults d(folder.path() / "t.json");
        SCOPED_TRACE(c.stored);
        EXPECT_TRUE(d.hasKey("k"));
        EXPECT_EQ(d.boolForKey("k"), c.asBool);
        EXPECT_EQ(d.integerForKey("k"), c.asInteger);
        // EXPECT_DOUBLE_EQ allows a few units of rounding. The double parsed from the text
        // "99999999999999999999" therefore compares equal to 1e20.
        EXPECT_DOUBLE_EQ(d.doubleForKey("k"), c.asDouble);
        EXPECT_EQ(d.stringForKey("k"), c.asString);
        // Whatever the typed getters make of it, objectForKey returns the stored JSON value
        // unchanged.
        EXPECT_EQ(d.objectForKey("k"), json::parse(c.stored));
    }
}

TEST_F(UserDefaultsTest, DataAcceptsTaggedBlobsAndPlainBase64Text) {
    fs::create_directories(file.parent_path());
    // "bad" contains a character outside the base64 alphabet, and "num" is neither a string nor a
    // tagged object. "empty" checks that an empty blob comes back as an empty vector, which
    // differs from nullopt for a missing key.
    writeFile(file, R"({"tagged": {"$data": "AAEC"}, "text": "AAEC", "bad": "A!EC", "num": 5, "empty": {"$data": ""}})");
    UserDefaults d(file);
    const std::vector<uint8_t> bytes{0, 1, 2};
    EXPECT_EQ(d.dataForKey("tagged"), bytes);
    EXPECT_EQ(d.dataForKey("text"), bytes);
    EXPECT_EQ(d.dataForKey("bad"), std::nullopt);
    EXPECT_EQ(d.dataForKey("num"), std::nullopt);
    EXPECT_EQ(d.dataForKey("empty"), std::vector<uint8_t>{});
}

TEST_F(UserDefaultsTest, NonFiniteDoublesAreStoredAsNull) {
    UserDefaults d(file);
    // JSON cannot hold NaN, so the store writes null instead. The reload then reads it through the
    // null row's rules, giving 0.0.
    EXPECT_TRUE(d.setDouble("nan", std::nan("")));
    UserDefaults again(file);
    EXPECT_TRUE(again.objectForKey("nan").is_null());
    EXPECT_EQ(again.doubleForKey("nan"), 0.0);
}

TEST_F(UserDefaultsTest, DamagedFileIsReportedOnceKeptAsideAndReplaced) {
    // The object counts as one container and each array as one more. For example, nested(3) is
    // {"a":[[]]}, which has three containers.
    auto nested = [](int depth) {  // {"a": [[...]]} with depth containers in all
        return "{\"a\":" + std::string(size_t(depth - 1), '[') + std::string(size_t(depth - 1), ']') + "}";
    };
    // The damaged cases are: a cut-off object, a top-level array, binary garbage, an empty file,
    // nesting one level past kMaxDepth, nesting far past it, and a string that alone fills
    // kMaxFileSize, so the file is over the size limit.
    const std::string damaged[] = {"{\"a\": 1", "[1, 2, 3]", "\x01\x02garbage", "",
                                   nested(UserDefaults::kMaxDepth + 1), nested(2000), nested(100000),
                                   "{\"a\": \"" + std::string(UserDefaults::kMaxFileSize, 'x') + "\"}"};
    // The parent folder is kept between rounds, so earlier set-aside files stay put. Each new
    // damaged file must therefore take the next name, which this counter predicts.
    int kept = 0;
    for (const std::string& text : damaged) {
        ++kept;
        fs::create_directories(file.parent_path());
        writeFile(file, text);
        // Capture covers both constructors. The single expected line shows that the damaged read
        // reports once and the clean reread reports nothing.
        testing::internal::CaptureStderr();
        UserDefaults d(file);
        EXPECT_FALSE(d.hasKey("a"));
        EXPECT_EQ(d.integerForKey("a"), 0);
        EXPECT_TRUE(d.setInteger("b", 2));
        UserDefaults again(file);  // the new file reads cleanly and reports nothing
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("damaged"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line only: " << err;
        EXPECT_EQ(again.integerForKey("b"), 2);
        // Each one under a name of its own: the earlier ones are all still there.
        fs::path aside = file;
        // The first file set aside takes ".damaged", and later ones take ".damaged.N". For
        // example, the third round expects defaults.json.damaged.3.
        aside += kept == 1 ? ".damaged" : ".damaged." + std::to_string(kept);
        EXPECT_NE(err.find("old file kept as " + aside.string()), std::string::npos) << err;
        EXPECT_EQ(readFile(aside), text);
        // What is written holds the values and nothing more.
        EXPECT_EQ(readFile(file), "{\"b\":2}\n");
    }
}

// Here "a" holds exactly kMaxDepth containers: the object plus kMaxDepth-1 arrays. That is the
// deepest accepted nesting, and it must survive a rewrite unchanged.
TEST_F(UserDefaultsTest, NestingAsDeepAsTheLimitReadsAndStaysTheSameSize) {
    const std::string text = "{\"a\":" + std::string(UserDefaults::kMaxDepth - 1, '[') +
                             std::string(UserDefaults::kMaxDepth - 1, ']') + ",\"b\":{\"c\":[1,2]}}\n";
    fs::create_directories(file.parent_path());
    writeFile(file, text);
    testing::internal::CaptureStderr();
    {
        UserDefaults d(file);
        EXPECT_TRUE(d.hasKey("a"));
        EXPECT_EQ(d.objectForKey("b")["c"][1], 2);
        // synchronize succeeds even when nothing has changed since the file was read.
        EXPECT_TRUE(d.synchronize());
        EXPECT_TRUE(d.setBool("b", true));
    }
    // Empty standard error shows that the file was not treated as damaged.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string deep = std::string(UserDefaults::kMaxDepth - 1, '[') + std::string(UserDefaults::kMaxDepth - 1, ']');
    // The rewrite is compact, with no spaces and one trailing newline. It keeps "a" in place, and
    // "b" now holds true.
    EXPECT_EQ(readFile(file), "{\"a\":" + deep + ",\"b\":true}\n");
}

// What is not a regular file is looked at, never opened (a device node behind a link is not
// touched, nothing waits for a FIFO's writer), and set aside at once: the link when there is
// one, the thing itself otherwise.
TEST_F(UserDefaultsTest, SettingsThatAreNotARegularFileAreSetAsideAtOnce) {
    const fs::path nodes = folder.path() / "nodes";
    fs::create_directories(nodes);
    // Only root may create a character device with mknod, so the device-node cases are skipped for
    // other users.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod((nodes / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);  // like /dev/zero
    }
    ASSERT_EQ(::mkfifo((nodes / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path node;  // what the settings' name leads to
        bool link;      // the settings' name is a link to it (else the node is made there)
        bool needsRoot;
    };
    const Case cases[] = {
        {"FIFO", nodes / "fifo", false, false},
        {"link to a FIFO", nodes / "fifo", true, false},
        {"device node", nodes / "zero", false, true},
        {"link to a device node", nodes / "zero", true, true},
    };
    fs::path aside = file;
    aside += ".damaged";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;
        // Each case starts with an empty "sub" folder, so the node is always expected under the
        // plain ".damaged" name.
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        const fs::path node = c.link ? c.node : file;
        if (c.link) {
            fs::create_symlink(c.node, file);
        } else {
            // When there is no link, a node of the same kind is made at the settings path. For a
            // FIFO, mknod ignores the device number.
            const mode_t kind = fs::status(c.node).type() == fs::file_type::fifo ? S_IFIFO : S_IFCHR;
            ASSERT_EQ(::mknod(file.c_str(), kind | 0600, makedev(1, 5)), 0);
        }
        // The watch is non-blocking, so reading it fails at once when no open event was queued. It
        // watches the link's target when there is a link, and the path itself otherwise.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);
        testing::internal::CaptureStderr();
        UserDefaults d(file);  // returns at once
        const std::string err = testing::internal::GetCapturedStderr();
        char events[4096];
        // A successful read would mean some IN_OPEN event reached the node. Opening a FIFO for
        // reading could also block while waiting for a writer.
        EXPECT_LT(::read(watch, events, sizeof events), 0) << "it was opened";
        ::close(watch);
        EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
        // symlink_status does not follow links, so this checks that the link itself was moved
        // aside, or else the node itself.
        EXPECT_EQ(fs::symlink_status(aside).type(), c.link ? fs::file_type::symlink : fs::status(c.node).type());
        // The link's target is still where it was and of the same kind, so only the name at the
        // settings path was moved.
        EXPECT_EQ(fs::status(c.node).type(),
                  c.node.filename() == "zero" ? fs::file_type::character : fs::file_type::fifo);
        EXPECT_TRUE(d.setInteger("b", 2));
        // The write leaves a regular file at the settings path, not a link or node.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(UserDefaults(file).integerForKey("b"), 2);
    }
}

// Twenty writes in a row check that temporary files from atomic writes never remain beside the
// settings file.
TEST_F(UserDefaultsTest, AtomicWriteLeavesOnlyTheSettingsFile) {
    UserDefaults d(file);
    for (int i = 0; i < 20; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%d", i);
        ASSERT_TRUE(d.setInteger(key, i));
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file.parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"defaults.json"});
    // The written file gives no permissions to group or others.
    EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(UserDefaultsTest, FailedWriteKeepsValueInMemoryAndLeavesNoTempFile) {
    UserDefaults d(file);
    // A non-empty folder where the file should be makes the final rename fail.
    fs::create_directories(file / "blocker");
    testing::internal::CaptureStderr();
    // Three failing calls produce one line in total. The store reports a write failure once until
    // some write succeeds.
    EXPECT_FALSE(d.setInteger("a", 2));
    EXPECT_FALSE(d.setInteger("a", 3));
    EXPECT_FALSE(d.synchronize());
    const std::string err = testing::internal::GetCapturedStderr();
    // The last value set is kept in memory even though no write reached the file.
    EXPECT_EQ(d.integerForKey("a"), 3);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "reported once until a write succeeds: " << err;
    EXPECT_NE(err.find("cannot write"), std::string::npos);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file.parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"defaults.json"});  // just the blocking folder

    // Once the blocker is gone, synchronize writes the value that was kept in memory through the
    // failures.
    fs::remove_all(file);
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults(file).integerForKey("a"), 3);
}

TEST_F(UserDefaultsTest, WriteIntoAnUnusablePathFailsWithoutCrashing) {
    // The "folder" is a regular file, so nothing can be created under it.
    writeFile(folder.path() / "blocker", "x");
    testing::internal::CaptureStderr();
    UserDefaults d(folder.path() / "blocker" / "defaults.json");
    EXPECT_FALSE(d.setBool("a", true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
    EXPECT_TRUE(d.boolForKey("a"));
}

// What is written back is never longer than what is read: settings just under the limit, with
// the program's own keys added, leave out settings the program does not know (kept in a file of
// their own) and read back at the next start, and the start after it. The program's own keys
// stay even when this run has not set them and they are the longest (the stored sound beside
// many shorter settings of another program).
TEST_F(UserDefaultsTest, SettingsJustUnderTheLimitSurviveTwoStarts) {
    // This case moves megabyte-sized files on one thread. The macro skips it under the thread
    // sanitizer.
    SKIP_UNDER_THREAD_SANITIZER("one thread writing and reading megabyte files; the other builds judge it");
    // 1164 bytes encode to 1552 base64 characters, so the stored sound is longer than any unknown
    // setting built below.
    const std::vector<uint8_t> record(1164, 0x5A);
    const std::string sound = platform::base64Encode(record.data(), record.size());
    const json tempo = {{"tempo", 120}};
    const std::string head = "{\"globalParameters\":{\"tempo\":120},\"notes\":\"";
    // Sized so that head, notes and the closing quote, brace and newline (3 bytes) come to
    // kMaxFileSize less 12. Once the program's own keys are added, only leaving "notes" out keeps
    // the file within the limit.
    const std::string notes(UserDefaults::kMaxFileSize - 12 - head.size() - 3, 'n');
    // The stored sound and many unknown settings, each shorter than it, up to 1,048,572 bytes.
    json crowded = {{"current_programParameter", sound}, {"globalParameters", tempo}};
    const std::size_t target = UserDefaults::kMaxFileSize - 4;
    auto unknownKey = [](int i) {
        char key[16];
        std::snprintf(key, sizeof key, "unknown-%04d", i);
        return std::string(key);
    };
    // Each one adds its 12-letter key and value, two pairs of quotes, a colon and a comma.
    int unknown = 0;
    // The added 1 counts the newline the store ends its file with.
    std::size_t size = crowded.dump().size() + 1;
    // Each entry takes 12+1200+4+1+1 = 1218 bytes. Entries are added while room for two more
    // remains, so less than 2436 bytes is left when the loop ends.
    for (; target - size >= 2 * 1218; size += 1218) crowded[unknownKey(unknown++)] = std::string(1200, 'u');
    // Each of the last two entries needs 18 bytes besides its value. With less than 2436 bytes of
    // room, each half of the deficit stays under 1200 characters.
    const std::size_t deficit = target - size - 2 * 18;
    crowded[unknownKey(unknown++)] = std::string(deficit / 2, 'v');
    crowded[unknownKey(unknown++)] = std::string(deficit - deficit / 2, 'w');
    // The crowded file, with its newline, has exactly the target size.
    ASSERT_EQ(crowded.dump().size() + 1, target);

    struct Case {
        const char* name;
        std::string text;          // the file as the first start finds it
        bool setsSound;            // the first start stores the sound (else only the version)
        std::size_t leftOutCount;  // settings left out by the first start
    };
    const Case cases[] = {
        {"one long unknown setting", head + notes + "\"}\n", true, 1},
        {"the stored sound beside many shorter unknown settings", crowded.dump() + "\n", false, 1},
    };
    // The keys passed to setOwnKeys are never left out, whether or not this run sets them.
    const std::set<std::string> own = {"current_programParameter", "globalParameters", "application_version"};
    fs::path leftOut = file;
    // Settings left out are kept in a file named after the settings file with ".left-out" added.
    leftOut += ".left-out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        writeFile(file, c.text);
        ASSERT_GE(fs::file_size(file), UserDefaults::kMaxFileSize - 12);

        // The capture spans the destructor too, so any report made while the instance ends is
        // counted in the single expected line.
        testing::internal::CaptureStderr();
        {
            UserDefaults first(file);
            first.setOwnKeys(own);
            if (c.setsSound) {
                EXPECT_TRUE(first.setData("current_programParameter", record));
            }
            EXPECT_TRUE(first.setString("application_version", "1.2.0 (35)"));
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(std::to_string(c.leftOutCount) + " settings this program does not use were left out of " +
                           file.string()),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("kept in " + leftOut.string()), std::string::npos) << err;
        EXPECT_LE(fs::file_size(file), UserDefaults::kMaxFileSize);
        // Only unknown settings were left out, each with its value.
        const json aside = json::parse(readFile(leftOut), nullptr, false);
        ASSERT_TRUE(aside.is_object());
        EXPECT_EQ(aside.size(), c.leftOutCount);
        const json before = json::parse(c.text);
        for (const auto& [key, value] : aside.items()) {
            EXPECT_EQ(own.count(key), 0u) << key;
            EXPECT_EQ(value, before.at(key)) << key;
        }

        // The second and third starts read what the first one wrote and set the version again.
        // They report nothing and leave nothing further out.
        for (int start = 2; start <= 3; ++start) {
            SCOPED_TRACE(start);
            testing::internal::CaptureStderr();
            UserDefaults again(file);
            again.setOwnKeys(own);
            EXPECT_EQ(again.dataForKey("current_programParameter"), record);
            EXPECT_EQ(again.objectForKey("globalParameters"), tempo);
            for (const auto& [key, value] : aside.items()) EXPECT_FALSE(again.hasKey(key)) << key;
            // In the first case the count is 2 + 2 - 1 = 3, since "notes" was left out while the
            // sound and version were added.
            EXPECT_EQ(again.keys().size(), before.size() + (c.setsSound ? 2 : 1) - c.leftOutCount);
            EXPECT_TRUE(again.setString("application_version", "1.2.0 (35)"));
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        }
        // A later start never makes a second left-out file.
        EXPECT_FALSE(fs::exists(leftOut.string() + ".2"));
        for (const auto& e : fs::directory_iterator(file.parent_path()))
            EXPECT_TRUE(e.path() == file || e.path() == leftOut) << e.path();
    }
}

// Settings of the program's own that outgrow the limit are not written: the file stays as it
// was (readable), the values stay in memory, and that is said once.
TEST_F(UserDefaultsTest, SettingsThatCannotFitAreNotWritten) {
    UserDefaults d(file);
    ASSERT_TRUE(d.setInteger("a", 1));
    testing::internal::CaptureStderr();
    // A string that alone fills kMaxFileSize cannot fit, so the set returns false.
    EXPECT_FALSE(d.setString("huge", std::string(UserDefaults::kMaxFileSize, 'y')));
    EXPECT_FALSE(d.synchronize());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The message names the limit as 1048576 bytes.
    EXPECT_NE(err.find("more than the 1048576 a settings file may hold"), std::string::npos) << err;
    EXPECT_EQ(readFile(file), "{\"a\":1}\n");
    EXPECT_EQ(d.stringForKey("huge")->size(), UserDefaults::kMaxFileSize);
    // Removing the key brings the settings back within the limit. The rewritten file then matches
    // what was on disk before.
    EXPECT_TRUE(d.removeObjectForKey("huge"));
    EXPECT_EQ(readFile(file), "{\"a\":1}\n");
}

// A settings file kept as a symbolic link (a dotfile manager's) is written through the link:
// the link stays and the file it leads to gets the settings, with nothing left beside either.
TEST_F(UserDefaultsTest, ALinkedSettingsFileIsWrittenThroughItsLink) {
    // Three paths are used: the dotfile folder holds the real file, "hop.json" is the middle link
    // of a chain, and the settings path is a link.
    const fs::path repo = folder.path() / "dotfiles" / "veldrin";
    const fs::path target = repo / "defaults.json";
    const fs::path hop = folder.path() / "hop.json";
    struct Case {
        const char* what;
        std::vector<std::pair<fs::path, fs::path>> links;  // link, what it names
        bool targetExists;
    };
    const Case cases[] = {
        {"relative link", {{file, "../dotfiles/veldrin/defaults.json"}}, true},
        {"absolute link", {{file, target}}, true},
        {"chain of links", {{file, "../hop.json"}, {hop, target}}, true},
        {"link to a file not made yet", {{file, target}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the folders and links from nothing, so one case's files cannot affect
        // the next.
        fs::remove_all(folder.path() / "sub");
        fs::remove_all(folder.path() / "dotfiles");
        fs::remove(hop);
        fs::create_directories(file.parent_path());
        fs::create_directories(repo);
        if (c.targetExists) writeFile(target, "{\"a\":1}\n");
        for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
        {
            UserDefaults d(file);
            EXPECT_EQ(d.integerForKey("a"), c.targetExists ? 1 : 0);
            EXPECT_TRUE(d.setInteger("b", 2));
        }
        // The link stays a link, and every link still names what it named before.
        EXPECT_TRUE(fs::is_symlink(file));
        for (const auto& [link, to] : c.links) EXPECT_EQ(fs::read_symlink(link), to);
        // When the target did not exist, the write creates it at the link's destination instead of
        // replacing the link.
        EXPECT_EQ(readFile(target), c.targetExists ? "{\"a\":1,\"b\":2}\n" : "{\"b\":2}\n");
        EXPECT_EQ(UserDefaults(file).integerForKey("b"), 2);
        // No temporary or set-aside file remains beside the link or beside the target.
        for (const fs::path& dir : {file.parent_path(), repo}) {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{"defaults.json"}) << dir;
        }
    }
}

// Damage behind a link is set aside beside the file it is in, and the link stays for the next
// write; a link to something that is not a file is itself set aside, and that thing is untouched.
TEST_F(UserDefaultsTest, DamageBehindALinkIsSetAsideWithoutLosingTheLink) {
    const fs::path repo = folder.path() / "dotfiles";
    fs::create_directories(repo);
    fs::create_directories(file.parent_path());
    // The damaged file is reached through a link. It must be set aside beside the target, under
    // the target's name with ".damaged" added.
    writeFile(repo / "defaults.json", "{ damaged");
    fs::create_symlink(repo / "defaults.json", file);
    testing::internal::CaptureStderr();
    {
        UserDefaults d(file);
        EXPECT_TRUE(d.setInteger("b", 2));
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("old file kept as " + (repo / "defaults.json.damaged").string()), std::string::npos) << err;
    EXPECT_EQ(readFile(repo / "defaults.json.damaged"), "{ damaged");
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readFile(repo / "defaults.json"), "{\"b\":2}\n");

    // In the second half, the settings link leads to a FIFO instead of a file.
    fs::remove(file);
    ASSERT_EQ(::mkfifo((repo / "fifo").c_str(), 0600), 0);
    fs::create_symlink(repo / "fifo", file);
    testing::internal::CaptureStderr();
    {
        UserDefaults d(file);
        EXPECT_TRUE(d.setInteger("c", 3));
    }
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    fs::path aside = file;
    aside += ".damaged";
    // Here the link itself was set aside, the FIFO is left where it was, and a new regular file
    // now stands at the settings path.
    EXPECT_TRUE(fs::is_symlink(aside));
    EXPECT_TRUE(fs::is_fifo(repo / "fifo"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
}

// Every damaged file is kept under its own name, whatever is at the first names of the series
// (a folder with files in it included); with every name taken the damaged file stays where it
// is and nothing is written over it.
TEST_F(UserDefaultsTest, EachDamagedFileIsKeptUnderItsOwnName) {
    fs::create_directories(file.parent_path());
    const std::string base = file.string() + ".damaged";
    // A folder with a file inside takes the first name of the series, so the first damaged file
    // moved aside gets ".damaged.2".
    fs::create_directories(base);
    writeFile(fs::path(base) / "inside", "earlier");
    for (int i = 2; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const std::string text = "damaged " + std::to_string(i);
        writeFile(file, text);
        testing::internal::CaptureStderr();
        UserDefaults d(file);
        EXPECT_TRUE(d.setInteger("b", i));
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string aside = base + "." + std::to_string(i);
        // The message ends with the new name followed by a newline.
        EXPECT_NE(err.find("old file kept as " + aside + "\n"), std::string::npos) << err;
        EXPECT_EQ(readFile(aside), text);
    }
    // Neither the second set-aside file nor the folder's contents were written over by later
    // rounds.
    EXPECT_EQ(readFile(base + ".2"), "damaged 2");
    EXPECT_EQ(readFile(fs::path(base) / "inside"), "earlier");

    // The folder, ".2" and ".3" already exist. Filling ".4" up to kMaxSetAside takes every name in
    // the series.
    for (int i = 4; i <= UserDefaults::kMaxSetAside; ++i) writeFile(base + "." + std::to_string(i), "taken");
    writeFile(file, "damaged last");
    testing::internal::CaptureStderr();
    {
        UserDefaults d(file);
        // The damaged file cannot be moved, so nothing is written and the set returns false. The
        // value is still kept in memory.
        EXPECT_FALSE(d.setInteger("b", 9));
        EXPECT_EQ(d.integerForKey("b"), 9);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not be set aside (every name for it is taken), so no settings are saved"),
              std::string::npos)
        << err;
    // The damaged file is left as it was, and no name past kMaxSetAside is tried.
    EXPECT_EQ(readFile(file), "damaged last");
    EXPECT_FALSE(fs::exists(base + "." + std::to_string(UserDefaults::kMaxSetAside + 1)));
}

// Sets or unsets an environment variable for one scope, then restores its old value or its
// absence. The name is stored as a pointer, so it must outlive the object; string literals are
// used here.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : mName(name) {
        // The old value is copied, because a later setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) mOld = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~ScopedEnv() {
        if (mOld) setenv(mName, mOld->c_str(), 1); else unsetenv(mName);
    }

private:
    const char* mName;
    std::optional<std::string> mOld;
};

// The folder is chosen in this order: VELDRIN_CONFIG_HOME itself, then XDG_CONFIG_HOME with
// "veldrin" added, then HOME with ".config/veldrin". An XDG value that is not absolute is skipped.
TEST(UserDefaultsPath, EnvironmentChoosesTheFolder) {
    {
        ScopedEnv own("VELDRIN_CONFIG_HOME", "/tmp/own");
        ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/xdg");
        EXPECT_EQ(UserDefaults::defaultPath(), fs::path("/tmp/own/defaults.json"));
    }
    {
        ScopedEnv own("VELDRIN_CONFIG_HOME", nullptr);
        ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/xdg");
        EXPECT_EQ(UserDefaults::defaultPath(), fs::path("/tmp/xdg/veldrin/defaults.json"));
    }
    {
        ScopedEnv own("VELDRIN_CONFIG_HOME", nullptr);
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
        ScopedEnv home("HOME", "/tmp/home");
        EXPECT_EQ(UserDefaults::defaultPath(), fs::path("/tmp/home/.config/veldrin/defaults.json"));
    }
}

TEST(UserDefaultsPath, StandardDefaultsLiveInTheConfiguredFolder) {
    // The first call of standard() fixes its path for the run, so the folder is one per process
    // (no other test of this binary uses the standard defaults).
    static TempFolder folder;
    // The variable is set before the first call of standard(), which is what points it at this
    // folder.
    ScopedEnv own("VELDRIN_CONFIG_HOME", folder.path().c_str());
    UserDefaults& standard = UserDefaults::standard();
    // standard() returns the same instance on each call.
    EXPECT_EQ(&standard, &UserDefaults::standard());
    EXPECT_EQ(standard.path(), folder.path() / "defaults.json");
    EXPECT_TRUE(standard.setString("application_version", "1.0 (7)"));
    // A separate instance on the same path sees the value, so the shared instance writes to the
    // file straight away.
    EXPECT_EQ(UserDefaults(folder.path() / "defaults.json").stringForKey("application_version"), "1.0 (7)");
}

TEST(Base64, RoundTripAndRejects) {
    // Lengths 0 to 7 cover every remainder modulo 3, so each padding case is tested.
    for (std::size_t n = 0; n < 8; ++n) {
        std::vector<uint8_t> bytes;
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(0xF0 + i));
        EXPECT_EQ(platform::base64Decode(platform::base64Encode(bytes)), bytes) << n;
    }
    EXPECT_EQ(platform::base64Encode(std::vector<uint8_t>{'M', 'a', 'n'}), "TWFu");
    EXPECT_EQ(platform::base64Encode(std::vector<uint8_t>{'M'}), "TQ==");
    EXPECT_EQ(platform::base64Decode("TQ"), (std::vector<uint8_t>{'M'}));         // unpadded
    EXPECT_EQ(platform::base64Decode("TW\nFu"), (std::vector<uint8_t>{'M', 'a', 'n'}));  // blanks skipped
    // The rejected inputs are: one character that cannot make a byte, incomplete padding, data
    // after padding, too much padding, a character outside the standard alphabet, and padding at
    // the start.
    for (const char* bad : {"T", "TQ=", "TQ==TQ==", "T===", "TW-u", "=TWF"}) {
        EXPECT_EQ(platform::base64Decode(bad), std::nullopt) << bad;
    }
}

}  // namespace
