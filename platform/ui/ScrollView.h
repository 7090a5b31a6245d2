#pragma once
// Scroll views and table views.
//
// A scroll view shows part of its content: the content offset is the origin of its bounds, kept
// between zero and the content size less the view's size. A drag (a pan past 10 points, which
// cancels the touches of the views under the finger) moves the offset.
//
// On a desktop the mouse wheel scrolls what a drag scrolls: the window hands a wheel turn to the
// innermost scroll view under the pointer that can scroll along it (see scrollByWheel).
//
// A table view lays out rows of one or more sections from its data source and keeps only the
// cells that are visible as subviews; cells that scroll out go to a reuse pool by identifier and
// come back from dequeueReusableCell. The data source and delegate are held weakly.
//
// Editing mode: every row the data source lets edit shows a round red delete control (a minus)
// at its leading edge. A tap on it reveals that row's "Delete" button at the trailing edge; only
// that button commits the delete (commitEditingStyle with the delete style). One row shows its
// button at a time; a touch anywhere else in the table, or leaving editing mode, hides it again.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class ScrollView;
class TableView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&) {}
};

class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;
    PLATFORM_UI_CLASS(ScrollView, View)

    Size contentSize() const { return mContentSize; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    // Clamped to the scrollable range; animated moves take 0.3 s.
    void setContentOffset(Point offset, bool animated = false);
    const EdgeInsets& contentInset() const { return mInset; }
    void setContentInset(const EdgeInsets& inset);
    Point maxContentOffset() const;
    Point minContentOffset() const { return {-mInset.left, -mInset.top}; }
    bool isScrollEnabled() const { return mScrollEnabled; }
    void setScrollEnabled(bool enabled);
    bool isDragging() const { return mDragging; }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { mScrollDelegate = std::move(delegate); }
    PanGestureRecognizer& panGestureRecognizer() { return *mPan; }
    // Moves the offset just enough to show the rectangle (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);
    // A thin bar at the right edge, shown whenever the content is taller than the view, tells
    // that it scrolls and where the view stands in it. On unless switched off.
    bool showsVerticalScrollIndicator() const { return mShowsIndicator; }
    void setShowsVerticalScrollIndicator(bool shows);
    // The bar's rectangle in bounds coordinates; empty when none is shown.
    Rect verticalScrollIndicatorFrame() const;
    void drawOverSubviews(Canvas& canvas, const Rect& dirty) override;

    // ---- the mouse wheel ----
    // A wheel turn is a drag: one notch moves the content as far as a drag of kWheelNotchPoints
    // would (points of the superview, where a drag's translation is measured), the offset clamped
    // as a drag clamps it. The notches of one turn make one drag: the first begins dragging
    // (scrollViewWillBeginDragging) and a pause of kWheelPauseSeconds ends it as lifting the
    // finger does (scrollViewDidEndDragging), so a list that rests on whole rows after a drag rests
    // on them after the turn too, at the same place.
    static constexpr double kWheelNotchPoints = 40;
    static constexpr double kWheelPauseSeconds = 0.15;
    // Notches as the wheel reports them: y positive when turned away from the user (the content
    // moves down, as under a drag downwards), x positive when turned to the right (the content
    // moves left). Fractions come from wheels and touch pads that report finer steps.
    // Whether a turn would go to this view: scrolling is on, no touch drags it, and its content
    // is larger than it along a turned axis.
    bool canScrollByWheel(Point notches) const;
    // Moves the offset; false when the view takes no turn (see canScrollByWheel).
    bool scrollByWheel(Point notches);
    // A wheel turn is under way (isDragging() holds too).
    bool isWheeling() const { return mWheeling; }

protected:
    // After every offset change.
    virtual void didScroll();

private:
    void setup();
    void onPan(GestureRecognizer& g);
    Point clamp(Point p) const;
    void endWheel();
    void cancelWheelTimer();

    Size mContentSize;
    EdgeInsets mInset;
    bool mScrollEnabled = true;
    bool mShowsIndicator = true;
    bool mDragging = false;
    bool mWheeling = false;
    RunLoop::TimerId mWheelTimer = 0;
    RunLoop* mWheelTimerLoop = nullptr;
    Point mPanStart;
    std::shared_ptr<PanGestureRecognizer> mPan;
    std::weak_ptr<ScrollViewDelegate> mScrollDelegate;
};

struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

// The round delete control of a row in editing mode: a white minus on red, turned upright while
// the row's Delete button shows.
class TableViewCellEditControl final : public Control {
public:
    TableViewCellEditControl();
    PLATFORM_UI_CLASS(TableViewCellEditControl, Control)

    bool isOpen() const { return mOpen; }
    void setOpen(bool open);
    void draw(Canvas& canvas, const Rect& dirty) override;

private:
    bool mOpen = false;
};

class TableViewCell : public View {
public:
    // The width an editable row gives its delete control at the leading edge.
    static constexpr double kEditControlWidth = 38;
    static constexpr double kEditControlDiameter = 22;

    enum class Style { Default, Value1, Subtitle };
    enum class Accessory { None, Checkmark, DisclosureIndicator };
    enum class SelectionStyle { None, Default };

    explicit TableViewCell(Style style = Style::Default, std::string reuseIdentifier = {});
    PLATFORM_UI_CLASS(TableViewCell, View)

    const std::string& reuseIdentifier() const { return mReuse; }
    View& contentView() { return *mContent; }
    Label& textLabel() { return *mText; }
    Label& detailTextLabel() { return *mDetail; }
    ImageView& imageView() { return *mImage; }
    Accessory accessory() const { return mAccessory; }
    void setAccessory(Accessory accessory);
    SelectionStyle selectionStyle() const { return mSelectionStyle; }
    void setSelectionStyle(SelectionStyle style) { mSelectionStyle = style; }
    void setSelectedBackgroundColor(const Color& color) { mSelectedColor = color; }
    bool isSelected() const { return mSelected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return mHighlighted; }
    virtual void setHighlighted(bool highlighted);
    bool isEditing() const { return mEditing; }
    void setEditing(bool editing);
    // The Delete button revealed at the trailing edge (editing mode only).
    bool isShowingDeleteConfirmation() const { return mEditing && mConfirming; }
    // Made on the first editing; null before.
    TableViewCellEditControl* editControl() const { return mEditControl.get(); }
    Button* deleteConfirmationButton() const { return mDelete.get(); }
    // Before the cell comes back from the reuse pool.
    virtual void prepareForReuse();
    // The room left and right of the labels (15 and 10 points unless set).
    void setLayoutMargins(double left, double right);

    void layoutSubviews() override;
    void draw(Canvas& canvas, const Rect& dirty) override;

private:
    friend class TableView;
    void setShowingDeleteConfirmation(bool showing);
    TableView* table() const;
    Style mStyle;
    std::string mReuse;
    std::shared_ptr<View> mContent;
    std::shared_ptr<Label> mText, mDetail;
    std::shared_ptr<ImageView> mImage;
    std::shared_ptr<TableViewCellEditControl> mEditControl;
    std::shared_ptr<Button> mDelete;
    Accessory mAccessory = Accessory::None;
    SelectionStyle mSelectionStyle = SelectionStyle::Default;
    Color mSelectedColor = Color::fromRgb255(255, 72, 0);
    bool mSelected = false;
    bool mHighlighted = false;
    double mMarginLeft = 15, mMarginRight = 10;
    bool mEditing = false;
    bool mConfirming = false;
    IndexPath mIndexPath;
    bool mUsed = false;  // has been shown by a table
};

// The kinds of edit a row offers; the values are the original platform's.
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath indexPath) = 0;
    virtual std::string titleForHeader(TableView&, int /*section*/) { return {}; }
    virtual bool canEditRow(TableView&, IndexPath) { return true; }
    // The confirmed Delete button of a row in editing mode (the delete style): the data source
    // removes the row and calls deleteRows.
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Negative: the table's rowHeight / sectionHeaderHeight.
    virtual double heightForRow(TableView&, IndexPath) { return -1; }
    virtual double heightForHeader(TableView&, int /*section*/) { return -1; }
    // A view of its own for a section's header, filling the header's width; null: the title.
    virtual std::shared_ptr<View> viewForHeader(TableView&, int /*section*/) { return nullptr; }
    virtual bool shouldHighlightRow(TableView&, IndexPath) { return true; }
    virtual void didSelectRow(TableView&, IndexPath) {}
    virtual void didDeselectRow(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
public:
    enum class Style { Plain, Grouped };
    enum class ScrollPosition { None, Top, Middle, Bottom };

    explicit TableView(const Rect& frame = {}, Style style = Style::Plain);
    PLATFORM_UI_CLASS(TableView, ScrollView)

    Style style() const { return mStyle; }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    void setTableDelegate(std::weak_ptr<TableViewDelegate> delegate);
    double rowHeight() const { return mRowHeight; }
    void setRowHeight(double height);
    void setSectionHeaderHeight(double height);
    void setSeparatorColor(const Color& color) { mSeparator = color; setNeedsDisplay(); }
    void setHeaderTextColor(const Color& color) { mHeaderColor = color; reloadData(); }

    void reloadData();
    int numberOfSections() const { return int(mSections.size()); }
    int numberOfRows(int section) const;
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // The visible cell of the row, or null.
    TableViewCell* cellForRow(IndexPath indexPath) const;
    std::vector<TableViewCell*> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    Rect rectForRow(IndexPath indexPath) const;
    Rect rectForHeader(int section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;

    bool allowsSelection() const { return mAllowsSelection; }
    void setAllowsSelection(bool allows) { mAllowsSelection = allows; }
    void selectRow(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position = ScrollPosition::None);
    void deselectRow(IndexPath indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return mSelected; }
    void scrollToRow(IndexPath indexPath, ScrollPosition position, bool animated);

    // The data source has already changed; these re-read it and keep the selection on its row.
    void insertRows(const std::vector<IndexPath>& rows, bool animated);
    void deleteRows(const std::vector<IndexPath>& rows, bool animated);
    void moveRow(IndexPath from, IndexPath to);

    bool isEditing() const { return mEditing; }
    // Leaving editing mode hides a revealed Delete button.
    void setEditing(bool editing, bool animated = false);
    // The row whose Delete button shows, if any.
    std::optional<IndexPath> indexPathForDeleteConfirmation() const { return mConfirming; }
    // As a tap on the row's delete control does (editing mode, an editable row); hides any other.
    void showDeleteConfirmation(IndexPath indexPath);
    void hideDeleteConfirmation();

    // The number of cells the data source has made (reuse keeps it near the visible count).
    std::size_t cellsCreated() const { return mCellsMade; }

    // The part of the bounds that shows rows: below the headers that stay at the top of a plain
    // table while their rows scroll under them. Rows are drawn and touched only there.
    Rect rowsArea() const;

    void layoutSubviews() override;
    void draw(Canvas& canvas, const Rect& dirty) override;
    std::optional<Rect> clipRectForSubview(const View& subview) const override;
    // While a Delete button shows, the table takes every touch but that button's, so the touch
    // only hides it.
    View* hitTest(Point p, const Event* event) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    void didScroll() override;

private:
    struct Section {
        double top = 0;  // header top, content coordinates
        double headerHeight = 0;
        std::vector<double> rowTops;
        std::vector<double> rowHeights;
        std::string title;
    };
    friend class TableViewCell;
    void computeLayout();
    void tile();
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    void setHighlightedRow(std::optional<IndexPath> row);

    Style mStyle;
    std::weak_ptr<TableViewDataSource> mDataSource;
    std::weak_ptr<TableViewDelegate> mDelegate;
    double mRowHeight = 44;
    double mHeaderHeight = -1;
    Color mSeparator = Color::grey(0.8);
    Color mHeaderColor = Color::grey(0.45);
    std::vector<Section> mSections;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> mVisible;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> mPool;
    struct Header {
        std::shared_ptr<View> view;
        bool custom;  // the delegate's view: full width; a title label is inset
        int section = 0;
    };
    // A plain table's headers stay at the top while their section's rows scroll under them.
    void pinHeaders();
    std::vector<Header> mHeaders;
    std::optional<IndexPath> mSelected;
    std::optional<IndexPath> mHighlighted;
    bool mAllowsSelection = true;
    bool mEditing = false;
    std::optional<IndexPath> mConfirming;
    bool mNeedsReload = true;
    std::size_t mCellsMade = 0;
};

}  // namespace platform::ui
