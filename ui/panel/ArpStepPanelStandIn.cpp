// The Arp page's plain step panel, used until a fuller one is installed: the six row buttons
// choose the lane (kept in "current_ArpParameterSelect"), the lane's sixteen step controls stand
// in a view of their own, the glide control beside them, and the playing step's LED lights.

#include "ui/panel/ParameterDisplay.h"
#include "ui/panel/PartsPoss.h"
#include "ui/panel/bodyInnerView.h"
#include "ui/panel/bodyViewController.h"

#include "host/SynthHost.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "ui/controls/partsBase.h"

#include <algorithm>

using namespace platform::ui;

namespace {

// Uses the same row-to-block mapping as ArpStepPanel: row r starts at 94 + 16 x offset, so row 3
// starts at 158.
constexpr int kRowFirstOffset[6] = {0, 1, 2, 4, 5, 6};

class BuiltInStepPanel : public ArpStepPanelBuilder {
public:
    void pageBuilt(bodyInnerView& page) override {
        const int stored = int(platform::UserDefaults::standard().integerForKey("current_ArpParameterSelect"));
        // The stored value is clamped to 0..5 before it becomes the page's mode, because
        // putStepPanel indexes kRowFirstOffset with that mode.
        page.setStepPanelMode(std::clamp(stored, 0, 5));
        update(page);
        std::weak_ptr<View> weak = page.sharedFromThis();
        // The timer holds the page weakly. The builder's helpers are static, so the timer needs no
        // pointer to the builder.
        page.addPageTimer([weak] {
            if (auto p = weak.lock()) putStepLeds(static_cast<bodyInnerView&>(*p));
        });
    }

    void rowButtonChanged(bodyInnerView& page, partsBase& button) override {
        // Row buttons are tags 1003..1008 and other tags change nothing. A change is stored before
        // the panel is rebuilt.
        const int row = button.tag() - 1003;
        if (row < 0 || row > 5) return;
        page.setStepPanelMode(row);
        platform::UserDefaults::standard().setInteger("current_ArpParameterSelect", row);
        update(page);
    }

    void pageDetached(bodyInnerView&) override {}

private:
    static void update(bodyInnerView& page) {
        const int row = page.stepPanelMode();
        for (int id = 1003; id <= 1008; ++id)
            if (ParameterDisplay* cell = page.getParts(id)) cell->knob()->setValue(id - 1003 == row ? 1 : 0);
        putStepPanel(page);
    }

    static void putStepPanel(bodyInnerView& page) {
        // The old step cells and step view are removed first, so a rebuild replaces them.
        page.deleteStepPanel();
        const bool phone = page.screenNo() > 3;
        auto stepView = std::make_shared<View>(phone ? Rect{202, 170, 505, 112} : Rect{443, 43, 538, 129});
        // Multi-touch on the step view lets several step faders move at once; the step cells here
        // stay touchable themselves.
        stepView->setMultipleTouchEnabled(true);
        page.addSubview(stepView);
        page.setArpParamsView(stepView);
        const int stepScreen = phone ? 8 : 2;
        const int row = page.stepPanelMode();
        const int first = 94 + 16 * kRowFirstOffset[row];
        auto delegate = page.paramDelegate();
        for (const auto& record : PartsPoss::getScreenParts(stepScreen)) {
            const int id = record->index(), kind = record->partsType();
            if (id < first || id >= first + 16 || (kind != 2 && kind != 8)) continue;
            auto cell = ParameterDisplay::init(*record);
            if (delegate && cell->knob()) {
                page.wireCell(*cell);
                delegate->updateParamDisplay(*cell);
            }
            page.addCell(cell, stepView.get());
        }
        // Rows 3-5 use their own glide id (row 3 → 226, row 5 → 228), wired live. Rows 0-2 show
        // the 226 glide greyed and untouchable.
        const int glide = row >= 3 ? row + 223 : 226;
        for (const auto& record : PartsPoss::getScreenParts(stepScreen, glide)) {
            if (record->partsType() != 2 && record->partsType() != 8) continue;
            auto cell = ParameterDisplay::init(*record);
            if (row >= 3) {
                if (delegate && cell->knob()) {
                    page.wireCell(*cell);
                    delegate->updateParamDisplay(*cell);
                }
            } else {
                cell->setUserInteractionEnabled(false);
                cell->setAlpha(0.3);
            }
            page.addCell(cell);
        }
    }

    static void putStepLeds(bodyInnerView& page) {
        SynthHost* host = bodyViewController::host();
        const int s = host ? host->arpStep() : -1;
        // Only a change of step rebuilds the LEDs; with no host the step reads -1, which clears
        // them.
        if (s == page.nowstep()) return;
        page.setNowstep(s);
        for (const auto& led : page.stepLEDs()) led->removeFromSuperview();
        page.stepLEDs().clear();
        if (s < 0 || s > 15) return;
        // Step s lights the s-th record of screen 9 (phone) or screen 3, in table order, if the
        // screen has that many records.
        const auto records = PartsPoss::getScreenParts(page.screenNo() > 3 ? 9 : 3);
        if (std::size_t(s) >= records.size()) return;
        auto cell = ParameterDisplay::init(*records[std::size_t(s)]);
        page.addSubview(cell);
        page.stepLEDs().push_back(cell);
    }
};

}  // namespace

std::shared_ptr<ArpStepPanelBuilder> makeBuiltInStepPanel() { return std::make_shared<BuiltInStepPanel>(); }
