/*
 * Implements a scrolling view, a table view built on it, and table cells with an edit control and
 * a Delete button. ScrollView scrolls by moving its bounds origin, the content offset, clamped to
 * a range set by the content size and insets. Pan gestures and wheel notches both end in
 * setContentOffset, which calls didScroll to request layout and tell the scroll delegate.
 * TableView overrides didScroll and layoutSubviews to run tile, which shows cells for rows meeting
 * the bounds and pools the rest by reuse identifier, and pinHeaders, which keeps the headers of a
 * plain table at the top. Row positions come from computeLayout, run by reloadData, and the
 * table's selection, highlight and delete-confirmation state is copied onto each visible cell by
 * tile.
 */
#include "platform/ui/ScrollView.h"

#include "platform/gfx/Context.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

// ---- ScrollView ----

ScrollView::ScrollView() { setup(); }
ScrollView::ScrollView(const Rect& frame) : View(frame) { setup(); }
// A pending wheel-end timer is cancelled, so it is not left waiting on the queue.
ScrollView::~ScrollView() { cancelWheelTimer(); }

void ScrollView::setup() {
    setClipsToBounds(true);
    // The recogniser's action calls onPan; it captures a raw pointer because the view owns the
    // recogniser.
    mPan = std::make_shared<PanGestureRecognizer>();
    ScrollView* self = this;  // the view owns the recogniser
    mPan->addAction([self](GestureRecognizer& g) { self->onPan(g); });
    addGestureRecognizer(mPan);
}

void ScrollView::setContentSize(Size size) {
    mContentSize = size;
    // Re-applying the current offset clamps it to the new range; shrinking the content below the
    // current offset pulls the view back.
    setContentOffset(contentOffset());
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    mInset = inset;
    setContentOffset(contentOffset());
}

void ScrollView::setScrollEnabled(bool enabled) {
    mScrollEnabled = enabled;
    mPan->setEnabled(enabled);
}

Point ScrollView::maxContentOffset() const {
    // The largest offset shows the end of the content plus the right or bottom inset, but it is
    // never less than the negated left or top inset: for content 1000 tall, bottom inset 20 and a
    // view 480 tall, max y = 540; for content 300 tall with top inset 0, it is 0, so there is no
    // vertical range.
    return {std::max(-mInset.left, mContentSize.width + mInset.right - bounds().width()),
            std::max(-mInset.top, mContentSize.height + mInset.bottom - bounds().height())};
}

Point ScrollView::clamp(Point p) const {
    const Point lo = minContentOffset(), hi = maxContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    const Point target = clamp(offset);
    // A request that clamps to the current offset does nothing, so re-applying an offset that is
    // still valid sends no didScroll.
    if (target == contentOffset()) return;
    const Rect b{target, bounds().size};
    if (animated)
        View::animate(0.3, [&] { setBounds(b); });
    else
        setBounds(b);
    didScroll();
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Point o = contentOffset();
    const Size s = bounds().size;
    // Each axis moves as little as possible: with offset 100 and height 400, a rect spanning 450
    // to 520 gives o.y = 120; a rect taller than the view aligns its top, because that branch is
    // tested first.
    if (rect.minY() < o.y) o.y = rect.minY();
    else if (rect.maxY() > o.y + s.height) o.y = rect.maxY() - s.height;
    if (rect.minX() < o.x) o.x = rect.minX();
    else if (rect.maxX() > o.x + s.width) o.x = rect.maxX() - s.width;
    setContentOffset(o, animated);
}

void ScrollView::setShowsVerticalScrollIndicator(bool shows) {
    if (shows == mShowsIndicator) return;
    mShowsIndicator = shows;
    setNeedsDisplay();
}

Rect ScrollView::verticalScrollIndicatorFrame() const {
    const Rect b = bounds();
    const double content = mContentSize.height + mInset.top + mInset.bottom;
    // No indicator when it is turned off, when the content fits within half a point, or when the
    // view is under 12 points tall.
    if (!mShowsIndicator || content <= b.height() + 0.5 || b.height() < 12) return {};
    const double inset = 2.5, width = 3;
    const double track = b.height() - 2 * inset;
    // The length is proportional to the visible fraction, at least 24 points (or the whole track
    // when that is shorter), and at most the track: height 400 with content 2000 gives track 395
    // and length 79.
    const double length = std::clamp(track * b.height() / content, std::min(24.0, track), track);
    // A range of at least 1 avoids dividing by zero when there is nothing to scroll.
    const double range = std::max(1.0, maxContentOffset().y - minContentOffset().y);
    const double at = std::clamp((b.y() - minContentOffset().y) / range, 0.0, 1.0);
    // The frame is offset by b.y(), which is the content offset, so it stays on the visible part
    // of the content.
    return {b.maxX() - inset - width, b.y() + inset + (track - length) * at, width, length};
}

void ScrollView::drawOverSubviews(Canvas& canvas, const Rect&) {
    const Rect bar = verticalScrollIndicatorFrame();
    if (bar.isEmpty()) return;
    // Light with a dark edge, so that it shows on light and dark content alike.
    canvas.fillRoundedRect(bar.inset(-0.5, -0.5), 2, Color::black().withAlpha(0.35));
    canvas.fillRoundedRect(bar, 1.5, Color::grey(0.85).withAlpha(0.8));
}

void ScrollView::didScroll() {
    // Layout is requested so that subclasses can place views for the newly visible area; TableView
    // also extends this method.
    setNeedsLayout();
    if (auto d = mScrollDelegate.lock()) d->scrollViewDidScroll(*this);
}

void ScrollView::onPan(GestureRecognizer& g) {
    // The cast relies on this action being attached only to mPan.
    auto& pan = static_cast<PanGestureRecognizer&>(g);
    switch (g.state()) {
        case GestureRecognizer::State::Began:
            // The start offset is kept so that each Changed event applies the total translation,
            // rather than adding up per-event steps.
            mPanStart = contentOffset();
            // A wheel turn has already set mDragging and sent scrollViewWillBeginDragging, so the
            // pan takes it over without sending the start again.
            if (mWheeling) {
                // A wheel turn under way: the finger carries on with the same drag.
                cancelWheelTimer();
                mWheeling = false;
            } else {
                mDragging = true;
                if (auto d = mScrollDelegate.lock()) d->scrollViewWillBeginDragging(*this);
            }
            // Falling through applies the first translation on the Began event as well.
            [[fallthrough]];
        case GestureRecognizer::State::Changed: {
            // The translation is measured in the superview's coordinates, which do not move with
            // the offset.
            const Point t = pan.translationInView(superview());
            // The content follows the finger: with a start offset of 200, dragging down 50 points
            // gives offset 150.
            setContentOffset({mPanStart.x - t.x, mPanStart.y - t.y});
            break;
        }
        case GestureRecognizer::State::Ended:
        case GestureRecognizer::State::Cancelled:
            // This also ends a wheel turn taken over at Began, because mWheeling was already
            // cleared then.
            mDragging = false;
            if (auto d = mScrollDelegate.lock()) d->scrollViewDidEndDragging(*this);
            break;
        default: break;
    }
}

bool ScrollView::canScrollByWheel(Point notches) const {
    // The wheel is refused while a finger drag is under way and for non-finite deltas.
    if (!mScrollEnabled || (mDragging && !mWheeling)) return false;
    if (!std::isfinite(notches.x) || !std::isfinite(notches.y)) return false;
    const Point lo = minContentOffset(), hi = maxContentOffset();
    // True only when an axis with non-zero notches has room to scroll, so a horizontal notch on
    // content that scrolls only vertically returns false.
    return (notches.y != 0 && hi.y > lo.y) || (notches.x != 0 && hi.x > lo.x);
}

bool ScrollView::scrollByWheel(Point notches) {
    if (!canScrollByWheel(notches)) return false;
    // The first notch of a turn starts a drag; later notches before the pause ends do not send
    // scrollViewWillBeginDragging again.
    if (!mWheeling) {
        mWheeling = mDragging = true;
        if (auto d = mScrollDelegate.lock()) d->scrollViewWillBeginDragging(*this);
    }
    // Alive through the step even when a delegate lets the view go.
    const std::shared_ptr<View> keep = weak_from_this().lock();
    const Point o = contentOffset();
    // Horizontal notches add to the offset, while vertical notches subtract, so a positive y notch
    // moves the offset up by kWheelNotchPoints.
    setContentOffset({o.x + notches.x * kWheelNotchPoints, o.y - notches.y * kWheelNotchPoints});
    // The turn ends after a pause: each notch puts the end off.
    cancelWheelTimer();
    if (!keep) {
        // A view not owned by a shared_ptr ends its turn at once, so each notch becomes a separate
        // begin and end pair.
        endWheel();  // not shared: no timer can find it again
        return true;
    }
    std::weak_ptr<View> weak = keep;
    // The queue is remembered so that cancelWheelTimer cancels only on the queue that holds the
    // timer.
    mWheelTimerLoop = &mainQueue();
    mWheelTimer = mWheelTimerLoop->postAfter(kWheelPauseSeconds, [weak] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) return;
        // The identifiers are cleared first, so a later cancelWheelTimer does not try to cancel a
        // timer that has already fired.
        self->mWheelTimer = 0;
        self->mWheelTimerLoop = nullptr;
        self->endWheel();
    });
    return true;
}

void ScrollView::endWheel() {
    // After a pan has taken over the turn, mWheeling is already false, so scrollViewDidEndDragging
    // is not sent twice.
    if (!mWheeling) return;
    mWheeling = mDragging = false;
    if (auto d = mScrollDelegate.lock()) d->scrollViewDidEndDragging(*this);
}

void ScrollView::cancelWheelTimer() {
    // The identifiers are reset whether or not a cancel was made.
    if (mWheelTimer != 0 && mWheelTimerLoop == &mainQueue()) mWheelTimerLoop->cancelTimer(mWheelTimer);
    mWheelTimer = 0;
    mWheelTimerLoop = nullptr;
}

// ---- TableViewCell ----

TableViewCell::TableViewCell(Style style, std::string reuseIdentifier) : mStyle(style), mReuse(std::move(reuseIdentifier)) {
    // A content view holds the image, text and detail; Subtitle cells use a 12-point detail, all
    // other styles 17 points, and Value1 right-aligns it.
    mContent = std::make_shared<View>();
    mImage = std::make_shared<ImageView>();
    mImage->setContentMode(ContentMode::AspectFit);
    mText = std::make_shared<Label>();
    mText->setFont(Font::systemFont(17));
    mDetail = std::make_shared<Label>();
    mDetail->setFont(Font::systemFont(style == Style::Subtitle ? 12 : 17));
    mDetail->setTextColor(Color::grey(0.5));
    if (style == Style::Value1) mDetail->setTextAlignment(TextAlignment::Right);
    mContent->addSubview(mImage);
    mContent->addSubview(mText);
    mContent->addSubview(mDetail);
    addSubview(mContent);
}

void TableViewCell::setAccessory(Accessory accessory) {
    mAccessory = accessory;
    // Both are needed: an accessory reserves 30 points in layout and is drawn by draw.
    setNeedsLayout();
    setNeedsDisplay();
}

// The animated flag is ignored; the cell redraws only on a real change.
void TableViewCell::setSelected(bool selected, bool) {
    if (selected == mSelected) return;
    mSelected = selected;
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted) {
    if (highlighted == mHighlighted) return;
    mHighlighted = highlighted;
    setNeedsDisplay();
}

// ---- TableViewCellEditControl ----

namespace {
// The red of the delete control and of the Delete button.
const Color kDeleteRed = Color::fromRgb255(230, 40, 32);
}  // namespace

// A clear background leaves only the drawn disc visible.
TableViewCellEditControl::TableViewCellEditControl() { setBackgroundColor(Color::clear()); }

void TableViewCellEditControl::setOpen(bool open) {
    if (open == mOpen) return;
    mOpen = open;
    setNeedsDisplay();
}

void TableViewCellEditControl::draw(Canvas& canvas, const Rect&) {
    // Drawn as paths at the window's own scale: round and crisp at every pixel density.
    const Rect b = bounds();
    const double d = TableViewCell::kEditControlDiameter;
    // The disc's origin is rounded to whole points.
    const Rect disc{std::round(b.midX() - d / 2), std::round(b.midY() - d / 2), d, d};
    gfx::Context& g = canvas.gfx();
    // A thin light ring keeps the disc apart from a dark or a coloured (selected) row.
    g.setFillColor(Color::white().withAlpha(0.9));
    g.fillEllipse(disc.inset(-1.5, -1.5));
    // When pressed, the disc turns a darker red.
    g.setFillColor(isHighlighted() ? Color(0.7, 0.12, 0.1) : kDeleteRed);
    g.fillEllipse(disc);
    const Point c = disc.centre();
    const double half = 6, thick = 2;
    // Open shows a vertical bar 2 wide and 12 tall, and closed shows a horizontal bar 12 wide and
    // 2 tall.
    const Rect bar = mOpen ? Rect{c.x - thick / 2, c.y - half, thick, 2 * half} : Rect{c.x - half, c.y - thick / 2, 2 * half, thick};
    canvas.fillRoundedRect(bar, 0.5, Color::white());
}

// ---- TableViewCell editing ----

TableView* TableViewCell::table() const { return dynamic_cast<TableView*>(superview()); }

void TableViewCell::setEditing(bool editing) {
    if (editing == mEditing) return;
    mEditing = editing;
    // The edit control and the Delete button are made the first time editing turns on and are kept
    // afterwards.
    if (editing && !mEditControl) {
        TableViewCell* self = this;  // the cell owns both controls
        mEditControl = std::make_shared<TableViewCellEditControl>();
        mEditControl->addAction(
            [self](Control&, const Event*) {
                TableView* t = self->table();
                if (!t) return;
                // Tapping the control of the row already confirming hides the Delete button;
                // otherwise the table shows this row's button, which first hides any other.
                if (t->indexPathForDeleteConfirmation() == self->mIndexPath) t->hideDeleteConfirmation();
                else t->showDeleteConfirmation(self->mIndexPath);
            },
            ControlEvent::TouchUpInside);
        addSubview(mEditControl);
        mDelete = std::make_shared<Button>(Button::Type::Custom);
        mDelete->setTitle("Delete");
        mDelete->setTitleColor(Color::white());
        mDelete->titleLabel().setFont(Font::systemFont(17));
        mDelete->setBackgroundColor(kDeleteRed);
        mDelete->addAction(
            [self](Control&, const Event*) {
                TableView* t = self->table();
                // Ignores a tap that arrives when this row is no longer confirming.
                if (!t || !self->isShowingDeleteConfirmation()) return;
                const IndexPath ip = self->mIndexPath;
                t->hideDeleteConfirmation();
                // The cell does not remove itself; the row goes only when the data source updates
                // the table.
                if (auto ds = t->mDataSource.lock()) ds->commitEditingStyle(*t, TableViewCellEditingStyle::Delete, ip);
            },
            ControlEvent::TouchUpInside);
        addSubview(mDelete);
    }
    // Leaving edit mode clears the flag directly, because setShowingDeleteConfirmation ignores
    // requests while not editing.
    if (!editing) mConfirming = false;
    if (mEditControl) {
        mEditControl->setHidden(!editing);
        mEditControl->setOpen(isShowingDeleteConfirmation());
        mDelete->setHidden(!isShowingDeleteConfirmation());
    }
    setNeedsLayout();
}

void TableViewCell::setShowingDeleteConfirmation(bool showing) {
    // A confirmation can only be shown while the cell is editing.
    showing = showing && mEditing;
    if (showing == mConfirming) return;
    mConfirming = showing;
    if (mEditControl) {
        mEditControl->setOpen(showing);
        mDelete->setHidden(!showing);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::prepareForReuse() {
    // Pooled cells lose their confirmation, selection, highlight and transparency; tile then sets
    // the state for the new row.
    setShowingDeleteConfirmation(false);
    setSelected(false);
    setHighlighted(false);
    setAlpha(1);
}

void TableViewCell::setLayoutMargins(double left, double right) {
    mMarginLeft = left;
    mMarginRight = right;
    setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    double left = 0, right = b.width();
    // The edit control takes a left strip, the Delete button a right strip, and the accessory 30
    // points; the content view fills what remains.
    if (mEditing && mEditControl) {
        mEditControl->setFrame({0, 0, kEditControlWidth, b.height()});
        left = kEditControlWidth;
    }
    if (isShowingDeleteConfirmation() && mDelete) {
        // As wide as its word needs, with room either side.
        const double w = std::max(72.0, std::ceil(mDelete->titleLabel().sizeThatFits({1e4, b.height()}).width) + 32);
        mDelete->setFrame({b.width() - w, 0, w, b.height()});
        right -= w;
    }
    if (mAccessory != Accessory::None) right -= 30;
    mContent->setFrame({left, 0, std::max(0.0, right - left), b.height()});
    const Rect c = mContent->bounds();
    double x = mMarginLeft;
    const bool hasImage = !mImage->imageName().empty();
    if (hasImage) {
        // The image is square, at most 40 points and 8 less than the row's height: a 44-point row
        // gives 36.
        const double s = std::min(c.height() - 8, 40.0);
        mImage->setFrame({x, (c.height() - s) / 2, s, s});
        x += s + 10;
    }
    mImage->setHidden(!hasImage);
    const double w = std::max(0.0, c.width() - x - mMarginRight);
    switch (mStyle) {
        case Style::Default:
            mText->setFrame({x, 0, w, c.height()});
            mDetail->setHidden(true);
            break;
        case Style::Value1:
            // Value1 splits the width 60/40: w = 300 gives a 180-point title and a 120-point
            // value.
            mText->setFrame({x, 0, w * 0.6, c.height()});
            mDetail->setFrame({x + w * 0.6, 0, w * 0.4, c.height()});
            mDetail->setHidden(mDetail->text().empty());
            break;
        case Style::Subtitle: {
            // Title and subtitle as one block centred in the row; a title alone is centred.
            const bool detail = !mDetail->text().empty();
            // A line height of 20.3 gives 21 + 2 = 23 points.
            const double th = std::ceil(mText->font().lineHeight()) + 2;
            const double dh = detail ? std::ceil(mDetail->font().lineHeight()) + 2 : 0;
            const double top = std::max(0.0, (c.height() - th - dh) / 2);
            mText->setFrame({x, top, w, th});
            mDetail->setFrame({x, top + th, w, dh});
            mDetail->setHidden(!detail);
            break;
        }
    }
}

void TableViewCell::draw(Canvas& canvas, const Rect&) {
    const Rect b = bounds();
    if ((mSelected || mHighlighted) && mSelectionStyle != SelectionStyle::None)
        canvas.fillRect(b, mHighlighted && !mSelected ? mSelectedColor.withAlpha(0.6) : mSelectedColor);
    gfx::Context& g = canvas.gfx();
    // The checkmark uses the text colour and the disclosure chevron uses grey; both sit 22 points
    // from the right edge, inside the 30 points layoutSubviews reserves.
    const Color mark = mText->textColor();
    g.setStrokeColor(mark);
    g.setLineWidth(2);
    const double x = b.width() - 22, y = b.midY();
    if (mAccessory == Accessory::Checkmark) {
        g.beginPath();
        g.moveTo({x - 6, y});
        g.lineTo({x - 2, y + 5});
        g.lineTo({x + 7, y - 6});
        g.strokePath();
    } else if (mAccessory == Accessory::DisclosureIndicator) {
        g.setStrokeColor(Color::grey(0.6));
        g.beginPath();
        g.moveTo({x - 2, y - 6});
        g.lineTo({x + 4, y});
        g.lineTo({x - 2, y + 6});
        g.strokePath();
    }
}

// ---- TableView ----

TableView::TableView(const Rect& frame, Style style) : ScrollView(frame), mStyle(style) {
    // Only one touch is taken; the touch handlers read only the first.
    setMultipleTouchEnabled(false);
    if (style == Style::Grouped) setBackgroundColor(Color::grey(0.94));
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    mDataSource = std::move(dataSource);
    reloadData();
}

void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    // The same object is given to ScrollView's setDelegate and also kept as the table delegate.
    setDelegate(delegate);
    mDelegate = std::move(delegate);
    reloadData();
}

void TableView::setRowHeight(double height) {
    mRowHeight = height;
    reloadData();
}

void TableView::setSectionHeaderHeight(double height) {
    mHeaderHeight = height;
    reloadData();
}

int TableView::numberOfRows(int section) const {
    // Out-of-range sections report zero rows.
    return section >= 0 && section < int(mSections.size()) ? int(mSections[std::size_t(section)].rowTops.size()) : 0;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    // Cells without a reuse identifier are removed but not pooled.
    if (!cell->reuseIdentifier().empty()) mPool[cell->reuseIdentifier()].push_back(cell);
}

void TableView::reloadData() {
    // The rows may have changed under a revealed Delete button.
    mConfirming.reset();
    for (auto& [ip, cell] : mVisible) recycle(cell);
    mVisible.clear();
    computeLayout();
    // The selection survives only if it is still in range; the highlight is always cleared, and
    // cells return at the next layout.
    if (mSelected && (mSelected->section >= numberOfSections() || mSelected->row >= numberOfRows(mSelected->section)))
        mSelected.reset();
    mHighlighted.reset();
    setNeedsLayout();
    setNeedsDisplay();
}

void TableView::computeLayout() {
    auto ds = mDataSource.lock();
    auto dg = mDelegate.lock();
    for (auto& h : mHeaders) h.view->removeFromSuperview();
    mHeaders.clear();
    mSections.clear();
    double y = 0;
    // With no data source there are no sections, and the content height is 0 for a plain table or
    // 20 for a grouped one.
    const int sections = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    for (int s = 0; s < sections; ++s) {
        Section sec;
        sec.top = y;
        sec.title = ds->titleForHeader(*this, s);
        double hh = dg ? dg->heightForHeader(*this, s) : -1;
        // A non-negative delegate height wins, then a non-negative mHeaderHeight, then the
        // defaults: grouped tables use 44 with a title and 20 without, and plain tables use 28
        // with a title and 0 without.
        if (hh < 0) hh = mHeaderHeight >= 0 ? mHeaderHeight : (mStyle == Style::Grouped ? (sec.title.empty() ? 20 : 44) : (sec.title.empty() ? 0 : 28));
        sec.headerHeight = hh;
        y += hh;
        const int rows = std::max(0, ds->numberOfRows(*this, s));
        for (int r = 0; r < rows; ++r) {
            double h = dg ? dg->heightForRow(*this, {s, r}) : -1;
            // A negative delegate height means the table's row height is used.
            if (h < 0) h = mRowHeight;
            // Row tops are absolute content y positions in ascending order, which the binary
            // search in indexPathForRowAtPoint relies on.
            sec.rowTops.push_back(y);
            sec.rowHeights.push_back(h);
            y += h;
        }
        // A custom header view beats the title; it spans the full width, while a title label is
        // inset 15 points on each side.
        if (auto custom = dg ? dg->viewForHeader(*this, s) : nullptr) {
            custom->setFrame({0, sec.top, bounds().width(), hh});
            mHeaders.push_back({custom, true, s});
            addSubview(custom);
        } else if (!sec.title.empty()) {
            auto label = std::make_shared<Label>(Rect{15, sec.top, std::max(0.0, bounds().width() - 30), hh});
            label->setText(sec.title);
            label->setFont(Font::systemFont(mStyle == Style::Grouped ? 13 : 15));
            label->setTextColor(mHeaderColor);
            mHeaders.push_back({label, false, s});
            addSubview(label);
        }
        mSections.push_back(std::move(sec));
    }
    // Grouped tables get 20 extra points below the last section.
    if (mStyle == Style::Grouped) y += 20;
    setContentSize({bounds().width(), y});
}

Rect TableView::rectForRow(IndexPath ip) const {
    // Out-of-range paths give an empty rect, which scrollToRow treats as nothing to scroll to.
    if (ip.section < 0 || ip.section >= int(mSections.size())) return {};
    const Section& s = mSections[std::size_t(ip.section)];
    if (ip.row < 0 || ip.row >= int(s.rowTops.size())) return {};
    return {0, s.rowTops[std::size_t(ip.row)], bounds().width(), s.rowHeights[std::size_t(ip.row)]};
}

Rect TableView::rectForHeader(int section) const {
    if (section < 0 || section >= int(mSections.size())) return {};
    const Section& s = mSections[std::size_t(section)];
    return {0, s.top, bounds().width(), s.headerHeight};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    for (std::size_t s = 0; s < mSections.size(); ++s) {
        const Section& sec = mSections[s];
        // upper_bound finds the first row starting below p.y, so the row before it is the only
        // candidate: with tops [0, 44, 88] and heights of 44, y 50 gives row 1.
        auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), p.y);
        // A point above the first row, for example in the header, moves on to the next section.
        if (it == sec.rowTops.begin()) continue;
        const std::size_t r = std::size_t(it - sec.rowTops.begin()) - 1;
        if (p.y < sec.rowTops[r] + sec.rowHeights[r] && p.x >= 0 && p.x < bounds().width()) return IndexPath{int(s), int(r)};
    }
    return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = mPool.find(identifier);
    // Null when nothing is pooled for the identifier, leaving cell creation to the caller.
    if (it == mPool.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    // Pooled cells are reset when they are taken out.
    cell->prepareForReuse();
    return cell;
}

TableViewCell* TableView::cellForRow(IndexPath ip) const {
    auto it = mVisible.find(ip);
    return it == mVisible.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> out;
    for (auto& [ip, c] : mVisible) out.push_back(c.get());
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [ip, c] : mVisible) out.push_back(ip);
    return out;
}

// Cells whose rows no longer meet the bounds are pooled first; then every row meeting the bounds
// gets a cell, and the data source is asked only for rows that have none.
void TableView::tile() {
    auto ds = mDataSource.lock();
    const Rect visible = bounds();
    // Cells that left the visible area go to the pool.
    for (auto it = mVisible.begin(); it != mVisible.end();) {
        if (!rectForRow(it->first).intersects(visible)) {
            recycle(it->second);
            it = mVisible.erase(it);
        } else {
            ++it;
        }
    }
    if (!ds) return;
    for (std::size_t s = 0; s < mSections.size(); ++s) {
        const Section& sec = mSections[s];
        for (std::size_t r = 0; r < sec.rowTops.size(); ++r) {
            const IndexPath ip{int(s), int(r)};
            const Rect rr = rectForRow(ip);
            // Rows ascend within a section, so the first row starting at or below the visible
            // bottom ends that section's loop.
            if (rr.minY() >= visible.maxY()) break;
            if (!rr.intersects(visible)) continue;
            auto& slot = mVisible[ip];
            if (!slot) {
                auto cell = ds->cellForRow(*this, ip);
                // A null cell from the data source is replaced by a default cell.
                if (!cell) cell = std::make_shared<TableViewCell>();
                // mCellsMade counts each cell object once, when it is first shown; cells reused
                // from the pool do not count again.
                if (!cell->mUsed) {
                    cell->mUsed = true;
                    ++mCellsMade;
                }
                slot = cell;
                // Inserting at index 0 keeps cells below the headers.
                insertSubview(cell, 0);
            }
            // Each pass copies the table's state onto every visible cell, so a reused cell cannot
            // keep another row's selection, editing or confirmation.
            slot->mIndexPath = ip;
            slot->setFrame(rr);
            slot->setSelected(mSelected == ip);
            slot->setHighlighted(mHighlighted == ip);
            slot->setEditing(mEditing && ds->canEditRow(*this, ip));
            slot->setShowingDeleteConfirmation(mConfirming == ip);
        }
    }
}

void TableView::layoutSubviews() {
    // Header widths follow the bounds; their y positions are left to pinHeaders.
    for (auto& h : mHeaders) {
        const Rect f = h.view->frame();
        h.view->setFrame(h.custom ? Rect{0, f.y(), bounds().width(), f.height()}
                                  : Rect{15, f.y(), std::max(0.0, bounds().width() - 30), f.height()});
    }
    tile();
    pinHeaders();
}

void TableView::didScroll() {
    ScrollView::didScroll();
    tile();
    pinHeaders();
}

void TableView::pinHeaders() {
    for (auto& h : mHeaders) {
        if (h.section < 0 || h.section >= int(mSections.size())) continue;
        const Section& sec = mSections[std::size_t(h.section)];
        double y = sec.top;
        if (mStyle == Style::Plain) {
            const double end = std::size_t(h.section) + 1 < mSections.size() ? mSections[std::size_t(h.section) + 1].top
                                                                              : contentSize().height;
            // Plain headers stick to the visible top until the next section pushes them up: with
            // header height 28 and the next section at 500, offset 300 gives y 300 and offset 480
            // gives 472.
            y = std::max(sec.top, std::min(bounds().y(), end - sec.headerHeight));
        }
        const Rect f = h.view->frame();
        // Frames are set only when they change.
        if (f.y() != y) h.view->setFrame({f.x(), y, f.width(), f.height()});
    }
}

Rect TableView::rowsArea() const {
    const Rect b = bounds();
    double top = b.minY();
    // A header at (or pinned to) the top edge covers the rows that scroll under it.
    for (const Header& h : mHeaders) {
        const Rect f = h.view->frame();
        // Visible headers at or above the top edge, within 1e-9, push the top of the rows area
        // down to their bottom.
        if (!h.view->isHidden() && f.minY() <= b.minY() + 1e-9 && f.maxY() > top) top = f.maxY();
    }
    top = std::min(top, b.maxY());
    return {b.minX(), top, b.width(), b.maxY() - top};
}

std::optional<Rect> TableView::clipRectForSubview(const View& subview) const {
    if (!dynamic_cast<const TableViewCell*>(&subview)) return std::nullopt;
    const Rect rows = rowsArea();
    // Cells are clipped only when a header covers part of the view.
    if (rows.minY() <= bounds().minY()) return std::nullopt;
    return rows;
}

void TableView::draw(Canvas& canvas, const Rect& dirty) {
    // Separators between the rows of a plain table.
    if (mStyle != Style::Plain) return;
    const double rowsTop = rowsArea().minY();
    for (const Section& sec : mSections)
        for (std::size_t r = 0; r < sec.rowTops.size(); ++r) {
            // Separators lie half a point above each row's bottom; lines outside the dirty area,
            // with 1 point of slack, or under a pinned header are skipped.
            const double y = sec.rowTops[r] + sec.rowHeights[r] - 0.5;
            if (y < dirty.minY() - 1 || y > dirty.maxY() + 1 || y < rowsTop) continue;
            canvas.strokeLine({15, y}, {bounds().width(), y}, 0.5, mSeparator);
        }
}

void TableView::selectRow(std::optional<IndexPath> ip, bool animated, ScrollPosition position) {
    if (mSelected) {
        if (auto* c = cellForRow(*mSelected)) c->setSelected(false, animated);
    }
    // An out-of-range path clears the selection.
    mSelected = ip && ip->section < numberOfSections() && ip->row < numberOfRows(ip->section) ? ip : std::nullopt;
    if (mSelected) {
        if (auto* c = cellForRow(*mSelected)) c->setSelected(true, animated);
        if (position != ScrollPosition::None) scrollToRow(*mSelected, position, animated);
    }
}

void TableView::deselectRow(IndexPath ip, bool animated) {
    if (mSelected != ip) return;
    if (auto* c = cellForRow(ip)) c->setSelected(false, animated);
    mSelected.reset();
}

void TableView::scrollToRow(IndexPath ip, ScrollPosition position, bool animated) {
    // Pending layout is applied first, so header frames and rows are current.
    layoutIfNeeded();
    const Rect r = rectForRow(ip);
    if (r.isEmpty()) return;
    // The row is shown below its section's header, which stays over the rows of a plain table.
    double header = 0;
    if (mStyle == Style::Plain)
        for (const Header& hv : mHeaders)
            if (hv.section == ip.section) header = mSections[std::size_t(ip.section)].headerHeight;
    const double h = bounds().height();
    Point o = contentOffset();
    switch (position) {
        case ScrollPosition::Top: o.y = r.minY() - header; break;
        // Middle centres the row in the space below the header: h 400, header 28 and a row middle
        // at 1000 give o.y = 786, before setContentOffset clamps it.
        case ScrollPosition::Middle: o.y = r.midY() - (h + header) / 2; break;
        case ScrollPosition::Bottom: o.y = r.maxY() - h; break;
        // None makes the smallest scroll that shows both the row and its header above it.
        case ScrollPosition::None: scrollRectToVisible({r.x(), r.y() - header, r.width(), r.height() + header}, animated); return;
    }
    setContentOffset(o, animated);
}

void TableView::insertRows(const std::vector<IndexPath>& rows, bool) {
    if (mSelected) {
        IndexPath s = *mSelected;
        for (const IndexPath& ip : rows)
            if (ip.section == mSelected->section && ip.row <= mSelected->row) ++s.row;
        mSelected = s;
    }
    // The adjusted selection is kept across reloadData and put back afterwards.
    const auto keep = mSelected;
    reloadData();
    mSelected = keep;
    tile();
}

void TableView::deleteRows(const std::vector<IndexPath>& rows, bool) {
    if (mSelected) {
        IndexPath s = *mSelected;
        bool gone = false;
        for (const IndexPath& ip : rows) {
            // Deleting the selected row clears the selection; each deleted row before it in the
            // same section moves it up one.
            if (ip == *mSelected) gone = true;
            else if (ip.section == mSelected->section && ip.row < mSelected->row) --s.row;
        }
        mSelected = gone ? std::nullopt : std::optional<IndexPath>(s);
    }
    const auto keep = mSelected;
    reloadData();
    mSelected = keep;
    // Re-applying the offset clamps it to the smaller content.
    setContentOffset(contentOffset());
    tile();
}

void TableView::moveRow(IndexPath from, IndexPath to) {
    if (mSelected == from) {
        mSelected = to;
    } else if (mSelected) {
        IndexPath s = *mSelected;
        // A move counts as a removal followed by an insertion: with row 4 selected, moving row 1
        // to row 6 gives 3, then 6 > 3 leaves it at 3.
        if (from.section == s.section && from.row < s.row) --s.row;
        if (to.section == s.section && to.row <= s.row) ++s.row;
        mSelected = s;
    }
    const auto keep = mSelected;
    reloadData();
    mSelected = keep;
    tile();
}

void TableView::setEditing(bool editing, bool) {
    if (editing == mEditing) return;
    // Leaving edit mode hides any Delete button first.
    if (!editing) hideDeleteConfirmation();
    mEditing = editing;
    auto ds = mDataSource.lock();
    // Only visible cells change now; other rows get the state from tile when they appear.
    for (auto& [ip, cell] : mVisible) cell->setEditing(editing && ds && ds->canEditRow(*this, ip));
}

void TableView::showDeleteConfirmation(IndexPath ip) {
    auto ds = mDataSource.lock();
    // Confirmation needs edit mode, a data source, an in-range path and an editable row.
    if (!mEditing || !ds || ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
        ip.row >= numberOfRows(ip.section) || !ds->canEditRow(*this, ip))
        return;
    if (mConfirming == ip) return;
    // Only one row confirms at a time, so any other confirmation is hidden first.
    hideDeleteConfirmation();
    mConfirming = ip;
    if (auto* c = cellForRow(ip)) c->setShowingDeleteConfirmation(true);
}

void TableView::hideDeleteConfirmation() {
    if (!mConfirming) return;
    if (auto* c = cellForRow(*mConfirming)) c->setShowingDeleteConfirmation(false);
    mConfirming.reset();
}

View* TableView::hitTest(Point p, const Event* event) {
    View* hit = ScrollView::hitTest(p, event);
    // While a Delete button is showing, every hit outside that button goes to the table, so
    // touchesBegan hides the confirmation.
    if (!hit || !mConfirming) return hit;
    const TableViewCell* cell = cellForRow(*mConfirming);
    if (cell && cell->mDelete && hit->isDescendantOf(cell->mDelete.get())) return hit;
    return this;
}

void TableView::setHighlightedRow(std::optional<IndexPath> row) {
    // Setting the same row again changes nothing.
    if (mHighlighted == row) return;
    if (mHighlighted)
        if (auto* c = cellForRow(*mHighlighted)) c->setHighlighted(false);
    mHighlighted = row;
    if (mHighlighted)
        if (auto* c = cellForRow(*mHighlighted)) c->setHighlighted(true);
}

void TableView::touchesBegan(const TouchSet& touches, const Event&) {
    if (mConfirming) {
        // The touch that hides a revealed Delete button does nothing else.
        hideDeleteConfirmation();
        return;
    }
    // Only the first touch is read.
    const Point p = touches.front()->locationInView(this);
    // A row hidden under a header is not there to be touched.
    if (p.y < rowsArea().minY()) return;
    auto ip = indexPathForRowAtPoint(p);
    if (!ip) return;
    auto dg = mDelegate.lock();
    // No highlight when selection is off or the delegate declines.
    if (!mAllowsSelection || (dg && !dg->shouldHighlightRow(*this, *ip))) return;
    setHighlightedRow(ip);
}

void TableView::touchesMoved(const TouchSet& touches, const Event&) {
    if (!mHighlighted) return;
    const auto ip = indexPathForRowAtPoint(touches.front()->locationInView(this));
    // Moving off the row drops the highlight, and moving back does not restore it.
    if (ip != mHighlighted) setHighlightedRow(std::nullopt);
}

void TableView::touchesEnded(const TouchSet&, const Event&) {
    // A row is selected only if its highlight survived the touch; the delegate hears of the
    // previous row's deselection before the new selection, and reselecting the same row sends only
    // didSelectRow.
    const auto ip = mHighlighted;
    setHighlightedRow(std::nullopt);
    if (!ip) return;
    const auto previous = mSelected;
    selectRow(ip, false);
    auto dg = mDelegate.lock();
    if (dg && previous && previous != ip) dg->didDeselectRow(*this, *previous);
    if (dg) dg->didSelectRow(*this, *ip);
}

void TableView::touchesCancelled(const TouchSet&, const Event&) { setHighlightedRow(std::nullopt); }

}  // namespace platform::ui
