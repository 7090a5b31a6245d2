/*
 * Keeps one bank's program files as an in-memory list of rows, ordered by the number that starts
 * each file name, and carries saves, removals and reorders onto the files. initIndex rebuilds
 * mColumns and mMaxFileNumber from getFileList, sortByNumberOfName, deleteSharpNumber and
 * decodePercent. saveOneProgram and the two removals edit mColumns in place. moveItemRow rewrites
 * every file under new numbers through the staging folder and a journal. Construction first lets
 * recoverInterruptedMove settle whatever a killed reorder left, and does a plain scan otherwise.
 * Every writing operation passes refuseReadOnly first, so the preset banks are only read.
 */
#include "programs/ProgramIndex.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/files/FolderLock.h"
#include "programs/ProgramLog.h"
#include "programs/ProgramProcessor.h"
#include "programs/Y3ApplicationPaths.h"

namespace {

constexpr const char* kExtension = ".program";
// Must equal the length of kExtension; the code that strips the extension from a file name counts
// on it.
constexpr size_t kExtensionLength = 8;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether bytes are well-formed UTF-8.
bool isUtf8(const std::string& text) {
    // U8_NEXT moves i past one code point and sets c negative for an ill-formed sequence, so one
    // bad byte fails the whole text; an empty text is well-formed.
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

ProgramIndex::ProgramIndex(int64_t bank) : ProgramIndex(bank, platform::LocalFileSystem::shared()) {}

ProgramIndex::ProgramIndex(int64_t bank, platform::FileSystem& files)
    : mFiles(files), mBank(bank), mName(bankName(bank)) {
    // A read-only bank, or a writable one with nothing to recover, is scanned here. When
    // recoverInterruptedMove returns true it has already rescanned, so the scan is not repeated.
    if (isReadOnly() || !recoverInterruptedMove()) initIndex();
    // Runs after recovery, so the backup copies are compared with the bank's settled contents.
    pruneOldBackups();
}

std::string ProgramIndex::programDirectory() {
    std::string directory;
    switch (mBank) {
        case kBankFactory: directory = platform::joinPath(Y3ApplicationPaths::bundleResourceDirectory(), "factory"); break;
        case kBankRev1: directory = platform::joinPath(Y3ApplicationPaths::bundleResourceDirectory(), "rev1"); break;
        case kBankRev2: directory = platform::joinPath(Y3ApplicationPaths::bundleResourceDirectory(), "rev2"); break;
        case kBankUser: directory = platform::joinPath(Y3ApplicationPaths::hiddenDataDirectory(), "programs"); break;
        default: directory = Y3ApplicationPaths::bundleResourceDirectory(); break;
    }
    // A failed creation is ignored; the directory's listing then fails or is empty, and the bank
    // shows no rows.
    if (!mFiles.exists(directory)) (void)mFiles.createDirectories(directory);
    return directory;
}

// ---------------------------------------------------------------------------------------------
// Names

int32_t ProgramIndex::getfileHeaderNumber(const std::string& name) {
    // "#" alone, "" or "abc" give 0.
    if (name.size() < 2 || name[0] != '#') return 0;
    // atoi: leading blanks, an optional sign, then digits.
    size_t i = 1;
    while (i < name.size() && (name[i] == ' ' || (name[i] >= '\t' && name[i] <= '\r'))) ++i;
    bool negative = false;
    // At most one sign is read; "#--3" gives 0.
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
    int64_t value = 0;
    for (; i < name.size() && isDigit(name[i]); ++i) {
        // The cap at INT32_MAX + 1 lets "-2147483648" come out exactly and keeps long digit runs
        // from overflowing. For example, "#99999999999" stops at 2147483648, and the clamp below
        // turns it into 2147483647.
        value = std::min<int64_t>(value * 10 + (name[i] - '0'), int64_t{INT32_MAX} + 1);
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string ProgramIndex::deleteSharpNumber(const std::string& name) {
    // A name without the "#" prefix comes back unchanged.
    if (name.size() < 2 || name[0] != '#') return name;
    size_t i = 1;
    while (i < name.size() && isDigit(name[i])) ++i;
    // "#12" has only digits after "#" and gives an empty name.
    if (i >= name.size()) return {};
    // "#3#abc" gives "abc"; "#3abc" has no second "#" and also gives "abc" below; "##x" gives "x".
    if (name[i] == '#') return name.substr(i + 1);
    return name.substr(i);
}

std::vector<std::string> ProgramIndex::sortByNumberOfName(std::vector<std::string> names) {
    std::vector<std::pair<int32_t, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& n : names) {
        // The number is read from the base name. "#10#a.program" keys as 10.
        const std::string base = n.size() > kExtensionLength && n.ends_with(kExtension)
                                     ? n.substr(0, n.size() - kExtensionLength)
                                     : n;
        keyed.emplace_back(getfileHeaderNumber(base), std::move(n));
    }
    // Pairs compare by number first, then by whole file name in byte order. "#2#b.program" comes
    // before "#10#a.program" because 2 < 10, although byte order alone would put "#10" first.
    std::sort(keyed.begin(), keyed.end());
    names.clear();
    for (auto& k : keyed) names.push_back(std::move(k.second));
    return names;
}

std::string ProgramIndex::encodePercent(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    // Works one code point at a time. The keep-or-encode choice is made per code point, then
    // applied to each of its bytes. A letter such as "é" stays as its two raw bytes, and an
    // ill-formed byte (c < 0) is always encoded.
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        bool keep = false;
        if (c >= 0) {
            // Unicode general-category test: letters, marks and numbers of any script are kept. "a
            // b" becomes "a%20b".
            keep = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 || c == '-' || c == '.' ||
                   c == '_' || c == '~';
        }
        for (int32_t k = start; k < i; ++k) {
            if (keep) {
                out += static_cast<char>(s[k]);
            } else {
                out += '%';
                // High nibble, then low nibble. "/" becomes "%2F" and "#" becomes "%23", so the
                // name part of a file name never holds a separator or the prefix mark.
                out += kHex[s[k] >> 4];
                out += kHex[s[k] & 0xF];
            }
        }
    }
    return out;
}

std::optional<std::string> ProgramIndex::decodePercent(const std::string& text) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Fewer than two characters after "%" fail the whole text; "ab%4" gives nothing.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%41" gives "A". Lower-case hex is accepted too, though encodePercent writes upper case.
        out += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    // Decoded bytes that are not UTF-8, such as "%FF", fail; initIndex then shows the
    // still-encoded name.
    if (!isUtf8(out)) return std::nullopt;
    return out;
}

std::string ProgramIndex::fileNameFor(int32_t number, const std::string& name) const {
    // Number 3 and name "Lead" give "#3#Lead.program". The "." and the extension's letters are
    // kept by encodePercent, so the extension comes through unchanged.
    return "#" + std::to_string(number) + "#" + encodePercent(name + "." + getFileExtention());
}

std::string ProgramIndex::datetimeStr() const {
    // A clock set through setClock replaces the wall clock.
    const std::time_t now = mClock ? mClock() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // The formatted stamp is 19 characters and fits the buffer.
    std::strftime(text, sizeof text, "%Y_%m_%d_%H_%M_%S", &local);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Scan

std::vector<std::string> ProgramIndex::getFileList(const std::string& directory, const std::string& extension,
                                                   bool sort) {
    const platform::DirectoryListing listing = mFiles.listDirectory(directory);
    // A failed listing is only logged; the loop below still walks whatever entries it returned.
    if (!listing.status.ok()) programLog("error:document directory access");
    const std::string suffix = "." + extension;
    std::vector<std::string> names;
    for (auto it = listing.entries.rbegin(); it != listing.entries.rend(); ++it) {
        if (it->isDirectory) continue;
        // The extension counts only after a non-empty base name (".program" alone is a hidden
        // file without extension); letter case counts.
        if (it->name.size() <= suffix.size() || !it->name.ends_with(suffix)) continue;
        if (!it->isRegularFile) {
            programLog("skipped %s:not a regular file", it->name.c_str());
        } else if (it->size > kMaxFileSize) {
            programLog("skipped %s:%llu bytes, too long for a program", it->name.c_str(),
                       static_cast<unsigned long long>(it->size));
        } else {
            names.push_back(it->name);
        }
    }
    // Byte order of the whole name. initIndex passes false because sortByNumberOfName orders by
    // number instead.
    if (sort) std::sort(names.begin(), names.end());
    return names;
}

void ProgramIndex::initIndex() {
    mColumns.clear();
    const std::vector<std::string> names =
        sortByNumberOfName(getFileList(programDirectory(), getFileExtention(), false));
    // Becomes the largest number seen, so a new save takes max + 1 even across gaps. With files #1
    // and #5, the next save is #6.
    mMaxFileNumber = 0;
    for (const std::string& filename : names) {
        // getFileList kept only names longer than the extension and ending with it, so this base
        // is never empty.
        const std::string base = filename.substr(0, filename.size() - kExtensionLength);
        mMaxFileNumber = std::max(mMaxFileNumber, getfileHeaderNumber(base));
        const std::string encoded = deleteSharpNumber(base);
        // A name that does not decode is shown as it stands in the file name.
        mColumns.push_back({decodePercent(encoded).value_or(encoded), filename});
    }
}

// ---------------------------------------------------------------------------------------------
// Rows

std::optional<ProgramIndexOne> ProgramIndex::getInfo(int32_t row) const {
    // Negative rows and rows at or past the end both come back empty.
    if (row < 0 || row >= countOfColumns()) {
        programLog("column is over(getInfo:):%d >= %d", row, countOfColumns());
        return std::nullopt;
    }
    return mColumns[static_cast<size_t>(row)];
}

std::optional<std::vector<uint8_t>> ProgramIndex::loadOneProgram(int32_t row) {
    if (row < 0 || row >= countOfColumns()) {
        programLog("column is over:%d >= %d", row, countOfColumns());
        return std::nullopt;
    }
    const std::string& filename = mColumns[static_cast<size_t>(row)].filename;
    platform::FileData data = mFiles.readFile(platform::joinPath(programDirectory(), filename), kMaxFileSize);
    if (!data.status.ok()) {
        programLog("can't load %s", filename.c_str());
        return std::nullopt;
    }
    // The bytes are moved out of the read result, not copied.
    return std::move(data.bytes);
}

bool ProgramIndex::refuseReadOnly(const char* operation) const {
    // Returns true when the caller must stop, after logging the operation and bank name.
    if (!isReadOnly()) return false;
    programLog("bank is read-only(%s):%s", operation, mName.c_str());
    return true;
}

ProgramIndex::SaveResult ProgramIndex::saveOneProgram(ProgramParameters record,
                                                      const std::optional<std::string>& oldName) {
    if (refuseReadOnly("saveOneProgram:beforeName:")) return {};
    // Removal comes first. When oldName equals the new name, the search below finds no row and the
    // record is saved as a new last row under a fresh number.
    if (oldName) removeProgram(*oldName);
    record.version = ProgramParameters::kCurrentVersion;
    const std::string text = record.nameText();

    int32_t row = -1;
    for (size_t i = 0; i < mColumns.size(); ++i) {
        // The first row with that display name is overwritten in place, under the file name and
        // number it already has.
        if (mColumns[i].name == text) {
            row = static_cast<int32_t>(i);
            break;
        }
    }
    std::string filename;
    if (row >= 0) {
        filename = mColumns[static_cast<size_t>(row)].filename;
    } else {
        // Stops max + 1 from overflowing once the highest number is INT32_MAX.
        if (mMaxFileNumber == INT32_MAX) {
            programLog("can't save %s:no file number left", text.c_str());
            return {};
        }
        // With mMaxFileNumber 7 this is "#8#<encoded name>.program".
        filename = fileNameFor(mMaxFileNumber + 1, text);
    }
    const auto bytes = record.encode();
    const platform::FileStatus status =
        mFiles.writeFileAtomically(platform::joinPath(programDirectory(), filename), bytes.data(), bytes.size());
    if (!status.ok()) {
        programLog("can't save %s:%s", filename.c_str(), status.message().c_str());
        // A failed write leaves mColumns and mMaxFileNumber untouched and reports the existing
        // row, or -1 for a new program.
        return {row, false};
    }
    // A new program gets its row and raises the file number only after its file is written.
    if (row < 0) {
        mColumns.push_back({text, filename});
        ++mMaxFileNumber;
        row = countOfColumns() - 1;
    }
    return {row, true};
}

bool ProgramIndex::removeProgram(const std::string& name) {
    if (refuseReadOnly("removeProgram:")) return false;
    for (size_t i = 0; i < mColumns.size(); ++i) {
        // Only the first row of that name goes; any duplicates stay.
        if (mColumns[i].name == name) return removeProgramByNumber(static_cast<int32_t>(i));
    }
    return false;
}

bool ProgramIndex::removeProgramByNumber(int32_t row) {
    if (refuseReadOnly("removeProgramByNumber:")) return false;
    if (row < 0 || row >= countOfColumns()) {
        programLog("column is over(removeProgramByNumber:):%d >= %d", row, countOfColumns());
        return false;
    }
    const std::string filename = mColumns[static_cast<size_t>(row)].filename;
    const platform::FileStatus status = mFiles.removeItem(platform::joinPath(programDirectory(), filename));
    if (!status.ok()) programLog("can't remove %s:%s", filename.c_str(), status.message().c_str());
    // The row goes even when the file could not be removed. mMaxFileNumber is not lowered, so a
    // number is not reused until the next rescan.
    mColumns.erase(mColumns.begin() + row);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Move

namespace {
constexpr const char kJournalTag[] = "veldrin-reorder-1";
}

std::vector<uint8_t> ProgramIndex::encodeJournal(const MoveJournal& journal) {
    // NUL-separated: a file name may hold any byte but "/" and NUL.
    std::vector<uint8_t> out(kJournalTag, kJournalTag + sizeof kJournalTag);
    // Each entry is a kind byte ('-' old, '+' new), the name, then NUL. Old names are written
    // before new ones.
    auto put = [&out](char kind, const std::string& name) {
        out.push_back(static_cast<uint8_t>(kind));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    };
    for (const std::string& name : journal.oldNames) put('-', name);
    for (const std::string& name : journal.newNames) put('+', name);
    return out;
}

std::optional<ProgramIndex::MoveJournal> ProgramIndex::decodeJournal(const std::vector<uint8_t>& bytes) {
    // The tag and its NUL must match exactly, or the journal is unusable.
    if (bytes.size() < sizeof kJournalTag || !std::equal(kJournalTag, kJournalTag + sizeof kJournalTag, bytes.begin()))
        return std::nullopt;
    MoveJournal journal;
    size_t i = sizeof kJournalTag;
    while (i < bytes.size()) {
        const auto end = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), uint8_t{0});
        // Trailing bytes with no closing NUL reject the whole journal rather than dropping the
        // last entry.
        if (end == bytes.end()) return std::nullopt;
        const std::string entry(bytes.begin() + static_cast<std::ptrdiff_t>(i), end);
        i = static_cast<size_t>(end - bytes.begin()) + 1;
        // The first byte is the kind. An empty entry yields an empty name and is rejected below.
        const std::string name = entry.empty() ? std::string() : entry.substr(1);
        // Only plain names of this folder.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
        if (entry[0] == '-') journal.oldNames.push_back(name);
        else if (entry[0] == '+') journal.newNames.push_back(name);
        else return std::nullopt;
    }
    return journal;
}

bool ProgramIndex::completeMove(const std::string& directory, const MoveJournal& journal) {
    const std::string tmp = platform::joinPath(directory, kStagingFolder);
    // The old files go, except those whose names the new order takes again: they are replaced
    // one by one below, so a second run of these steps never removes a file already moved in.
    bool complete = true;
    for (const std::string& name : journal.oldNames) {
        // Example: rows a, b, c with row 0 moved to 1. Old names are #1#a, #2#b and #3#c; new
        // names are #1#b, #2#a and #3#c. Here #3#c is in both lists, so it is skipped here and
        // replaced by its staged copy below.
        if (std::find(journal.newNames.begin(), journal.newNames.end(), name) != journal.newNames.end()) continue;
        const std::string path = platform::joinPath(directory, name);
        // An old file already gone counts as removed, so a repeated run does not fail on it.
        if (mFiles.exists(path) && !mFiles.removeItem(path).ok()) {
            programLog("can't remove %s", name.c_str());
            complete = false;
        }
    }
    for (const std::string& name : journal.newNames) {
        const std::string staged = platform::joinPath(tmp, name);
        if (!mFiles.exists(staged)) continue;  // moved in already
        const std::string target = platform::joinPath(directory, name);
        // The bank file of the same name is removed first, with its result ignored; a move that
        // still fails marks the run incomplete.
        if (mFiles.exists(target)) (void)mFiles.removeItem(target);
        if (!mFiles.moveItem(staged, target).ok()) {
            programLog("can't moveItemAtPath:%s", staged.c_str());
            complete = false;
        }
    }
    // On any failure, "tmp" and the journal stay, so the next recovery repeats these steps.
    if (!complete) return false;
    (void)mFiles.removeItem(tmp);
    (void)mFiles.removeItem(platform::joinPath(directory, kJournalName));
    return true;
}

std::vector<std::vector<uint8_t>> ProgramIndex::contentsOf(const std::string& directory,
                                                         const std::vector<std::string>& names) {
    std::vector<std::vector<uint8_t>> contents;
    for (const std::string& name : names) {
        platform::FileData data = mFiles.readFile(platform::joinPath(directory, name), kMaxFileSize);
        // Unreadable files are skipped, so the result can be shorter than names and does not line
        // up with it; callers only test whether it contains given bytes.
        if (data.status.ok()) contents.push_back(std::move(data.bytes));
    }
    return contents;
}

void ProgramIndex::pruneOldBackups() {
    // Skipped for preset banks, and while saving is disabled.
    if (isReadOnly() || !ProgramProcessor::savingEnabled()) return;
    const std::string directory = programDirectory();
    const std::string backup = platform::joinPath(directory, kOldBackupFolder);
    if (!mFiles.isDirectory(backup)) return;
    // Copies are matched by content, not by name, against every program file the bank holds.
    const std::vector<std::vector<uint8_t>> held = contentsOf(directory, getFileList(directory, getFileExtention(), false));
    for (const platform::DirectoryEntry& copy : mFiles.listDirectory(backup).entries) {
        // Only subfolders are judged; loose files in "backup" are never removed here.
        if (!copy.isDirectory) continue;
        // Only a copy whose every entry is a program the bank holds goes; one holding anything
        // else (a program lost by an interrupted move of an earlier version) stays.
        const std::string folder = platform::joinPath(backup, copy.name);
        const platform::DirectoryListing listing = mFiles.listDirectory(folder);
        if (!listing.status.ok()) continue;
        bool redundant = true;
        for (const platform::DirectoryEntry& entry : listing.entries) {
            platform::FileData data;
            if (entry.isRegularFile) data = mFiles.readFile(platform::joinPath(folder, entry.name), kMaxFileSize);
            // An entry that is not a regular file, cannot be read, or has content the bank lacks
            // keeps the whole copy. An empty copy has nothing to fail on, so it goes.
            if (!data.status.ok() || !entry.isRegularFile ||
                std::find(held.begin(), held.end(), data.bytes) == held.end()) {
                redundant = false;
                break;
            }
        }
        if (redundant && mFiles.removeItem(folder).ok()) programLog("removed the old copy %s", folder.c_str());
    }
    const platform::DirectoryListing left = mFiles.listDirectory(backup);
    // "backup" itself goes once no copy is left in it.
    if (left.status.ok() && left.entries.empty()) (void)mFiles.removeItem(backup);
}

bool ProgramIndex::dropStaging(const std::string& directory) {
    const std::string tmp = platform::joinPath(directory, kStagingFolder);
    // No "tmp": nothing to bring back, and success.
    if (!mFiles.exists(tmp)) return true;
    // Sorted, so programs are brought back in name order and take fresh numbers in that order.
    const std::vector<std::string> staged = getFileList(tmp, getFileExtention(), true);
    if (!staged.empty()) {
        const std::vector<std::string> names = getFileList(directory, getFileExtention(), false);
        std::vector<std::vector<uint8_t>> held = contentsOf(directory, names);
        int32_t highest = 0;
        for (const std::string& name : names)
            highest = std::max(highest, getfileHeaderNumber(name.substr(0, name.size() - kExtensionLength)));
        for (const std::string& name : staged) {
            const platform::FileData data = mFiles.readFile(platform::joinPath(tmp, name), kMaxFileSize);
            if (!data.status.ok()) continue;  // not a program: goes with "tmp"
            // Content the bank already holds is not restored; it goes with "tmp" below.
            if (std::find(held.begin(), held.end(), data.bytes) != held.end()) continue;
            // A program the bank lacks: back under its name, or a fresh number when that is taken.
            std::string target = name;
            if (mFiles.exists(platform::joinPath(directory, target))) {
                const std::string base = name.substr(0, name.size() - kExtensionLength);
                // At INT32_MAX the count restarts, so the next fresh name is "#1#…".
                if (highest == INT32_MAX) highest = 0;
                // With highest 5, a staged "#2#a.program" whose name is taken becomes
                // "#6#a.program".
                target = "#" + std::to_string(++highest) + "#" + deleteSharpNumber(base) + kExtension;
            }
            if (!mFiles.moveItem(platform::joinPath(tmp, name), platform::joinPath(directory, target)).ok()) {
                programLog("can't restore %s", name.c_str());
                // Stops at the first failed restore and leaves "tmp" in place. The caller then
                // keeps the journal too.
                return false;
            }
            programLog("restored %s", target.c_str());
            highest = std::max(highest, getfileHeaderNumber(target.substr(0, target.size() - kExtensionLength)));
            // A second staged file with the same content is then seen as held and is not restored
            // twice.
            held.push_back(data.bytes);
        }
    }
    // Whatever remains in "tmp" is removed with it: duplicates, unreadable files and files without
    // the extension.
    return mFiles.removeItem(tmp).ok();
}

bool ProgramIndex::recoverInterruptedMove() {
    // Another process that owns the data folder may be in the middle of a move: leave it be.
    if (isReadOnly() || !ProgramProcessor::savingEnabled()) return false;
    const std::string directory = programDirectory();
    const std::string journalPath = platform::joinPath(directory, kJournalName);
    const bool hasJournal = mFiles.exists(journalPath);
    const bool hasStaging = mFiles.exists(platform::joinPath(directory, kStagingFolder));
    if (!hasJournal && !hasStaging) return false;

    bool completed = false;
    if (hasJournal) {
        // A journal is read up to 1 << 24 bytes (16 MiB).
        const platform::FileData data = mFiles.readFile(journalPath, 1 << 24);
        const std::optional<MoveJournal> journal =
            data.status.ok() ? decodeJournal(data.bytes) : std::nullopt;
        // Complete only a journal whose every new file is still there, in "tmp" or moved in.
        bool whole = journal.has_value();
        if (whole) {
            for (const std::string& name : journal->newNames) {
                if (!mFiles.exists(platform::joinPath(platform::joinPath(directory, kStagingFolder), name)) &&
                    !mFiles.exists(platform::joinPath(directory, name)))
                    whole = false;
            }
        }
        if (whole) {
            completed = completeMove(directory, *journal);
            programLog(completed ? "reorder completed:%s" : "reorder still incomplete:%s", directory.c_str());
        } else {
            programLog("reorder journal unusable:%s", directory.c_str());
        }
    }
    // Also reached when completeMove fell short. dropStaging puts back every staged program the
    // bank lacks, and the journal goes only once "tmp" is gone.
    if (!completed) {
        // No journal (or none to trust): the old order is whole in the bank.
        if (dropStaging(directory)) (void)mFiles.removeItem(journalPath);
    }
    // A journal whose writing was cut short leaves its temporary file (only that: a sweep takes
    // nothing but the program's own leftovers).
    (void)platform::removeStaleTemporaryFiles(directory, kJournalName);
    // Rescans and returns true whenever a journal or "tmp" was found, whether or not the reorder
    // was completed.
    initIndex();
    return true;
}

bool ProgramIndex::moveItemRow(int32_t from, int32_t to) {
    if (refuseReadOnly("moveItemRow:torow:")) return false;
    const int32_t count = countOfColumns();
    if (from < 0 || from >= count || to < 0 || to >= count) {
        programLog("column is over(moveItemRow:torow:):%d,%d >= %d", from, to, count);
        return false;
    }
    // What an earlier move left is settled first; the rows may have changed with it.
    if (recoverInterruptedMove()) {
        programLog("move abandoned:an earlier reorder was settled first");
        return false;
    }
    const std::string directory = programDirectory();
    const std::string tmp = platform::joinPath(directory, kStagingFolder);

    // 1: the new order, renumbered from 1, written whole into "tmp".
    std::vector<ProgramIndexOne> order = mColumns;
    // Erase then insert makes to an index into the final list. Rows a, b, c with from 0 and to 2
    // become b, c, a.
    ProgramIndexOne moved = order[static_cast<size_t>(from)];
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, std::move(moved));
    if (!mFiles.createDirectories(tmp).ok()) {
        programLog("can't createDirectoryAtPath:%s", tmp.c_str());
        return false;
    }
    MoveJournal journal;
    for (size_t i = 0; i < order.size(); ++i) {
        // Files are renumbered 1..n in the new order, whatever their old numbers were.
        const std::string newName = fileNameFor(static_cast<int32_t>(i + 1), order[i].name);
        const platform::FileData data =
            mFiles.readFile(platform::joinPath(directory, order[i].filename), kMaxFileSize);
        // Any copy that fails removes "tmp" and returns before the journal exists, so the bank
        // still holds the old order untouched.
        if (!data.status.ok() || !mFiles.writeFileAtomically(platform::joinPath(tmp, newName), data.bytes).ok()) {
            programLog("can't copyItemAtPath:%s", order[i].filename.c_str());
            (void)mFiles.removeItem(tmp);
            return false;
        }
        journal.newNames.push_back(newName);
    }
    // Every current file is listed as old, so completeMove removes each one the new order does not
    // reuse.
    for (const ProgramIndexOne& row : mColumns) journal.oldNames.push_back(row.filename);

    // 2: the journal; from here on the new order holds.
    const std::string journalPath = platform::joinPath(directory, kJournalName);
    // The journal's write is the point of commitment. If it fails, "tmp" goes and nothing changes;
    // once it succeeds, recovery completes the new order.
    if (!mFiles.writeFileAtomically(journalPath, encodeJournal(journal)).ok()) {
        programLog("can't write %s", journalPath.c_str());
        (void)mFiles.removeItem(tmp);
        return false;
    }

    // 3: the new files into the bank; what is left undone is finished at the next start.
    const bool complete = completeMove(directory, journal);
    initIndex();
    return complete;
}
