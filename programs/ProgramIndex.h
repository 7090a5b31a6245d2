#pragma once
// One bank of programs: the program files of the bank's directory, in the order of the numbers
// at the start of their names ("#<N>#<percent-encoded name>.program").
//
// Every failure writes one log line (programLog) and leaves the index usable. The three preset
// banks (Factory, Rev1, Rev2) are read-only: save, remove and move refuse them.
// Main thread only; an index has no lock.
//
// Only regular files (or links to them) no longer than kMaxFileSize are rows: a FIFO, a device,
// a socket or an oversized file named like a program is reported in one line and left out.
//
// A reorder survives being killed at any point. The new order is first written whole into the
// folder "tmp" under its new names; then the journal ".reorder" (written atomically: it exists
// whole or not at all) names the old files and the new ones; then the old files go and the new
// ones are moved in. Before the journal the old order is complete in the bank, after it the new
// order is complete across "tmp" and the bank. A writable bank finishes an interrupted reorder
// when its index is created: with a journal it completes it, without one it drops "tmp", first
// bringing back any program there whose content the bank no longer holds (a reorder of an
// earlier version moved the old files into "tmp" and could be stopped half-way). The copies
// that earlier version kept in "backup" go once the bank holds every program in them.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/FileSystem.h"
#include "programs/ProgramParameters.h"

// One row of a bank.
struct ProgramIndexOne {
    std::string name;      // display name, decoded from the file name
    std::string filename;  // the file's name with its extension, no directory

    bool operator==(const ProgramIndexOne&) const = default;
};

class ProgramIndex {
public:
    // Outcome of a save: the row of the program, and whether its file was written. A failed
    // write leaves the index as it was (a new program gets no row).
    struct SaveResult {
        int32_t row = -1;
        bool written = false;
    };

    // The index of bank 0-3, scanned at once. Uses the machine's files unless given others.
    explicit ProgramIndex(int64_t bank);
    ProgramIndex(int64_t bank, platform::FileSystem& files);

    // Rescans the directory.
    void initIndex();
    // Forgets every row.
    void resetIndex() { mColumns.clear(); }

    // The bank's directory, created with its parents when missing (failures ignored):
    // <resources>/factory, /rev1, /rev2 for banks 0-2, <data home>/programs for bank 3, the
    // resource directory itself for any other number.
    std::string programDirectory();
    static const char* getFileExtention() { return "program"; }

    int32_t countOfColumns() const { return static_cast<int32_t>(mColumns.size()); }
    // The row, or nothing (logged) for a row outside the list.
    std::optional<ProgramIndexOne> getInfo(int32_t row) const;
    // The row's file content, or nothing (logged) for a row outside the list or an unreadable file.
    std::optional<std::vector<uint8_t>> loadOneProgram(int32_t row);

    // Writes the record (version set to 3) over the row of the same name, or as a new last row.
    // When oldName is given, that program is removed first.
    SaveResult saveOneProgram(ProgramParameters record, const std::optional<std::string>& oldName = std::nullopt);
    // Remove the first row of that name / the row, and its file. A file that cannot be deleted
    // is logged and its row still goes. True when a row was removed.
    bool removeProgram(const std::string& name);
    bool removeProgramByNumber(int32_t row);
    // Moves a row and renumbers every file 1..n in the new order (see above); nothing of the
    // move is left beside the bank once it is done. A move that fails before its journal leaves
    // the bank as it was. True when the new order was stored.
    bool moveItemRow(int32_t from, int32_t to);
    // Completes or drops what an interrupted reorder left (see above); the rows are rescanned
    // when anything changed. True when there was something to recover. Nothing is done while
    // another process owns the data folder (ProgramProcessor::savingEnabled).
    bool recoverInterruptedMove();

    // Longest file read as a program: the record and a small margin.
    static constexpr size_t kMaxFileSize = ProgramParameters::kSize + 1024;
    static constexpr const char* kStagingFolder = "tmp";
    static constexpr const char* kJournalName = ".reorder";
    static constexpr const char* kOldBackupFolder = "backup";

    // Names of the files with that extension, in the reverse of the listing's order, or sorted
    // by name when sort is set. Directories are left out.
    std::vector<std::string> getFileList(const std::string& directory, const std::string& extension, bool sort);

    // File number of a base name: "#" then the number as atoi reads it (0 without digits; held
    // in the 32-bit range); 0 for a name not starting with "#" or "#" alone.
    static int32_t getfileHeaderNumber(const std::string& name);
    // The base name without its "#<digits>#" prefix.
    static std::string deleteSharpNumber(const std::string& name);
    // Sorted by file number, ascending; equal numbers by file name (byte order).
    static std::vector<std::string> sortByNumberOfName(std::vector<std::string> names);
    // Keeps letters, marks and numbers of every script and "-._~"; every other byte of the
    // UTF-8 text becomes "%XX" (upper-case hex). Bytes that are not UTF-8 are encoded too.
    static std::string encodePercent(const std::string& text);
    // The inverse; nothing when a "%" is not followed by two hex digits or the result is not UTF-8.
    static std::optional<std::string> decodePercent(const std::string& text);

    // The clock's local time as "yyyy_MM_dd_HH_mm_ss".
    std::string datetimeStr() const;
    // Replaces the clock (tests); an empty function restores the wall clock.
    void setClock(std::function<std::time_t()> clock) { mClock = std::move(clock); }

    int64_t bank() const { return mBank; }
    const std::string& name() const { return mName; }
    int32_t maxFileNumber() const { return mMaxFileNumber; }
    const std::vector<ProgramIndexOne>& columns() const { return mColumns; }
    bool isReadOnly() const { return isPresetBank(mBank); }

private:
    bool refuseReadOnly(const char* operation) const;
    std::string fileNameFor(int32_t number, const std::string& name) const;
    struct MoveJournal {
        std::vector<std::string> oldNames;  // the files of the old order, in the bank
        std::vector<std::string> newNames;  // the files of the new order, in "tmp" until moved in
    };
    static std::vector<uint8_t> encodeJournal(const MoveJournal& journal);
    static std::optional<MoveJournal> decodeJournal(const std::vector<uint8_t>& bytes);
    // Takes the new order of the journal into the bank; true when every new file is in place.
    bool completeMove(const std::string& directory, const MoveJournal& journal);
    // Brings back every program in "tmp" whose content the bank lacks, then removes "tmp";
    // false when something had to stay there.
    bool dropStaging(const std::string& directory);
    // The contents of those files of the folder that read as programs.
    std::vector<std::vector<uint8_t>> contentsOf(const std::string& directory, const std::vector<std::string>& names);
    // Removes the time-stamped copies an earlier version made in "backup" at every move, when
    // the bank holds every program in them.
    void pruneOldBackups();

    platform::FileSystem& mFiles;
    int64_t mBank = 0;
    std::string mName;
    int32_t mMaxFileNumber = 0;
    std::vector<ProgramIndexOne> mColumns;
    std::function<std::time_t()> mClock;
};
