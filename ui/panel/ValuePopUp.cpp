#include "ui/panel/ValuePopUp.h"

#include "ui/controls/PopUpWithDirection.h"
#include "ui/controls/TextUtilities.h"

using namespace platform::ui;

namespace {

constexpr double kTail = 20;
const char* const kFont = "AlteHaasGrotesk_Bold";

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

ValuePopUpPlacement placeValuePopUp(const Rect& r, Size text, double pageHeight, double canvasWidth) {
    ValuePopUpPlacement p;
    p.box = {text.width + 60, 2 * text.height + 30};
    const Size size{p.box.width + 2 * kTail, p.box.height + 2 * kTail};
    Point tip{r.midX(), r.maxY()};
    p.direction = 0;
    if (r.maxY() > pageHeight * 2.0 / 3.0) {
        tip = {r.midX(), r.minY()};
        p.direction = 2;
    }
    double x = tip.x - size.width / 2;
    const double y = p.direction == 2 ? tip.y - size.height : tip.y;
    if (x < 0) x = x / 2;
    if (x + size.width > canvasWidth) x -= (x + size.width - canvasWidth) / 2;
    p.frame = {x, y, size.width, size.height};
    return p;
}

ValuePopUp makeValuePopUp(View& page, const Rect& anchor, const std::string& name, const std::string& value,
                          double canvasWidth) {
    const Size text = sizeWithFontEx(name, Font(kFont, 15));
    const ValuePopUpPlacement p = placeValuePopUp(anchor, text, page.bounds().height(), canvasWidth);
    const Point tip{anchor.midX(), p.direction == 2 ? anchor.minY() : anchor.maxY()};
    auto bubble = std::make_shared<PopUpWithDirection>(tip, p.box, float(kTail), p.direction);
    bubble->setFillcolor(Color::grey(0.3));
    bubble->updateLayer([](LayerStyle& l) {
        l.shadowOffset = {10, 10};
        l.shadowRadius = 3;
        l.shadowOpacity = 0.3;
    });
    bubble->setUserInteractionEnabled(false);
    page.addSubview(bubble);
    bubble->setFrame(p.frame);
    ValuePopUp pop;
    pop.view = bubble;
    pop.nameLabel = popLabel({0, 15, text.width + 60, 18}, name);
    pop.valueLabel = popLabel({0, 30, text.width + 60, 18}, value);
    bubble->boxview()->addSubview(pop.nameLabel);
    bubble->boxview()->addSubview(pop.valueLabel);
    return pop;
}
