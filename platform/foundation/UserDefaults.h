#pragma once
// Persistent key/value settings kept in one JSON file.
//
// The file is a JSON object, one member per key. Every change is written at once: the whole
// object goes to a temporary file (created afresh, under a name nobody can guess) in the same
// folder, which is flushed and renamed over the old file, so a crash leaves either the old or
// the new settings, never a mix. When the settings file is a symbolic link (as dotfile managers
// keep it) the write goes through the link: the temporary file is made beside the file the
// link leads to and renamed over that file, and the link stays.
//
// A file that cannot be read as a JSON object is reported once on stderr, set aside, and the
// settings start empty; so is a file longer than kMaxFileSize, one nested deeper than kMaxDepth,
// and anything that is not a regular file. Each file set aside keeps its own name, the first
// free one of "<name>.damaged", "<name>.damaged.2" ... "<name>.damaged.<kMaxSetAside>"; an
// earlier one is never replaced. Damaged content is set aside beside the file it is in (the
// link's target); a link to something that is not a regular file is itself set aside. When no
// name is free the damaged file stays where it is and nothing is saved for the rest of the run.
//
// What is written is never longer than what is read back (kMaxFileSize). Should the settings
// outgrow it, keys the program does not know (kept from the file: neither among its own keys,
// setOwnKeys, nor set or removed in this run) are left out of it, longest first, until the rest
// fits; the program's own keys never are, even before this run has touched them. Keys left out
// are written beforehand to the first free name of "<name>.left-out", "<name>.left-out.2" ... and
// the change is reported in one line. Settings that do not fit even so are not written (reported, kept in memory).
//
// The file is written compactly, without indentation. Byte blobs are stored as
// {"$data": "<base64>"}.
//
// Typed getters convert what is stored the way a settings store of this kind is expected to:
//   bool     missing -> false; number -> not zero; text -> true when, after blanks, an optional
//            sign and leading zeros, it starts with Y, y, T, t or a digit 1-9 ("YES", "true",
//            "1"), else false
//   integer  missing -> 0; double -> truncated toward zero (saturating, NaN 0); bool -> 0/1;
//            text -> its leading decimal integer ("12.7" -> 12, "abc" -> 0)
//   double   missing -> 0; integer and bool -> their value; text -> its leading number
//   string   text -> itself; number -> its decimal text; bool -> "1"/"0"; else nullopt
//   data     a stored blob, or text that is valid base64; else nullopt
//   object   the stored JSON (null when missing)
// All operations are thread-safe.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

class UserDefaults {
public:
    // Settings kept in file (created with its folder on the first write).
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process-wide settings, in defaultPath().
    static UserDefaults& standard();

    // "defaults.json" in $VELDRIN_CONFIG_HOME, else $XDG_CONFIG_HOME/veldrin (when absolute),
    // else ~/.config/veldrin.
    static std::filesystem::path defaultPath();
    static constexpr const char* kFileName = "defaults.json";
    // Limits of a settings file that is read: its length in bytes, and how deeply its values
    // nest (the top-level object is depth 1; the program's own settings reach 3).
    static constexpr std::size_t kMaxFileSize = 1u << 20;
    static constexpr int kMaxDepth = 32;
    // Longest series of set-aside files of one kind.
    static constexpr int kMaxSetAside = 20;

    const std::filesystem::path& path() const noexcept { return mPath; }

    bool hasKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<std::vector<uint8_t>> dataForKey(const std::string& key) const;
    nlohmann::json objectForKey(const std::string& key) const;
    std::vector<std::string> keys() const;

    // Each setter stores the value and writes the file; it returns false when the write failed
    // (the value is kept in memory and written with the next successful write).
    bool setBool(const std::string& key, bool value);
    bool setInteger(const std::string& key, int64_t value);
    bool setDouble(const std::string& key, double value);  // NaN and infinities are stored as null
    bool setString(const std::string& key, const std::string& value);
    bool setData(const std::string& key, const std::vector<uint8_t>& bytes);
    bool setData(const std::string& key, const uint8_t* bytes, std::size_t size);
    bool setObject(const std::string& key, nlohmann::json value);
    bool removeObjectForKey(const std::string& key);

    // Writes the settings now when an earlier write failed; true when the file is up to date.
    bool synchronize();

    // Reads the file again, dropping changes that were not written.
    void reload();

    // With saving off (another process owns the settings), changes stay in memory and the file
    // is never written; the setters and synchronize report success. On by default.
    void setSavingEnabled(bool enabled);
    bool savingEnabled() const;

    // The keys the program reads and writes by name. They are never left out of the file to keep
    // it within kMaxFileSize, whether or not this run has set them yet.
    void setOwnKeys(std::set<std::string> keys);

private:
    void loadLocked();
    bool writeLocked();
    bool storeLocked(const std::string& key, nlohmann::json value);
    // Leaves out of mValues the longest keys the program does not know until `text` (mValues
    // written) fits kMaxFileSize, after writing them to a file of their own; false (nothing
    // changed) when that is not possible.
    bool leaveOutForeignKeysLocked(std::string& text);
    bool reportWriteErrorLocked(const std::string& reason);

    mutable std::mutex mMutex;
    std::filesystem::path mPath;
    nlohmann::json mValues = nlohmann::json::object();
    std::set<std::string> mKeysSet;  // set or removed by this run
    std::set<std::string> mOwnKeys;  // the program's own (setOwnKeys)
    bool mDirty = false;
    bool mWriteErrorReported = false;
    bool mSavingEnabled = true;
    // A damaged file that could not be set aside: never written over.
    bool mDamagedInPlace = false;
};

}  // namespace platform
