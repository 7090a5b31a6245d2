/*
 * One synth panel page. When it is first added to a superview it draws its background and builds
 * one ParameterDisplay cell per layout record. Knobs are wired to the delegate, to tempo-sync
 * redraws and to touch pop-ups; removal stops the timers, drops observers and releases the step
 * panel. On arpeggiator pages the row buttons go to an ArpStepPanelBuilder held in one static slot
 * for all pages. A 60 Hz timer sets the LFO lamp's alpha from the host's level. After a
 * notification that the arpeggiator stopped, the motion targets' values are sent to the host
 * again. mDescPopDic maps a control's tag, as text, to its open pop-up from touch-down to
 * touch-up.
 */
#include "ui/panel/bodyInnerView.h"

#include "ui/panel/PanelSkin.h"
#include "ui/panel/ParameterDisplay.h"
#include "ui/panel/PartsPoss.h"
#include "ui/panel/ValuePopUp.h"
#include "ui/panel/bodyViewController.h"

#include "engine/ParameterCatalogue.h"
#include "host/SynthHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "ui/controls/KnobValueFormatter.h"
#include "ui/controls/partsBase.h"

#include <algorithm>
#include <cmath>

using namespace platform::ui;
namespace CE = platform::ui::ControlEvent;

namespace {
// Shared by every page; stepPanelBuilder fills it with the built-in panel on first use if nothing
// was installed.
std::shared_ptr<ArpStepPanelBuilder>& builderSlot() {
    static std::shared_ptr<ArpStepPanelBuilder> builder;
    return builder;
}
}  // namespace

std::shared_ptr<ArpStepPanelBuilder> makeBuiltInStepPanel();

// Installing null makes the next stepPanelBuilder call build the built-in panel again.
void bodyInnerView::setStepPanelBuilder(std::shared_ptr<ArpStepPanelBuilder> builder) { builderSlot() = std::move(builder); }

std::shared_ptr<ArpStepPanelBuilder> bodyInnerView::stepPanelBuilder() {
    if (!builderSlot()) builderSlot() = makeBuiltInStepPanel();
    return builderSlot();
}

bodyInnerView::bodyInnerView(const Rect& frame, int screen, std::weak_ptr<ParameterProcessDelegate> delegate)
    : OnePageView(frame, screen, std::move(delegate)) {
    setClipsToBounds(true);
}

bodyInnerView::~bodyInnerView() { detach(); }

// An unknown screen gives an empty name, and setupOutlet then draws neither background nor layer;
// otherwise the skin's suffix is appended.
std::string bodyInnerView::backgroundName(int screen, int skin) {
    std::string base;
    switch (screen) {
        case 0: base = "Veldrin_Main_Body_Background"; break;
        case 1: base = "Veldrin_Arp_Body_Background"; break;
        case 4:
        case 5:
        case 6:
        case 7: base = "Veldrin_Background_iPhone"; break;
        default: return "";
    }
    return base + panel_skin::suffix(skin);
}

// Only screens 4 to 7 have a layer image.
std::string bodyInnerView::layerName(int screen, int skin) {
    std::string base;
    switch (screen) {
        case 4: base = "Veldrin_Layer_VCO_iPhone"; break;
        case 5: base = "Veldrin_Layer_Arp_iPhone"; break;
        case 6: base = "Veldrin_Layer_Effect_iPhone"; break;
        case 7: base = "Veldrin_Layer_VCF_iPhone"; break;
        default: return "";
    }
    return base + panel_skin::suffix(skin);
}

void bodyInnerView::willMoveToSuperview(View* newSuperview) {
    // mAttached keeps repeated moves from building the page or adding observers twice, and only
    // the first attach clears stale pop-up entries.
    if (newSuperview && !mAttached) {
        mAttached = true;
        mDescPopDic.clear();
        setupOutlet();
        auto& nc = platform::NotificationCenter::defaultCenter();
        // The observers capture the raw page; detach removes them, and the destructor also calls
        // detach.
        nc.addObserver(this, "NotificationOfChangedProgram", [this](const platform::Notification&) { putTempoSyncParams(); });
        nc.addObserver(this, "NotificationOfRestoreParameterAfterArpStop",
                       [this](const platform::Notification&) { restoreParameterAfterArpStop(); });
    } else if (!newSuperview && mAttached) {
        detach();
    }
}

// Returns at once when already detached, so calling it from both the move and the destructor is
// harmless. The step panel is told before it is released.
void bodyInnerView::detach() {
    if (!mAttached) return;
    mAttached = false;
    mLfoTimer.reset();
    mPageTimers.clear();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (mStepPanel) {
        mStepPanel->pageDetached(*this);
        mStepPanel.reset();
    }
}

void bodyInnerView::addPageTimer(std::function<void()> tick) {
    // Timers are refused while detached; attached ones tick at 60 Hz until detach clears them.
    if (!mAttached) return;
    mPageTimers.push_back(std::make_unique<platform::ui::ViewTimer>(shared_from_this(), 1.0 / 60.0, std::move(tick)));
}

void bodyInnerView::wireCell(ParameterDisplay& cell) {
    auto knob = cell.knob();
    if (!knob) return;
    std::weak_ptr<View> weak = shared_from_this();
    // Each target locks the weak page on every event, so a knob that outlives its page calls
    // nothing.
    auto on = [weak](void (bodyInnerView::*method)(partsBase&)) {
        return [weak, method](Control& c, const Event*) {
            if (auto self = weak.lock()) (static_cast<bodyInnerView&>(*self).*method)(static_cast<partsBase&>(c));
        };
    };
    knob->addTarget(weak, on(&bodyInnerView::knobValueChanged), CE::ValueChanged);
    knob->addTarget(weak, on(&bodyInnerView::touchPartsBegin), CE::TouchDown);
    // Touch-up inside, touch-up outside and cancel all end the touch, so the pop-up closes however
    // the touch ends.
    knob->addTarget(weak, on(&bodyInnerView::touchPartsEnd), CE::TouchUpInside | CE::TouchUpOutside | CE::TouchCancel);
}

void bodyInnerView::setupOutlet() {
    mNowStep = -1;
    mLfoLED.reset();
    const int skin = panel_skin::programSkin();
    const bool pad = isPadIdiom();
    const int screen = screenNo();
    if (const std::string bg = backgroundName(screen, skin); !bg.empty()) {
        auto v = std::make_shared<ImageView>(bounds());
        v->setImage(bg);
        v->setUserInteractionEnabled(false);
        addSubview(v);
        if (!pad) {
            if (const std::string layer = layerName(screen, skin); !layer.empty()) {
                // The phone layer lies at y 41, 272 high, over the background and, being added
                // earlier, under every cell.
                auto l = std::make_shared<ImageView>(Rect{0, 41, bounds().width(), 272});
                l->setImage(layer);
                l->setUserInteractionEnabled(false);
                addSubview(l);
            }
        }
    }

    const bool arp = isArpScreen(screen);
    auto delegate = paramDelegate();
    std::weak_ptr<View> weak = shared_from_this();
    for (const auto& record : PartsPoss::getScreenParts(screen)) {
        const int kind = record->partsType();
        // Only part types 2 to 20 become cells.
        if (kind < 2 || kind > 20) continue;
        auto cell = ParameterDisplay::init(*record);
        const int id = record->index();
        // On arpeggiator pages, records 1003 to 1008 report to the step panel rather than the
        // delegate, and 1009 gets no target. Other cells are wired only when a delegate and a knob
        // exist.
        if (arp && id >= 1003 && id <= 1008) {
            if (auto k = cell->knob())
                k->addTarget(weak, [weak](Control& c, const Event*) {
                    auto self = std::static_pointer_cast<bodyInnerView>(weak.lock());
                    if (self && self->mStepPanel) self->mStepPanel->rowButtonChanged(*self, static_cast<partsBase&>(c));
                }, CE::ValueChanged);
        } else if (arp && id == 1009) {
            // The row names only label the rows.
        } else if (delegate && cell->knob()) {
            wireCell(*cell);
        }
        if (id == 1000) mLfoLED = cell;
        addCell(cell);
    }

    if (delegate)
        for (const auto& cell : std::vector<std::shared_ptr<ParameterDisplay>>(paramDisplays()))
            if (cell->knob()) delegate->updateParamDisplay(*cell);

    if (arp) {
        mStepPanel = stepPanelBuilder();
        if (mStepPanel) mStepPanel->pageBuilt(*this);
    }

    if (mLfoLED) {
        // The timer belongs to the lamp view and calls back through a weak page pointer.
        mLfoTimer = std::make_unique<platform::ui::ViewTimer>(mLfoLED, 1.0 / 60.0, [weak] {
            if (auto self = weak.lock()) static_cast<bodyInnerView&>(*self).lfoTimerThread();
        });
    }

    if (!pad) {
        // Phone pages also get the cells of screen 10's records; their knobs go to scaleChanged,
        // which skips the tempo-sync check.
        for (const auto& record : PartsPoss::getScreenParts(10)) {
            auto cell = ParameterDisplay::init(*record);
            if (auto k = cell->knob())
                k->addTarget(weak, [weak](Control& c, const Event*) {
                    if (auto self = weak.lock()) static_cast<bodyInnerView&>(*self).scaleChanged(static_cast<partsBase&>(c));
                }, CE::ValueChanged);
            addCell(cell);
        }
    }
}

void bodyInnerView::knobValueChanged(partsBase& control) {
    if (auto d = paramDelegate()) d->knobValueChanged(control);
    const int t = control.tag();
    // A change to tag 26, 254 or 88 rebuilds the tempo-sync cells.
    if (t == 26 || t == 254 || t == 88) putTempoSyncParams();
}

void bodyInnerView::scaleChanged(partsBase& control) {
    if (auto d = paramDelegate()) d->knobValueChanged(control);
}

void bodyInnerView::putTempoSyncParams() {
    // All eight cells are deleted, then rebuilt from whatever records the layout holds for each of
    // the four ids.
    for (int id : {25, 27, 256, 257, 258, 259, 87, 89}) deleteOneParts(id);
    for (int id : {25, 256, 257, 87}) redrawParamFader(id);
}

void bodyInnerView::redrawParamFader(int id) {
    auto delegate = paramDelegate();
    for (const auto& record : PartsPoss::getScreenParts(screenNo(), id)) {
        auto cell = ParameterDisplay::init(*record);
        if (delegate && cell->knob()) {
            wireCell(*cell);
            delegate->updateParamDisplay(*cell);
        }
        addCell(cell);
        // Open pop-ups are raised after each added cell so that new cells never cover them.
        for (const auto& [key, pop] : mDescPopDic) bringSubviewToFront(pop.get());
    }
}

void bodyInnerView::touchPartsBegin(partsBase& c) {
    const int t = c.tag();
    // Tags above 999 get no pop-up.
    if (t > 999) return;
    const std::string key = std::to_string(t);
    // A second touch-down on the same tag while its pop-up is open changes nothing.
    if (mDescPopDic.count(key)) return;
    const View* cell = c.superview();
    if (!cell) return;
    // A step cell sits in the step view: its frame in page coordinates.
    const Rect r = cell->superview() == this ? cell->frame()
                                              : cell->superview()->convertRectToView(cell->frame(), this);
    auto pop = makeValuePopUp(*this, r, vex::GetParameterDescription(t)->name,
                              c.formatter() ? c.formatter()->getValueDisplay(c.value()) : std::string(),
                              shownPartOfPage(isPadIdiom()), printedExtent(screenNo(), r));
    // The control keeps the value label, and the map keeps the bubble until touch-up.
    c.setPopValueLabel(pop.valueLabel);
    mDescPopDic[key] = pop.view;
}

void bodyInnerView::touchPartsEnd(partsBase& c) {
    const std::string key = std::to_string(c.tag());
    auto it = mDescPopDic.find(key);
    if (it == mDescPopDic.end()) return;
    std::shared_ptr<View> pop = it->second;
    // The entry is erased before the fade, so a new touch on the same control can open a fresh
    // pop-up while the old one is still fading.
    mDescPopDic.erase(it);
    std::weak_ptr<View> weakPop = pop;
    // Fades to transparent; the completion holds only a weak pointer and removes the bubble only
    // if it still exists.
    View::animate(0.2, 0.2, [&] { pop->setAlpha(0); }, [weakPop](bool) {
        if (auto p = weakPop.lock()) p->removeFromSuperview();
    });
}

double bodyInnerView::lampAlpha(float level) {
    // Non-finite levels count as 0 and the rest are clamped to 0..1, then snapped to one of
    // kLampLevels evenly spaced alphas, e.g. round(0.5 * (kLampLevels - 1)) / (kLampLevels - 1)
    // for a level of 0.5.
    const double l = std::isfinite(level) ? std::clamp(double(level), 0.0, 1.0) : 0.0;
    return std::round(l * (kLampLevels - 1)) / (kLampLevels - 1);
}

void bodyInnerView::lfoTimerThread() {
    if (!mLfoLED) return;
    // The lamp shows as many steps of brightness as the eye tells apart; a level within the same
    // step leaves the lamp (and the screen) as it is.
    if (SynthHost* host = bodyViewController::host()) mLfoLED->setAlpha(lampAlpha(host->lfoLevel()));
}

void bodyInnerView::restoreParameterAfterArpStop() {
    std::weak_ptr<View> weak = shared_from_this();
    // The restore is deferred to the main queue; if the page is gone by then, the weak pointer
    // drops it.
    platform::mainQueue().post([weak] {
        if (auto self = weak.lock()) static_cast<bodyInnerView&>(*self).restoreArpParamters();
    });
}

void bodyInnerView::restoreArpParamters() {
    SynthHost* host = bodyViewController::host();
    if (!host) return;
    // Parameter 90's step count gives the number of motion-target entries.
    const int n = vex::GetParameterDescription(90)->numSteps;
    // Entry 0 is "Off" and names no parameter.
    for (int i = 1; i < n; ++i) {
        const int id = vex::GetMotionTargetParameterId(i);
        // Entries that map to no parameter give a negative id and are skipped.
        if (id < 0) continue;
        // Writing each target's current value back to itself sends it to the engine again.
        host->setParameter(id, host->getParameter(id));
    }
}
