/*
 * Keeps the edit buffer's settings as one JSON object: loadState reads it from user defaults, the
 * accessors read and change it in memory, and saveState writes it back. One shared instance, built
 * on first use from the standard defaults, serves the program. The typed getters never throw on
 * bad stored data and read 0 or false instead.
 */
#include "programs/Y3EditState.h"

#include "platform/foundation/UserDefaults.h"

#include <cmath>
#include <limits>

namespace {
// Created by the first prepareInstance and never deleted.
Y3EditState* gShared = nullptr;
}

Y3EditState::Y3EditState(platform::UserDefaults& defaults) : mDefaults(defaults) { initialize(); }

void Y3EditState::prepareInstance() {
    if (!gShared) gShared = new Y3EditState(platform::UserDefaults::standard());  // lives for the run
}

Y3EditState& Y3EditState::sharedInstance() {
    prepareInstance();
    return *gShared;
}

nlohmann::json Y3EditState::createDefaultSetting() {
    return nlohmann::json{{"File Name", ""},    {"Loading Edit Buffer", false}, {"Loading Library", false},
                          {"Scale Type", 0},    {"Scale Key", 0},               {"Scale Position", 4},
                          {"Scale Range", 2},   {"Scale Steps", 12},            {"Scale Chord", true}};
}

void Y3EditState::loadState() {
    nlohmann::json stored = mDefaults.objectForKey(kSettingsKey);
    // A stored value that is not an object is replaced by the defaults. A stored object is kept as
    // is, so any key it lacks reads as 0 or false rather than as its default.
    mDict = stored.is_object() ? std::move(stored) : createDefaultSetting();
}

void Y3EditState::saveState() {
    mDefaults.setObject(kSettingsKey, mDict);
    mDefaults.synchronize();
}

std::string Y3EditState::mainFileName() const {
    const auto it = mDict.find("File Name");
    return it != mDict.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int32_t Y3EditState::intAt(const char* key) const {
    const auto it = mDict.find(key);
    if (it == mDict.end()) return 0;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (it->is_number_integer()) {
        // Unsigned values are clamped before the 32-bit range test, so 5000000000 reads 0.
        const int64_t v = it->is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX))
                                                   : it->get<int64_t>();
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return 0;
        return static_cast<int32_t>(v);
    }
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // The open bounds admit every finite value that truncates into int32: -2147483648.7 reads
        // -2147483648 and 3.9 reads 3.
        if (!std::isfinite(d) || d <= -2147483649.0 || d >= 2147483648.0) return 0;
        return static_cast<int32_t>(d);
    }
    return 0;
}

bool Y3EditState::boolAt(const char* key) const {
    const auto it = mDict.find(key);
    if (it == mDict.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // Any non-zero number counts as true, so 0.5 reads true; strings read false.
    if (it->is_number()) return it->get<double>() != 0.0;
    return false;
}
