#pragma once
// The edit buffer's persistent state: one dictionary under the user-defaults key "Y3 Settings"
// (session file name, two crash flags, six scale settings). Setters change the dictionary only;
// saveState() stores it and writes the settings file at once. Main thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace platform {
class UserDefaults;
}

class Y3EditState {
public:
    static constexpr const char* kSettingsKey = "Y3 Settings";

    explicit Y3EditState(platform::UserDefaults& defaults);
    static void prepareInstance();
    static Y3EditState& sharedInstance();

    void initialize() { loadState(); }
    static nlohmann::json createDefaultSetting();
    void loadState();
    void saveState();

    std::string mainFileName() const;
    void setMainFileName(const std::string& name) { mDict["File Name"] = name; }
    bool isLoadingEditBuffer() const { return boolAt("Loading Edit Buffer"); }
    void setIsLoadingEditBuffer(bool flag) { mDict["Loading Edit Buffer"] = flag; }
    bool isLoadingLibrary() const { return boolAt("Loading Library"); }
    void setIsLoadingLibrary(bool flag) { mDict["Loading Library"] = flag; }
    int32_t scaleType() const { return intAt("Scale Type"); }
    void setScaleType(int32_t v) { mDict["Scale Type"] = v; }
    int32_t scaleKey() const { return intAt("Scale Key"); }
    void setScaleKey(int32_t v) { mDict["Scale Key"] = v; }
    int32_t scalePosition() const { return intAt("Scale Position"); }
    void setScalePosition(int32_t v) { mDict["Scale Position"] = v; }
    int32_t scaleRange() const { return intAt("Scale Range"); }
    void setScaleRange(int32_t v) { mDict["Scale Range"] = v; }
    int32_t scaleSteps() const { return intAt("Scale Steps"); }
    void setScaleSteps(int32_t v) { mDict["Scale Steps"] = v; }
    bool scaleChordMode() const { return boolAt("Scale Chord"); }
    void setScaleChordMode(bool v) { mDict["Scale Chord"] = v; }

    const nlohmann::json& dict() const noexcept { return mDict; }
    void setDict(nlohmann::json dict) { mDict = dict.is_object() ? std::move(dict) : createDefaultSetting(); }

private:
    // A missing key reads 0 / NO; a stored value of another type, or a number outside the
    // 32-bit range, reads 0 / NO as well.
    int32_t intAt(const char* key) const;
    bool boolAt(const char* key) const;

    platform::UserDefaults& mDefaults;
    nlohmann::json mDict;
};
