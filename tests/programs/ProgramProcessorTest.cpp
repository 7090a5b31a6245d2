#include "programs/ProgramProcessor.h"

#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "programs/ProgramLog.h"
#include "programs/Y3ApplicationPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Records what the manager does to the synth, in order.
class RecordingSynth final : public ProgramSynth {
public:
    void allNotesOff() override { calls.push_back(-1); }
    void setParameter(int32_t id, float value) override {
        calls.push_back(id);
        if (id >= 0 && id < 276) values[static_cast<size_t>(id)] = value;
    }
    float getParameter(int32_t id) const override { return id >= 0 && id < 276 ? values[static_cast<size_t>(id)] : 0.0f; }
    std::vector<int32_t> calls;  // -1: all notes off
    std::array<float, 276> values{};
};

ProgramParameters makeRecord(const std::string& name, uint16_t skin, float p0) {
    ProgramParameters r = ProgramParameters::empty();
    r.setName(name);
    r.skin = skin;
    r.params[0] = p0;
    r.params[275] = 0.25f;
    return r;
}

class ProgramProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = fs::temp_directory_path() /
                ("veldrin_pp_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(mRoot);
        Y3ApplicationPaths::setDataHomeOverride((mRoot / "data").string());
        Y3ApplicationPaths::setResourceDirectoryOverride((mRoot / "res").string());
        writeBank("factory", {makeRecord("F0", 0, 0.1f), makeRecord("F1", 0, 0.2f), makeRecord("F2", 0, 0.3f)});
        writeBank("rev2", {makeRecord("R0", 0, 0.4f)});
        setProgramLogSink([this](const std::string& line) { mLog.push_back(line); });
        mDefaults = std::make_unique<platform::UserDefaults>(mRoot / "defaults.json");
        mCenter.addObserver(this, "", [this](const platform::Notification& n) { mPosts.push_back(n); });
    }
    void TearDown() override {
        setProgramLogSink({});
        Y3ApplicationPaths::setDataHomeOverride("");
        Y3ApplicationPaths::setResourceDirectoryOverride("");
        fs::remove_all(mRoot);
    }

    void writeBank(const std::string& dir, const std::vector<ProgramParameters>& records) {
        fs::create_directories(mRoot / "res" / dir);
        int n = 1;
        for (const auto& r : records) {
            const auto bytes = r.encodeForWriting();
            std::ofstream(mRoot / "res" / dir / ("#" + std::to_string(n++) + "#" + r.nameText() + ".program"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    }
    // Fills the User bank through the manager itself.
    void fillUserBank(ProgramProcessor& pp, RecordingSynth& synth, const std::vector<std::string>& names) {
        for (size_t i = 0; i < names.size(); ++i) {
            pp.setProgramName(names[i]);
            synth.values[0] = static_cast<float>(i) / 10.0f;
            ASSERT_EQ(pp.saveProgram(kBankUser), static_cast<int32_t>(i));
        }
    }
    std::vector<std::string> postNames() const {
        std::vector<std::string> out;
        for (const auto& n : mPosts) out.push_back(n.name);
        return out;
    }

    fs::path mRoot;
    std::vector<std::string> mLog;
    std::unique_ptr<platform::UserDefaults> mDefaults;
    platform::NotificationCenter mCenter;
    std::vector<platform::Notification> mPosts;
};

TEST_F(ProgramProcessorTest, FirstLaunchSelectsFactoryRowOneInOrder) {
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    pp.restoreState();

    std::vector<int32_t> expected{-1};
    for (int32_t id = 0; id < 276; ++id) expected.push_back(id);
    EXPECT_EQ(synth.calls, expected);
    EXPECT_FLOAT_EQ(synth.values[0], 0.2f);
    EXPECT_EQ(postNames(), (std::vector<std::string>{"NotificationOfChangedProgram", "NotificationOfChangedSkinNo"}));
    EXPECT_EQ(mPosts[1].userInfo.integer("skin"), 0);
    EXPECT_EQ(pp.currentProgram(), (OneProgram{0, 1}));
    EXPECT_EQ(pp.currentBankName(), "Factory");
    EXPECT_EQ(pp.currentProgramName(), "F1");
}

TEST_F(ProgramProcessorTest, SkinRuleAndBankChangeNotifications) {
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    pp.setProgramName("U0");
    synth.values[0] = 0.9f;
    pp.selectProgram(2, 0);  // Rev2 file stores skin 0
    EXPECT_EQ(pp.skin(), 2u);
    mPosts.clear();

    pp.setProgramName("U1");
    ASSERT_EQ(pp.saveProgram(kBankUser), 0);  // saved with skin 2 from the Rev2 selection
    // A User program keeps the skin stored in its file.
    pp.selectProgram(0, 0);
    mPosts.clear();
    pp.selectProgram(3, 0);
    EXPECT_EQ(pp.skin(), 2u);
    ASSERT_EQ(postNames(), (std::vector<std::string>{"NotificationOfChangedProgram", "NotificationOfChangedSkinNo",
                                                     "NotificationOfRequestUpdateScreenByBankChange"}));
    EXPECT_EQ(mPosts[2].userInfo.integer("preBank"), 0);
    EXPECT_EQ(mPosts[2].userInfo.integer("bank"), 3);
    EXPECT_EQ(mPosts[2].userInfo.integer("skin"), 2);

    mPosts.clear();
    pp.selectProgram(3, 0);  // same bank: no bank change
    EXPECT_EQ(postNames().size(), 2u);
}

TEST_F(ProgramProcessorTest, MissingRowSendsTheEmptyRecord) {
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    pp.selectProgram(2, 5);
    EXPECT_EQ(pp.currentProgram(), (OneProgram{2, 5}));
    EXPECT_EQ(pp.skin(), 0u);
    EXPECT_EQ(synth.values[275], 0.0f);
    EXPECT_EQ(synth.calls.size(), 277u);
    EXPECT_EQ(pp.currentProgramName(), "");
}

TEST_F(ProgramProcessorTest, ReselectionAfterRemovals) {
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    fillUserBank(pp, synth, {"A", "B", "C", "D", "E", "F"});
    pp.selectProgram(3, 4);  // E
    ASSERT_TRUE(pp.removeProgram(3, 2));
    pp.updateUserBankSelection(3);
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 4}));
    EXPECT_EQ(pp.currentRecord().nameText(), "F");

    ASSERT_TRUE(pp.removeProgram(3, 4));  // the selected last row
    pp.updateUserBankSelection(3);
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 3}));
    EXPECT_EQ(pp.currentRecord().nameText(), "E");

    for (int i = 3; i >= 0; --i) ASSERT_TRUE(pp.removeProgram(3, i));
    pp.updateUserBankSelection(3);
    EXPECT_EQ(pp.currentProgram(), (OneProgram{0, 0}));
}

TEST_F(ProgramProcessorTest, SaveAfterAMoveKeepsTheEditedProgramSelected) {
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    fillUserBank(pp, synth, {"A", "B", "C"});
    std::time_t now = 1700000000;  // each move gets its own backup folder
    pp.bank(3).setClock([&now] { return now++; });
    pp.selectProgram(3, 0);  // A
    synth.values[0] = 0.77f;  // an edit
    ASSERT_TRUE(pp.moveProgram(0, 2, 3));
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 2}));  // the selection followed A
    const int32_t row = pp.saveProgram(3);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(pp.numberOfPrograms(3), 3);
    pp.selectProgram(3, row);
    EXPECT_EQ(pp.currentRecord().nameText(), "A");
    EXPECT_FLOAT_EQ(synth.values[0], 0.77f);

    // A move elsewhere shifts the selected row the right way.
    ASSERT_TRUE(pp.moveProgram(0, 1, 3));  // B C A -> C B A
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 2}));
    pp.selectProgram(3, 1);  // B
    ASSERT_TRUE(pp.moveProgram(2, 0, 3));  // C B A -> A C B
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 2}));
    EXPECT_EQ(pp.programName(3, 2), "B");
}

TEST_F(ProgramProcessorTest, FailedWriteIsReportedToTheCaller) {
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    fillUserBank(pp, synth, {"A"});
    const fs::path file = mRoot / "data" / "programs" / "#1#A.program";
    ASSERT_TRUE(fs::exists(file));
    fs::remove(file);
    fs::create_directories(file / "blocker");  // a non-empty directory cannot be replaced by a file
    pp.setProgramName("A");
    EXPECT_EQ(pp.saveProgram(3), -1);
}

TEST_F(ProgramProcessorTest, InvalidStoredSelectionIsRefusedOrClamped) {
    struct Case {
        const char* point;
        OneProgram expected;
    };
    const Case cases[] = {
        {"{nan, 1}", {0, 1}},     {"{1e300, 2}", {0, 1}}, {"{2, inf}", {0, 1}},
        {"garbage", {0, 1}},      {"{7, 0}", {3, 0}},     {"{-2, -4}", {0, 0}},
        {"{0, 99}", {0, 2}},      {"{1.9, 0.7}", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        mDefaults->setString(ProgramProcessor::kSelectionKey, c.point);
        mDefaults->setString(ProgramProcessor::kProgramKey, "***not base64***");
        RecordingSynth synth;
        ProgramProcessor pp(synth, *mDefaults, mCenter);
        pp.restoreState();
        EXPECT_EQ(pp.currentProgram(), c.expected);
    }
    // Bad stored program data: logged, empty record, skin rule for the stored bank.
    mLog.clear();
    mDefaults->setString(ProgramProcessor::kSelectionKey, "{2, 0}");
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    pp.restoreState();
    EXPECT_EQ(mLog, std::vector<std::string>{"Bad program data!!"});
    EXPECT_EQ(pp.skin(), 2u);
    EXPECT_EQ(pp.currentRecord().nameText(), "");
}

// End to end with the real host: an edited, never-saved sound survives a restart.
TEST_F(ProgramProcessorTest, RestartPlaysTheSameEditedParameters) {
    std::array<float, 276> before{};
    {
        AppEnvironment env(44100.0f, nullptr);
        SynthHostProgramSynth synth(*env.host());
        ProgramProcessor pp(synth, *mDefaults, mCenter);
        pp.restoreState();
        pp.selectProgram(2, 0);
        env.host()->setParameter(10, 0.625f);
        env.host()->setParameter(200, 0.125f);
        for (int32_t id = 0; id < 276; ++id) before[static_cast<size_t>(id)] = env.host()->getParameter(id);
        pp.saveState();
    }
    platform::UserDefaults reread(mRoot / "defaults.json");
    AppEnvironment env(44100.0f, nullptr);
    SynthHostProgramSynth synth(*env.host());
    ProgramProcessor pp(synth, reread, mCenter);
    mPosts.clear();
    pp.restoreState();
    EXPECT_EQ(pp.currentProgram(), (OneProgram{2, 0}));
    EXPECT_EQ(pp.skin(), 2u);
    for (int32_t id = 0; id < 276; ++id) EXPECT_EQ(env.host()->getParameter(id), before[static_cast<size_t>(id)]) << id;
    EXPECT_FLOAT_EQ(env.host()->getParameter(10), 0.625f);
    EXPECT_EQ(postNames(), (std::vector<std::string>{"NotificationOfChangedProgram", "NotificationOfChangedSkinNo"}));
}

}  // namespace
