// The program's data folder, driven through the real veldrin: a damaged stored program never
// silences the synth, one process owns a data folder, every file lands under the chosen folder,
// and what an interrupted write left behind is cleaned up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files/FileSystem.h"
#include "platform/foundation/Base64.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TextFile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vex_test::readText;

nlohmann::json readSettings(const fs::path& config) {
    nlohmann::json j = nlohmann::json::parse(readText(config / "defaults.json"), nullptr, false);
    return j.is_discarded() ? nlohmann::json() : j;
}

std::vector<uint8_t> decodeStored(const nlohmann::json& settings) {
    const auto it = settings.find("current_programParameter");
    if (it == settings.end() || !it->is_string()) return {};
    return platform::base64DecodeStrict(it->get<std::string>()).value_or(std::vector<uint8_t>{});
}

float paramOf(const std::vector<uint8_t>& record, int id) {
    float v = 0.0f;
    if (record.size() >= 60 + 4 * (size_t(id) + 1)) std::memcpy(&v, &record[60 + 4 * size_t(id)], 4);
    return v;
}

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mProgram = vex_test::VeldrinProgram();
        if (mProgram.empty()) GTEST_SKIP() << "veldrin is not built";
        std::string tmpl = (fs::temp_directory_path() / "veldrin-folders-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        mDir = tmpl;
    }
    void TearDown() override {
        if (!mDir.empty()) fs::remove_all(mDir);
    }

    // Runs veldrin briefly on the null device from `cwd` with the given environment settings
    // (an empty value removes the variable); returns its exit status, its output in *log.
    int Run(const std::map<std::string, std::string>& env, const fs::path& cwd, std::string* log,
            const std::string& extra = "") {
        std::string command = "cd '" + cwd.string() + "' && ";
        // A run that would hang is ended (status 124 from timeout) instead of holding up the test.
        if (mTimeLimitSeconds > 0) command += "timeout -k 5 " + std::to_string(mTimeLimitSeconds) + " ";
        command += "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME";
        for (const auto& [name, value] : env)
            if (value.empty()) command += " -u " + name;
        for (const auto& [name, value] : env)
            if (!value.empty()) command += " " + name + "='" + value + "'";
        const fs::path out = mDir / "log.txt";
        command += " '" + mProgram.string() + "' --no-midi --backend null --seconds 0.3 " + extra + " > '" + out.string() +
                   "' 2>&1";
        const int status = std::system(command.c_str());
        if (log) *log = readText(out);
        return status;
    }
    int RunIn(const fs::path& home, std::string* log, const std::string& extra = "") {
        return Run({{"VELDRIN_DATA_HOME", (home / "data").string()}, {"VELDRIN_CONFIG_HOME", (home / "config").string()}},
                   mDir, log, extra);
    }

    // The bytes of a Factory program by row, from the preset bank the program reads.
    std::vector<uint8_t> factoryProgram(int row) const {
        const fs::path bank = mProgram.parent_path().parent_path() / "presets" / "factory";
        std::vector<std::pair<int, fs::path>> files;
        for (const auto& e : fs::directory_iterator(bank)) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() == ".program" && name.size() > 1 && name[0] == '#')
                files.emplace_back(std::atoi(name.c_str() + 1), e.path());
        }
        std::sort(files.begin(), files.end());
        if (row >= int(files.size())) return {};
        const std::string text = readText(files[size_t(row)].second);
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    fs::path mProgram;
    fs::path mDir;
    int mTimeLimitSeconds = 0;  // 0: none
};

// A stored current program that cannot be read: the selected program comes from its bank, the
// damaged value is set aside, and what is stored afterwards is that bank program, not zeros.
TEST_F(DataFolderTest, DamagedStoredProgramLeavesTheBankProgramPlaying) {
    // A good record to damage: the program's own stored state after a first run.
    std::string log;
    ASSERT_EQ(RunIn(mDir / "seed", &log), 0) << log;
    const std::string good = readSettings(mDir / "seed" / "config").value("current_programParameter", "");
    ASSERT_FALSE(good.empty());
    const auto goodBytes = platform::base64DecodeStrict(good).value();
    std::vector<uint8_t> unknownVersion = goodBytes;
    unknownVersion[0] = 9;
    const std::vector<uint8_t> blank = [] {
        std::vector<uint8_t> b(1164, 0);
        b[0] = 3;
        return b;
    }();

    struct Case {
        const char* name;
        nlohmann::json stored;  // null: the key is missing
        const char* words;
        nlohmann::json earlier = nullptr;  // a copy set aside by an earlier start (null: none)
    };
    const Case cases[] = {
        {"missing", nullptr, "it is missing"},
        {"not a string", 12345, "it is not text"},
        {"invalid base64", "%%% not base64 %%%", "not valid base64"},
        {"line breaks inside", good.substr(0, 76) + "\n" + good.substr(76), "not valid base64"},
        {"truncated", platform::base64Encode(goodBytes.data(), 700), "cut short: 700 of 1164 bytes"},
        {"unknown version", platform::base64Encode(unknownVersion), "unknown format version 9"},
        {"all zero", platform::base64Encode(blank), "holds no sound"},
        {"second damaged sound", "%%% again %%%", "not valid base64", "%%% the first one %%%"},
    };
    const std::vector<uint8_t> expected = factoryProgram(3);
    ASSERT_EQ(expected.size(), 1164u);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = mDir / ("case" + std::to_string(n++));
        fs::create_directories(home / "config");
        nlohmann::json settings = {{"current_selectprogram", "{0, 3}"}};
        if (!c.stored.is_null()) settings["current_programParameter"] = c.stored;
        if (!c.earlier.is_null()) settings["current_programParameter.damaged"] = c.earlier;
        std::ofstream(home / "config" / "defaults.json") << settings.dump();

        ASSERT_EQ(RunIn(home, &log), 0) << log;
        EXPECT_NE(log.find(c.words), std::string::npos) << log;
        EXPECT_NE(log.find("from the Factory bank is playing instead"), std::string::npos) << log;
        EXPECT_EQ(log.find("Bad program data!!"), std::string::npos) << log;

        const nlohmann::json after = readSettings(home / "config");
        EXPECT_EQ(after.value("current_selectprogram", ""), "{0, 3}");
        if (c.earlier.is_null()) {
            EXPECT_EQ(after.value("current_programParameter.damaged", nlohmann::json()), c.stored);
        } else {
            // Each copy under its own key: the earlier one is not written over.
            EXPECT_EQ(after.value("current_programParameter.damaged", nlohmann::json()), c.earlier);
            EXPECT_EQ(after.value("current_programParameter.damaged.2", nlohmann::json()), c.stored);
            EXPECT_NE(log.find("kept in the settings as \"current_programParameter.damaged.2\""), std::string::npos)
                << log;
        }
        const std::vector<uint8_t> stored = decodeStored(after);
        ASSERT_EQ(stored.size(), 1164u);
        // Name and every parameter value are the bank program's.
        EXPECT_TRUE(std::equal(stored.begin() + 12, stored.end(), expected.begin() + 12));

        // The next start plays the same program without a word (once is enough to show it).
        if (std::string(c.name) != "truncated") continue;
        ASSERT_EQ(RunIn(home, &log), 0) << log;
        EXPECT_EQ(log.find("could not be used"), std::string::npos) << log;
        EXPECT_EQ(decodeStored(readSettings(home / "config")), stored);
    }
}

// Two processes on one data folder: the second one plays but saves nothing, so the owner's edit
// survives even when the second one leaves last.
TEST_F(DataFolderTest, SecondInstanceDoesNotOverwriteTheFirstOnesEdits) {
    // Control change 7 ("Master Level", id 271) with value 20 at the start of a MIDI file.
    const unsigned char file[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                  'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0xB0, 0x07, 0x14, 0x00, 0xFF, 0x2F, 0x00};
    std::ofstream(mDir / "cc.mid", std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof(file));
    const fs::path config = mDir / "shared" / "config";
    ::setenv("VELDRIN_DATA_HOME", (mDir / "shared" / "data").c_str(), 1);
    ::setenv("VELDRIN_CONFIG_HOME", config.c_str(), 1);
    int firstOut = -1, secondOut = -1;
    const pid_t first = vex_test::SpawnReadingOutput(
        {mProgram.string(), "--backend", "null", "--no-midi", "--midi-file", (mDir / "cc.mid").string()}, &firstOut);
    const std::string firstReady = first > 0 ? vex_test::WaitForLine(firstOut, "veldrin: program") : "";
    const pid_t second =
        firstReady.empty() ? -1 : vex_test::SpawnReadingOutput({mProgram.string(), "--backend", "null", "--no-midi"}, &secondOut);
    ::unsetenv("VELDRIN_DATA_HOME");
    ::unsetenv("VELDRIN_CONFIG_HOME");
    const std::string notice = second > 0 ? vex_test::WaitForLine(secondOut, "veldrin: another veldrin") : "";
    const std::string secondReady = second > 0 ? vex_test::WaitForLine(secondOut, "veldrin: program") : "";
    std::this_thread::sleep_for(1s);  // the first one's control change has landed (0.25 s lead-in)

    int firstStatus = -1, secondStatus = -1;
    if (first > 0) ::kill(first, SIGTERM);
    const bool firstLeft = first > 0 && vex_test::WaitExit(first, 10s, &firstStatus);
    if (second > 0) ::kill(second, SIGTERM);  // the second one leaves last
    const bool secondLeft = second > 0 && vex_test::WaitExit(second, 10s, &secondStatus);
    if (!firstLeft) vex_test::Finish(first);
    if (!secondLeft) vex_test::Finish(second);
    if (firstOut >= 0) ::close(firstOut);
    if (secondOut >= 0) ::close(secondOut);

    ASSERT_FALSE(firstReady.empty()) << "the first veldrin did not start";
    ASSERT_TRUE(firstLeft && secondLeft);
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << "the second one must still play";
    EXPECT_NE(notice.find("runs without saving"), std::string::npos) << notice;
    EXPECT_NE(notice.find((mDir / "shared" / "data").string()), std::string::npos) << notice;
    EXPECT_FALSE(secondReady.empty());
    EXPECT_NEAR(paramOf(decodeStored(readSettings(config)), 271), 20.0f / 127.0f, 1e-4f)
        << "the first one's edit was overwritten";

    // Once the owner is gone, the next start owns the folder again and saves.
    std::string log;
    ASSERT_EQ(RunIn(mDir / "shared", &log), 0) << log;
    EXPECT_EQ(log.find("another veldrin"), std::string::npos) << log;
}

// Every file lands under the chosen data folder, the shared container included; a relative
// folder is taken from the folder the program starts in.
TEST_F(DataFolderTest, AllFilesFollowTheDataFolderOverride) {
    struct Case {
        const char* name;
        std::string data;    // as given to the program
        std::string config;
        fs::path expectedData;
        fs::path expectedConfig;
    };
    const fs::path cwd = mDir / "cwd";
    fs::create_directories(cwd);
    const Case cases[] = {
        {"absolute", (mDir / "abs" / "data").string(), (mDir / "abs" / "config").string(), mDir / "abs" / "data",
         mDir / "abs" / "config"},
        {"relative", "rel/data", "rel/config", cwd / "rel" / "data", cwd / "rel" / "config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = mDir / (std::string("home-") + c.name);
        fs::create_directories(home);
        std::string log;
        ASSERT_EQ(Run({{"VELDRIN_DATA_HOME", c.data}, {"VELDRIN_CONFIG_HOME", c.config}, {"HOME", home.string()}}, cwd,
                      &log),
                  0)
            << log;
        for (const char* marker : {"programSetRev1", "programSetRev2"})
            EXPECT_TRUE(fs::is_regular_file(c.expectedData / "group.veldrin.shared" / "iVeldrin" / marker)) << marker;
        EXPECT_TRUE(fs::is_regular_file(c.expectedConfig / "defaults.json"));
        EXPECT_TRUE(fs::is_empty(home)) << "something was written into the home folder";
        EXPECT_FALSE(fs::exists(c.expectedData / "rel")) << "a relative path was taken twice";
    }
}

// A file of the program's own temporaries left by a writer that is gone: named as they are and
// marked as they are. False when the folder keeps no extended attributes.
bool leaveTemporary(const fs::path& path) {
    std::ofstream(path) << "half";
    return ::setxattr(path.c_str(), platform::kTemporaryMark, "1", 1, 0) == 0;
}

// Temporaries of an interrupted write are removed at the next start; other files stay, a user's
// look-alikes and earlier versions' names among them.
TEST_F(DataFolderTest, StaleTemporariesAreRemovedAtStart) {
    const fs::path data = mDir / "t" / "data";
    const fs::path config = mDir / "t" / "config";
    fs::create_directories(data / "programs");
    fs::create_directories(config);
    const std::vector<fs::path> stale = {config / ".#defaults.json.Qw12Er", data / ".#x.cards.AbCdEf",
                                         data / "programs" / ".##4#Lead.program.Ab12Cd"};
    const std::vector<fs::path> kept = {config / "defaults.json.tmp", config / "defaults.json.tmp.4242.0",
                                        data / "notes.tmp.txt", data / ".#notes.txt.backup",
                                        data / "programs" / "#4#Lead.program"};
    for (const auto& p : stale)
        if (!leaveTemporary(p)) GTEST_SKIP() << "the test folder keeps no extended attributes";
    for (const auto& p : kept) std::ofstream(p) << "keep";
    std::string log;
    ASSERT_EQ(RunIn(mDir / "t", &log), 0) << log;
    for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;

    // A settings file kept as a link is written beside the file it leads to: a write cut short
    // there is cleaned up too, and nothing else of that folder is touched.
    const fs::path repo = mDir / "dotfiles";
    fs::create_directories(repo);
    std::ofstream(repo / "veldrin.json") << R"({"knob_gesture":1})";
    fs::remove(config / "defaults.json");
    fs::create_symlink("../../dotfiles/veldrin.json", config / "defaults.json");
    const std::vector<fs::path> staleThere = {repo / ".#veldrin.json.Xy12Zq"};
    const std::vector<fs::path> keptThere = {repo / ".#other.conf.Xy12Zq", repo / ".#veldrin.jsonx.Xy12Zq"};
    for (const auto& p : staleThere) ASSERT_TRUE(leaveTemporary(p));
    for (const auto& p : keptThere) ASSERT_TRUE(leaveTemporary(p));
    std::ofstream(repo / ".#veldrin.json.backup") << "keep";
    ASSERT_EQ(RunIn(mDir / "t", &log), 0) << log;
    for (const auto& p : staleThere) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : keptThere) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(repo / ".#veldrin.json.backup"));
    EXPECT_TRUE(fs::is_symlink(config / "defaults.json"));
    const nlohmann::json linked = nlohmann::json::parse(readText(repo / "veldrin.json"), nullptr, false);
    EXPECT_EQ(linked.value("knob_gesture", 0), 1);
}

// Every folder the program writes its temporaries into is swept at start, whichever writer was
// cut short there (a bank write, a render into it, a copy into the shared folders, the cloud
// client): the shared container and its marker folder (inside a relocated data home, or beside
// the data home) and the crash reports among them. The user's files there stay (unmarked
// look-alikes, marked files of other names), and nothing is swept in a folder that is not the
// program's: the user's data folder that holds the container, a folder of the user's in the data
// home, or where a link put in place of one of the program's folders leads.
TEST_F(DataFolderTest, EveryFolderTheProgramWritesIntoIsSweptAtStart) {
    struct Case {
        const char* name;
        fs::path folder;  // below the test's folder
        bool swept;
    };
    const fs::path relocated = mDir / "relocated";
    const fs::path xdg = mDir / "xdg";
    const fs::path elsewhere = mDir / "elsewhere";
    const Case cases[] = {
        {"data home", relocated / "data", true},
        {"User bank", relocated / "data" / "programs", true},
        {"edit buffer", relocated / "data" / "EditBuffer", true},
        {"resources", relocated / "data" / "Resource", true},
        {"documents", relocated / "data" / "Documents", true},
        {"shared-data folder", relocated / "data" / "Documents" / ".ivldrin.d", true},
        {"its hand-off folder", relocated / "data" / "Documents" / ".ivldrin.d" / "iY3", true},
        {"crash reports", relocated / "data" / "crash-reports", true},
        {"shared container in the data home", relocated / "data" / "group.veldrin.shared", true},
        {"its marker folder", relocated / "data" / "group.veldrin.shared" / "iVeldrin", true},
        {"a folder of the user's in the data home", relocated / "data" / "mine", false},
        {"a sibling's folder in the shared container", relocated / "data" / "group.veldrin.shared" / "studio", false},
        {"data home beside the container", xdg / "veldrin", true},
        {"shared container beside the data home", xdg / "group.veldrin.shared", true},
        {"its marker folder beside the data home", xdg / "group.veldrin.shared" / "iVeldrin", true},
        {"the user's data folder holding both", xdg, false},
        {"what a linked crash-report folder leads to", elsewhere, false},
    };
    for (const Case& c : cases) fs::create_directories(c.folder);
    fs::create_directories(mDir / "home");
    // The crash-report folder of the data home beside the container is a link to the user's folder.
    fs::create_symlink(elsewhere, xdg / "veldrin" / "crash-reports");

    const std::string stale = ".#x.cards.AbCdEf";
    const std::vector<std::string> usersMarked = {"notes.txt", ".#notes.txt.bak"};  // marked, other names
    const std::string usersLookAlike = ".#notes.txt.AbCdEf";  // without the mark
    for (const Case& c : cases) {
        if (!leaveTemporary(c.folder / stale)) GTEST_SKIP() << "the test folder keeps no extended attributes";
        for (const std::string& name : usersMarked) ASSERT_TRUE(leaveTemporary(c.folder / name));
        std::ofstream(c.folder / usersLookAlike) << "keep";
    }

    std::string log;
    ASSERT_EQ(RunIn(relocated, &log), 0) << log;
    ASSERT_EQ(Run({{"VELDRIN_DATA_HOME", ""}, {"XDG_DATA_HOME", xdg.string()},
                   {"VELDRIN_CONFIG_HOME", (mDir / "xdg-config").string()}, {"HOME", (mDir / "home").string()}},
                  mDir, &log),
              0)
        << log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(c.folder / stale), !c.swept);
        for (const std::string& name : usersMarked) EXPECT_TRUE(fs::exists(c.folder / name)) << name;
        EXPECT_TRUE(fs::exists(c.folder / usersLookAlike));
    }
}

// A render of another veldrin writing into a data folder keeps its temporary when a veldrin
// starts on that folder (and sweeps it): the render would otherwise fail at its end.
TEST_F(DataFolderTest, ARunningRendersTemporarySurvivesAStartOnItsFolder) {
    const fs::path data = mDir / "owner" / "data";
    fs::create_directories(data);
    // The render has folders of its own; its file goes into the other one's data folder.
    ::setenv("VELDRIN_DATA_HOME", (mDir / "render" / "data").c_str(), 1);
    ::setenv("VELDRIN_CONFIG_HOME", (mDir / "render" / "config").c_str(), 1);
    int renderOut = -1;
    const pid_t render = vex_test::SpawnReadingOutput({mProgram.string(), "--wav", (data / "song.wav").string(),
                                                       "--realtime", "--no-midi", "--no-window", "--seconds", "60"},
                                                      &renderOut);
    ::unsetenv("VELDRIN_DATA_HOME");
    ::unsetenv("VELDRIN_CONFIG_HOME");
    ASSERT_GT(render, 0);
    const auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data))
            if (e.path().filename().string().rfind(".#song.wav.", 0) == 0) names.push_back(e.path().filename().string());
        return names;
    };
    // The render's temporary, once it has made it.
    std::vector<std::string> writing;
    for (int i = 0; i < 1500 && writing.empty(); ++i) {
        writing = temporaries();
        if (writing.empty()) std::this_thread::sleep_for(20ms);
    }
    std::string log;
    const int started = writing.empty() ? -1 : RunIn(mDir / "owner", &log);
    const std::vector<std::string> after = temporaries();
    ::kill(render, SIGTERM);  // it stops early and says so; its file is what counted here
    int status = -1;
    if (!vex_test::WaitExit(render, 10s, &status)) vex_test::Finish(render);
    ::close(renderOut);

    ASSERT_EQ(writing.size(), 1u) << "the render did not start its file";
    EXPECT_EQ(started, 0) << log;
    EXPECT_EQ(after, writing) << "the start on the folder removed the running render's temporary";
    EXPECT_TRUE(temporaries().empty()) << "the render left its temporary";
}

// Something other than a lock file at the lock file's name (a link to the user's notes or to a
// device node, a hard link to the notes, a FIFO) is reported and left as it is; the run plays
// without saving, as a second instance does, so it writes no settings either.
TEST_F(DataFolderTest, ALockNameThatIsNoLockFileIsLeftAlone) {
    mTimeLimitSeconds = 60;
    const fs::path notes = mDir / "notes.txt";
    const fs::path device = mDir / "zero";
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);  // like /dev/zero
    }
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* what;
        bool needsRoot;
    };
    const Case cases[] = {
        {"link to a file", [&](const fs::path& p) { fs::create_symlink(notes, p); }, "a symbolic link", false},
        {"link to a device node", [&](const fs::path& p) { fs::create_symlink(device, p); }, "a symbolic link", true},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO", false},
        {"hard link to a file", [&](const fs::path& p) { fs::create_hard_link(notes, p); },
         "a hard link (a file that has another name too)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;
        std::ofstream(notes) << "my notes\n";
        const fs::path home = mDir / c.name;
        const fs::path lockPath = home / "data" / ".veldrin.lock";
        fs::create_directories(home / "data");
        c.make(lockPath);
        const fs::file_type kind = fs::symlink_status(lockPath).type();
        const auto links = fs::hard_link_count(notes);
        std::string log;
        const int status = RunIn(home, &log);
        ASSERT_TRUE(WIFEXITED(status)) << log;
        EXPECT_EQ(WEXITSTATUS(status), 0) << log;
        EXPECT_NE(log.find(lockPath.string() + " is " + c.what + ", not a lock file"), std::string::npos) << log;
        EXPECT_NE(log.find("runs without saving"), std::string::npos) << log;
        EXPECT_EQ(readText(notes), "my notes\n");
        EXPECT_EQ(fs::symlink_status(lockPath).type(), kind);
        EXPECT_EQ(fs::hard_link_count(notes), links);
        EXPECT_FALSE(fs::exists(home / "config" / "defaults.json")) << "settings were saved";
    }
}

// What another program left at a marker's name in the shared container (a FIFO, a link to a
// device node, a huge sparse file) never holds up the start: it is reported in one line and
// left as it is, and the start completes with the other marker installed.
TEST_F(DataFolderTest, OddFilesInTheSharedContainerNeverHoldUpTheStart) {
    mTimeLimitSeconds = 60;  // far above a start; a start waiting in open() never ends by itself
    const fs::path device = mDir / "devices" / "zero";
    fs::create_directories(device.parent_path());
    // A node of the zero device in the test's own folder (as root), else the system's.
    const bool madeDevice = ::geteuid() == 0 && ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    const fs::path zero = madeDevice ? device : fs::path("/dev/zero");
    const std::uintmax_t huge = std::uintmax_t{6} << 30;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* why;
        std::function<bool(const fs::path&)> unchanged;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file",
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"device-link", [&](const fs::path& p) { fs::create_symlink(zero, p); }, "not a regular file",
         [&](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == zero; }},
        {"sparse",
         [&](const fs::path& p) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, off_t(huge)), 0);
             ::close(fd);
         },
         "longer than", [&](const fs::path& p) { return fs::is_regular_file(p) && fs::file_size(p) == huge; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = mDir / c.name;
        const fs::path markers = home / "data" / "group.veldrin.shared" / "iVeldrin";
        fs::create_directories(markers);
        c.make(markers / "programSetRev1");
        std::string log;
        const int status = RunIn(home, &log);
        ASSERT_TRUE(WIFEXITED(status)) << log;
        ASSERT_NE(WEXITSTATUS(status), 124) << "the start did not complete: " << log;
        EXPECT_EQ(WEXITSTATUS(status), 0) << log;
        EXPECT_NE(log.find(std::string("skipped iVeldrin/programSetRev1:") + c.why), std::string::npos) << log;
        EXPECT_TRUE(c.unchanged(markers / "programSetRev1"));
        EXPECT_TRUE(fs::is_regular_file(markers / "programSetRev2"));
        fs::remove_all(home);
    }
}

// Settings read just under the limit are never written back longer than a start reads: what the
// program does not know is kept beside, and the program's own settings survive the next two
// starts. The stored sound stays even beside many shorter settings of another program: the
// start plays it, not a Factory program.
// Each case in a process of its own (each takes four starts of the program).
class SettingsJustUnderTheLimit : public DataFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(SettingsJustUnderTheLimit, SurviveTwoStarts) {
    // A stored sound of the program's own, with an edit no bank program has.
    std::string log;
    ASSERT_EQ(RunIn(mDir / "seed", &log), 0) << log;
    std::vector<uint8_t> edited = decodeStored(readSettings(mDir / "seed" / "config"));
    ASSERT_EQ(edited.size(), 1164u);
    const float level = 20.0f / 127.0f;
    std::memcpy(&edited[60 + 4 * 271], &level, 4);
    const std::string sound = platform::base64Encode(edited);

    const std::size_t limit = std::size_t{1} << 20;
    const std::string head = "{\"current_selectprogram\":\"{0, 3}\",\"notes\":\"";
    // The stored sound and many unknown settings, each shorter than it, up to 1,048,572 bytes.
    nlohmann::json crowded = {{"current_selectprogram", "{0, 3}"}, {"current_programParameter", sound}};
    const std::size_t target = limit - 4;
    // Each one adds its 12-letter key and value, two pairs of quotes, a colon and a comma.
    int unknown = 0;
    std::size_t size = crowded.dump().size() + 1;
    auto addUnknown = [&](std::size_t length) {
        char key[16];
        std::snprintf(key, sizeof key, "unknown-%04d", unknown++);
        crowded[key] = std::string(length, 'u');
        size += length + 18;
    };
    while (target - size >= 2 * 1218) addUnknown(1200);
    const std::size_t deficit = target - size - 2 * 18;
    addUnknown(deficit / 2);
    addUnknown(deficit - deficit / 2);
    ASSERT_EQ(crowded.dump().size() + 1, target);

    struct Case {
        const char* name;
        std::string text;
        bool keepsSound;  // the stored sound is the one given (else the start stores its own)
    };
    const Case cases[] = {
        {"one long unknown setting", head + std::string(limit - 12 - head.size() - 3, 'n') + "\"}\n", false},
        {"the stored sound beside many shorter unknown settings", crowded.dump() + "\n", true},
    };
    {
        const Case& c = cases[GetParam()];
        SCOPED_TRACE(c.name);
        const fs::path home = mDir / c.name;
        const fs::path config = home / "config";
        fs::create_directories(config);
        std::ofstream(config / "defaults.json") << c.text;
        ASSERT_GE(fs::file_size(config / "defaults.json"), limit - 12);
        const nlohmann::json before = nlohmann::json::parse(c.text);
        std::vector<uint8_t> first;
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE(start);
            ASSERT_EQ(RunIn(home, &log), 0) << log;
            EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
            if (c.keepsSound) {
                EXPECT_EQ(log.find("could not be used"), std::string::npos) << log;
            }
            EXPECT_EQ(log.find("left out") != std::string::npos, start == 1) << log;
            EXPECT_LE(fs::file_size(config / "defaults.json"), limit);
            const nlohmann::json settings = readSettings(config);
            EXPECT_EQ(settings.value("current_selectprogram", ""), "{0, 3}");
            const std::vector<uint8_t> stored = decodeStored(settings);
            EXPECT_EQ(stored.size(), 1164u);
            if (start == 1) first = stored;
            EXPECT_EQ(stored, first);
            if (c.keepsSound) {
                EXPECT_NEAR(paramOf(stored, 271), level, 1e-6f);
            }
        }
        // Only settings the program does not know went aside, each with its value.
        const nlohmann::json leftOut =
            nlohmann::json::parse(readText(config / "defaults.json.left-out"), nullptr, false);
        ASSERT_TRUE(leftOut.is_object());
        EXPECT_FALSE(leftOut.empty());
        for (const auto& [key, value] : leftOut.items()) {
            EXPECT_TRUE(key == "notes" || key.rfind("unknown-", 0) == 0) << key;
            EXPECT_EQ(value, before.at(key)) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsJustUnderTheLimit, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("OneLongUnknownSetting")
                                                    : std::string("TheSoundBesideManyShorterOnes");
                         });

// A defaults.json kept as a link (a dotfile manager's) is still that link after a run, and the
// file it leads to holds the run's settings.
TEST_F(DataFolderTest, ALinkedSettingsFileStaysALink) {
    const fs::path home = mDir / "linked";
    const fs::path repo = mDir / "dotfiles" / "veldrin";
    fs::create_directories(home / "config");
    fs::create_directories(repo);
    std::ofstream(repo / "defaults.json") << R"({"current_selectprogram":"{0, 3}","knob_gesture":1})";
    fs::create_symlink("../../dotfiles/veldrin/defaults.json", home / "config" / "defaults.json");
    std::string log;
    ASSERT_EQ(RunIn(home, &log), 0) << log;
    EXPECT_TRUE(fs::is_symlink(home / "config" / "defaults.json"));
    EXPECT_EQ(fs::read_symlink(home / "config" / "defaults.json"), "../../dotfiles/veldrin/defaults.json");
    const nlohmann::json settings = readSettings(repo);
    EXPECT_EQ(settings.value("knob_gesture", 0), 1);
    EXPECT_EQ(settings.value("current_selectprogram", ""), "{0, 3}");
    EXPECT_EQ(decodeStored(settings).size(), 1164u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(repo)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"defaults.json"});
}

TEST_F(DataFolderTest, HelpSaysWhatASecondInstanceDoes) {
    std::string log;
    ASSERT_EQ(Run({}, mDir, &log, "--help"), 0);
    EXPECT_NE(log.find("runs without saving"), std::string::npos) << log;
}

}  // namespace
