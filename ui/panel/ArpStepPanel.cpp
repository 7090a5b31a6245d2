/*
 * Builds and drives the Arp page's step panel for every page that reports to it. pageBuilt
 * restores the stored row, builds the step controls and starts a page timer that redraws the
 * playing step's LED. A row button goes through stepModeChanged, which stores the row and then
 * rebuilds through updateSelectedArpParam and putStepPanel. A long press on a row button arrives
 * as a notification, records the button's tag and opens a four-button pop-over. Each pop-over
 * button calls tapParamProc, which closes the pop-over and writes defaults or random values to the
 * host for that row or for all rows.
 */
#include "ui/panel/ArpStepPanel.h"

#include "engine/ParameterCatalogue.h"
#include "host/SynthHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"
#include "ui/controls/arpParametersBaseView.h"
#include "ui/controls/partsBase.h"
#include "ui/panel/ParameterDisplay.h"
#include "ui/panel/PartsPoss.h"
#include "ui/panel/bodyViewController.h"
#include "ui/panel/settingView.h"

#include <algorithm>
#include <cstdlib>

namespace pui = platform::ui;

namespace {

// Offsets are counted in blocks of 16 parameter ids, and offset 3 (ids 142..157) is skipped. Rows
// 0-2 therefore cover 94..141 and rows 3-5 cover 158..205, the two ranges tapParamProc writes for
// "all".
constexpr int kRowFirstOffset[ArpStepPanel::kRows] = {0, 1, 2, 4, 5, 6};
constexpr const char* kLongpressNotification = "NotificationOfLongpressedArpSelectBtn";
const pui::Color kPopoverGrey = pui::Color::grey(33.0 / 255.0);

// Only records of kinds 2 and 8 become step or glide controls; other records with the same ids on
// the step screen are passed over.
bool isSlider(const PartsPoss& record) { return record.partsType() == 2 || record.partsType() == 8; }

// The pop-over's content: a plain controller of a fixed size.
class RowPopoverController : public pui::ViewController {
public:
    void loadView() override {
        auto v = std::make_shared<pui::View>(pui::Rect{0, 0, ArpStepPanel::kPopoverSize, ArpStepPanel::kPopoverSize});
        v->setBackgroundColor(kPopoverGrey);
        setView(v);
    }
};

}  // namespace

// The panel every Arp page uses.
std::shared_ptr<ArpStepPanelBuilder> makeBuiltInStepPanel() { return std::make_shared<ArpStepPanel>(); }

// mRandom starts as a wrapper around std::rand, so tapParamProc always has a source;
// setRandomSource can replace it.
ArpStepPanel::ArpStepPanel() : mRandom([] { return std::rand(); }) {
    // The panel outlives the pages; a long press on any page's row button reaches it here.
    platform::NotificationCenter::defaultCenter().addObserver(this, kLongpressNotification, [this](const platform::Notification& n) {
        // A notification with no partsBase under "view" is ignored.
        if (auto* button = n.userInfo.object<partsBase>("view")) longpressArpBtn(*button);
    });
}

// The observer's lambda captures this, so it has to be removed before the panel goes away.
ArpStepPanel::~ArpStepPanel() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

int ArpStepPanel::firstParameterOfRow(int row) {
    if (row < 0 || row >= kRows) return -1;
    // Example: row 3 gives 94 + 16 x 4 = 158 and row 5 gives 190; each row spans kSteps ids from
    // there.
    return 94 + 16 * kRowFirstOffset[row];
}

// Tag 1003 is row 0 (id 94) and tag 1008 is row 5 (id 190). Any other tag gives -1, which
// arpParametersSet treats as nothing to write.
int32_t ArpStepPanel::getArpTopBy_longpressParameterNo(int tag) { return firstParameterOfRow(tag - kFirstRowButton); }

int ArpStepPanel::storedRow() {
    const platform::UserDefaults& d = globalsettings::defaults();
    if (!d.hasKey(kRowKey)) return 0;
    // An absent key gives row 0. A stored 9 reads as 5 and -2 reads as 0, so the result can always
    // index kRowFirstOffset.
    return static_cast<int>(std::clamp<int64_t>(d.integerForKey(kRowKey), 0, kRows - 1));
}

void ArpStepPanel::arpParametersSet(SynthHost& host, int32_t first, int32_t count, bool randomize, const RandomSource& random) {
    if (first == -1 || count < 1) return;
    for (int32_t id = first; id < first + count; ++id) {
        const ParameterDescription& d = *vex::GetParameterDescription(id);
        const float range = d.maxValue - d.minValue;
        // The negated test also skips a NaN range.
        if (!(range > 0.0f)) continue;  // no lane has an empty range; never divide by it
        float value;
        if (randomize) {
            // An empty RandomSource falls back to std::rand.
            const int r = random ? random() : std::rand();
            const int span = static_cast<int>(range + 1.0f);
            const int k = (r < 0 ? -r : r) % std::max(span, 1);
            // Random values land on whole units of the range, normalized to 0..1. For min 0 and
            // max 12, span is 13, k falls in 0..12 and the value k / 12 falls in 0..1.
            value = static_cast<float>(k) / range;
        } else {
            // Defaults are normalized the same way: min -12, max 12 and default 0 give 12 / 24 =
            // 0.5.
            value = (d.defaultValue - d.minValue) / range;
        }
        host.setParameter(id, value);
    }
}

// ---- the page ----

void ArpStepPanel::pageBuilt(bodyInnerView& page) {
    // The stored row goes into the page's mode first, because updateSelectedArpParam reads it back
    // from there.
    page.setStepPanelMode(storedRow());
    updateSelectedArpParam(page);
    std::weak_ptr<pui::View> weakPage = page.sharedFromThis();
    std::weak_ptr<ArpStepPanel> weakSelf = weak_from_this();
    // The timer holds both the page and the panel weakly, so it keeps neither alive and skips a
    // tick once either is gone.
    page.addPageTimer([weakPage, weakSelf] {
        auto p = weakPage.lock();
        auto self = weakSelf.lock();
        if (p && self) self->putStepLeds(static_cast<bodyInnerView&>(*p));
    });
}

void ArpStepPanel::rowButtonChanged(bodyInnerView& page, partsBase& button) {
    // Only tags 1003..1008 are row buttons; any other tag changes nothing.
    const int row = button.tag() - kFirstRowButton;
    if (row < 0 || row >= kRows) return;
    stepModeChanged(page, row);
}

// Nothing is torn down here, because the timer added in pageBuilt checks its weak pointers on
// every tick.
void ArpStepPanel::pageDetached(bodyInnerView&) {}

void ArpStepPanel::stepModeChanged(bodyInnerView& page, int row) {
    // Clamping here keeps both the page mode and the stored value a valid row.
    row = std::clamp(row, 0, kRows - 1);
    page.setStepPanelMode(row);
    globalsettings::defaults().setInteger(kRowKey, row);
    updateSelectedArpParam(page);
}

void ArpStepPanel::updateSelectedArpParam(bodyInnerView& page) {
    const int row = std::clamp(page.stepPanelMode(), 0, kRows - 1);
    for (int id = kFirstRowButton; id < kFirstRowButton + kRows; ++id) {
        // Each row button's control reads 1 for the chosen row and 0 for the others, so exactly
        // one is lit; a button missing from the page is skipped.
        if (ParameterDisplay* cell = page.getParts(id)) cell->knob()->setValue(id - kFirstRowButton == row ? 1 : 0);
    }
    putStepPanel(page);
}

void ArpStepPanel::putStepPanel(bodyInnerView& page) {
    // The previous step cells (94..205), glide cells (226..229) and step view are removed first,
    // so repeated calls replace the controls instead of stacking them.
    page.deleteStepPanel();
    // Screens above 3 are the phone pages. Their step records sit on screen 8 rather than screen
    // 2, and the step view gets its own frame.
    const bool phone = page.screenNo() > 3;
    auto stepView = std::make_shared<arpParametersBaseView>(phone ? pui::Rect{202, 170, 505, 112} : pui::Rect{443, 43, 538, 129});
    stepView->setGearRatio(kGearRatio);
    page.addSubview(stepView);
    page.setArpParamsView(stepView);

    const int stepScreen = phone ? 8 : 2;
    const int row = std::clamp(page.stepPanelMode(), 0, kRows - 1);
    const int first = firstParameterOfRow(row);
    auto delegate = page.paramDelegate();
    // A cell is wired to the page and synced from the host only when a delegate exists and the
    // cell has a control; otherwise it only displays.
    auto addLive = [&](const PartsPoss& record, pui::View* parent) {
        auto cell = ParameterDisplay::init(record);
        if (delegate && cell->knob()) {
            page.wireCell(*cell);
            delegate->updateParamDisplay(*cell);
        }
        if (parent) cell->setUserInteractionEnabled(false);  // the step view takes the touches
        page.addCell(cell, parent);
    };
    for (const PartsPoss* record : PartsPoss::getScreenParts(stepScreen)) {
        const int id = record->index();
        // Keeps the row's 16 ids only, for example 110..125 for row 1.
        if (id < first || id >= first + kSteps || !isSlider(*record)) continue;
        addLive(*record, stepView.get());
    }
    // Motion-lane rows get a live glide control of their own at id row + 223 (row 3 → 226, row 5 →
    // 228). It is placed on the page itself, so it keeps its touches.
    if (row >= 3) {
        for (const PartsPoss* record : PartsPoss::getScreenParts(stepScreen, row + 223)) {
            if (isSlider(*record)) addLive(*record, nullptr);
        }
    } else {
        // Rows 0-2 show the 226 glide record unwired, greyed to 30% and not touchable.
        for (const PartsPoss* record : PartsPoss::getScreenParts(stepScreen, 226)) {
            if (!isSlider(*record)) continue;
            auto cell = ParameterDisplay::init(*record);
            cell->setUserInteractionEnabled(false);
            cell->setAlpha(0.3);
            page.addCell(cell);
        }
    }
}

void ArpStepPanel::putStepLeds(bodyInnerView& page) {
    SynthHost* host = bodyViewController::host();
    const int s = host ? host->arpStep() : -1;
    // This runs on every timer tick but does work only when the host's step differs from the one
    // cached on the page. Without a host the step reads -1, which clears the LEDs.
    if (s == page.nowstep()) return;
    page.setNowstep(s);
    for (const auto& led : page.stepLEDs()) led->removeFromSuperview();
    page.stepLEDs().clear();
    // A step outside 0..15 leaves no LED lit.
    if (s < 0 || s >= kSteps) return;
    std::vector<const PartsPoss*> leds;
    // The LED records are the id-1002 records of screen 9 (phone) or screen 3, in table order.
    // Step s lights the s-th one, and a table with too few records lights none.
    for (const PartsPoss* record : PartsPoss::getScreenParts(page.screenNo() > 3 ? 9 : 3))
        if (record->index() == 1002) leds.push_back(record);
    if (static_cast<std::size_t>(s) >= leds.size()) return;
    auto cell = ParameterDisplay::init(*leds[static_cast<std::size_t>(s)]);
    page.addSubview(cell);
    page.stepLEDs().push_back(cell);
}

// ---- the row pop-over ----

void ArpStepPanel::longpressArpBtn(pui::View& button) {
    // The tag is kept both here and in the panel controller, so tapParamProc knows which row the
    // pop-over acts on.
    mLongpressParameterNo = button.tag();
    bodyViewController* controller = bodyViewController::getInstance();
    if (controller) controller->setLongpressParameterNo(button.tag());

    // Presented by the panel controller, anchored in its view; without one, by the window's root.
    std::shared_ptr<pui::ViewController> presenter;
    if (controller) presenter = controller->shared_from_this();
    if (!presenter && button.window()) presenter = button.window()->rootViewControllerShared();
    // The panel controller presents when there is one, else the window's root controller does;
    // with neither, no pop-over opens.
    if (!presenter) return;
    std::shared_ptr<pui::View> anchorView = presenter->view();

    auto content = std::make_shared<pui::View>(pui::Rect{0, 0, kPopoverSize, kPopoverSize});
    const char* titles[4] = {"Reset", "Randomize", "Reset all", "Randomize all"};
    std::weak_ptr<ArpStepPanel> weak = weak_from_this();
    for (int i = 0; i < 4; ++i) {
        // Four buttons, each 27.5 high, are stacked from y 5, with tops at 5, 32.5, 60 and 87.5,
        // ending at 115 inside the 120 square. Each button's tag 0..3 is the action number
        // tapParamProc switches on.
        auto b = std::make_shared<pui::Button>(pui::Button::Type::System, pui::Rect{0, 5 + 27.5 * i, kPopoverSize, 27.5});
        b->setTitle(titles[i]);
        b->setTitleColor(pui::Color::white());
        b->setTag(i);
        // The action holds the panel weakly, so an open pop-over does not keep the panel alive.
        b->addAction([weak](pui::Control& sender, const pui::Event*) {
            if (auto self = weak.lock()) self->tapParamProc(sender.tag());
        }, pui::ControlEvent::TouchUpInside);
        content->addSubview(b);
    }

    auto pop = std::make_shared<RowPopoverController>();
    // Calling view() builds RowPopoverController's grey root before the content is added to it.
    pop->view()->addSubview(content);
    pop->setModalPresentationStyle(pui::ModalPresentationStyle::Popover);
    pop->setPreferredContentSize(pui::Size{kPopoverSize, kPopoverSize});
    if (auto* ppc = pop->popoverPresentationController()) {
        ppc->setPermittedArrowDirections(pui::ArrowUp);
        ppc->setSourceView(anchorView);
        // The button's bounds are converted into the anchor view's coordinates, so the arrow
        // points at the button.
        ppc->setSourceRect(button.convertRectToView(button.bounds(), anchorView.get()));
        ppc->setBackgroundColor(kPopoverGrey);
    }
    // The pop-over is kept weakly, so popover() returns null once it has been dismissed and
    // released.
    mPopover = pop;
    presenter->present(pop, true);
}

void ArpStepPanel::tapParamProc(int tag) {
    if (auto pop = mPopover.lock()) {
        // The pop-over is dismissed only while it is still presented.
        if (pop->presentingViewController()) pop->dismiss(false);
    }
    SynthHost* host = bodyViewController::host();
    if (!host) return;
    switch (tag) {
    case 0:
    case 1:
        // Acts on the row of the last long-pressed button. A tag outside 1003..1008 gives -1, and
        // nothing is written.
        arpParametersSet(*host, getArpTopBy_longpressParameterNo(mLongpressParameterNo), kSteps, tag == 1, mRandom);
        break;
    case 2:
    case 3:
        // Together the two blocks cover all six rows: 94..141 for rows 0-2 and 158..205 for rows
        // 3-5, leaving 142..157 untouched.
        arpParametersSet(*host, 94, 48, tag == 3, mRandom);
        arpParametersSet(*host, 158, 48, tag == 3, mRandom);
        break;
    default: break;
    }
}
