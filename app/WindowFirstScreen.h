#pragma once
// The program's first screen: the top bar with the program's name and the current program, the
// panel body (a placeholder until the panel's pages arrive), a keyboard strip, and a working
// master-level fader that writes the parameter through the synth host and follows it when it
// changes elsewhere (MIDI, a program change).
//
// The screen is laid out on the design canvas of the tablet (1024 x 768 points) and scaled to fit
// the screen of the chosen device class.

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class SynthHost;

namespace window {

// The master-level parameter (normalised 0..1; shown as 0.0 to 10.0).
inline constexpr int32_t kMasterLevelParameter = 271;

// A vertical fader: a track image and a thumb image; dragging moves the value (0..1, top is 1),
// a touch on the track away from the thumb jumps there first. Sends ValueChanged on user changes.
class MasterFader : public platform::ui::Control {
public:
    explicit MasterFader(const platform::ui::Rect& frame);
    PLATFORM_UI_CLASS(MasterFader, Control)

    double value() const { return mValue; }
    // Moves the thumb without sending an event.
    void setValue(double value);
    // The thumb's frame in the fader's coordinates.
    platform::ui::Rect thumbFrame() const;

    static constexpr const char* kThumbImage = "Veldrin_Master_Slider";
    static constexpr const char* kTrackImage = "Veldrin_Fader_Track";

    void draw(platform::ui::Canvas& canvas, const platform::ui::Rect& dirty) override;

protected:
    bool beginTracking(platform::ui::Touch& touch, const platform::ui::Event& event) override;
    bool continueTracking(platform::ui::Touch& touch, const platform::ui::Event& event) override;

private:
    double valueForThumbTop(double y) const;
    double travel() const;
    void change(double value);

    double mValue = 0;
    double mGrabOffset = 0;  // finger y minus thumb top when the drag began
};

class FirstScreenController : public platform::ui::ViewController {
public:
    // `host` may be null (no synth: the fader still moves). `programName` tells which program
    // plays.
    FirstScreenController(SynthHost* host, std::function<std::string()> programName,
                          std::function<std::string()> bankName = {});
    ~FirstScreenController() override;

    void loadView() override;
    void viewWillAppear(bool animated) override;

    MasterFader* fader() const { return mFader.get(); }
    // Re-reads the parameter and the program name.
    void refresh();

    static constexpr double kDesignWidth = 1024;
    static constexpr double kDesignHeight = 768;
    static constexpr int kFaderTag = 271;

private:
    void showLevel(double value);

    SynthHost* mHost;
    std::function<std::string()> mProgramName;
    std::function<std::string()> mBankName;
    std::shared_ptr<MasterFader> mFader;
    std::shared_ptr<platform::ui::Label> mLevel;
    std::shared_ptr<platform::ui::Label> mProgram;
    std::shared_ptr<platform::ui::Label> mBank;
};

}  // namespace window
