/*
 * Tests ProgramProcessor, which sends program records to a synth, keeps the current bank and row,
 * saves and rearranges a User bank on disk, and stores the current sound in user defaults. Each
 * test gets its own temporary data home and resource folder with a three-program Factory bank and
 * a one-program Rev2 bank. It also gets a log sink into mLog and an observer that records every
 * notification in order. RecordingSynth lists the synth calls in order, so a test can check that a
 * selection first silences all notes and then sets every parameter. The last test uses the real
 * host instead to check a restart end to end.
 */
#include "programs/ProgramProcessor.h"

#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "platform/foundation/Base64.h"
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
    // -1 marks allNotesOff in the same list as the parameter ids, so one vector shows the order of
    // both.
    void allNotesOff() override { calls.push_back(-1); }
    void setParameter(int32_t id, float value) override {
        calls.push_back(id);
        // Ids outside 0 to 275 are still listed in calls but not stored.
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
        // The folder is named after the test so tests never share files. It is removed first in
        // case an earlier run left one behind.
        mRoot = fs::temp_directory_path() /
                ("veldrin_pp_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(mRoot);
        // Data and resources are read from the temporary folder for the whole test.
        Y3ApplicationPaths::setDataHomeOverride((mRoot / "data").string());
        Y3ApplicationPaths::setResourceDirectoryOverride((mRoot / "res").string());
        // Factory rows 0 to 2 carry param 0 values of 0.1, 0.2 and 0.3, so values[0] on the synth
        // shows which program was sent.
        writeBank("factory", {makeRecord("F0", 0, 0.1f), makeRecord("F1", 0, 0.2f), makeRecord("F2", 0, 0.3f)});
        writeBank("rev2", {makeRecord("R0", 0, 0.4f)});
        setProgramLogSink([this](const std::string& line) { mLog.push_back(line); });
        mDefaults = std::make_unique<platform::UserDefaults>(mRoot / "defaults.json");
        // An empty name observes every post, which postNames relies on to see each notification in
        // order.
        mCenter.addObserver(this, "", [this](const platform::Notification& n) { mPosts.push_back(n); });
    }
    void TearDown() override {
        // Restores the default sink and clears the overrides before the folder is deleted, so
        // later tests do not write into it.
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
            // Bank files are named #row#name.program with rows counted from 1, as the #1#A.program
            // User file in a later test also shows.
            std::ofstream(mRoot / "res" / dir / ("#" + std::to_string(n++) + "#" + r.nameText() + ".program"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    }
    // Fills the User bank through the manager itself.
    void fillUserBank(ProgramProcessor& pp, RecordingSynth& synth, const std::vector<std::string>& names) {
        // Each save appends, so saveProgram must return row i. Param 0 set to i/10 marks which
        // save a row came from.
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
    // With nothing stored in the defaults, restoreState falls back to Factory row 1.
    pp.restoreState();

    // One all-notes-off, then each id from 0 to 275 once, in ascending order.
    std::vector<int32_t> expected{-1};
    for (int32_t id = 0; id < 276; ++id) expected.push_back(id);
    EXPECT_EQ(synth.calls, expected);
    // 0.2 is F1's marker value, so the Factory row 1 record reached the synth.
    EXPECT_FLOAT_EQ(synth.values[0], 0.2f);
    EXPECT_EQ(postNames(), (std::vector<std::string>{"NotificationOfChangedProgram", "NotificationOfChangedSkinNo"}));
    // The skin post carries the skin number in its userInfo.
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
    // Selecting from Rev2 gives skin 2 even though the file stores 0.
    EXPECT_EQ(pp.skin(), 2u);
    mPosts.clear();

    pp.setProgramName("U1");
    ASSERT_EQ(pp.saveProgram(kBankUser), 0);  // saved with skin 2 from the Rev2 selection
    // A User program keeps the skin stored in its file.
    pp.selectProgram(0, 0);
    mPosts.clear();
    pp.selectProgram(3, 0);
    // The User program comes back with the skin 2 it was saved with, although the bank before it
    // was Factory.
    EXPECT_EQ(pp.skin(), 2u);
    // A change of bank adds a third post after the program and skin posts. It carries the previous
    // bank, the new bank and the skin.
    ASSERT_EQ(postNames(), (std::vector<std::string>{"NotificationOfChangedProgram", "NotificationOfChangedSkinNo",
                                                     "NotificationOfRequestUpdateScreenByBankChange"}));
    EXPECT_EQ(mPosts[2].userInfo.integer("preBank"), 0);
    EXPECT_EQ(mPosts[2].userInfo.integer("bank"), 3);
    EXPECT_EQ(mPosts[2].userInfo.integer("skin"), 2);

    mPosts.clear();
    pp.selectProgram(3, 0);  // same bank: no bank change
    // Only the program and skin posts remain.
    EXPECT_EQ(postNames().size(), 2u);
}

TEST_F(ProgramProcessorTest, MissingRowSendsTheEmptyRecord) {
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    // Rev2 holds only row 0, so row 5 is missing. The selection still moves there and the empty
    // record is sent.
    pp.selectProgram(2, 5);
    EXPECT_EQ(pp.currentProgram(), (OneProgram{2, 5}));
    EXPECT_EQ(pp.skin(), 0u);
    EXPECT_EQ(synth.values[275], 0.0f);
    // 277 calls: all notes off plus all 276 parameters, even for the empty record.
    EXPECT_EQ(synth.calls.size(), 277u);
    EXPECT_EQ(pp.currentProgramName(), "");
}

TEST_F(ProgramProcessorTest, ReselectionAfterRemovals) {
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    // The User bank now holds A to F in rows 0 to 5.
    fillUserBank(pp, synth, {"A", "B", "C", "D", "E", "F"});
    pp.selectProgram(3, 4);  // E
    const size_t callsBefore = synth.calls.size();
    // Rows above and below the selection: E stays selected at its new row, nothing is re-sent.
    ASSERT_TRUE(pp.removeProgram(3, 2));
    // Removing C at row 2 moves E from row 4 to row 3.
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 3}));
    // Row 4 is now F, which sits below E, so E keeps row 3.
    ASSERT_TRUE(pp.removeProgram(3, 4));
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 3}));
    EXPECT_EQ(pp.currentProgramName(), "E");
    EXPECT_EQ(synth.calls.size(), callsBefore);
    // A failed removal changes nothing.
    EXPECT_FALSE(pp.removeProgram(3, 9));
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 3}));

    ASSERT_TRUE(pp.removeProgram(3, 3));  // the selected last row: the new last one
    // Removal alone does not re-select; updateUserBankSelection does. With A, B, D left, the new
    // last row is 2, which holds D.
    pp.updateUserBankSelection(3);
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 2}));
    EXPECT_EQ(pp.currentRecord().nameText(), "D");

    pp.selectProgram(3, 0);  // the selected row: the one that moved into it
    // Removing A at row 0 leaves B, D, so row 0 now holds B.
    ASSERT_TRUE(pp.removeProgram(3, 0));
    pp.updateUserBankSelection(3);
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 0}));
    EXPECT_EQ(pp.currentRecord().nameText(), "B");

    // Rows 1 and 0 are removed bottom up so each index is still valid. This empties the User bank,
    // and the selection falls back to Factory row 0.
    for (int i = 1; i >= 0; --i) ASSERT_TRUE(pp.removeProgram(3, i));
    pp.updateUserBankSelection(3);
    EXPECT_EQ(pp.currentProgram(), (OneProgram{0, 0}));
}

TEST_F(ProgramProcessorTest, SaveAfterAMoveKeepsTheEditedProgramSelected) {
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    fillUserBank(pp, synth, {"A", "B", "C"});
    // The bank holds A, B, C, and A is selected.
    pp.selectProgram(3, 0);  // A
    synth.values[0] = 0.77f;  // an edit
    // Row 0 moves to row 2, giving B, C, A.
    ASSERT_TRUE(pp.moveProgram(0, 2, 3));
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 2}));  // the selection followed A
    // The save goes to A's new row 2 instead of appending, so the bank still holds three programs.
    const int32_t row = pp.saveProgram(3);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(pp.numberOfPrograms(3), 3);
    pp.selectProgram(3, row);
    EXPECT_EQ(pp.currentRecord().nameText(), "A");
    // The edit made before the move is what was saved.
    EXPECT_FLOAT_EQ(synth.values[0], 0.77f);

    // A move elsewhere shifts the selected row the right way.
    ASSERT_TRUE(pp.moveProgram(0, 1, 3));  // B C A -> C B A
    // A was not in the moved range, so it keeps row 2.
    EXPECT_EQ(pp.currentProgram(), (OneProgram{3, 2}));
    pp.selectProgram(3, 1);  // B
    // Row 2 moves to row 0, landing above B and pushing it from row 1 to row 2.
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
    // -1 is how the caller learns that the write failed.
    EXPECT_EQ(pp.saveProgram(3), -1);
}

TEST_F(ProgramProcessorTest, InvalidStoredSelectionIsRefusedOrClamped) {
    struct Case {
        const char* point;
        OneProgram expected;
    };
    // Non-finite, non-numeric or huge values fall back to Factory row 1. A bank above 3 clamps to
    // User, negatives clamp to 0, and a row past Factory's last clamps to 2. Fractions are cut
    // toward zero, so {1.9, 0.7} gives {1, 0}.
    const Case cases[] = {
        {"{nan, 1}", {0, 1}},     {"{1e300, 2}", {0, 1}}, {"{2, inf}", {0, 1}},
        {"garbage", {0, 1}},      {"{7, 0}", {3, 0}},     {"{-2, -4}", {0, 0}},
        {"{0, 99}", {0, 2}},      {"{1.9, 0.7}", {1, 0}},
    };
    // Each case stores a readable program, so only the selection string decides the outcome.
    const auto stored = makeRecord("Edited", 0, 0.6f).encode();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        mDefaults->setString(ProgramProcessor::kSelectionKey, c.point);
        mDefaults->setString(ProgramProcessor::kProgramKey, platform::base64Encode(stored.data(), stored.size()));
        RecordingSynth synth;
        ProgramProcessor pp(synth, *mDefaults, mCenter);
        pp.restoreState();
        EXPECT_EQ(pp.currentProgram(), c.expected);
    }
}

// A stored current program that cannot be read never silences the synth: it is set aside, the
// selected program comes from its bank, and one plain line says what happened.
TEST_F(ProgramProcessorTest, DamagedStoredProgramIsSetAsideAndTheBankProgramPlays) {
    const auto good = makeRecord("Edited", 0, 0.6f).encode();
    const std::string goodText = platform::base64Encode(good.data(), good.size());
    // Replaces the little-endian version halfword and keeps everything else valid.
    auto withVersion = [&](uint16_t v) {
        auto bytes = good;
        bytes[0] = static_cast<uint8_t>(v);
        bytes[1] = 0;
        return platform::base64Encode(bytes.data(), bytes.size());
    };
    // The empty record encodes, but restoreState refuses it as having no sound.
    const auto blank = ProgramParameters::empty().encode();
    struct Case {
        const char* name;
        nlohmann::json stored;  // null: no stored value
        const char* problem;    // words the line must hold
    };
    const Case cases[] = {
        {"missing", nullptr, "missing"},
        {"a number", 42, "not text"},
        {"a list", nlohmann::json::array({1, 2}), "not text"},
        {"bad characters", "***not base64***", "not valid base64"},
        {"whitespace inside", goodText.substr(0, 40) + "\n" + goodText.substr(40), "not valid base64"},
        {"cut base64 text", goodText.substr(0, goodText.size() - 3), "not valid base64"},
        {"truncated record", platform::base64Encode(good.data(), 600), "cut short: 600 of 1164 bytes"},
        {"unknown version", withVersion(9), "unknown format version 9"},
        {"a record without sound", platform::base64Encode(blank.data(), blank.size()), "no sound"},
    };
    // Each damaged value is kept under a key of its own; the earlier ones all stay.
    std::vector<std::pair<std::string, nlohmann::json>> keptAside;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Factory row 2, F2, is the bank program expected to play in every case.
        mDefaults->setString(ProgramProcessor::kSelectionKey, "{0, 2}");
        if (c.stored.is_null()) {
            mDefaults->removeObjectForKey(ProgramProcessor::kProgramKey);
        } else {
            mDefaults->setObject(ProgramProcessor::kProgramKey, c.stored);
        }
        mLog.clear();
        RecordingSynth synth;
        ProgramProcessor pp(synth, *mDefaults, mCenter);
        pp.restoreState();

        EXPECT_EQ(pp.currentProgram(), (OneProgram{0, 2}));
        EXPECT_EQ(pp.currentRecord().nameText(), "F2");
        EXPECT_FLOAT_EQ(synth.values[0], 0.3f);
        ASSERT_EQ(mLog.size(), 1u);
        EXPECT_NE(mLog[0].find(c.problem), std::string::npos) << mLog[0];
        EXPECT_NE(mLog[0].find("\"F2\" from the Factory bank is playing instead"), std::string::npos) << mLog[0];
        if (!c.stored.is_null()) {
            // The first damaged value takes the plain key, and each later one adds .n to it. For
            // example, the second goes to the key plus .2.
            const std::string key = std::string(ProgramProcessor::kDamagedProgramKey) +
                                    (keptAside.empty() ? "" : "." + std::to_string(keptAside.size() + 1));
            keptAside.emplace_back(key, c.stored);
            EXPECT_NE(mLog[0].find("kept in the settings as \"" + key + "\""), std::string::npos) << mLog[0];
        }
        // Every earlier damaged value is still stored, and no key exists with the next suffix.
        for (const auto& [key, value] : keptAside) EXPECT_EQ(mDefaults->objectForKey(key), value) << key;
        EXPECT_FALSE(mDefaults->hasKey(std::string(ProgramProcessor::kDamagedProgramKey) + "." +
                                       std::to_string(keptAside.size() + 1)));
        // The unreadable value no longer sits under the program key.
        EXPECT_FALSE(mDefaults->hasKey(ProgramProcessor::kProgramKey));

        // The bank's program is what is stored next.
        pp.saveState();
        // Decoding is strict, so the stored text must be well-formed base64.
        const auto saved = platform::base64DecodeStrict(mDefaults->stringForKey(ProgramProcessor::kProgramKey).value_or(""));
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(readStoredProgram(*saved, 0).record.nameText(), "F2");
    }
}

TEST_F(ProgramProcessorTest, WhenTheSelectedBankProgramFailsTooTheFactorySecondProgramPlays) {
    // Rev2 row 0 is selected, and the stored program text is not base64.
    mDefaults->setString(ProgramProcessor::kSelectionKey, "{2, 0}");
    mDefaults->setString(ProgramProcessor::kProgramKey, "@@@");
    // The Rev2 program's file is damaged as well.
    for (const auto& e : fs::directory_iterator(mRoot / "res" / "rev2")) std::ofstream(e.path()) << "xx";
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    pp.restoreState();
    // Both the stored value and Rev2 fail, so Factory row 1 plays with skin 0.
    EXPECT_EQ(pp.currentProgram(), (OneProgram{0, 1}));
    EXPECT_EQ(pp.currentRecord().nameText(), "F1");
    EXPECT_EQ(pp.skin(), 0u);
    EXPECT_FLOAT_EQ(synth.values[0], 0.2f);
    ASSERT_FALSE(mLog.empty());
    EXPECT_NE(mLog.back().find("\"F1\" from the Factory bank"), std::string::npos) << mLog.back();

    // With no bank at all, the synth stays silent, says so, and nothing blank is stored.
    fs::remove_all(mRoot / "res");
    const auto good = makeRecord("Edited", 0, 0.6f).encode();
    mDefaults->setString(ProgramProcessor::kSelectionKey, "{0, 0}");
    mDefaults->setString(ProgramProcessor::kProgramKey, "@@@");
    mLog.clear();
    RecordingSynth silent;
    ProgramProcessor empty(silent, *mDefaults, mCenter);
    empty.restoreState();
    ASSERT_FALSE(mLog.empty());
    EXPECT_NE(mLog.back().find("silent until a program is chosen"), std::string::npos) << mLog.back();
    // A good value is put in place so the test can check that saveState leaves it.
    mDefaults->setString(ProgramProcessor::kProgramKey, platform::base64Encode(good.data(), good.size()));
    empty.saveState();  // a blank record never replaces the stored one
    EXPECT_EQ(mDefaults->stringForKey(ProgramProcessor::kProgramKey),
              platform::base64Encode(good.data(), good.size()));
}

TEST_F(ProgramProcessorTest, WithSavingOffNothingIsWritten) {
    RecordingSynth synth;
    ProgramProcessor pp(synth, *mDefaults, mCenter);
    fillUserBank(pp, synth, {"A"});
    pp.selectProgram(0, 2);
    // setSavingEnabled is static, so it is switched back on before the checks below, where nothing
    // is written any more.
    ProgramProcessor::setSavingEnabled(false);
    pp.setProgramName("B");
    EXPECT_EQ(pp.saveProgram(3), -1);
    EXPECT_FALSE(pp.removeProgram(3, 0));
    EXPECT_FALSE(pp.moveProgram(0, 0, 3));
    pp.saveState();
    ProgramProcessor::setSavingEnabled(true);
    EXPECT_FALSE(mDefaults->hasKey(ProgramProcessor::kSelectionKey));
    EXPECT_FALSE(mDefaults->hasKey(ProgramProcessor::kProgramKey));
    EXPECT_EQ(pp.numberOfPrograms(3), 1);
    EXPECT_EQ(mLog.size(), 3u);
}

// End to end with the real host: an edited, never-saved sound survives a restart.
TEST_F(ProgramProcessorTest, RestartPlaysTheSameEditedParameters) {
    std::array<float, 276> before{};
    {
        // The scope destroys the first host and processor before the restart.
        AppEnvironment env(44100.0f, nullptr);
        SynthHostProgramSynth synth(*env.host());
        ProgramProcessor pp(synth, *mDefaults, mCenter);
        pp.restoreState();
        pp.selectProgram(2, 0);
        // Edits made after the selection are saved to no bank; saveState alone keeps them.
        env.host()->setParameter(10, 0.625f);
        env.host()->setParameter(200, 0.125f);
        for (int32_t id = 0; id < 276; ++id) before[static_cast<size_t>(id)] = env.host()->getParameter(id);
        pp.saveState();
    }
    // Reading the defaults file again makes the restored state come from disk, not from the
    // earlier object.
    platform::UserDefaults reread(mRoot / "defaults.json");
    AppEnvironment env(44100.0f, nullptr);
    SynthHostProgramSynth synth(*env.host());
    ProgramProcessor pp(synth, reread, mCenter);
    mPosts.clear();
    pp.restoreState();
    EXPECT_EQ(pp.currentProgram(), (OneProgram{2, 0}));
    EXPECT_EQ(pp.skin(), 2u);
    // Every parameter must match, not only the two that were edited.
    for (int32_t id = 0; id < 276; ++id) EXPECT_EQ(env.host()->getParameter(id), before[static_cast<size_t>(id)]) << id;
    EXPECT_FLOAT_EQ(env.host()->getParameter(10), 0.625f);
    // The bank is the same as the one saved, so there is no bank-change post.
    EXPECT_EQ(postNames(), (std::vector<std::string>{"NotificationOfChangedProgram", "NotificationOfChangedSkinNo"}));
}

}  // namespace
