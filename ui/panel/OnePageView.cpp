/*
 * Keeps a page's cells in one list alongside the view tree. addCell puts each cell into the page
 * (or a subview of it) and into the list, and getParts finds a cell by its control's tag. The
 * delete methods remove matching cells from both places, and updateParts pushes control values to
 * the host.
 */
#include "ui/panel/OnePageView.h"

#include "ui/panel/ParameterDisplay.h"

#include "host/SynthHost.h"
#include "ui/controls/partsBase.h"

OnePageView::OnePageView(const platform::ui::Rect& frame, int screen, std::weak_ptr<ParameterProcessDelegate> delegate)
    : View(frame), mScreenNo(screen), mDelegate(std::move(delegate)) {}

OnePageView::~OnePageView() = default;

void OnePageView::addCell(const std::shared_ptr<ParameterDisplay>& cell, platform::ui::View* parent) {
    if (!cell) return;
    (parent ? parent : this)->addSubview(cell);
    mParamDisplays.push_back(cell);
}

ParameterDisplay* OnePageView::getParts(int id) const {
    for (const auto& cell : mParamDisplays)
        if (const auto& k = cell->knob(); k && k->tag() == id) return cell.get();
    return nullptr;
}

template <typename Pred>
void OnePageView::deleteCellsIf(Pred pred) {
    // Matches are collected first and removed afterwards, so the list is not changed while it is
    // walked; erase compares pointers.
    std::vector<std::shared_ptr<ParameterDisplay>> gone;
    for (const auto& cell : mParamDisplays)
        if (pred(*cell)) gone.push_back(cell);
    if (gone.empty()) return;
    for (const auto& cell : gone) cell->removeFromSuperview();
    std::erase_if(mParamDisplays, [&](const std::shared_ptr<ParameterDisplay>& c) {
        for (const auto& g : gone)
            if (g == c) return true;
        return false;
    });
}

void OnePageView::deleteOneParts(int id) {
    deleteCellsIf([id](const ParameterDisplay& c) { return c.tag() == id; });
}

void OnePageView::deleteStepPanel() {
    deleteCellsIf([](const ParameterDisplay& c) {
        const int t = c.tag();
        return (t >= 94 && t <= 205) || (t >= 226 && t <= 229);
    });
    if (mArpParamsView) {
        mArpParamsView->removeFromSuperview();
        mArpParamsView.reset();
    }
}

void OnePageView::updateParts(SynthHost& host) const {
    for (const auto& cell : mParamDisplays) {
        const auto& k = cell->knob();
        // Tags 1000 and above, such as the row buttons 1003..1008, are skipped.
        if (!k || k->tag() >= 1000) continue;
        const int steps = k->knobResolution() - 1 - k->minValue();
        if (steps <= 0) continue;
        // Sends the value normalized to 0..1. For example, min 0 and resolution 11 give 10 steps,
        // so a value of 5 sends 0.5; a control with no steps is skipped.
        host.setParameter(k->tag(), float(k->value() - k->minValue()) / float(steps));
    }
}
