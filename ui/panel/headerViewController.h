#pragma once
// The top bar: the strip across the top of the design canvas.
//
// Function buttons (settings, information, save, previous and next program), the program area
// (bank and program name; a tap opens the program browser), the surface buttons (XY pads and, on
// the tablet, the big keyboard) and the page buttons of the synth panel. The bar owns no sound
// state: it asks the program manager for names and program changes, tells the panel and the
// performance surface what the player chose through two notifications, and presents the
// popovers of the global settings, the information screen and the program browser.
//
// Button rules: the page buttons are a radio group (the Synth page when built; pressing the
// selected one does nothing); the surface buttons mirror `keyOrPadMode`; save and the program
// steppers never stay selected; settings and information stay selected while their popover is
// open and are released when it goes. Main thread only.

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/ViewController.h"
#include "programs/ProgramParameters.h"
#include "ui/panel/settingView.h"
#include "ui/programs/QZProgramTabViewController.h"  // kNotificationOfRequestCloseProgramList

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kNotificationOfChangePage = "NotificationOfChangePage";
inline constexpr const char* kNotificationOfChangeKeyOrPadMode = "NotificationOfChangeKeyOrPadMode";
inline constexpr const char* kNotificationOfClosedPadOrKey = "NotificationOfClosedPadOrKey";
inline constexpr const char* kNotificationOfChangedKeyView = "NotificationOfChangedKeyView";

// A bar button whose touch area reaches beyond its frame (5 points on the tablet, 10 on the
// phone, on every side).
class UIButtonTapChange : public platform::ui::Button {
public:
    explicit UIButtonTapChange(const platform::ui::Rect& frame);
    PLATFORM_UI_CLASS(UIButtonTapChange, Button)
    const platform::ui::EdgeInsets& tappableInsets() const { return mInsets; }
    void setTappableInsets(const platform::ui::EdgeInsets& insets);

private:
    platform::ui::EdgeInsets mInsets;
};

// One bar button of a device's table.
struct HeaderButtonRecord {
    int32_t tag;
    char onImage[48];
    char offImage[48];
    float x, y, width, height;
};

// What the bar needs of the program manager. The default works on the program's manager.
class TopBarPrograms {
public:
    virtual ~TopBarPrograms() = default;
    virtual bool available() const = 0;
    virtual OneProgram currentProgram() const = 0;
    virtual int32_t numberOfPrograms(int64_t bank) const = 0;
    virtual void selectProgram(int64_t bank, int32_t row) = 0;
    virtual std::string currentBankName() const = 0;
    virtual std::string currentProgramName() const = 0;
};

// The screens the bar opens. Each is a factory; an empty one opens a placeholder that says what
// will be there.
struct TopBarScreens {
    // The program browser's content controller (default: the browser over the program manager);
    // `saveAs` says it is opened for saving under a new name.
    std::function<std::shared_ptr<platform::ui::ViewController>(bool saveAs)> programBrowser;
    // The information screen's content controller (default: the about box and links).
    std::function<std::shared_ptr<platform::ui::ViewController>()> information;
    // The MIDI connection page; empty where the platform has none (this one).
    std::function<std::shared_ptr<platform::ui::ViewController>()> connectionSettings;
    // The views of the performance surface that stay playable while the program list is open.
    std::function<std::vector<std::weak_ptr<platform::ui::View>>()> keyViews;
};

class headerViewController : public platform::ui::ViewController,
                             public platform::ui::PopoverDelegate,
                             public settingViewDelegate {
public:
    enum Tag : int32_t {
        kTagSettings = 0,
        kTagInformation = 1,
        kTagSave = 3,
        kTagPrevious = 4,
        kTagNext = 5,
        kTagBigKeyboard = 6,
        kTagXYPads = 7,
        kTagPageSynth = 8,
        kTagPageVCF = 9,
        kTagPageEffect = 10,
        kTagPageArp = 11,
    };
    // What the "Bluetooth MIDI" row says where the platform has no page for connecting such a
    // device (Linux: the desktop pairs it, and it then shows as an ordinary MIDI port).
    static constexpr const char* kBluetoothMidiTitle = "Bluetooth MIDI";
    static constexpr const char* kBluetoothMidiMessage =
        "A Bluetooth MIDI device is paired in the desktop's Bluetooth settings and then shows as an "
        "ordinary MIDI port.";

    // The process-wide screens and program manager the bar uses (tests and the root controller
    // install their own; null programs: the program's manager).
    static TopBarScreens& screens();
    static void setPrograms(std::shared_ptr<TopBarPrograms> programs);

    // Records the device idiom.
    headerViewController();
    ~headerViewController() override;

    static const std::vector<HeaderButtonRecord>& buttonTable(bool pad);
    // 1024 x 44 on the tablet, 736 x 33 on the phone.
    static platform::ui::Size barSize(bool pad);

    int32_t keyOrPadMode() const { return mKeyOrPadMode; }
    void setKeyOrPadMode(int32_t mode) { mKeyOrPadMode = mode; }
    const std::vector<std::shared_ptr<UIButtonTapChange>>& buttons() const { return mButtons; }
    std::shared_ptr<platform::ui::Label> programBankLabel() const { return mBankLabel.lock(); }
    std::shared_ptr<platform::ui::Label> programNameLabel() const { return mNameLabel.lock(); }
    std::shared_ptr<platform::ui::View> programBox() const { return mProgramBox.lock(); }
    // The navigation controller of the open program browser popover, or null.
    std::shared_ptr<platform::ui::NavigationController> programListPopCntr() const { return mProgramList.lock(); }
    int64_t uiIdiom() const { return mUiIdiom; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void setupButtons();
    void putProgramName(const platform::ui::Rect& box, const platform::ui::Rect& bank, const platform::ui::Rect& name);
    void changedProgram();
    void pushedPageButton(platform::ui::Control& sender);
    void programTapped(platform::ui::GestureRecognizer& recognizer);
    void openProgramList(const platform::ui::Rect& anchor, bool saveAs);
    void closePopupView();
    void updateProgramListAvoidView();
    void closedPadOrKey();
    void updatePlexoPadBigKeyIcon();
    UIButtonTapChange* getButton(int32_t tag) const;
    void unselectBtn(int32_t tag);
    void unselectPageButton();
    // Selects the page button of a page turned elsewhere (the panel, the command line); a page
    // without a button here leaves the buttons as they are.
    void changedPage(const platform::Notification& notification);
    void unselectBtnExceptPage();
    void setting(UIButtonTapChange& sender);
    void putPopup(UIButtonTapChange& sender, const std::string& title, platform::ui::Size size,
                  const std::shared_ptr<platform::ui::View>& innerView);
    void returnFromSettingView(int32_t command) override;
    void infoButtonPushed(UIButtonTapChange& sender);
    void openBleMidiSettings();
    void otherSettingsButtonPushed();

    bool popoverShouldDismiss(platform::ui::PopoverPresentationController&) override { return true; }
    void popoverDidDismiss(platform::ui::PopoverPresentationController&) override;

private:
    std::shared_ptr<PopoverDelegate> popoverDelegate();
    void stepProgram(int step);
    void postMode();
    // A navigation controller in the bar's popover style around `root`.
    std::shared_ptr<platform::ui::NavigationController> popoverNavigation(std::shared_ptr<platform::ui::ViewController> root,
                                                                          const std::string& title);

    int32_t mKeyOrPadMode = 0;
    std::vector<std::shared_ptr<UIButtonTapChange>> mButtons;
    std::weak_ptr<platform::ui::Label> mBankLabel, mNameLabel;
    std::weak_ptr<platform::ui::View> mProgramBox;
    std::weak_ptr<platform::ui::NavigationController> mProgramList;
    std::weak_ptr<platform::ui::NavigationController> mSettingsPopover;
    int64_t mUiIdiom = 0;
    bool mObserving = false;
};
