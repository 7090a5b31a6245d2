/*
 * Tests ProgramIndex, the list of a bank's program files named "#N#name.program". They cover the
 * scan that sorts rows by N and decodes names, percent coding of names, saving, removing and
 * reordering, read-only preset banks, and how a reorder cut short is settled at the next start.
 * Faults come from a FaultyFileSystem wrapped around a LocalFileSystem, set to fail an operation
 * every time, on its nth call, or after a count of calls. LogCapture collects the logged lines, so
 * each failure path is checked by its message, and restartAndCheck rescans a bank to confirm that
 * each file holds the program its row names.
 */
#include "programs/ProgramIndex.h"
#include "programs/ProgramProcessor.h"
#include "platform/files/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "ProgramTestSupport.h"

namespace {

using platform::FaultyFileSystem;
using Op = platform::FaultyFileSystem::Operation;
using program_test::LogCapture;

// Builds a record with that name and first parameter, so saved files can be told apart by name and
// by params[0].
ProgramParameters named(const std::string& name, float value = 0.5f) {
    ProgramParameters r;
    r.setName(name);
    r.params[0] = value;
    return r;
}

class ProgramIndexTest : public program_test::TempHomeTest {
protected:
    // Files named as given, each holding a record whose name is the file name (for checks).
    void makeUserFiles(std::initializer_list<std::string> names) {
        // The record's name is the file name itself, so storedName of a row gives back its file
        // name.
        for (const std::string& n : names) {
            auto bytes = named(n).encodeForWriting();
            writeFile(userBank() + "/" + n, std::string(bytes.begin(), bytes.end()));
        }
    }
    std::vector<std::string> rowNames(const ProgramIndex& index) {
        std::vector<std::string> names;
        for (const auto& row : index.columns()) names.push_back(row.name);
        return names;
    }
    // Name inside the file of a row.
    std::string storedName(ProgramIndex& index, int32_t row) {
        auto bytes = index.loadOneProgram(row);
        if (!bytes) return "<none>";
        return readStoredProgram(*bytes, kBankUser).record.nameText();
    }

    std::vector<std::string> restartAndCheck(const std::string& what);

    platform::LocalFileSystem mLocal;
    // Declared after mLocal so that mLocal is built first; mFaulty passes calls through to it
    // until faults are set.
    FaultyFileSystem mFaulty{mLocal};
};

TEST_F(ProgramIndexTest, ScanSortsByNumberAndDecodesNames) {
    // Left out are notes.txt, the upper-case extension, the bare ".program" and the folder. Rows
    // go by number, not by text: 2, 3, 10 gives C, A, B, where text order would put "#10#" before
    // "#2#".
    makeUserFiles({"#3#A.program", "#10#B.program", "#2#C.program", "notes.txt", "#1#Upper.PROGRAM", ".program"});
    std::filesystem::create_directories(userBank() + "/#0#Folder.program");
    ProgramIndex index(kBankUser);
    EXPECT_EQ(index.name(), "User");
    EXPECT_EQ(rowNames(index), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(index.maxFileNumber(), 10);
    EXPECT_EQ(index.columns()[0].filename, "#2#C.program");

    // A new name takes the highest number plus one, 10 + 1 = 11, and is appended as row 3.
    ProgramIndex::SaveResult saved = index.saveOneProgram(named("D"));
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(saved.row, 3);
    EXPECT_TRUE(std::filesystem::exists(userBank() + "/#11#D.program"));
    EXPECT_EQ(index.maxFileNumber(), 11);
}

TEST_F(ProgramIndexTest, OddFileNames) {
    struct Case {
        const char* base;
        int32_t number;
        const char* display;
    } cases[] = {
        {"#5#", 5, ""},          {"X", 0, "X"},           {"#12abc", 12, "abc"},
        {"#-3#Y", -3, "-3#Y"},   {"#", 0, "#"},           {"#7", 7, ""},
        {"#99999999999#Z", INT32_MAX, "Z"},                {"#4#%E6%97%A5%E6%9C%AC", 4, "日本"},
        {"#1#bad%2", 1, "bad%2"}, {"#1#bad%G0", 1, "bad%G0"}, {"#1#%FF", 1, "%FF"},
    };
    // getfileHeaderNumber reads the signed number after a leading '#': 0 when there is none,
    // INT32_MAX when it overflows. deleteSharpNumber drops the "#N#" or "#N" head. decodePercent
    // gives nothing for a cut-off escape, a non-hex escape or bytes that are not UTF-8, and
    // value_or then shows the raw text.
    for (const Case& c : cases) {
        EXPECT_EQ(ProgramIndex::getfileHeaderNumber(c.base), c.number) << c.base;
        const std::string encoded = ProgramIndex::deleteSharpNumber(c.base);
        EXPECT_EQ(ProgramIndex::decodePercent(encoded).value_or(encoded), c.display) << c.base;
    }
    // The display name of an undecodable file is its raw text; nothing fails on it.
    makeUserFiles({"#1#bad%G0.program", "#2#%FF.program"});
    LogCapture log;
    ProgramIndex index(kBankUser);
    EXPECT_EQ(rowNames(index), (std::vector<std::string>{"bad%G0", "%FF"}));
    // Row 1 is the "%FF" file, and its record holds the file name, as makeUserFiles wrote it.
    EXPECT_EQ(storedName(index, 1), "#2#%FF.program");
    EXPECT_TRUE(log.lines().empty());
}

// encodePercent keeps letters, marks and digits of every script plus "-._~", and writes every
// other byte as %XX in upper-case hex. '%' and '#' are escaped too, so a name can neither start an
// escape nor add a '#' to the file name.
TEST_F(ProgramIndexTest, PercentEncodingKeepsLettersMarksAndNumbersOfEveryScript) {
    struct Case {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"Bass 1/2.program", "Bass%201%2F2.program"},
        {"a:b", "a%3Ab"},
        {"-._~", "-._~"},
        {"Привет", "Привет"},
        {"日本語", "日本語"},
        {"é", "e\xCC\x81"},       // e + combining acute (a mark)
        {"٣٤", "٣٤"},            // Arabic-Indic digits
        {"50%", "50%25"},
        {"a#b", "a%23b"},
        {"♪", "%E2%99%AA"},       // a symbol, not a letter
        {"\xFF", "%FF"},           // not UTF-8
    };
    // The text of the é case becomes the letter-plus-mark form its expected encoding holds, so
    // both the encoding check and the round trip compare the same bytes.
    cases[5].text = "e\xCC\x81";
    for (const Case& c : cases) {
        EXPECT_EQ(ProgramIndex::encodePercent(c.text), c.encoded) << c.text;
        // The lone 0xFF byte has no round trip, because decoding "%FF" gives nothing, as the
        // odd-name cases show.
        if (c.text != "\xFF") {
            EXPECT_EQ(ProgramIndex::decodePercent(c.encoded), c.text) << c.text;
        }
    }
    EXPECT_EQ(ProgramIndex::decodePercent("%e6%97%a5"), "日");  // lower-case hex decodes too
}

TEST_F(ProgramIndexTest, NamesWithSlashColonAndAnyScriptRoundTripThroughFiles) {
    const std::vector<std::string> names = {"Bass 1/2", "Lead: big", "Пэд", "音色", "50% wet"};
    {
        ProgramIndex index(kBankUser);
        // Each save takes the next number, so the five names get 1 to 5 in order; the rescan then
        // decodes them back to the exact names.
        for (const auto& n : names) ASSERT_TRUE(index.saveOneProgram(named(n)).written) << n;
    }
    EXPECT_TRUE(std::filesystem::exists(userBank() + "/#1#Bass%201%2F2.program"));
    EXPECT_TRUE(std::filesystem::exists(userBank() + "/#2#Lead%3A%20big.program"));
    EXPECT_TRUE(std::filesystem::exists(userBank() + "/#4#音色.program"));
    ProgramIndex rescanned(kBankUser);
    EXPECT_EQ(rowNames(rescanned), names);
}

TEST_F(ProgramIndexTest, SaveOverwritesTheRowOfTheSameNameInPlace) {
    ProgramIndex index(kBankUser);
    index.saveOneProgram(named("A", 0.1f));
    index.saveOneProgram(named("B", 0.2f));
    ProgramParameters again = named("A", 0.9f);
    again.version = 1;  // written as 3 whatever it says
    // Saving a name that is already listed rewrites that row's file, keeping its number and row,
    // and puts 3 in the first byte.
    ProgramIndex::SaveResult saved = index.saveOneProgram(again);
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(saved.row, 0);
    EXPECT_EQ(index.countOfColumns(), 2);
    EXPECT_EQ(index.columns()[0].filename, "#1#A.program");
    auto bytes = index.loadOneProgram(0);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), ProgramParameters::kSize);
    EXPECT_EQ((*bytes)[0], 3);
    EXPECT_EQ(readStoredProgram(*bytes, kBankUser).record.params[0], 0.9f);

    // With an old name, that program goes first.
    saved = index.saveOneProgram(named("C"), std::string("B"));
    EXPECT_EQ(rowNames(index), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(index.columns()[1].filename, "#3#C.program");
    EXPECT_FALSE(std::filesystem::exists(userBank() + "/#2#B.program"));
}

TEST_F(ProgramIndexTest, RemoveKeepsTheNumbering) {
    ProgramIndex index(kBankUser);
    for (const char* n : {"A", "B", "C"}) index.saveOneProgram(named(n));
    // Removing by row or by name deletes the file, but the remaining files keep their numbers: B
    // stays #2# and the highest number stays 3.
    EXPECT_TRUE(index.removeProgramByNumber(2));
    EXPECT_TRUE(index.removeProgram("A"));
    EXPECT_FALSE(index.removeProgram("nobody"));
    EXPECT_EQ(rowNames(index), (std::vector<std::string>{"B"}));
    EXPECT_EQ(filesIn(userBank()), (std::vector<std::string>{"#2#B.program"}));
    EXPECT_EQ(index.maxFileNumber(), 3);
    index.removeProgramByNumber(0);
    // With the bank empty, D becomes row 0 yet is numbered 4, one past the highest number used so
    // far.
    EXPECT_EQ(index.saveOneProgram(named("D")).row, 0);
    EXPECT_TRUE(std::filesystem::exists(userBank() + "/#4#D.program"));
}

TEST_F(ProgramIndexTest, RowsOutsideTheListAreLogged) {
    ProgramIndex index(kBankUser);
    index.saveOneProgram(named("A"));
    LogCapture log;
    // Each row out of range returns false or nothing and logs one "column is over" line with the
    // method's selector and the row count.
    EXPECT_FALSE(index.getInfo(-1));
    EXPECT_FALSE(index.getInfo(1));
    EXPECT_FALSE(index.loadOneProgram(5));
    EXPECT_FALSE(index.removeProgramByNumber(-2));
    EXPECT_FALSE(index.moveItemRow(0, 1));
    EXPECT_FALSE(index.moveItemRow(-1, 0));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "column is over(getInfo:):-1 >= 1",
                               "column is over(getInfo:):1 >= 1",
                               "column is over:5 >= 1",
                               "column is over(removeProgramByNumber:):-2 >= 1",
                               "column is over(moveItemRow:torow:):0,1 >= 1",
                               "column is over(moveItemRow:torow:):-1,0 >= 1",
                           }));
    EXPECT_EQ(index.getInfo(0)->name, "A");
    EXPECT_EQ(index.countOfColumns(), 1);
}

TEST_F(ProgramIndexTest, MoveRenumbersAndLeavesNothingBeside) {
    ProgramIndex index(kBankUser);
    for (const char* n : {"A", "B", "C"}) index.saveOneProgram(named(n));
    LogCapture log;
    // Moving a row onto itself keeps every file name.
    ASSERT_TRUE(index.moveItemRow(1, 1));  // in place: the same names
    EXPECT_EQ(filesIn(userBank()), (std::vector<std::string>{"#1#A.program", "#2#B.program", "#3#C.program"}));
    // The two moves turn A,B,C into B,C,A and then into C,A,B. The files are renumbered 1 to 3 in
    // row order, so the highest number stays 3.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(index.moveItemRow(0, 2));  // two moves within a second
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(rowNames(index), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(filesIn(userBank()), (std::vector<std::string>{"#1#C.program", "#2#A.program", "#3#B.program"}));
    EXPECT_EQ(storedName(index, 1), "A");
    EXPECT_EQ(index.maxFileNumber(), 3);
    // No copy of the bank stays behind, however many moves there were.
    std::vector<std::string> entries;
    // Only three entries, so no staging folder, journal or backup is left behind.
    for (const auto& e : std::filesystem::directory_iterator(userBank())) entries.push_back(e.path().filename());
    EXPECT_EQ(entries.size(), 3u);
}

TEST_F(ProgramIndexTest, PresetBanksAreReadOnly) {
    auto bytes = named("F").encodeForWriting();
    writeFile(mRoot + "/presets/factory/#1#F.program", std::string(bytes.begin(), bytes.end()));
    // Preset banks are read from the presets folder. Every change is refused with one "bank is
    // read-only" line, and the folder is left as it was, with no backup.
    ProgramIndex factory(kBankFactory);
    ASSERT_EQ(factory.countOfColumns(), 1);
    EXPECT_EQ(factory.programDirectory(), mRoot + "/presets/factory");
    LogCapture log;
    EXPECT_FALSE(factory.saveOneProgram(named("F")).written);
    EXPECT_FALSE(factory.removeProgramByNumber(0));
    EXPECT_FALSE(factory.removeProgram("F"));
    EXPECT_FALSE(factory.moveItemRow(0, 0));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "bank is read-only(saveOneProgram:beforeName:):Factory",
                               "bank is read-only(removeProgramByNumber:):Factory",
                               "bank is read-only(removeProgram:):Factory",
                               "bank is read-only(moveItemRow:torow:):Factory",
                           }));
    EXPECT_EQ(filesIn(mRoot + "/presets/factory"), std::vector<std::string>{"#1#F.program"});
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/presets/factory/backup"));

    EXPECT_EQ(ProgramIndex(kBankRev1).name(), "Rev1");
    EXPECT_EQ(ProgramIndex(kBankRev2).programDirectory(), mRoot + "/presets/rev2");
    // An unknown bank number falls back to the Factory name and the presets folder itself, and is
    // read-only.
    ProgramIndex other(9);
    EXPECT_EQ(other.name(), "Factory");
    EXPECT_EQ(other.programDirectory(), mRoot + "/presets");
    EXPECT_TRUE(other.isReadOnly());
}

// ---------------------------------------------------------------------------------------------
// Every failure branch, through injected faults.

TEST_F(ProgramIndexTest, FailedListingGivesAnEmptyBank) {
    makeUserFiles({"#1#A.program"});
    // A failing listing gives an empty bank and one error line; construction still completes.
    mFaulty.failAlways(Op::List, EACCES);
    LogCapture log;
    ProgramIndex index(kBankUser, mFaulty);
    EXPECT_EQ(index.countOfColumns(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"error:document directory access"});
}

TEST_F(ProgramIndexTest, FailedReadAndRemoveAreLogged) {
    makeUserFiles({"#1#A.program", "#2#B.program"});
    ProgramIndex index(kBankUser, mFaulty);
    mFaulty.failAlways(Op::Read);
    mFaulty.failAlways(Op::Remove, EBUSY);
    LogCapture log;
    EXPECT_FALSE(index.loadOneProgram(0));
    // The row is dropped even though the file stays, and the log line adds the text for EBUSY
    // after the name.
    EXPECT_TRUE(index.removeProgramByNumber(0));  // the row goes, the file stays
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"can't load #1#A.program",
                                                     "can't remove #1#A.program:Device or resource busy"}));
    EXPECT_EQ(rowNames(index), std::vector<std::string>{"B"});
    mFaulty.clearFaults();
    // initIndex rescans the folder, so A, whose file was kept, comes back.
    index.initIndex();
    EXPECT_EQ(rowNames(index), (std::vector<std::string>{"A", "B"}));  // it comes back
}

TEST_F(ProgramIndexTest, FailedWriteIsReportedAndAddsNoRow) {
    ProgramIndex index(kBankUser, mFaulty);
    ASSERT_TRUE(index.saveOneProgram(named("A", 0.1f)).written);
    mFaulty.failAlways(Op::Write, ENOSPC);
    LogCapture log;
    // A new program whose write fails adds no row (-1) and does not use up number 2. A listed
    // program whose write fails reports its row 0 but keeps its old bytes, as params[0] = 0.1
    // shows.
    ProgramIndex::SaveResult fresh = index.saveOneProgram(named("B"));
    EXPECT_FALSE(fresh.written);
    EXPECT_EQ(fresh.row, -1);
    ProgramIndex::SaveResult over = index.saveOneProgram(named("A", 0.9f));
    EXPECT_FALSE(over.written);
    EXPECT_EQ(over.row, 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"can't save #2#B.program:No space left on device",
                                                     "can't save #1#A.program:No space left on device"}));
    EXPECT_EQ(rowNames(index), std::vector<std::string>{"A"});
    EXPECT_EQ(index.maxFileNumber(), 1);
    EXPECT_EQ(readStoredProgram(*index.loadOneProgram(0), kBankUser).record.params[0], 0.1f);
    mFaulty.clearFaults();
    // With the faults cleared, B gets the number 2 that the failed save had tried.
    EXPECT_EQ(index.saveOneProgram(named("B")).row, 1);
    EXPECT_TRUE(std::filesystem::exists(userBank() + "/#2#B.program"));
}

// The rows of a fresh scan, checking that each row's file holds the program of its name and
// that nothing but the programs is left in the bank.
std::vector<std::string> ProgramIndexTest::restartAndCheck(const std::string& what) {
    // A fresh index on the plain file system, so the check sees the disk as the next start would.
    ProgramIndex index(kBankUser);
    const std::vector<std::string> rows = rowNames(index);
    for (int32_t row = 0; row < index.countOfColumns(); ++row)
        EXPECT_EQ(storedName(index, row), rows[static_cast<size_t>(row)]) << what;
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(userBank())) entries.push_back(e.path().filename());
    // A tmp folder, journal or backup left behind would make the entry count larger than the row
    // count.
    EXPECT_EQ(entries.size(), rows.size()) << what << ": something left beside the programs";
    return rows;
}

// One fault case for a move: which operation fails and on which call, the expected start of each
// logged line, and which order a restart must find.
struct MoveFault {
    const char* what;
    Op op;
    int nth;                  // which call of op fails (counted from the start of the move)
    std::vector<std::string> logPrefixes;
    bool storedAfterRestart;  // the new order holds once the next start has run
};

class ProgramIndexMoveFaultTest : public ProgramIndexTest, public ::testing::WithParamInterface<MoveFault> {};

TEST_P(ProgramIndexMoveFaultTest, AFailedMoveLosesNoProgram) {
    const MoveFault& f = GetParam();
    ProgramIndex index(kBankUser, mFaulty);
    for (const char* n : {"A", "B", "C", "D"}) index.saveOneProgram(named(n));
    mFaulty.failNthCall(f.op, f.nth);
    LogCapture log;
    // Moving row 0 to row 3 turns A, B, C, D into B, C, D, A; with any of these faults moveItemRow
    // returns false.
    EXPECT_FALSE(index.moveItemRow(0, 3)) << f.what;
    ASSERT_EQ(log.lines().size(), f.logPrefixes.size()) << f.what;
    for (size_t i = 0; i < f.logPrefixes.size(); ++i)
        EXPECT_EQ(log.lines()[i].rfind(f.logPrefixes[i], 0), 0u) << f.what << ": " << log.lines()[i];

    const std::vector<std::string> before = {"A", "B", "C", "D"};
    const std::vector<std::string> after = {"B", "C", "D", "A"};
    if (!f.storedAfterRestart) {
        // Refused before the journal: the old order stands as it was, on disk and in the rows.
        EXPECT_EQ(rowNames(index), before) << f.what;
        EXPECT_EQ(storedName(index, 3), "D") << f.what;
    }
    // The faults are cleared before the restart, so the recovery itself runs on a working file
    // system.
    mFaulty.clearFaults();
    EXPECT_EQ(restartAndCheck(f.what), f.storedAfterRestart ? after : before) << f.what;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProgramIndexMoveFaultTest,
    ::testing::Values(MoveFault{"tmp folder", Op::CreateDirectories, 1, {"can't createDirectoryAtPath:"}, false},
                      MoveFault{"staging read", Op::Read, 3, {"can't copyItemAtPath:#4#D.program"}, false},
                      MoveFault{"staging write", Op::Write, 4, {"can't copyItemAtPath:#1#A.program"}, false},
                      MoveFault{"journal", Op::Write, 5, {"can't write "}, false},
                      MoveFault{"moving in", Op::Move, 2, {"can't moveItemAtPath:"}, true},
                      MoveFault{"removing an old file", Op::Remove, 1, {"can't remove #1#A.program"}, true}),
    [](const ::testing::TestParamInfo<MoveFault>& info) {
        // Spaces become underscores, since a test name must be an identifier.
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// The program is killed at each file operation of a reorder in turn; the next start finds every
// program, each in its own file, in one complete order, and nothing left beside them.
TEST_F(ProgramIndexTest, AReorderKilledAtAnyPointIsSettledAtTheNextStart) {
    const std::vector<std::string> before = {"A", "B", "C", "D", "E", "F", "G", "H"};
    const std::vector<std::string> after = {"B", "C", "D", "E", "F", "A", "G", "H"};
    int oldOrders = 0;
    int newOrders = 0;
    // Each round rebuilds the bank, lets the move make n file calls, stops everything after them
    // and restarts. The rows must be wholly the old order or wholly the new one, and a second
    // start must change nothing.
    for (int n = 0;; ++n) {
        const std::string what = "killed after " + std::to_string(n) + " calls";
        std::filesystem::remove_all(userBank());
        FaultyFileSystem faulty(mLocal);
        bool reachedTheKill = false;
        {
            LogCapture quiet;
            ProgramIndex index(kBankUser, faulty);
            for (const std::string& name : before) ASSERT_TRUE(index.saveOneProgram(named(name)).written);
            const int start = faulty.totalCalls();
            // stopAfter(n) makes every call past the nth fail, cutting the move off at that point.
            faulty.stopAfter(n);
            index.moveItemRow(0, 5);
            // More than n calls were attempted only if the stop cut the move short. A move that
            // fits within n calls ends the loop and must show the new order.
            reachedTheKill = faulty.totalCalls() - start > n;
        }
        std::vector<std::string> rows;
        {
            LogCapture quiet;
            rows = restartAndCheck(what);
        }
        if (rows == before) ++oldOrders;
        else if (rows == after) ++newOrders;
        else ADD_FAILURE() << what << ": neither order";
        // A second start changes nothing more.
        EXPECT_EQ(restartAndCheck(what), rows) << what;
        if (!reachedTheKill) {
            EXPECT_EQ(rows, after) << what;
            break;
        }
        // Keeping n below 200 bounds the loop in case the move never fits.
        ASSERT_LT(n, 200) << "the move never ends";
    }
    // Both outcomes must occur several times, so kills before and after the journal are both
    // covered.
    EXPECT_GT(oldOrders, 5);
    EXPECT_GT(newOrders, 5);
}

// What a reorder of an earlier version left: the old files moved into "tmp", some of them never
// copied back. Every program comes back; copies of programs the bank still holds go.
TEST_F(ProgramIndexTest, ProgramsLeftInTmpByAnEarlierVersionComeBack) {
    // Writes a program with the given name at a path under the bank, so a file's name and the
    // program inside it can differ.
    auto put = [this](const std::string& path, const std::string& program) {
        auto bytes = named(program).encodeForWriting();
        writeFile(userBank() + "/" + path, std::string(bytes.begin(), bytes.end()));
    };
    put("#1#B.program", "B");
    put("#2#C.program", "C");
    put("backup/2023_11_14_22_13_20/#1#A.program", "A");  // held again once A is back
    put("backup/2023_11_14_22_13_20/#2#B.program", "B");
    put("backup/2023_11_14_22_14_02/#1#Z.program", "Z");  // a program the bank lacks
    put("tmp/#1#A.program", "A");  // lost from the bank
    put("tmp/#2#B.program", "B");  // the bank holds it
    put("tmp/#2#C.program", "E");  // lost, and its name is taken
    put("tmp/#3#D.program", "D");  // lost
    writeFile(userBank() + "/tmp/notes.txt", "x");
    LogCapture log;
    // While another process owns the data folder, what it may be doing is left alone.
    ProgramProcessor::setSavingEnabled(false);
    EXPECT_EQ(ProgramIndex(kBankUser).countOfColumns(), 2);
    ProgramProcessor::setSavingEnabled(true);
    EXPECT_EQ(filesIn(userBank() + "/tmp").size(), 5u);
    // With saving on, each lost program is moved back under a free name: A keeps #1#, E's file
    // becomes #3#C because #2#C is taken, and D keeps #3#. B's copy is dropped because the bank
    // holds B, and tmp goes.
    ProgramIndex index(kBankUser);
    EXPECT_FALSE(std::filesystem::exists(userBank() + "/tmp"));
    EXPECT_EQ(rowNames(index), (std::vector<std::string>{"A", "B", "C", "C", "D"}));
    EXPECT_EQ(filesIn(userBank()), (std::vector<std::string>{"#1#A.program", "#1#B.program", "#2#C.program",
                                                             "#3#C.program", "#3#D.program"}));
    EXPECT_EQ(storedName(index, 3), "E");
    // Of the old copies of the bank only the one holding a program the bank lacks stays.
    EXPECT_FALSE(std::filesystem::exists(userBank() + "/backup/2023_11_14_22_13_20"));
    EXPECT_EQ(filesIn(userBank() + "/backup/2023_11_14_22_14_02"), std::vector<std::string>{"#1#Z.program"});
    std::filesystem::remove(userBank() + "/backup/2023_11_14_22_14_02/#1#Z.program");
    // Once Z's copy is gone, the next start removes the emptied folder and backup itself.
    ProgramIndex again(kBankUser);
    EXPECT_FALSE(std::filesystem::exists(userBank() + "/backup"));
}

TEST_F(ProgramIndexTest, StagedCopiesWithoutAJournalAreDropped) {
    ProgramIndex first(kBankUser);
    for (const char* n : {"A", "B"}) first.saveOneProgram(named(n));
    std::filesystem::create_directories(userBank() + "/tmp");
    // A staged copy and a half-written file in tmp, with no journal beside them.
    std::filesystem::copy_file(userBank() + "/#1#A.program", userBank() + "/tmp/#2#A.program");
    writeFile(userBank() + "/tmp/.##2#A.program.Xy12ab", "half");
    // The temporary of a journal whose writer was killed goes; a look-alike that is not the
    // program's own stays.
    std::string journalTemporary = userBank() + "/.#.reorder.XXXXXX";
    // createOwnTemporaryFile makes a file from the XXXXXX pattern, and "half" is written into it
    // so a cut-off journal temporary lies on disk.
    const int fd = platform::createOwnTemporaryFile(journalTemporary);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "half", 4), 4);
    ::close(fd);
    writeFile(userBank() + "/.#.reorder.backup", "the user's own");
    LogCapture log;
    ProgramIndex index(kBankUser);
    // The scan drops tmp and the journal temporary, keeps A and B, and leaves ".#.reorder.backup"
    // alone.
    EXPECT_EQ(rowNames(index), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(std::filesystem::exists(userBank() + "/tmp"));
    EXPECT_FALSE(std::filesystem::exists(journalTemporary));
    ASSERT_TRUE(std::filesystem::remove(userBank() + "/.#.reorder.backup"));
    EXPECT_EQ(filesIn(userBank()), (std::vector<std::string>{"#1#A.program", "#2#B.program"}));

    // A journal that does not read is not followed; nothing is lost either.
    writeFile(userBank() + "/.reorder", "garbage");
    // An unreadable ".reorder" is removed and the rows stay as they were.
    ProgramIndex again(kBankUser);
    EXPECT_EQ(rowNames(again), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(std::filesystem::exists(userBank() + "/.reorder"));
}

// A FIFO, a link to a device and an oversized file named like programs are left out with one
// line each; nothing waits on them or reads them whole.
TEST_F(ProgramIndexTest, FilesThatAreNotProgramsAreSkipped) {
    makeUserFiles({"#1#A.program"});
    ASSERT_EQ(::mkfifo((userBank() + "/#2#Fifo.program").c_str(), 0600), 0);
    // Only root can make a device node, so the device case runs only then.
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod((mRoot + "/zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
        std::filesystem::create_symlink(mRoot + "/zero", userBank() + "/#3#Zero.program");
    }
    // 5 << 20 is 5242880 bytes, the size the log line reports.
    writeFile(userBank() + "/#4#Big.program", std::string(5 << 20, '\3'));
    LogCapture log;
    ProgramIndex index(kBankUser);
    EXPECT_EQ(rowNames(index), std::vector<std::string>{"A"});
    std::vector<std::string> expected = {"skipped #4#Big.program:5242880 bytes, too long for a program",
                                         "skipped #2#Fifo.program:not a regular file"};
    if (::geteuid() == 0) expected.insert(expected.begin() + 1, "skipped #3#Zero.program:not a regular file");
    EXPECT_EQ(log.lines(), expected);

    // A row whose file turns into a FIFO after the scan fails to load at once.
    log.clear();
    std::filesystem::remove(userBank() + "/#1#A.program");
    // The file is swapped for a FIFO under the same name after the scan.
    ASSERT_EQ(::mkfifo((userBank() + "/#1#A.program").c_str(), 0600), 0);
    EXPECT_FALSE(index.loadOneProgram(0));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"can't load #1#A.program"});
}

}  // namespace
