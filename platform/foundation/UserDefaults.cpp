#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Base64.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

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
    std::error_code ec;
    if (!fs::exists(mPath, ec)) return;
    // A bounded read of a regular file: never waits on a FIFO, never reads a device or a huge
    // file without end.
    std::string text;
    const char* problem = nullptr;
    const int fd = ::open(mPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        std::fprintf(stderr, "settings: cannot read %s; using defaults\n", mPath.c_str());
        return;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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
    // Keep the damaged file for inspection; the next write creates a fresh one.
    fs::path aside = mPath;
    aside += ".damaged";
    fs::rename(mPath, aside, ec);
    std::fprintf(stderr, "settings: %s is damaged (%s); using defaults%s%s\n", mPath.c_str(), problem,
                 ec ? "" : ", old file kept as ", ec ? "" : aside.c_str());
}

void UserDefaults::reload() {
    std::lock_guard<std::mutex> lock(mMutex);
    loadLocked();
}

void UserDefaults::setSavingEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSavingEnabled = enabled;
}

bool UserDefaults::savingEnabled() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSavingEnabled;
}

bool UserDefaults::writeLocked() {
    if (!mSavingEnabled) {
        mDirty = true;  // kept in memory; written if saving is turned on again
        return true;
    }
    static std::atomic<unsigned> counter{0};
    // Compact: the file holds what the values need and nothing more.
    const std::string text = mValues.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const fs::path folder = mPath.parent_path();
    std::error_code ec;
    if (!folder.empty()) fs::create_directories(folder, ec);

    fs::path temp = mPath;
    temp += ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
    bool ok = false;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int error = errno;
    if (fd >= 0) {
        const char* p = text.data();
        std::size_t left = text.size();
        ok = true;
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                error = errno;
                break;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (ok && ::fsync(fd) != 0) {
            ok = false;
            error = errno;
        }
        if (::close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (ok && ::rename(temp.c_str(), mPath.c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (!ok) ::unlink(temp.c_str());
    }
    if (ok) {
        mDirty = false;
        mWriteErrorReported = false;
        return true;
    }
    mDirty = true;
    if (!mWriteErrorReported) {
        std::fprintf(stderr, "settings: cannot write %s (%s)\n", mPath.c_str(), std::strerror(error));
        mWriteErrorReported = true;
    }
    return false;
}

bool UserDefaults::storeLocked(const std::string& key, json value) {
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
    if (mValues.erase(key) == 0) return !mDirty || writeLocked();
    return writeLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mMutex);
    return !mDirty || writeLocked();
}

}  // namespace platform
