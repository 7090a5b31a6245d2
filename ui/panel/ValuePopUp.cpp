/*
 * Places and builds the value pop-up that a page shows while a control is touched. printedExtent
 * stretches a control's rect up and down over the legends its page prints for it, and caches each
 * screen's page print. placeValuePopUp picks the side, tip and frame from that extent and from the
 * visible part of the page, which shownPartOfPage gives. makeValuePopUp measures the name, takes
 * the placement, builds a PopUpWithDirection on the page and fills its box with a name label and a
 * value label.
 */
#include "ui/panel/ValuePopUp.h"

#include "platform/gfx/AssetManifest.h"
#include "platform/gfx/Image.h"
#include "ui/controls/PopUpWithDirection.h"
#include "ui/controls/TextUtilities.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/PanelLegends.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace platform::ui;

namespace {

// The tail's length; it also serves as a margin on every side of the frame around the box, which
// is why the frame is 2 * kTail larger than the box.
constexpr double kTail = 20;
const char* const kFont = "AlteHaasGrotesk_Bold";

// A centred white 15-point label that takes no touches, used for both lines of the box.
std::shared_ptr<Label> popLabel(const Rect& r, const std::string& text) {
    auto l = std::make_shared<Label>(r);
    l->setFont(Font(kFont, 15));
    l->setTextColor(Color::white());
    l->setTextAlignment(TextAlignment::Centre);
    l->setText(text);
    l->setUserInteractionEnabled(false);
    return l;
}

}  // namespace

Rect printedExtent(int screen, const Rect& control) {
    // One page print per screen number, built on the first query and reused by every later call
    // for that screen.
    static std::map<int, panel_layout::PagePrint> pages;
    auto it = pages.find(screen);
    if (it == pages.end()) {
        // Sizes from the images' manifest: the text cells' records carry numbers, not names.
        const platform::gfx::AssetManifest manifest = platform::gfx::assetManifest();
        // A name missing from the manifest gives a zero size.
        const panel_layout::ImageSizeLookup size = [&manifest](const std::string& name) {
            auto e = manifest.find(name);
            return e ? e->size : Size{0, 0};
        };
        it = pages.emplace(screen, panel_layout::pagePrint(screen, size)).first;
    }
    double top = control.minY(), bottom = control.maxY();
    for (const panel_layout::PrintedText& t : it->second.texts) {
        const Rect& o = t.owner;
        // A printed text belongs to the control only when its owner lies within 1 point of the
        // control's left, top and bottom; width is not compared and empty owners are skipped.
        if (o.isEmpty() || std::abs(o.x() - control.x()) > 1 || std::abs(o.y() - control.y()) > 1 ||
            std::abs(o.maxY() - control.maxY()) > 1)
            continue;
        // Names beside the control (a switch's side legends) leave its top and bottom as they are.
        top = std::min(top, t.box.minY());
        // Example: control y 100..150 with a legend at 152..165 gives bottom 165, so the result is
        // 65 high.
        bottom = std::max(bottom, t.box.maxY());
    }
    // Only the vertical extent grows; x and width stay the control's.
    return {control.x(), top, control.width(), bottom - top};
}

Rect shownPartOfPage(bool pad) {
    namespace pl = panel_layout;
    if (pad) return {0, 0, pl::kPadPageWidth, pl::kPadPageHeight};
    // On the phone the seen part runs from the top bar's bottom down to the keyboard bar's top.
    return {0, pl::kPhoneTopBarHeight, pl::kPhonePageWidth, pl::kPhoneKeyboardBarY - pl::kPhoneTopBarHeight};
}

ValuePopUpPlacement placeValuePopUp(const Rect& r, Size text, double pageHeight, const Rect& shown,
                                    const Rect& printed) {
    ValuePopUpPlacement p;
    // Width is the text plus 60; the height leaves room for two text lines plus 30. Example: text
    // 80 x 18 gives box 140 x 66 and frame 180 x 106.
    p.box = {text.width + 60, 2 * text.height + 30};
    const Size size{p.box.width + 2 * kTail, p.box.height + 2 * kTail};
    const Rect legend = printed.isEmpty() ? r : printed;
    const Point below{r.midX(), legend.maxY()}, above{r.midX(), legend.minY()};
    // The box lies a tail's length from the tip.
    const bool fitsBelow = below.y + kTail + p.box.height <= shown.maxY() + 1e-9;
    const bool fitsAbove = above.y - kTail - p.box.height >= shown.minY() - 1e-9;
    // The default is above once the control's bottom passes two thirds of the page, e.g. past 512
    // on a 768-high page.
    p.direction = r.maxY() > pageHeight * 2.0 / 3.0 ? 2 : 0;
    // The default side is left only when the other side fits; if neither fits, the default stays.
    if (p.direction == 0 && !fitsBelow && fitsAbove) p.direction = 2;
    if (p.direction == 2 && !fitsAbove && fitsBelow) p.direction = 0;
    const Point tip = p.direction == 2 ? above : below;
    p.tip = tip;
    // The box (the frame less the tail's margin) stays whole across the page; the tail leans from
    // the box towards the control rather than the box covering part of the screen's edge.
    double x = tip.x - size.width / 2;
    // The right limit is applied first, so when the seen width is narrower than the box, the left
    // limit wins. Example: tip.x 20, shown.minX 0, frame width 180: x = -70 becomes -20, so the
    // box starts at 0.
    x = std::min(x, shown.maxX() - kTail - p.box.width);
    x = std::max(x, shown.minX() - kTail);
    // Above, the frame ends at the tip; below, it starts there.
    const double y = p.direction == 2 ? tip.y - size.height : tip.y;
    p.frame = {x, y, size.width, size.height};
    // In the example above, 20 - (-20 + 90) = -50, so the tail leans 50 points left of the frame's
    // middle.
    p.tailOffset = tip.x - p.frame.midX();
    return p;
}

ValuePopUp makeValuePopUp(View& page, const Rect& anchor, const std::string& name, const std::string& value,
                          const Rect& shown, const Rect& printed) {
    // Only the name is measured; the box's size does not depend on the value text.
    const Size text = sizeWithFontEx(name, Font(kFont, 15));
    const ValuePopUpPlacement p = placeValuePopUp(anchor, text, page.bounds().height(), shown, printed);
    auto bubble = std::make_shared<PopUpWithDirection>(p.tip, p.box, float(kTail), p.direction);
    bubble->setTailOffset(p.tailOffset);
    bubble->setFillcolor(Color::grey(0.3));
    bubble->updateLayer([](LayerStyle& l) {
        l.shadowOffset = {10, 10};
        l.shadowRadius = 3;
        l.shadowOpacity = 0.3;
    });
    bubble->setUserInteractionEnabled(false);
    page.addSubview(bubble);
    // The frame is set after the bubble is on the page.
    bubble->setFrame(p.frame);
    ValuePopUp pop;
    pop.view = bubble;
    // Both labels span the box's width, at y 15 and 30 in box coordinates. The caller gets the
    // value label back so it can change the value text later.
    pop.nameLabel = popLabel({0, 15, text.width + 60, 18}, name);
    pop.valueLabel = popLabel({0, 30, text.width + 60, 18}, value);
    bubble->boxview()->addSubview(pop.nameLabel);
    bubble->boxview()->addSubview(pop.valueLabel);
    return pop;
}
