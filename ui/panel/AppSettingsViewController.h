#pragma once
// The program's own settings page, opened from the settings popover's "Other" button: the
// settings a player may change while the program runs (network MIDI, background audio, audio
// buffer size, knob gesture, usage reports, keeping the screen on). Each row shows its value and
// changes it with a tap; every change is stored in the user defaults and then applied the way a
// return to the foreground applies them (the program installs that step with setApplySettings).

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <string>
#include <vector>

class AppSettingsViewController : public platform::ui::ViewController {
public:
    struct Row {
        std::string name;                 // shown at the left
        std::string key;                  // user default
        std::vector<std::string> texts;   // shown for each choice
        std::vector<int64_t> values;      // stored for each choice (booleans as 0 / 1)
        int64_t absentValue;              // what an absent key means
        bool boolean;                     // stored as a bool
    };
    static const std::vector<Row>& rows();

    // The step that applies stored settings to the running program.
    static void setApplySettings(std::function<void()> apply);

    explicit AppSettingsViewController(platform::ui::Size size);

    // The choice a row shows now (an unknown stored value shows the first choice).
    static std::size_t currentChoice(const Row& row);
    // Moves a row to its next choice, stores it and applies the settings.
    void advanceRow(std::size_t index);
    platform::ui::Label* valueLabel(std::size_t index) const;

    void loadView() override;

private:
    platform::ui::Size mSize;
    std::vector<std::weak_ptr<platform::ui::Label>> mValues;
};
