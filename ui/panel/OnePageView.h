#pragma once
// The base of a front-panel page: a view that shows the cells of one screen of the layout table,
// keeps them in a list, finds a cell by the id it drives, removes cells, and reports to its
// delegate (the panel controller).

#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <vector>

class ParameterDisplay;
class SynthHost;
class partsBase;

// What a page asks of the panel controller.
class ParameterProcessDelegate {
public:
    virtual ~ParameterProcessDelegate() = default;
    // Bring the cell's control to the synth host's current value of its parameter.
    virtual void updateParamDisplay(ParameterDisplay& cell) = 0;
    // A control's value changed: pass the change on.
    virtual void knobValueChanged(partsBase& control) = 0;
};

class OnePageView : public platform::ui::View {
public:
    OnePageView(const platform::ui::Rect& frame, int screen, std::weak_ptr<ParameterProcessDelegate> delegate);
    ~OnePageView() override;
    PLATFORM_UI_CLASS(OnePageView, View)

    int stepPanelMode() const { return mStepPanelMode; }
    void setStepPanelMode(int mode) { mStepPanelMode = mode; }
    int screenNo() const { return mScreenNo; }
    void setScreenNo(int screen) { mScreenNo = screen; }
    const std::vector<std::shared_ptr<ParameterDisplay>>& paramDisplays() const { return mParamDisplays; }
    std::vector<std::shared_ptr<ParameterDisplay>>& paramDisplays() { return mParamDisplays; }
    std::shared_ptr<ParameterProcessDelegate> paramDelegate() const { return mDelegate.lock(); }
    void setParamDelegate(std::weak_ptr<ParameterProcessDelegate> delegate) { mDelegate = std::move(delegate); }
    const std::shared_ptr<platform::ui::View>& arpParamsView() const { return mArpParamsView; }
    void setArpParamsView(std::shared_ptr<platform::ui::View> view) { mArpParamsView = std::move(view); }

    // Adds a cell to the page (or to `parent`, a view inside the page) and to the list.
    void addCell(const std::shared_ptr<ParameterDisplay>& cell, platform::ui::View* parent = nullptr);
    // The first cell, in list order, whose control's tag is the id; null when none (a cell
    // without a control never matches).
    ParameterDisplay* getParts(int id) const;
    // Removes from the page and the list every cell whose own tag is the id.
    void deleteOneParts(int id);
    // Removes the step panel: every cell tagged 94..205 or 226..229, then the step view.
    void deleteStepPanel();
    // Writes every control's value (tags below 1000) to the host.
    void updateParts(SynthHost& host) const;

private:
    template <typename Pred>
    void deleteCellsIf(Pred pred);

    int mStepPanelMode = 0;
    int mScreenNo = 0;
    std::vector<std::shared_ptr<ParameterDisplay>> mParamDisplays;
    std::weak_ptr<ParameterProcessDelegate> mDelegate;
    std::shared_ptr<platform::ui::View> mArpParamsView;
};
