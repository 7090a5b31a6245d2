#pragma once
// The control-kit demonstration screen (`veldrin --kit-demo`): one of each kit control on a
// plain panel, wired to real sound parameters through the synth host, so the controls can be
// tried before the synth panel exists.
//
// The screen is laid out on the tablet's design canvas (1024 x 768 points) and scaled to fit.
// It is made of sections: each is a captioned plate filled by one function. To add a section,
// write its function (in a file of its own) and add one line to the section table in
// KitDemoScreen.cpp.

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SynthHost;
class partsBase;

namespace window {

class KitDemoScreen;

// What a section function gets: its plate (controls go in its coordinates, below the caption
// strip of kCaptionHeight points) and the screen, to bind controls to parameters.
struct KitDemoSection {
    platform::ui::View& plate;
    KitDemoScreen& screen;
};
using KitDemoBuilder = void (*)(KitDemoSection& section);

class KitDemoScreen : public platform::ui::ViewController {
public:
    explicit KitDemoScreen(SynthHost* host);
    ~KitDemoScreen() override;

    void loadView() override;

    // Drives a parameter with a control: minimum 0, resolution = the parameter's step count
    // (or `resolution` when given), value from the host; the control's changes go to the host
    // and changes made elsewhere (MIDI, programs) come back. The control's tag becomes the id.
    void bind(const std::shared_ptr<partsBase>& control, int32_t parameterId, int resolution = 0);
    // While the control is touched, a pop-up above it shows the title and the value text.
    void attachPopUp(const std::shared_ptr<partsBase>& control, const std::string& title);
    // Places the control's value label above it in its superview.
    void showValueLabel(const std::shared_ptr<partsBase>& control, double width = 80);
    // Re-reads every bound parameter.
    void refresh();
    SynthHost* host() const { return mHost; }
    // The design canvas (for pop-ups that must draw over every plate).
    platform::ui::View* canvas() const { return mCanvas.get(); }

    static constexpr double kDesignWidth = 1024;
    static constexpr double kDesignHeight = 768;
    static constexpr double kCaptionHeight = 24;

private:
    struct Binding {
        std::weak_ptr<partsBase> control;
        int32_t id;
        int resolution;
    };
    SynthHost* mHost;
    std::shared_ptr<platform::ui::View> mCanvas;
    std::vector<Binding> mBindings;
};

// The first half of the kit: faders, picture faders, buttons, the text control, the pop-up.
void buildKitFaderSection(KitDemoSection& section);
void buildKitSwitchSection(KitDemoSection& section);
void buildKitWheelSection(KitDemoSection& section);
void buildKitPadSection(KitDemoSection& section);
void buildKitTextSection(KitDemoSection& section);
void buildKitPopUpSection(KitDemoSection& section);

}  // namespace window
