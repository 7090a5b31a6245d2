#pragma once
// The controller of the paged front panel: it owns the scroll view and the page shown in it,
// replaces the page when another page or another skin is asked for, and is the one place where a
// moved panel control becomes a parameter write on the synth host and where a parameter change
// becomes a control position. It also turns the panel-only controls into pitch bend and the
// keyboard-bar notices, keeps "Unison Number" and "Max Voices" consistent, gives three parameters
// a formatter that depends on another one, and drains the engine's notices 60 times a second.

#include "ui/panel/OnePageView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class KnobValueFormatter;
class SynthHost;
class arpParameterEvents;
class bodyInnerView;

namespace platform {
struct Notification;
}

class bodyViewController : public platform::ui::ViewController, public ParameterProcessDelegate {
public:
    bodyViewController();
    ~bodyViewController() override;

    // The controller once its view has loaded, else null.
    static bodyViewController* getInstance();

    // Panel size: 1024 x 530 on a tablet (the canvas less the top bar and the keyboard area),
    // 736 x 414 on a phone (the whole canvas).
    static platform::ui::Size panelSize(bool pad);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // ---- pages ----
    int currentPage() const { return mCurrentPage; }
    int skinNo() const { return mSkinNo; }
    const std::vector<std::shared_ptr<bodyInnerView>>& pageViews() const { return mPageViews; }
    platform::ui::ScrollView* baseView() const { return mBaseView.get(); }
    // Screen of a page tag on this device, or -1 when the device has no such page.
    static int screenForPage(int tag, bool pad);
    // Replaces the page: with `animate` the new page slides in from the right over 0.2 s.
    void putPage(int tag, bool animate);
    void changedPage(const platform::Notification& n);
    void updateSkinChange(const platform::Notification& n);

    // ---- routing ----
    void updateParamDisplay(ParameterDisplay& cell) override;
    void knobValueChanged(partsBase& control) override;
    void parameterUpdated(const platform::Notification& n);
    // Shows an engine value on the first control of that id without storing it.
    void parameterUpdatedByArp(int id, float value);
    void updatePartsFormatter(int id);
    // Writes a parameter (0..1) through the host.
    void setParameter(int id, float value);
    // Formatter type 0..3 built for a parameter (null for another type).
    static std::shared_ptr<KnobValueFormatter> getFormatterByType(int type, int id);
    void procSpecialIDParam(int id, int value, partsBase& control);
    void sendBend(int position);
    void sendMidiPacket(const uint8_t* bytes, std::size_t size);
    // The receive channel for messages the panel sends: 0 for "Omni", else the low four bits.
    uint8_t currentMidiCh() const;
    // The host, or null while there is no environment.
    static SynthHost* host();

    // ---- engine notices ----
    void queueCheck();
    arpParameterEvents* evListener() const { return mEvListener; }
    bool isDraining() const { return mQueueTimer != 0; }

    // Step-panel row pop-over state (the row button last long-pressed).
    int longpressParameterNo() const { return mLongpressParameterNo; }
    void setLongpressParameterNo(int tag) { mLongpressParameterNo = tag; }

    // Time of the page slide, seconds.
    static constexpr double kSlideDuration = 0.2;

private:
    std::shared_ptr<bodyInnerView> makePage(int tag);
    std::weak_ptr<ParameterProcessDelegate> selfDelegate();
    void changeFormatter(int trigger, int target, float ifValue, int thenType, int elseType);

    bool mPad = true;
    int mCurrentPage = 8;
    int mSkinNo = 0;
    int mLongpressParameterNo = 0;
    std::shared_ptr<platform::ui::ScrollView> mBaseView;
    std::vector<std::shared_ptr<bodyInnerView>> mPageViews;
    platform::RunLoop::TimerId mQueueTimer = 0;
    platform::RunLoop* mQueueTimerLoop = nullptr;
    arpParameterEvents* mEvListener = nullptr;
};

// The pitch-bend message for a wheel position 0..128 (64 the centre; positions within 8 of it
// give the centre) on channel ch.
std::array<uint8_t, 3> pitchBendMessage(int position, uint8_t channel);
