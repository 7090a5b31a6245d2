// The scale chooser in the fitted canvas: opened from the XY-pad screen's display or from the
// phone's keyboard-bar button, a resize of the window places it as one opened at the new size;
// a window with less room than the chooser asks for shows whole rows, and rows scrolled under a
// table's header are hidden by it, never shown through it.
#include "tests/ui/performance/CanvasHarness.h"

#include "tests/support/WheelSupport.h"

#include "platform/gfx/Image.h"
#include "platform/ui/Navigation.h"
#include "ui/performance/Y3ScaleChooserViewController.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace perf_test;
using Mode = Y3KeyboardViewController::Mode;

enum class Opener { XYDisplay, PhoneBar };

std::string nameOf(Opener o) { return o == Opener::XYDisplay ? "XY display" : "keyboard-bar button"; }
std::string sizeText(Size s) { return std::to_string(int(s.width)) + " x " + std::to_string(int(s.height)); }

// Opens the chooser as a player does; its popover, or null.
PopoverPresentationController* open(CanvasHarness& h, Opener o) {
    if (o == Opener::XYDisplay) {
        h.show(Mode::kModeXYPad);
        h.surface->scaleLabelPushed();
    } else {
        partsBase* button = h.panel->knob(1015);
        if (!button) return nullptr;
        h.panel->move(*button, 1);
    }
    h.headless().advance(0.5);
    h.headless().render(true);
    platform::ui::ViewController* shown = h.surface->presentedViewController();
    return shown ? shown->popoverPresentationController() : nullptr;
}

Y3ScaleChooserViewController* chooserOf(PopoverPresentationController& pc) {
    auto* nav = dynamic_cast<NavigationController*>(&pc.presentedViewController());
    return nav ? dynamic_cast<Y3ScaleChooserViewController*>(nav->topViewController()) : nullptr;
}

// Where the chooser must point, in window points: the display with its legend, or the button.
Rect sourceOf(CanvasHarness& h, Opener o) {
    const View& v = o == Opener::XYDisplay ? static_cast<const View&>(*h.surface->scaleLcd())
                                           : static_cast<const View&>(*h.panel->knob(1015));
    return v.convertRectToView(v.bounds(), nullptr);
}

void expectNear(const Rect& got, const Rect& want, double tolerance, const std::string& what) {
    EXPECT_NEAR(got.x(), want.x(), tolerance) << what;
    EXPECT_NEAR(got.y(), want.y(), tolerance) << what;
    EXPECT_NEAR(got.width(), want.width(), tolerance) << what;
    EXPECT_NEAR(got.height(), want.height(), tolerance) << what;
}

// A resize while the chooser is open places it again: the same frame and arrow as a chooser
// opened in a window of the new size, the arrow on its source, inside the window.
TEST(ScaleChooserFit, AResizeWhileOpenPlacesItAsOneOpenedAtTheNewSize) {
    struct Case {
        bool pad;
        Opener opener;
        Size from, to;
    };
    const Case cases[] = {
        {true, Opener::XYDisplay, {1024, 768}, {1400, 1050}},
        {true, Opener::XYDisplay, {1400, 1050}, {1920, 1080}},  // wider: bars at the sides
        {false, Opener::XYDisplay, {667, 375}, {1334, 750}},
        {false, Opener::PhoneBar, {667, 375}, {1334, 750}},
        {false, Opener::PhoneBar, {736, 414}, {1000, 700}},  // taller: bars above and below
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.pad ? "tablet " : "phone ") + nameOf(c.opener) + ", " + sizeText(c.from) +
                                 " to " + sizeText(c.to);
        Rect fresh;
        Point freshTip;
        {
            CanvasHarness h(c.to, c.pad);
            PopoverPresentationController* pc = open(h, c.opener);
            ASSERT_NE(pc, nullptr) << what;
            fresh = pc->frameInWindow();
            freshTip = pc->arrowTipInWindow();
            h.surface->dismiss(false);
        }
        CanvasHarness h(c.from, c.pad);
        PopoverPresentationController* pc = open(h, c.opener);
        ASSERT_NE(pc, nullptr) << what;
        h.resize(c.to);
        EXPECT_EQ(pc->arrowDirection(), ArrowDown) << what;
        expectNear(pc->frameInWindow(), fresh, 1e-6, what);
        EXPECT_NEAR(pc->arrowTipInWindow().x, freshTip.x, 1e-6) << what;
        EXPECT_NEAR(pc->arrowTipInWindow().y, freshTip.y, 1e-6) << what;
        const Rect source = sourceOf(h, c.opener);
        const Point tip = pc->arrowTipInWindow();
        EXPECT_GE(tip.x, source.minX()) << what;
        EXPECT_LE(tip.x, source.maxX()) << what;
        EXPECT_LE(tip.y, source.minY() + 1e-6) << what << ": the arrow reaches into its source";
        EXPECT_GE(tip.y, source.minY() - 25 * h.root().baseScreenScale()) << what << ": the arrow is far above its source";
        EXPECT_TRUE(h.headless().window().bounds().inset(-1e-6, -1e-6).contains(pc->frameInWindow())) << what;
        // The box keeps its design size: the top bar's bottom stays uncovered.
        const View& bar = *h.root().headerViewController()->view();
        EXPECT_GE(pc->frameInWindow().minY(), bar.convertRectToView(bar.bounds(), nullptr).maxY()) << what;
        h.surface->dismiss(false);
    }
}

// The pixels of a window rectangle, row by row (the headless window has one pixel a point).
std::vector<uint32_t> pixelsOf(const platform::gfx::Image& image, const Rect& r) {
    std::vector<uint32_t> out;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
        for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
            const Color c = image.pixel(x, y);
            out.push_back(uint32_t(c.red * 255 + 0.5) << 16 | uint32_t(c.green * 255 + 0.5) << 8 | uint32_t(c.blue * 255 + 0.5));
        }
    return out;
}

// On the phone the chooser has less room than it asks for: it shows whole rows, also after a
// drag, and what lies above a table's rows (the title bar and the header) looks the same however
// far the table is scrolled: no row shows there.
TEST(ScaleChooserFit, OnThePhoneRowsAreWholeAndNoneShowsAboveTheirHeader) {
    for (Opener opener : {Opener::PhoneBar, Opener::XYDisplay}) {
        for (Size window : {Size{667, 375}, Size{1334, 750}}) {
            const std::string what = nameOf(opener) + ", " + sizeText(window);
            CanvasHarness h(window, false);
            h.mScale.setOctavePosition(8);  // the last row: its table is scrolled
            PopoverPresentationController* pc = open(h, opener);
            ASSERT_NE(pc, nullptr) << what;
            Y3ScaleChooserViewController* chooser = chooserOf(*pc);
            ASSERT_NE(chooser, nullptr) << what;
            const double rowsHeight = chooser->view()->bounds().height() - Y3ScaleChooserViewController::kHeaderHeight;
            EXPECT_LT(chooser->view()->bounds().height(), 400 - NavigationBar::kHeight) << what << ": not squeezed";
            EXPECT_NEAR(std::fmod(rowsHeight, Y3ScaleChooserViewController::kRowHeight), 0, 1e-6)
                << what << ": the box holds " << rowsHeight / Y3ScaleChooserViewController::kRowHeight << " rows";
            for (TableView* table : {chooser->typeTableView(), chooser->keyTableView(), chooser->octPositionTableView(),
                                     chooser->octRangeTableView(), chooser->numStepsTableView()}) {
                // At rest every row in view is whole.
                const Rect rows = table->rowsArea();
                for (TableViewCell* cell : table->visibleCells()) {
                    const Rect f = cell->frame();
                    if (!f.intersects(rows)) continue;
                    EXPECT_TRUE(rows.inset(-1e-6, -1e-6).contains(f))
                        << what << ": row \"" << cell->textLabel().text() << "\" is cut";
                }
            }
            // The title bar and the header of the scrolled table, at rest and scrolled by part of
            // a row, against the table scrolled to its top.
            TableView& table = *chooser->octPositionTableView();
            ASSERT_GT(table.contentOffset().y, 0) << what;
            const Rect header = table.convertRectToView(
                {0, table.contentOffset().y, table.bounds().width(), Y3ScaleChooserViewController::kHeaderHeight}, nullptr);
            const double barHeight = NavigationBar::kHeight * h.root().baseScreenScale();
            // The scroll indicator at the right edge moves with the offset: it stays out.
            const double indicator = 7 * h.root().baseScreenScale();
            const Rect above{header.x(), header.y() - barHeight / 2, header.width() - indicator, header.height() + barHeight / 2};
            const auto picture = [&](double offset) {
                table.setContentOffset({0, offset});
                h.headless().render(true);
                return pixelsOf(h.headless().snapshot(), above);
            };
            const double rest = table.contentOffset().y;
            const std::vector<uint32_t> atTop = picture(0);
            EXPECT_EQ(picture(rest), atTop) << what << ": a row shows above the rows at rest";
            EXPECT_EQ(picture(rest - 11), atTop) << what << ": a row shows above the rows while scrolling";
            // Let go after a drag, a table comes to rest on whole rows.
            TableView& types = *chooser->typeTableView();
            const double s = h.root().baseScreenScale();
            const Point from = types.convertPointToView({50, types.contentOffset().y + 150}, nullptr);
            const Point to{from.x, from.y - 45 * s};
            TouchScript drag;
            drag.down(0, from, 0).drag(0, from, to, 0, 0.3, 10).up(0, to, 0.35);
            h.headless().play(drag);
            h.headless().advance(0.5);
            EXPECT_GT(types.contentOffset().y, 0) << what << ": the drag scrolled";
            EXPECT_NEAR(std::fmod(types.contentOffset().y, Y3ScaleChooserViewController::kRowHeight), 0, 1e-6) << what;
            h.surface->dismiss(false);
        }
    }
}

// On a desktop the mouse wheel scrolls each of the chooser's tables as far as a drag of the same
// length does: after the turn, as after the drag, the table rests on whole rows, at the same row.
// The scale stays as it was.
TEST(ScaleChooserFit, TheWheelScrollsEachTableAsFarAsADragOfTheSameLength) {
    struct Case {
        bool pad;
        Opener opener;
        Size window;
    };
    const Case cases[] = {
        {true, Opener::XYDisplay, {1024, 768}},
        {false, Opener::PhoneBar, {667, 375}},
        {false, Opener::XYDisplay, {1334, 750}},
    };
    for (const Case& c : cases) {
        CanvasHarness h(c.window, c.pad);
        PopoverPresentationController* pc = open(h, c.opener);
        ASSERT_NE(pc, nullptr);
        Y3ScaleChooserViewController* chooser = chooserOf(*pc);
        ASSERT_NE(chooser, nullptr);
        const auto scale = h.mScale.scale();
        int scrolled = 0;
        for (TableView* table : {chooser->typeTableView(), chooser->keyTableView(), chooser->octRangeTableView(),
                                 chooser->numStepsTableView(), chooser->octPositionTableView()}) {
            table->setContentOffset({0, 0});
            const bool scrolls = table->maxContentOffset().y > 0;
            scrolled += scrolls;
            // One notch (less than two rows), two, and back one.
            for (double notches : {-1.0, -2.0, 1.0}) {
                const std::string what = (c.pad ? "tablet " : "phone ") + nameOf(c.opener) + ", " + sizeText(c.window) +
                                         ", table at " + std::to_string(table->frame().x()) + ", " +
                                         std::to_string(notches) + " notches";
                const Rect rows = table->rowsArea();
                const ui_test::WheelAndDrag r = ui_test::wheelAndDrag(h.headless(), *table, rows.centre(), notches);
                EXPECT_NEAR(r.byWheel, r.byDrag, 1e-9) << what;
                EXPECT_NEAR(std::fmod(r.byWheel, Y3ScaleChooserViewController::kRowHeight), 0, 1e-9) << what;
                if (scrolls && notches == -1) {
                    EXPECT_GT(r.byWheel, r.start) << what << ": the table moved";
                }
            }
        }
        EXPECT_GT(scrolled, 0) << "no table scrolls";
        EXPECT_EQ(h.mScale.scale(), scale);
        h.surface->dismiss(false);
    }
}

}  // namespace
