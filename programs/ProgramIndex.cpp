#include "programs/ProgramIndex.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "programs/ProgramLog.h"
#include "programs/Y3ApplicationPaths.h"

namespace {

constexpr const char* kExtension = ".program";
constexpr size_t kExtensionLength = 8;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether bytes are well-formed UTF-8.
bool isUtf8(const std::string& text) {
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
    initIndex();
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
    if (!mFiles.exists(directory)) (void)mFiles.createDirectories(directory);
    return directory;
}

// ---------------------------------------------------------------------------------------------
// Names

int32_t ProgramIndex::getfileHeaderNumber(const std::string& name) {
    if (name.size() < 2 || name[0] != '#') return 0;
    // atoi: leading blanks, an optional sign, then digits.
    size_t i = 1;
    while (i < name.size() && (name[i] == ' ' || (name[i] >= '\t' && name[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
    int64_t value = 0;
    for (; i < name.size() && isDigit(name[i]); ++i) {
        value = std::min<int64_t>(value * 10 + (name[i] - '0'), int64_t{INT32_MAX} + 1);
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string ProgramIndex::deleteSharpNumber(const std::string& name) {
    if (name.size() < 2 || name[0] != '#') return name;
    size_t i = 1;
    while (i < name.size() && isDigit(name[i])) ++i;
    if (i >= name.size()) return {};
    if (name[i] == '#') return name.substr(i + 1);
    return name.substr(i);
}

std::vector<std::string> ProgramIndex::sortByNumberOfName(std::vector<std::string> names) {
    std::vector<std::pair<int32_t, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& n : names) {
        const std::string base = n.size() > kExtensionLength && n.ends_with(kExtension)
                                     ? n.substr(0, n.size() - kExtensionLength)
                                     : n;
        keyed.emplace_back(getfileHeaderNumber(base), std::move(n));
    }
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
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        bool keep = false;
        if (c >= 0) {
            keep = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 || c == '-' || c == '.' ||
                   c == '_' || c == '~';
        }
        for (int32_t k = start; k < i; ++k) {
            if (keep) {
                out += static_cast<char>(s[k]);
            } else {
                out += '%';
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
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    if (!isUtf8(out)) return std::nullopt;
    return out;
}

std::string ProgramIndex::fileNameFor(int32_t number, const std::string& name) const {
    return "#" + std::to_string(number) + "#" + encodePercent(name + "." + getFileExtention());
}

std::string ProgramIndex::datetimeStr() const {
    const std::time_t now = mClock ? mClock() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y_%m_%d_%H_%M_%S", &local);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Scan

std::vector<std::string> ProgramIndex::getFileList(const std::string& directory, const std::string& extension,
                                                   bool sort) {
    const platform::DirectoryListing listing = mFiles.listDirectory(directory);
    if (!listing.status.ok()) programLog("error:document directory access");
    const std::string suffix = "." + extension;
    std::vector<std::string> names;
    for (auto it = listing.entries.rbegin(); it != listing.entries.rend(); ++it) {
        if (it->isDirectory) continue;
        // The extension counts only after a non-empty base name (".program" alone is a hidden
        // file without extension); letter case counts.
        if (it->name.size() > suffix.size() && it->name.ends_with(suffix)) names.push_back(it->name);
    }
    if (sort) std::sort(names.begin(), names.end());
    return names;
}

void ProgramIndex::initIndex() {
    mColumns.clear();
    const std::vector<std::string> names =
        sortByNumberOfName(getFileList(programDirectory(), getFileExtention(), false));
    mMaxFileNumber = 0;
    for (const std::string& filename : names) {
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
    platform::FileData data = mFiles.readFile(platform::joinPath(programDirectory(), filename));
    if (!data.status.ok()) {
        programLog("can't load %s", filename.c_str());
        return std::nullopt;
    }
    return std::move(data.bytes);
}

bool ProgramIndex::refuseReadOnly(const char* operation) const {
    if (!isReadOnly()) return false;
    programLog("bank is read-only(%s):%s", operation, mName.c_str());
    return true;
}

ProgramIndex::SaveResult ProgramIndex::saveOneProgram(ProgramParameters record,
                                                      const std::optional<std::string>& oldName) {
    if (refuseReadOnly("saveOneProgram:beforeName:")) return {};
    if (oldName) removeProgram(*oldName);
    record.version = ProgramParameters::kCurrentVersion;
    const std::string text = record.nameText();

    int32_t row = -1;
    for (size_t i = 0; i < mColumns.size(); ++i) {
        if (mColumns[i].name == text) {
            row = static_cast<int32_t>(i);
            break;
        }
    }
    std::string filename;
    if (row >= 0) {
        filename = mColumns[static_cast<size_t>(row)].filename;
    } else {
        if (mMaxFileNumber == INT32_MAX) {
            programLog("can't save %s:no file number left", text.c_str());
            return {};
        }
        filename = fileNameFor(mMaxFileNumber + 1, text);
    }
    const auto bytes = record.encode();
    const platform::FileStatus status =
        mFiles.writeFileAtomically(platform::joinPath(programDirectory(), filename), bytes.data(), bytes.size());
    if (!status.ok()) {
        programLog("can't save %s:%s", filename.c_str(), status.message().c_str());
        return {row, false};
    }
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
    mColumns.erase(mColumns.begin() + row);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Move

bool ProgramIndex::restoreFromTmp(const std::string& directory, const std::string& tmp,
                                  const std::vector<ProgramIndexOne>& oldColumns,
                                  const std::vector<std::string>& written) {
    // Take away the renumbered copies made so far, then bring every old file back under its
    // old name. Moves cannot replace anything, so a name that is somehow taken stays in "tmp".
    bool ok = true;
    for (const std::string& name : written) (void)mFiles.removeItem(platform::joinPath(directory, name));
    for (const ProgramIndexOne& row : oldColumns) {
        const std::string from = platform::joinPath(tmp, row.filename);
        if (!mFiles.exists(from)) continue;
        if (!mFiles.moveItem(from, platform::joinPath(directory, row.filename)).ok()) {
            programLog("can't restore %s", row.filename.c_str());
            ok = false;
        }
    }
    return ok;
}

bool ProgramIndex::moveItemRow(int32_t from, int32_t to) {
    if (refuseReadOnly("moveItemRow:torow:")) return false;
    const int32_t count = countOfColumns();
    if (from < 0 || from >= count || to < 0 || to >= count) {
        programLog("column is over(moveItemRow:torow:):%d,%d >= %d", from, to, count);
        return false;
    }
    const std::string directory = programDirectory();

    // 1-3: a time-stamped copy of the whole bank.
    const std::string backup = platform::joinPath(directory, "backup");
    if (!mFiles.createDirectories(backup).ok()) {
        programLog("can't createDirectoryAtPath:%s", backup.c_str());
        return false;
    }
    const std::string stamped = platform::joinPath(backup, datetimeStr());
    if (!mFiles.createDirectories(stamped).ok()) programLog("can't createDirectoryAtPath:%s", stamped.c_str());
    for (const ProgramIndexOne& row : mColumns) {
        if (!mFiles.copyFile(platform::joinPath(directory, row.filename), platform::joinPath(stamped, row.filename))
                 .ok()) {
            programLog("can't copyItemAtPath:%s", row.filename.c_str());
            return false;
        }
    }

    // 4-5: the old files go to a fresh "tmp".
    const std::string tmp = platform::joinPath(directory, "tmp");
    (void)mFiles.removeItem(tmp);
    if (!mFiles.createDirectories(tmp).ok()) {
        programLog("can't createDirectoryAtPath");
        return false;
    }
    const std::vector<ProgramIndexOne> oldColumns = mColumns;
    for (const ProgramIndexOne& row : oldColumns) {
        const std::string source = platform::joinPath(directory, row.filename);
        if (!mFiles.moveItem(source, platform::joinPath(tmp, row.filename)).ok()) {
            programLog("can't moveItemAtPath:%s", source.c_str());
            restoreFromTmp(directory, tmp, oldColumns, {});
            initIndex();
            return false;
        }
    }

    // 6-7: the new order, renumbered from 1.
    ProgramIndexOne moved = mColumns[static_cast<size_t>(from)];
    mColumns.erase(mColumns.begin() + from);
    mColumns.insert(mColumns.begin() + to, std::move(moved));
    std::vector<std::string> written;
    bool copiedAll = true;
    for (size_t i = 0; i < mColumns.size(); ++i) {
        const std::string newName = fileNameFor(static_cast<int32_t>(i + 1), mColumns[i].name);
        if (mFiles.copyFile(platform::joinPath(tmp, mColumns[i].filename), platform::joinPath(directory, newName))
                .ok()) {
            written.push_back(newName);
        } else {
            programLog("bad Copy!!%s", mColumns[i].filename.c_str());
            copiedAll = false;
        }
    }
    if (!copiedAll) {
        // A program whose copy failed would be lost from the bank: undo the whole move.
        programLog("move undone:%s", directory.c_str());
        restoreFromTmp(directory, tmp, oldColumns, written);
    }

    // 8
    initIndex();
    return copiedAll;
}
