#pragma once
// One bank's list in the program browser: a row per program ("001 : Name" in the User bank,
// "000 : Name" in the preset banks), the current program marked. Choosing a row loads it; in the
// User bank rows can, in editing mode, be deleted (the row's delete control, then its Delete
// button) and dragged by their handle to a new place.

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <memory>
#include <string>

class ProgramListViewModel;

// A row of the list: white name on dark grey, a white hair line along its bottom edge, and, in
// editing mode, a drag handle at its right end (hidden while the row's Delete button shows).
class QZProgramListViewCell final : public platform::ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QZProgramListViewCell";
    QZProgramListViewCell();
    PLATFORM_UI_CLASS(QZProgramListViewCell, TableViewCell)

    // Shown in editing mode when the row can move.
    void setShowsReorderHandle(bool shows);
    platform::ui::View* reorderHandle() const { return mHandle.get(); }
    void layoutSubviews() override;
    void drawOverSubviews(platform::ui::Canvas& canvas, const platform::ui::Rect& dirty) override;

private:
    std::shared_ptr<platform::ui::View> mHandle;
    bool mShowsHandle = false;
};

class QZProgramListViewController final : public platform::ui::ViewController,
                                          public platform::ui::TableViewDataSource,
                                          public platform::ui::TableViewDelegate {
public:
    QZProgramListViewController(std::shared_ptr<ProgramListViewModel> viewModel, int64_t bank);

    const std::shared_ptr<ProgramListViewModel>& viewModel() const { return mViewModel; }
    void setViewModel(std::shared_ptr<ProgramListViewModel> viewModel) { mViewModel = std::move(viewModel); }
    int64_t bank() const { return mBank; }
    // Made on the first appearance.
    platform::ui::TableView* tableView() const { return mTable.get(); }

    // Marks the current program's row when it is in this bank (scrolled to the middle); clears
    // the mark otherwise.
    void showCurrentSelection();
    // Rows may be deleted and moved (User bank only).
    void setEditing(bool editing);
    bool isEditing() const;
    // Moves a row as a drag of its handle does, then reloads the table.
    void moveRow(int fromRow, int toRow);
    // Deletes a row as its confirmed Delete button does.
    void deleteRow(int row);

    void loadView() override;
    void viewWillAppear(bool animated) override;

    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView&, platform::ui::IndexPath ip) override;
    bool canEditRow(platform::ui::TableView&, platform::ui::IndexPath) override { return canMove(); }
    void commitEditingStyle(platform::ui::TableView&, platform::ui::TableViewCellEditingStyle style,
                            platform::ui::IndexPath ip) override;
    void didSelectRow(platform::ui::TableView&, platform::ui::IndexPath ip) override;

    bool canMove() const { return mBank == 3; }
    // "%03d : %@": row + 1 in the User bank, the row itself in the others.
    static std::string rowText(int64_t bank, int64_t row, const std::string& name);

private:
    friend class ReorderHandle;
    void buildTable();

    std::shared_ptr<ProgramListViewModel> mViewModel;
    int64_t mBank;
    std::shared_ptr<platform::ui::TableView> mTable;
};
