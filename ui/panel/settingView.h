#pragma once
// The global settings: tempo, master tune, tuning mode and MIDI receive channel. They belong to
// the instrument rather than to a program, live in the synth host and survive restarts in the
// user default "globalParameters" (a rectangle in text form: x tempo, y receive channel, width
// master tune, height tuning code 0 Analog / 1 Equal).
//
// `settingView` is the content of the top bar's settings popover: five rows (master tune,
// tuning, MIDI channel, the connection settings button, tempo). Numbers are edited by vertical
// drags (10 points per step, relative to where the touch began) and by up and down buttons that
// step at touch down and then every 0.2 s while held. Every edit goes straight into the synth
// host and is saved. Main thread only.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <cstdint>
#include <memory>
#include <string>

class SynthHost;
namespace platform {
class UserDefaults;
}

class settingViewDelegate {
public:
    virtual ~settingViewDelegate() = default;
    // A command of the settings view: 2 the MIDI connection page, 5 the other settings page,
    // anything else closes the popover.
    virtual void returnFromSettingView(int32_t command) = 0;
};

namespace globalsettings {
inline constexpr float kTempoMin = 20.0f;
inline constexpr float kTempoMax = 300.0f;
inline constexpr float kTempoDefault = 120.0f;
inline constexpr float kMasterTuneMin = 420.0f;
inline constexpr float kMasterTuneMax = 460.0f;
inline constexpr float kMasterTuneDefault = 440.0f;

// The integer part and tenth shown for a value: the tenth rounded to nearest (ties to even);
// a fraction that rounds to ten tenths shows as the next integer and .0.
struct Shown {
    int32_t integer;
    int32_t tenth;
};
Shown shownParts(float value);

// The synth host of the program (null before the environment exists).
SynthHost* host();
// The defaults the settings are kept in: the standard ones unless a test sets others (null
// restores the standard ones).
platform::UserDefaults& defaults();
void setDefaults(platform::UserDefaults* defaults);
}  // namespace globalsettings

// One half of a number (integer part or tenth) or the receive channel; edited by a vertical drag.
class UILabelOne : public platform::ui::Label {
public:
    // 0 master tune integer, 1 its tenth, 2 tempo integer, 3 its tenth, 4 receive channel.
    UILabelOne(const platform::ui::Rect& frame, int32_t mode);
    PLATFORM_UI_CLASS(UILabelOne, Label)

    int32_t mode() const { return mMode; }
    void setMode(int32_t mode) { mMode = mode; }
    int32_t firstVal() const { return mFirstVal; }
    platform::ui::Point firstPos() const { return mFirstPos; }
    std::shared_ptr<UILabelOne> linkedLabel() const { return mLinked.lock(); }
    void setLinkedLabel(const std::shared_ptr<UILabelOne>& label) { mLinked = label; }

    // The shown value from the synth host.
    int32_t getValue() const;
    // Writes a value of this label's kind into the synth host (clamped to its range).
    void setValue(int32_t value);
    // Refreshes the text from the synth host.
    void updateValue();

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

private:
    int32_t mMode;
    int32_t mFirstVal = 0;
    platform::ui::Point mFirstPos{};
    std::weak_ptr<UILabelOne> mLinked;
};

// A number shown as its integer part and tenth: master tune (mode 1) or tempo (mode 3).
class UILabelUpDown : public platform::ui::View {
public:
    UILabelUpDown(const platform::ui::Rect& frame, int32_t mode);
    PLATFORM_UI_CLASS(UILabelUpDown, View)
    const std::shared_ptr<UILabelOne>& intLabel() const { return mIntLabel; }
    const std::shared_ptr<UILabelOne>& floatLabel() const { return mFloatLabel; }
    void updateValueTexts();

private:
    std::shared_ptr<UILabelOne> mIntLabel, mFloatLabel;
};

// The tuning mode, switched by a tap.
class UILabelOnOff : public platform::ui::Label {
public:
    UILabelOnOff(const platform::ui::Rect& frame, int32_t mode);
    PLATFORM_UI_CLASS(UILabelOnOff, Label)
    int32_t mode() const { return mMode; }
    void updateValueTexts();
    void tapLabel(platform::ui::GestureRecognizer& recognizer);

private:
    void didMoveToSuperview() override;
    int32_t mMode;
    bool mRecognizerAdded = false;
};

// An up or down button: steps at touch down, then every 0.2 s while held; saves once at release.
class UIButtonUpDown : public platform::ui::Button {
public:
    static constexpr double kRepeatInterval = 0.2;

    // mode: 0 receive channel, 1 master tune, 3 tempo. `label` shows the value (a UILabelOne for
    // the channel, a UILabelUpDown for tune and tempo).
    UIButtonUpDown(const platform::ui::Rect& frame, bool up, std::shared_ptr<platform::ui::View> label, int32_t mode);
    ~UIButtonUpDown() override;
    PLATFORM_UI_CLASS(UIButtonUpDown, Button)

    bool up() const { return mUp; }
    int32_t mode() const { return mMode; }
    std::shared_ptr<platform::ui::View> effectLab() const { return mEffectLab.lock(); }
    bool timerRunning() const { return mTimer != 0; }

    // One step in the button's direction.
    void updownButton();
    void activateTouchTimer();
    void inactivateTouchTimer();
    void fireTouch() { updownButton(); }

    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

private:
    void didMoveToSuperview() override;
    bool mUp;
    int32_t mMode;
    std::weak_ptr<platform::ui::View> mEffectLab;
    platform::RunLoop::TimerId mTimer = 0;
    platform::RunLoop* mTimerLoop = nullptr;
    bool mWired = false;
};

class settingView : public platform::ui::View {
public:
    static constexpr const char* kGlobalParametersKey = "globalParameters";

    // A view of `size` at the origin (350 x 300 on the tablet, 300 x 240 on the phone).
    explicit settingView(platform::ui::Size size);
    PLATFORM_UI_CLASS(settingView, View)

    platform::ui::Size size() const { return mSize; }
    std::shared_ptr<settingViewDelegate> delegate() const { return mDelegate.lock(); }
    void setDelegate(std::weak_ptr<settingViewDelegate> delegate) { mDelegate = std::move(delegate); }

    // Stores the host's four values under "globalParameters".
    static void saveGlobalParameter();
    static void saveGlobalParameter(platform::UserDefaults& defaults, const SynthHost& host);
    // Reads "globalParameters" into the host. Absent or unreadable: 120, Omni, 440, Analog.
    // Stored values are clamped to their ranges (a channel outside -1..15 reads as Omni).
    static void loadGlobalParameter();
    static void loadGlobalParameter(platform::UserDefaults& defaults, SynthHost& host);
    // The rectangle text of four values.
    static std::string globalParameterText(float tempo, int32_t channel, float masterTune, bool analog);

    void willMoveToSuperview(platform::ui::View* newSuperview) override;

    void columnName(const std::string& name, const platform::ui::Rect& rect);
    std::shared_ptr<platform::ui::View> putBox(const platform::ui::Rect& rect);
    std::shared_ptr<platform::ui::Button> putTextBtn(const std::string& title, const platform::ui::Rect& rect,
                                                     int32_t command);
    void pushedBtn(platform::ui::Control& sender);

private:
    void build();
    platform::ui::Size mSize;
    std::weak_ptr<settingViewDelegate> mDelegate;
    bool mBuilt = false;
};
