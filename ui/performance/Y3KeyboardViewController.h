#pragma once
// The performance surface below the synth panel: the keyboard strip (the piano keyboard on the
// tablet, the scaled keyboard on the phone), the XY-pad screen and, on the tablet, the big
// keyboard screen, both of which slide up over the bottom of the canvas. Every note played on
// them leaves as a three-byte MIDI message on the receive channel through the application
// environment, exactly as if it came from a MIDI input. The controller also shifts octaves,
// opens the scale chooser and rebuilds its views when the current program's skin changes.
//
// Main thread only.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "ui/controls/ModWheelControl.h"
#include "ui/panel/PopUpForParamSelect.h"
#include "ui/performance/KeyboardControlView.h"
#include "ui/performance/PlexoControlView.h"
#include "ui/performance/ScaledKeyboardPad.h"
#include "ui/performance/Y3Plexo.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

class ScaleHost;

class Y3KeyboardViewController : public platform::ui::ViewController,
                                 public KeyboardControlViewDelegate,
                                 public ScaledKeyboardPadDelegate,
                                 public PlexoControlViewDelegate,
                                 public Y3PlexoDelegate,
                                 public PopUpForParamSelectDelegate,
                                 public platform::ui::PopoverDelegate {
public:
    enum Mode : int32_t { kModeKeyboard = 0, kModeXYPad = 1, kModeBigKeyboard = 2 };
    static constexpr double kSlideDuration = 0.15;
    static constexpr double kReskinDuration = 0.2;
    // Design sizes of the strip and the two screens.
    static platform::ui::Size stripSize();
    static platform::ui::Size padScreenSize();
    static platform::ui::Size canvasSize();
    static constexpr platform::ui::Size kBigKeyboardScreenSize{1024, 310};

    // The big keyboard screen's wheels: where the first stands and how far apart they are, and
    // the parameter the vibrato wheel drives.
    static constexpr platform::ui::Rect kWheelFrame{8, 125, 36, 140};
    static constexpr double kWheelSpacing = 42;
    static constexpr int32_t kVibratoParameter = 4;

    Y3KeyboardViewController();
    ~Y3KeyboardViewController() override;

    // ---- set-up (by the root controller) ----
    void setScale(ScaleHost* scale);
    ScaleHost* scale() const { return mScale; }
    // The view the two screens are put on (the root view). Without one, the parent controller's.
    void setRootView(std::weak_ptr<platform::ui::View> rootView) { mRootView = std::move(rootView); }
    std::shared_ptr<platform::ui::View> rootView() const;
    // Places the controller's view (already scaled by the root controller) and its strip.
    void setFrame(const platform::ui::Rect& frame);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews();

    // The views that can be played now: the big keyboard screen (mode 2), the two pads (mode 1)
    // or the controller's view.
    std::vector<std::shared_ptr<platform::ui::View>> getKeyOrPadViews() const;

    // ---- MIDI ----
    static int32_t currentMidiCh();
    static void sendMidiPacket(const uint8_t* bytes, std::size_t size);
    static void midiPitchbend(int32_t bend);
    static void midiModulation(int32_t value);

    // ---- octave ----
    void addOctave(int32_t direction);
    int32_t getKeyboardPosition() const;
    void setKeyboardPosition(int32_t position);
    static constexpr int32_t keyboardOffsetMinimum() { return 0; }
    static constexpr int32_t keyboardOffsetMaximum() { return 56; }
    int32_t calcBottomKey() const;

    // ---- modes ----
    void changeKeyOrPadByMode(int32_t mode);
    int32_t keyOrPadMode() const { return mKeyOrPadMode; }
    void pushedClosePlexoOrBigkeyboard();
    void updateMode();
    void additionalViewMoveInOut(platform::ui::View& view, bool in);

    // ---- scale chooser ----
    // Opens the chooser in a popover anchored at a rectangle in window coordinates: where the
    // fitted canvas shows it now, held in design points so that a refit places it again.
    void scaleViewPut(const platform::ui::Rect& rect);
    // Opens the chooser anchored at a rectangle of a view on the canvas (its bounds when empty).
    void scaleViewPut(const std::shared_ptr<platform::ui::View>& source, const platform::ui::Rect& rect);
    // Reads a rectangle string "{{x, y}, {w, h}}" (also "x y w h" numbers); none when malformed.
    static std::optional<platform::ui::Rect> parseRect(const std::string& text);

    // ---- skin ----
    void updateSkinChange(int32_t skin);
    int32_t skinNo() const { return mSkinNo; }
    std::string imageNameBySkinNo(const std::string& name) const;

    // ---- the XY-pad screen ----
    void updatePlexoUI();
    static platform::ui::Rect plexoPadFrame(int32_t pad);
    static platform::ui::Rect scaleModeButtonFrame(int32_t i);
    static platform::ui::Rect assignModeButtonFrame(int32_t i);
    static std::string getParameterName(int32_t id);
    static std::string darken(const std::string& image) { return image + "_Disabled"; }
    void scaleModeChanged(platform::ui::Control& sender);
    void paramAssignModeChanged(platform::ui::Control& sender);
    void scaleLabelPushed();
    void xAssignButtonPushed();
    void yAssignButtonPushed();

    // ---- parts (for the screens' owners and tests) ----
    Y3Plexo& plexo() { return mPlexo; }
    platform::ui::ImageView* keyboardBackgroundView() const { return mKeyboardBackground.get(); }
    KeyboardControlView* keyboardView() const { return mKeyboardView.get(); }
    ScaledKeyboardPad* keyboardViewPhone() const { return mKeyboardViewPhone.get(); }
    platform::ui::ImageView* plexoBackgroundView() const { return mPlexoBackground.get(); }
    platform::ui::ImageView* bigKeyBackgroundView() const { return mBigKeyBackground.get(); }
    ScaledKeyboardPad* keyboardViewBigKey() const { return mKeyboardViewBigKey.get(); }
    PlexoControlView* plexo0() const { return mPlexo0.get(); }
    PlexoControlView* plexo1() const { return mPlexo1.get(); }
    platform::ui::Label* scaleLcd() const { return mScaleLcd.get(); }
    platform::ui::Button* scaleButton() const { return mScaleButton.get(); }
    platform::ui::Label* pad0XAssign() const { return mPad0X.get(); }
    platform::ui::Label* pad0YAssign() const { return mPad0Y.get(); }
    const std::vector<std::shared_ptr<platform::ui::Button>>& scaleModeSws() const { return mScaleModeSws; }
    const std::vector<std::shared_ptr<platform::ui::Button>>& assignModeSws() const { return mAssignModeSws; }
    platform::ui::Button* userAssignXButton() const { return mAssignX.get(); }
    platform::ui::Button* userAssignYButton() const { return mAssignY.get(); }
    platform::ui::ImageView* userAssignXLED() const { return mAssignXLed.get(); }
    platform::ui::ImageView* userAssignYLED() const { return mAssignYLed.get(); }
    platform::ui::Button* closePlexoButton() const { return mClosePlexo.get(); }
    platform::ui::Button* bigKeyCloseButton() const { return mBigKeyClose.get(); }
    platform::ui::Button* octaveDownButton() const { return mOctaveDown.get(); }
    platform::ui::Button* octaveUpButton() const { return mOctaveUp.get(); }
    ModWheelControl* pitchBendWheel() const { return mPitchBendWheel.get(); }
    ModWheelControl* vibratoWheel() const { return mVibratoWheel.get(); }
    const std::shared_ptr<PopUpForParamSelect>& popView() const { return mPopView; }

    // ---- delegates ----
    void noteOn(KeyboardControlView& sender, int32_t noteNumber) override;
    void noteOff(KeyboardControlView& sender, int32_t noteNumber) override;
    void noteOn(Y3Plexo& sender, int32_t noteNumber) override;
    void noteOff(Y3Plexo& sender, int32_t noteNumber) override;
    void scaledKeyboardNoteOn(ScaledKeyboardPad& sender, int32_t note, int32_t velocity, uint64_t timeStamp) override;
    void scaledKeyboardNoteOff(ScaledKeyboardPad& sender, int32_t note, uint64_t timeStamp) override;
    void plexoControlViewStartTracking(PlexoControlView& pad, int32_t x, int32_t y) override;
    void plexoControlViewMoveTracking(PlexoControlView& pad, int32_t x, int32_t y) override;
    void plexoControlViewEndTracking(PlexoControlView& pad, int32_t x, int32_t y) override;
    void selectedPopUp(PopUpForParamSelect& popUp, int32_t parameter, float value) override;
    void closePopUp() override;
    bool popoverShouldDismiss(platform::ui::PopoverPresentationController&) override { return true; }
    void popoverDidDismiss(platform::ui::PopoverPresentationController&) override {}

private:
    std::shared_ptr<Y3KeyboardViewController> self();
    std::shared_ptr<platform::ui::ImageView> makeKeyView();
    platform::ui::Rect keyboardViewFrame() const;
    std::shared_ptr<platform::ui::ImageView> setupPlexoPadView();
    std::shared_ptr<platform::ui::ImageView> setBigkeyboard();
    void fadeInPadKey();
    void updatePlexopad();
    void updateBigkeyboard();
    // The fitted design canvas the strip was placed in (before the first placement, the canvas
    // fitted to the main screen): its scale, its left and bottom edges in the root view.
    double canvasFactor() const;
    double canvasLeft() const;
    double canvasBottom() const;
    // Gives a screen the canvas scale and puts it on the canvas's bottom edge, or below the root
    // view's bottom edge when `out`.
    void placeScreen(platform::ui::View& screen, platform::ui::Size size, bool out);
    void placeScreens();
    void putOnRootView(const std::shared_ptr<platform::ui::View>& screen);
    void postChangedKeyView();
    // Keeps an open chooser's popover clear of the top bar where the canvas now shows it.
    void keepChooserClearOfTopBar(platform::ui::PopoverPresentationController& popover);
    void sendNote(bool on, int32_t note, int32_t velocity);

    ScaleHost* mScale = nullptr;
    int32_t mKeyOrPadMode = kModeKeyboard;
    int32_t mSkinNo = 0;
    bool mObserving = false;
    std::weak_ptr<platform::ui::View> mRootView;
    struct CanvasPlace {
        double scale, left, bottom;
    };
    std::optional<CanvasPlace> mCanvas;
    Y3Plexo mPlexo;

    std::shared_ptr<platform::ui::ImageView> mKeyboardBackground;
    std::shared_ptr<KeyboardControlView> mKeyboardView;
    std::shared_ptr<ScaledKeyboardPad> mKeyboardViewPhone;

    std::shared_ptr<platform::ui::ImageView> mPlexoBackground;
    std::shared_ptr<platform::ui::Label> mScaleLcd;
    std::shared_ptr<platform::ui::Button> mScaleButton;
    std::shared_ptr<PlexoControlView> mPlexo0, mPlexo1;
    std::shared_ptr<platform::ui::Label> mPad0X, mPad0Y, mPad1X, mPad1Y;
    std::vector<std::shared_ptr<platform::ui::Button>> mScaleModeSws, mAssignModeSws;
    std::shared_ptr<platform::ui::Button> mAssignX, mAssignY, mClosePlexo;
    std::shared_ptr<platform::ui::ImageView> mAssignXLed, mAssignYLed;

    std::shared_ptr<platform::ui::ImageView> mBigKeyBackground;
    std::shared_ptr<ScaledKeyboardPad> mKeyboardViewBigKey;
    std::shared_ptr<platform::ui::Button> mBigKeyClose, mOctaveDown, mOctaveUp;
    std::shared_ptr<ModWheelControl> mPitchBendWheel, mVibratoWheel;

    std::shared_ptr<PopUpForParamSelect> mPopView;
};
