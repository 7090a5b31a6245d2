#include "platform/foundation/UserDefaults.h"

#include "platform/files/FileSystem.h"
#include "platform/foundation/Base64.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

namespace platform {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kDataTag = "$data";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// True for text that starts (after blanks, a sign and leading zeros) with Y, y, T, t or 1-9.
bool textIsTrue(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    const char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

int64_t saturatingTruncate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// The leading decimal integer of the text (blanks and a sign allowed before it), saturating.
int64_t leadingInteger(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                                          : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

// The leading decimal number of the text, or 0.
double leadingDouble(const std::string& s) {
    std::istringstream in(s);
    in.imbue(std::locale::classic());
    double d = 0.0;
    if (!(in >> d)) return 0.0;
    return d;
}

bool isDataObject(const json& v) {
    return v.is_object() && v.size() == 1 && v.contains(kDataTag) && v[kDataTag].is_string();
}

std::string dumpCompact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Writes everything; 0 or the errno of the failure. EINTR is retried.
int writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The names of a set-aside series: base, base.2, ... base.<kMaxSetAside>.
fs::path seriesName(const std::string& base, int number) {
    return number == 1 ? fs::path(base) : fs::path(base + "." + std::to_string(number));
}

// Moves `from` to the first free name of the series, never replacing anything there (a file,
// a folder, empty or not). The name used, or empty with *error set.
fs::path moveToFreeName(const fs::path& from, const std::string& base, int* error) {
    *error = EEXIST;
    for (int i = 1; i <= UserDefaults::kMaxSetAside; ++i) {
        const fs::path to = seriesName(base, i);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
        if (errno == EINVAL || errno == ENOSYS) {
            // No renaming without replacing here: a hard link fails when the name is taken.
            if (::link(from.c_str(), to.c_str()) == 0) {
                if (::unlink(from.c_str()) == 0) return to;
                *error = errno;
                ::unlink(to.c_str());
                return {};
            }
        }
        if (errno != EEXIST && errno != ENOTEMPTY && errno != EISDIR) {
            *error = errno;
            return {};
        }
    }
    return {};
}

// Writes text into a new file at the first free name of the series (never replacing, never
// through a link). The name used, or empty.
fs::path writeToFreeName(const std::string& base, const std::string& text) {
    for (int i = 1; i <= UserDefaults::kMaxSetAside; ++i) {
        const fs::path to = seriesName(base, i);
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        int error = writeAll(fd, text);
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error == 0) return to;
        ::unlink(to.c_str());
        return {};
    }
    return {};
}

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return fs::current_path();
}

}  // namespace

UserDefaults::UserDefaults(fs::path file) : mPath(std::move(file)) {
    std::lock_guard<std::mutex> lock(mMutex);
    loadLocked();
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(defaultPath());
    return defaults;
}

fs::path UserDefaults::defaultPath() {
    if (const char* own = std::getenv("VELDRIN_CONFIG_HOME"); own && *own) return fs::path(own) / kFileName;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        return fs::path(xdg) / "veldrin" / kFileName;
    }
    return homeFolder() / ".config" / "veldrin" / kFileName;
}

void UserDefaults::loadLocked() {
    mValues = json::object();
    mDirty = false;
    mDamagedInPlace = false;
    std::error_code ec;
    if (!fs::exists(mPath, ec)) return;
    // A bounded read of a regular file: never waits on a FIFO, never reads a device or a huge
    // file without end.
    std::string text;
    const char* problem = nullptr;
    // Look before opening (through a link, at what it leads to): opening a device can act on it.
    struct stat st {};
    if (::stat(mPath.c_str(), &st) != 0) {
        std::fprintf(stderr, "settings: cannot read %s; using defaults\n", mPath.c_str());
        return;
    }
    bool regular = S_ISREG(st.st_mode);
    if (!regular) {
        problem = "not a regular file";
    } else {
        // O_NONBLOCK: a FIFO put there since the look is not waited on; what was opened is looked
        // at again.
        const int fd = ::open(mPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "settings: cannot read %s; using defaults\n", mPath.c_str());
            return;
        }
        regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (!regular) {
            problem = "not a regular file";
        } else if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
            problem = "too large";
        } else {
            char buffer[16384];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    ::close(fd);
                    std::fprintf(stderr, "settings: cannot read %s; using defaults\n", mPath.c_str());
                    return;
                }
                if (n == 0) break;
                text.append(buffer, static_cast<std::size_t>(n));
                if (text.size() > kMaxFileSize) {
                    problem = "too large";
                    break;
                }
            }
        }
        ::close(fd);
    }
    if (problem == nullptr) {
        // Values nested deeper than settings ever are count as damage; they are dropped while
        // parsing, so a hostile file costs no more than its length.
        bool tooDeep = false;
        const json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t event, json&) {
            // depth counts the containers around this one: 0 for the top-level object.
            if (depth >= kMaxDepth &&
                (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)) {
                tooDeep = true;
                return false;
            }
            return !tooDeep;
        };
        json parsed = json::parse(text, limitDepth, /*allow_exceptions=*/false);
        if (tooDeep) {
            problem = "nested too deeply";
        } else if (parsed.is_object()) {
            mValues = std::move(parsed);
            return;
        } else {
            problem = parsed.is_discarded() ? "not valid JSON" : "not a JSON object";
        }
    }
    // Keep the damaged file for inspection under a name of its own; the next write creates a
    // fresh one. Damaged content is set aside where it is (beside a link's target); a link to
    // something that is not a file, or that thing itself, goes aside under the settings' name.
    const fs::path damaged = regular ? fs::path(followLinks(mPath.string())) : mPath;
    int error = 0;
    const fs::path aside = moveToFreeName(damaged, damaged.string() + ".damaged", &error);
    if (aside.empty()) {
        // Written over, it would be lost: it stays, and this run saves nothing.
        mDamagedInPlace = true;
        std::fprintf(stderr,
                     "settings: %s is damaged (%s); using defaults; it could not be set aside (%s), so no "
                     "settings are saved in this run\n",
                     mPath.c_str(), problem, error == EEXIST ? "every name for it is taken" : std::strerror(error));
        return;
    }
    std::fprintf(stderr, "settings: %s is damaged (%s); using defaults, old file kept as %s\n", mPath.c_str(), problem,
                 aside.c_str());
}

void UserDefaults::reload() {
    std::lock_guard<std::mutex> lock(mMutex);
    loadLocked();
}

void UserDefaults::setSavingEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSavingEnabled = enabled;
}

void UserDefaults::setOwnKeys(std::set<std::string> keys) {
    std::lock_guard<std::mutex> lock(mMutex);
    mOwnKeys = std::move(keys);
}

bool UserDefaults::savingEnabled() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSavingEnabled;
}

bool UserDefaults::reportWriteErrorLocked(const std::string& reason) {
    mDirty = true;
    if (!mWriteErrorReported) {
        std::fprintf(stderr, "settings: cannot write %s (%s)\n", mPath.c_str(), reason.c_str());
        mWriteErrorReported = true;
    }
    return false;
}

bool UserDefaults::leaveOutForeignKeysLocked(std::string& text) {
    // Longest first; each member costs its key, a colon, its value and a comma.
    std::vector<std::pair<std::size_t, std::string>> foreign;
    for (auto it = mValues.begin(); it != mValues.end(); ++it) {
        if (mKeysSet.count(it.key()) != 0 || mOwnKeys.count(it.key()) != 0) continue;
        foreign.emplace_back(dumpCompact(json(it.key())).size() + dumpCompact(it.value()).size() + 2, it.key());
    }
    std::sort(foreign.begin(), foreign.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    json kept = mValues;
    json leftOut = json::object();
    std::size_t size = text.size();
    for (const auto& [bytes, key] : foreign) {
        if (size <= kMaxFileSize) break;
        size -= std::min(size, bytes);
        leftOut[key] = std::move(kept[key]);
        kept.erase(key);
    }
    std::string keptText = dumpCompact(kept) + "\n";
    if (keptText.size() > kMaxFileSize) return false;
    // What is left out is kept first, so that nothing of it is lost.
    const fs::path target = fs::path(followLinks(mPath.string()));
    const fs::path aside = writeToFreeName(target.string() + ".left-out", dumpCompact(leftOut) + "\n");
    if (aside.empty()) return false;
    std::fprintf(stderr,
                 "settings: %zu settings this program does not use were left out of %s to keep it within %zu bytes; "
                 "they are kept in %s\n",
                 leftOut.size(), mPath.c_str(), kMaxFileSize, aside.c_str());
    mValues = std::move(kept);
    text = std::move(keptText);
    return true;
}

bool UserDefaults::writeLocked() {
    if (!mSavingEnabled) {
        mDirty = true;  // kept in memory; written if saving is turned on again
        return true;
    }
    if (mDamagedInPlace) return reportWriteErrorLocked("the damaged file there could not be set aside");
    // Compact: the file holds what the values need and nothing more. It is never longer than
    // what a start reads back.
    std::string text = dumpCompact(mValues) + "\n";
    if (text.size() > kMaxFileSize && !leaveOutForeignKeysLocked(text)) {
        return reportWriteErrorLocked("the settings would be " + std::to_string(text.size()) + " bytes, more than the " +
                                      std::to_string(kMaxFileSize) + " a settings file may hold");
    }
    // Through a link to the file it leads to: the temporary file is made beside that file.
    const fs::path target = fs::path(followLinks(mPath.string()));
    const fs::path folder = target.parent_path();
    std::error_code ec;
    if (!folder.empty()) fs::create_directories(folder, ec);

    // Readable by the owner only.
    const FileStatus written = writeFileThroughTemporary(target.string(), text.data(), text.size(), {.mode = 0600});
    if (!written.ok()) return reportWriteErrorLocked(written.message());
    mDirty = false;
    mWriteErrorReported = false;
    return true;
}

bool UserDefaults::storeLocked(const std::string& key, json value) {
    mKeysSet.insert(key);
    mValues[key] = std::move(value);
    return writeLocked();
}

bool UserDefaults::hasKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mValues.contains(key);
}

bool UserDefaults::boolForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mValues.find(key);
    if (it == mValues.end()) return false;
    const json& v = *it;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_unsigned()) return v.get<uint64_t>() != 0;
    if (v.is_number_integer()) return v.get<int64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) return textIsTrue(v.get_ref<const std::string&>());
    return false;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mValues.find(key);
    if (it == mValues.end()) return 0;
    const json& v = *it;
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                : static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) return saturatingTruncate(v.get<double>());
    if (v.is_string()) return leadingInteger(v.get_ref<const std::string&>());
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mValues.find(key);
    if (it == mValues.end()) return 0.0;
    const json& v = *it;
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return leadingDouble(v.get_ref<const std::string&>());
    return 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mValues.find(key);
    if (it == mValues.end()) return std::nullopt;
    const json& v = *it;
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
    if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Whole numbers print without a fraction ("2", not "2.0").
        if (std::fabs(d) < 1e15 && d == std::trunc(d)) return std::to_string(static_cast<int64_t>(d));
        return v.dump();  // shortest text that reads back as the same double
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> UserDefaults::dataForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mValues.find(key);
    if (it == mValues.end()) return std::nullopt;
    if (isDataObject(*it)) return base64Decode(it->at(kDataTag).get_ref<const std::string&>());
    if (it->is_string()) return base64Decode(it->get_ref<const std::string&>());
    return std::nullopt;
}

json UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mValues.find(key);
    return it == mValues.end() ? json() : *it;
}

std::vector<std::string> UserDefaults::keys() const {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> out;
    for (auto it = mValues.begin(); it != mValues.end(); ++it) out.push_back(it.key());
    return out;
}

bool UserDefaults::setBool(const std::string& key, bool value) {
    std::lock_guard<std::mutex> lock(mMutex);
    return storeLocked(key, value);
}

bool UserDefaults::setInteger(const std::string& key, int64_t value) {
    std::lock_guard<std::mutex> lock(mMutex);
    return storeLocked(key, value);
}

bool UserDefaults::setDouble(const std::string& key, double value) {
    std::lock_guard<std::mutex> lock(mMutex);
    return storeLocked(key, std::isfinite(value) ? json(value) : json());
}

bool UserDefaults::setString(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mMutex);
    return storeLocked(key, value);
}

bool UserDefaults::setData(const std::string& key, const uint8_t* bytes, std::size_t size) {
    json tagged = json::object();
    tagged[kDataTag] = base64Encode(bytes, size);
    std::lock_guard<std::mutex> lock(mMutex);
    return storeLocked(key, std::move(tagged));
}

bool UserDefaults::setData(const std::string& key, const std::vector<uint8_t>& bytes) {
    return setData(key, bytes.data(), bytes.size());
}

bool UserDefaults::setObject(const std::string& key, json value) {
    std::lock_guard<std::mutex> lock(mMutex);
    return storeLocked(key, std::move(value));
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mMutex);
    mKeysSet.insert(key);
    if (mValues.erase(key) == 0) return !mDirty || writeLocked();
    return writeLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mMutex);
    return !mDirty || writeLocked();
}

}  // namespace platform
