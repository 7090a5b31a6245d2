#pragma once
// One page of the front panel (Synth, VCF, Effect or Arp). Put into the panel's scroll view, it
// builds itself from the layout table: the background of its screen and skin, one cell per record
// of its screen wired to the page, and on the Arp page the step panel. While it is on screen it
// shows a value pop-up while a control is touched, lights the LFO lamp from the engine, swaps the
// tempo-synchronised controls when their switch or the program changes, and writes the
// motion-targetable parameters back when the arpeggiator stops. On a phone each page also carries
// the keyboard bar's three buttons.

#include "ui/panel/OnePageView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ViewTimer.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class bodyInnerView;
class partsBase;

namespace platform::ui {
class Control;
}

// The Arp page's step panel: the row buttons, the step controls and the step LEDs. The page asks
// it to build once the page's cells exist and tells it of row-button changes; it goes with the
// page.
class ArpStepPanelBuilder {
public:
    virtual ~ArpStepPanelBuilder() = default;
    // The Arp page has built its cells.
    virtual void pageBuilt(bodyInnerView& page) = 0;
    // A row button (1003..1008) changed.
    virtual void rowButtonChanged(bodyInnerView& page, partsBase& button) = 0;
    // The page leaves its superview.
    virtual void pageDetached(bodyInnerView& page) = 0;
};

class bodyInnerView : public OnePageView {
public:
    bodyInnerView(const platform::ui::Rect& frame, int screen, std::weak_ptr<ParameterProcessDelegate> delegate);
    ~bodyInnerView() override;
    PLATFORM_UI_CLASS(bodyInnerView, OnePageView)

    // The step panel every Arp page uses (a plain built-in one until another is installed).
    static void setStepPanelBuilder(std::shared_ptr<ArpStepPanelBuilder> builder);
    static std::shared_ptr<ArpStepPanelBuilder> stepPanelBuilder();

    // Background images of a screen and skin: the full page, and the layer over it on a phone
    // ("" when none).
    static std::string backgroundName(int screen, int skin);
    static std::string layerName(int screen, int skin);
    static bool isArpScreen(int screen) { return screen == 1 || screen == 5; }

    void willMoveToSuperview(platform::ui::View* newSuperview) override;

    // Builds the page.
    void setupOutlet();
    // Wires a cell's control to the page as the parameter controls are.
    void wireCell(ParameterDisplay& cell);

    // ---- control events ----
    void knobValueChanged(partsBase& control);
    void scaleChanged(partsBase& control);
    void touchPartsBegin(partsBase& control);
    void touchPartsEnd(partsBase& control);

    // ---- tempo-synchronised controls ----
    void putTempoSyncParams();
    void redrawParamFader(int id);

    // ---- LFO lamp ----
    // Sets the lamp's alpha from the engine's LFO level, in kLampLevels steps.
    void lfoTimerThread();
    static constexpr int kLampLevels = 32;
    static double lampAlpha(float level);
    ParameterDisplay* partLfoLED() const { return mLfoLED.get(); }
    // The lamp's timer runs while the lamp is on screen.
    bool lfoTimerRunning() const { return mLfoTimer && mLfoTimer->isRunning(); }
    bool pageTimersRunning() const {
        for (const auto& t : mPageTimers)
            if (t->isRunning()) return true;
        return false;
    }

    // ---- after the arpeggiator stopped ----
    void restoreParameterAfterArpStop();
    void restoreArpParamters();

    // ---- value pop-ups, keyed by the control's tag ----
    const std::map<std::string, std::shared_ptr<platform::ui::View>>& descPopDic() const { return mDescPopDic; }

    // Step-panel state kept for the step panel builder.
    int nowstep() const { return mNowStep; }
    void setNowstep(int step) { mNowStep = step; }
    std::vector<std::shared_ptr<ParameterDisplay>>& stepLEDs() { return mStepLEDs; }
    // A repeating 1/60 s timer that lives as long as the page stays attached and runs while the
    // page is on screen.
    void addPageTimer(std::function<void()> tick);

    // The value pop-up's font.
    static constexpr const char* kPopUpFont = "AlteHaasGrotesk_Bold";

private:
    void detach();

    std::map<std::string, std::shared_ptr<platform::ui::View>> mDescPopDic;
    std::shared_ptr<ParameterDisplay> mLfoLED;
    std::vector<std::shared_ptr<ParameterDisplay>> mStepLEDs;
    int mNowStep = -1;
    bool mAttached = false;
    std::unique_ptr<platform::ui::ViewTimer> mLfoTimer;
    std::vector<std::unique_ptr<platform::ui::ViewTimer>> mPageTimers;
    std::shared_ptr<ArpStepPanelBuilder> mStepPanel;
};
