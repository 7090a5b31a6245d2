#pragma once
// The Arp page's step panel: six row buttons choose the lane shown (Note, Octave, Gate and motion
// lanes 1-3); the lane's 16 step controls stand side by side in the multi-finger step view, with
// the glide control beside them (live for the motion lanes, greyed for the others); 16 step LEDs
// follow the step the arpeggiator plays, read every 1/60 s; a long press on a row button opens a
// small pop-over that resets or randomizes that row or all rows. The chosen row is kept in the
// user default "current_ArpParameterSelect" and survives page changes and launches.
//
// One panel serves every Arp page the program builds. Main thread only.

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "ui/panel/bodyInnerView.h"

#include <cstdint>
#include <functional>
#include <memory>

class SynthHost;

class ArpStepPanel : public ArpStepPanelBuilder, public std::enable_shared_from_this<ArpStepPanel> {
public:
    static constexpr const char* kRowKey = "current_ArpParameterSelect";
    static constexpr int kRows = 6;
    static constexpr int kSteps = 16;
    static constexpr int kFirstRowButton = 1003;
    static constexpr float kGearRatio = 0.65f;
    static constexpr double kPopoverSize = 120.0;

    // A source of non-negative random integers (the C library's rand() unless replaced).
    using RandomSource = std::function<int()>;

    ArpStepPanel();
    ~ArpStepPanel() override;

    // First parameter of a row: 94 + 16 x {0, 1, 2, 4, 5, 6}[row]; -1 outside 0..5.
    static int firstParameterOfRow(int row);
    // First parameter of the row of a row button's tag (1003..1008), else -1.
    static int32_t getArpTopBy_longpressParameterNo(int tag);
    // The stored row, clamped to 0..5 (absent: 0).
    static int storedRow();
    // Writes `count` parameters from `first` through the host: their defaults, or random whole
    // units of each parameter's range. Nothing for a first id of -1 or a count below 1.
    static void arpParametersSet(SynthHost& host, int32_t first, int32_t count, bool randomize, const RandomSource& random);

    void setRandomSource(RandomSource random) { mRandom = std::move(random); }
    int longpressParameterNo() const { return mLongpressParameterNo; }

    // ---- the page ----
    void pageBuilt(bodyInnerView& page) override;
    void rowButtonChanged(bodyInnerView& page, partsBase& button) override;
    void pageDetached(bodyInnerView& page) override;
    // Selects a row and stores it.
    void stepModeChanged(bodyInnerView& page, int row);
    // Lights the row's button and rebuilds the step controls.
    void updateSelectedArpParam(bodyInnerView& page);
    void putStepPanel(bodyInnerView& page);
    // Lights the LED of the step the arpeggiator plays (none while it is off).
    void putStepLeds(bodyInnerView& page);

    // ---- the row pop-over ----
    // Opens the pop-over under a long-pressed row button.
    void longpressArpBtn(platform::ui::View& button);
    // One of the pop-over's buttons: 0 Reset, 1 Randomize, 2 Reset all, 3 Randomize all.
    void tapParamProc(int tag);
    // The pop-over now open, or null.
    std::shared_ptr<platform::ui::ViewController> popover() const { return mPopover.lock(); }

private:
    RandomSource mRandom;
    int mLongpressParameterNo = 0;
    std::weak_ptr<platform::ui::ViewController> mPopover;
};
