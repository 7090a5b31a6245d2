// Labels keep their laid-out text between draws: what a cached draw puts on screen must be
// exactly what a fresh layout draws, before and after the text, style, size or scale change.
#include "platform/gfx/Image.h"
#include "platform/gfx/Text.h"
#include "platform/ui/Label.h"

#include "tests/support/UiTestSupport.h"

#include <cairo.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;
namespace gfx = platform::gfx;

// Renders the window and copies its snapshot's raw bytes, stride times height, so two pictures
// compare byte for byte, row padding included.
std::vector<unsigned char> pixelsOf(HeadlessWindow& w) {
    w.render(true);
    cairo_surface_t* s = w.snapshot().surface();
    // Cairo requires a flush before its image data is read directly, so any pending drawing is in
    // memory first.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    return {data, data + size_t(cairo_image_surface_get_stride(s)) * size_t(cairo_image_surface_get_height(s))};
}

// Index of the first pixel byte that differs (or -1), for a readable failure.
long firstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    // Buffers of different sizes count as differing at byte 0.
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return long(i);
    return -1;
}

class LabelCacheTest : public ::testing::Test {
protected:
    // The members build the run loop and its scope before the two windows, so both windows are
    // created under the main run loop; reordering the members would break this. labels[0] belongs
    // to the scale-1 window and labels[1] to the scale-2 window.
    LabelCacheTest() : loop({true}), scope(loop) {
        for (HeadlessWindow* w : {&atOne, &atTwo}) {
            auto vc = std::make_shared<ViewController>();
            w->setRootViewController(vc);
            vc->view()->setBackgroundColor(Color(0.9, 0.9, 0.85));
            roots.push_back(vc);
            labels.push_back(makeLabels(*vc->view()));
        }
    }
    // Turns caching back on in case a test ends while it is still switched off.
    ~LabelCacheTest() override { gfx::setTextCaching(true); }

    // Labels of every kind of layout: aligned, spaced, wrapped, cut, fitted, dimmed, attributed.
    static std::vector<std::shared_ptr<Label>> makeLabels(View& parent) {
        // The order fixes the indices the change table uses: 0 centred, 1 right-aligned, 2 spaced,
        // 3 wrapped, 4 cut, 5 fitted, 6 dimmed, 7 highlighted, 8 two lines.
        std::vector<std::shared_ptr<Label>> out;
        auto add = [&](Rect frame, const std::string& text) {
            auto l = std::make_shared<Label>(frame);
            l->setText(text);
            parent.addSubview(l);
            out.push_back(l);
            return l;
        };
        add({10, 10, 120, 20}, "Cutoff")->setTextAlignment(TextAlignment::Centre);
        add({10, 35, 120, 20}, "Resonance")->setTextAlignment(TextAlignment::Right);
        auto spaced = add({10, 60, 160, 20}, "");
        spaced->setAttributedText({"SPACED OUT", 2.5, Font("Futura-Bold", 11), Color(0.6, 0.1, 0.1)});
        auto wrapped = add({180, 10, 90, 70}, "A longer caption that wraps over lines");
        wrapped->setNumberOfLines(0);
        wrapped->setFont(Font("HelveticaNeue", 12));
        auto cut = add({180, 90, 70, 20}, "Truncated at the tail");
        cut->setFont(Font::boldSystemFont(13));
        auto fitted = add({10, 90, 60, 20}, "Shrinks to fit this");
        fitted->setAdjustsFontSizeToFitWidth(true, 0.4);
        auto dim = add({10, 120, 120, 20}, "Disabled");
        dim->setEnabled(false);
        auto lit = add({180, 120, 120, 20}, "Highlighted");
        lit->setHighlightedTextColor(Color(0.1, 0.4, 0.9));
        lit->setHighlighted(true);
        auto two = add({10, 150, 100, 40}, "Two lines at most, the rest cut");
        two->setNumberOfLines(2);
        two->setFont(Font("Courier", 11));
        return out;
    }

    // The picture a fresh layout gives for the window as it stands now.
    std::vector<unsigned char> uncached(HeadlessWindow& w) {
        // Caching is off only for this one render, then on again, so the cached and fresh pictures
        // come from the same window state.
        gfx::setTextCaching(false);
        std::vector<unsigned char> p = pixelsOf(w);
        gfx::setTextCaching(true);
        return p;
    }

    platform::RunLoop loop;
    platform::ScopedMainRunLoop scope;
    HeadlessWindow atOne{Size{320, 200}, 1.0};
    HeadlessWindow atTwo{Size{320, 200}, 2.0};
    std::vector<std::shared_ptr<ViewController>> roots;
    std::vector<std::vector<std::shared_ptr<Label>>> labels;
};

TEST_F(LabelCacheTest, CachedDrawsMatchFreshLayoutsPixelForPixel) {
    // Fresh pictures are taken first, then the cache is cleared, so the next draws start from an
    // empty cache.
    const auto freshOne = uncached(atOne), freshTwo = uncached(atTwo);
    gfx::clearTextCache();
    // The first draws fill the cache, the next ones reuse it; the two scales take turns on the
    // one drawing context of this thread.
    EXPECT_EQ(firstDifference(pixelsOf(atTwo), freshTwo), -1) << "first draw at scale 2";
    EXPECT_GT(gfx::textCacheSize(), 0u);
    EXPECT_EQ(firstDifference(pixelsOf(atOne), freshOne), -1) << "first draw at scale 1";
    EXPECT_EQ(firstDifference(pixelsOf(atTwo), freshTwo), -1) << "second draw at scale 2";
    EXPECT_EQ(firstDifference(pixelsOf(atOne), freshOne), -1) << "second draw at scale 1";
    EXPECT_EQ(firstDifference(pixelsOf(atOne), freshOne), -1) << "third draw at scale 1";

    // Every kind of change shows at once and matches a fresh layout.
    struct Change {
        const char* what;
        void (*apply)(std::vector<std::shared_ptr<Label>>&);
    };
    const Change changes[] = {
        {"text", [](auto& l) { l[0]->setText("Cutoff Hz"); }},
        {"font", [](auto& l) { l[1]->setFont(Font("Verdana-Bold", 14)); }},
        {"colour", [](auto& l) { l[0]->setTextColor(Color(0.2, 0.7, 0.2)); }},
        {"spacing", [](auto& l) { l[2]->setFontSpacing(0.5); }},
        {"alignment", [](auto& l) { l[0]->setTextAlignment(TextAlignment::Left); }},
        {"width", [](auto& l) { l[4]->setFrame({180, 90, 130, 20}); }},
        {"wrapping width", [](auto& l) { l[3]->setFrame({180, 10, 60, 70}); }},
        {"line count", [](auto& l) { l[8]->setNumberOfLines(1); }},
        {"fitting", [](auto& l) { l[5]->setAdjustsFontSizeToFitWidth(false); }},
        {"highlight", [](auto& l) { l[7]->setHighlighted(false); }},
        {"back again", [](auto& l) { l[0]->setText("Cutoff"); }},
    };
    // The baseline that each change must visibly alter.
    auto previous = pixelsOf(atTwo);
    for (const Change& c : changes) {
        // Each change goes to both label sets, so both windows change alike.
        for (auto& set : labels) c.apply(set);
        const auto cachedTwo = pixelsOf(atTwo), cachedOne = pixelsOf(atOne);
        // Earlier changes stay in place, so even "back again" must differ from the picture before
        // it.
        EXPECT_NE(firstDifference(cachedTwo, previous), -1) << "a change of " << c.what << " shows";
        previous = cachedTwo;
        EXPECT_EQ(firstDifference(cachedTwo, uncached(atTwo)), -1) << "after a change of " << c.what << " at scale 2";
        EXPECT_EQ(firstDifference(cachedOne, uncached(atOne)), -1) << "after a change of " << c.what << " at scale 1";
    }
}

TEST_F(LabelCacheTest, MeasuringWithTheCacheGivesTheFreshSizes) {
    // Each label is measured at three limits; fresh is filled in the same label-then-limit order
    // that i follows below.
    const Size limits[] = {{0, 0}, {60, 100}, {200, 100}};
    std::vector<Size> fresh;
    gfx::setTextCaching(false);
    for (auto& l : labels[0])
        for (Size limit : limits) fresh.push_back(l->sizeThatFits(limit));
    gfx::setTextCaching(true);
    // The first pass fills the cache and the second reads from it; both must equal the uncached
    // sizes.
    for (int pass = 0; pass < 2; ++pass) {
        size_t i = 0;
        for (auto& l : labels[0])
            for (Size limit : limits)
                EXPECT_EQ(l->sizeThatFits(limit), fresh[i++]) << l->text() << " in " << limit.width << ", pass " << pass;
    }
    // A change of style is measured anew.
    auto& l = *labels[0][0];
    const Size before = l.sizeThatFits({0, 0});
    l.setFont(Font::systemFont(30));
    EXPECT_GT(l.sizeThatFits({0, 0}).width, before.width);
}

TEST(TextCacheBoundTest, ManyDistinctStringsKeepTheCacheBounded) {
    gfx::clearTextCache();
    gfx::ImageContext ic(Size{100, 20}, 1.0);
    gfx::TextStyle style;
    // 3000 distinct strings, each drawn and measured; the cache must keep some entries but no more
    // than 2048, and clearing it leaves none.
    for (int i = 0; i < 3000; ++i) {
        const std::string text = "Label " + std::to_string(i);
        gfx::drawText(ic.context(), text, {0, 0, 100, 20}, style);
        gfx::measureText(text, style);
    }
    EXPECT_GT(gfx::textCacheSize(), 0u);
    EXPECT_LE(gfx::textCacheSize(), 2048u);
    gfx::clearTextCache();
    EXPECT_EQ(gfx::textCacheSize(), 0u);
}

}  // namespace
