#pragma once
// One bank of programs: the program files of the bank's directory, in the order of the numbers
// at the start of their names ("#<N>#<percent-encoded name>.program").
//
// Every failure writes one log line (programLog) and leaves the index usable. The three preset
// banks (Factory, Rev1, Rev2) are read-only: save, remove and move refuse them.
// Main thread only; an index has no lock.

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
    // Moves a row and renumbers every file 1..n in the new order, keeping a time-stamped copy of
    // the bank in "backup" and the old files in "tmp". A move that fails leaves every program
    // in the bank directory. True when the new order was stored.
    bool moveItemRow(int32_t from, int32_t to);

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
    bool restoreFromTmp(const std::string& directory, const std::string& tmp,
                        const std::vector<ProgramIndexOne>& oldColumns, const std::vector<std::string>& written);

    platform::FileSystem& mFiles;
    int64_t mBank = 0;
    std::string mName;
    int32_t mMaxFileNumber = 0;
    std::vector<ProgramIndexOne> mColumns;
    std::function<std::time_t()> mClock;
};
