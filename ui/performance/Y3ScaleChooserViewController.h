#pragma once
// The scale chooser: five narrow tables (scale type, key, octave position, octave range, scale
// step) that edit the scale engine at every tap. The tables redraw from the scale engine's
// notices, so the keyboards and the pad screen follow while the chooser is open. When it goes
// away after the scale was changed, the new scale is reported to the usage counters.
//
// Main thread only.

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ScaleHost;

class Y3ScaleChooserViewController : public platform::ui::ViewController,
                                     public platform::ui::TableViewDataSource,
                                     public platform::ui::TableViewDelegate {
public:
    static constexpr double kScaleTableWidth = 114;
    static constexpr double kKeyTableWidth = 69;
    static constexpr double kTableViewInterval = 1;
    static constexpr double kRowHeight = 28;
    static constexpr double kHeaderHeight = 20;

    // What hears the report of a changed scale (menu name, index). The default hands it to the
    // cloud client, which sends it only while usage reports are enabled.
    using ScaleReporter = std::function<void(const std::string& name, int32_t index)>;
    static void setScaleReporter(ScaleReporter reporter);

    Y3ScaleChooserViewController();
    ~Y3ScaleChooserViewController() override;

    void setScale(ScaleHost* scale);
    ScaleHost* scale() const { return mScale; }
    int32_t lastScale() const { return mLastScale; }
    static platform::ui::Size preferredSize() {
        return {kScaleTableWidth + 4 * kKeyTableWidth + 4 * kTableViewInterval, 400};
    }
    // The height, at most `height`, at which the tables show their headers and whole rows (the
    // height itself when not even one row fits).
    static double wholeRowsHeight(double height);

    platform::ui::TableView* typeTableView() const { return mType.get(); }
    platform::ui::TableView* keyTableView() const { return mKey.get(); }
    platform::ui::TableView* octRangeTableView() const { return mOctRange.get(); }
    platform::ui::TableView* numStepsTableView() const { return mNumSteps.get(); }
    platform::ui::TableView* octPositionTableView() const { return mOctPosition.get(); }

    void reloadAllTables();
    void reloadTablesWithScrollPosition(platform::ui::TableView::ScrollPosition position);
    // Lays the five tables out left to right over the view's bounds.
    void layoutTableViews();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // ---- data source and delegate ----
    int numberOfSections(platform::ui::TableView&) override { return 1; }
    int numberOfRows(platform::ui::TableView& table, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                            platform::ui::IndexPath indexPath) override;
    std::string titleForHeader(platform::ui::TableView& table, int section) override;
    std::shared_ptr<platform::ui::View> viewForHeader(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    // A table let go after a drag comes to rest on whole rows.
    void scrollViewDidEndDragging(platform::ui::ScrollView& scrollView) override;

private:
    enum class Kind { Type, Key, OctRange, NumSteps, OctPosition, None };
    Kind kindOf(const platform::ui::TableView& table) const;
    int selectedRow(Kind kind) const;
    std::string rowText(Kind kind, int row) const;
    // Moves a table's offset to the nearest one at which its first row below the header is whole.
    static void restOnWholeRows(platform::ui::ScrollView& table, bool animated);

    ScaleHost* mScale = nullptr;
    int32_t mLastScale = 0;
    bool mObserving = false;
    platform::ui::Size mLaidOutSize;  // the size the tables were last laid out for
    std::shared_ptr<platform::ui::TableView> mType, mKey, mOctRange, mNumSteps, mOctPosition;
};
