// The information screen: the about box for both device classes, the link sections, and which
// taps open which pages.
#include "tests/support/UiTestSupport.h"
#include "tests/support/WheelSupport.h"

#include "ui/info/InfoLinks.h"
#include "ui/info/iVLInformationViewController.h"

#include "platform/gfx/AssetManifest.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"

#include <set>
#include <string>
#include <vector>

namespace {

using namespace ui_test;

class InformationScreenTest : public UiTest {
protected:
    // Each test starts from the same shared state: a fixed image folder, display name and version
    // string. URL opening is replaced by a recorder that returns success without leaving the
    // process. Scheme queries are answered from `installed`. Localized strings start empty, so
    // every header and URL key falls back to itself.
    InformationScreenTest() {
        platform::gfx::setImageFolder(VELDRIN_IMAGE_DIR);
        Application& app = Application::shared();
        app.setInfoValue("CFBundleDisplayName", "Veldrin");
        app.setInfoValue("CFBundleShortVersionString", "1.2.3");
        // Each URL is recorded in order of opening, so tests compare `opened` against the exact
        // sequence of addresses they expect.
        app.setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // An app counts as installed only if a test put its URL scheme into `installed` before the
        // screen was built.
        app.setSchemeHandlerQuery([this](const std::string& scheme) { return installed.count(scheme) > 0; });
        LocalizedStrings::shared().clear();
    }
    // The opener and query lambdas capture this fixture, so they are cleared here. The main screen
    // also goes back to tablet(1), because show() changes it for each test.
    ~InformationScreenTest() override {
        Application::shared().setURLOpener({});
        Application::shared().setSchemeHandlerQuery({});
        LocalizedStrings::shared().clear();
        Screen::setMain(Screen::tablet(1));
    }
    // The screen as the top bar shows it, on a window of the device class.
    std::shared_ptr<iVLInformationViewController> show(bool phone) {
        // The device class is set before the controller is created, so the controller sees the
        // class of the current case from the start.
        Screen::setMain(phone ? Screen::phone(1) : Screen::tablet(1));
        auto info = std::make_shared<iVLInformationViewController>();
        // A fixed 350 by 516 frame makes the table's frame predictable: with the 150-point tablet
        // box the table is {0, 150, 350, 366}, and with the 110-point phone box it is {0, 110,
        // 350, 406}.
        info->view()->setFrame({0, 0, 350, 516});
        rootView().addSubview(info->view());
        // Rendering runs layout, so the frames and rows read by the tests are final.
        headless.render();
        return info;
    }
    std::vector<std::string> opened;
    std::set<std::string> installed;
};

TEST_F(InformationScreenTest, AboutBoxAndListFollowTheDeviceClass) {
    // Phone: 110-point about box, 64-point rows, 7 apps. Tablet: 150-point box, 78-point rows, 11
    // apps.
    struct Case {
        bool phone;
        double box, rowHeight;
        std::size_t apps;
    } cases[] = {{true, 110, 64, 7}, {false, 150, 78, 11}};
    for (const Case& c : cases) {
        auto info = show(c.phone);
        EXPECT_EQ(info->isiPhone(), c.phone);
        EXPECT_EQ(info->infoBkgView()->frame().height(), c.box);
        EXPECT_EQ(info->tableView()->frame(), (Rect{0, c.box, 350, 516 - c.box}));
        EXPECT_EQ(info->tableView()->rowHeight(), c.rowHeight);
        EXPECT_EQ(info->appsTable().size(), c.apps);
        EXPECT_EQ(info->appNameLabel()->text(), "VEX Veldrin");
        EXPECT_EQ(info->appVersionLabel()->text(), "Version 1.2.3");
        EXPECT_EQ(info->appDescLabel()->text(), "Duophonic Synthesizer");
        TableView& t = *info->tableView();
        EXPECT_EQ(t.numberOfSections(), 4);
        // Sections in order are help (2 rows), news (3), apps (one per catalogue entry for the
        // class) and controllers (5).
        EXPECT_EQ((std::vector<int>{t.numberOfRows(0), t.numberOfRows(1), t.numberOfRows(2), t.numberOfRows(3)}),
                  (std::vector<int>{2, 3, int(c.apps), 5}));
        // A section number past the fourth gives zero rows rather than failing.
        EXPECT_EQ(info->numberOfRows(t, 7), 0);
        // The view is removed so the next case's screen is the only one under the root view.
        info->view()->removeFromSuperview();
    }
}

TEST_F(InformationScreenTest, HeadersUseLocalizedTextsWithTheKeyAsFallback) {
    LocalizedStrings::shared().set("Info_Help", "Help");
    auto info = show(false);
    EXPECT_EQ(info->titleForHeaderInSection(0), "Help");
    EXPECT_EQ(info->titleForHeaderInSection(1), "Info_LatestNews");
    // A section with no header gives an empty title, not a key.
    EXPECT_EQ(info->titleForHeaderInSection(9), "");
    EXPECT_TRUE(headless.labelWithText("Help")) << "the orange header view shows the text";
}

TEST_F(InformationScreenTest, RowsOpenTheirPagesOnlyWhenTheyCan) {
    auto info = show(false);
    TableView& t = *info->tableView();
    // Without a localized manual address the key itself is no URL: nothing opens.
    info->didSelectRow(t, {0, 0});
    EXPECT_TRUE(opened.empty());
    LocalizedStrings::shared().set("Info_ManualURL", "https://example.org/manual-en.pdf");
    info->didSelectRow(t, {0, 0});
    info->didSelectRow(t, {1, 2});
    info->didSelectRow(t, {3, 4});
    // Section 3 has rows 0 to 4, so row 5 opens nothing.
    info->didSelectRow(t, {3, 5});  // outside the list
    info->didSelectRow(t, {2, 0});  // app rows act through their buttons only
    // Only three of the six selections open something, and they appear in the order selected.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/manual-en.pdf", info::newsRows()[2].address,
                                                info::controllers()[4].address}));
}

TEST_F(InformationScreenTest, TappedRowLosesItsHighlightAndOpensItsLink) {
    auto info = show(false);
    TableView& t = *info->tableView();
    // The first news row is scrolled into view so a real tap at its centre reaches it.
    t.scrollToRow({1, 0}, TableView::ScrollPosition::Top, false);
    headless.render();
    // The row is deselected before its link opens.
    std::vector<bool> selectedWhenOpened;
    // This opener also records whether any row was still selected at the moment its link opened.
    Application::shared().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        selectedWhenOpened.push_back(t.indexPathForSelectedRow().has_value());
        return true;
    });
    // The row's centre is converted to window coordinates, which is where the headless tap is
    // delivered.
    Point p = t.convertPointToView(t.rectForRow({1, 0}).centre(), nullptr);
    headless.tap(p);
    // Time is advanced so anything the tap schedules has run before the checks.
    headless.advance(0.5);
    EXPECT_FALSE(t.indexPathForSelectedRow());
    EXPECT_EQ(opened, std::vector<std::string>{info::newsRows()[0].address});
    EXPECT_EQ(selectedWhenOpened, std::vector<bool>{false});
}

// On a desktop the mouse wheel scrolls the list as far as a drag of the same length does, on both
// device classes, and opens nothing.
TEST_F(InformationScreenTest, TheWheelScrollsTheListAsFarAsADragOfTheSameLength) {
    for (bool phone : {false, true}) {
        auto info = show(phone);
        TableView& t = *info->tableView();
        // The pointer over the part of the list inside the window.
        const Rect shown = t.convertRectToView(t.bounds(), nullptr).intersection(window().bounds());
        ASSERT_FALSE(shown.isEmpty());
        // Both directions and more than one notch are tried.
        for (double notches : {-1.0, -3.0, 2.0}) {
            const Point at = t.convertPointFromView(shown.centre(), nullptr);
            const WheelAndDrag r = wheelAndDrag(headless, t, at, notches);
            EXPECT_NE(r.byWheel, r.start) << (phone ? "phone, " : "tablet, ") << notches << " notches: the list moved";
            EXPECT_NEAR(r.byWheel, r.byDrag, 1e-9) << (phone ? "phone, " : "tablet, ") << notches << " notches";
        }
        // Scrolling, by wheel or drag, must not count as a tap on a row.
        EXPECT_TRUE(opened.empty());
        info->view()->removeFromSuperview();
    }
}

TEST_F(InformationScreenTest, AppButtonsOpenTheCatalogueOrShowInstalled) {
    // The second catalogue app is marked installed before the screen is built, so its button reads
    // Installed and is disabled.
    installed.insert(info::appCatalogue()[1].urlScheme);
    auto info = show(false);
    TableView& t = *info->tableView();
    t.scrollToRow({2, 0}, TableView::ScrollPosition::Top, false);
    headless.render();
    auto* first = dynamic_cast<TeskiAppTableViewCell*>(t.cellForRow({2, 0}));
    auto* second = dynamic_cast<TeskiAppTableViewCell*>(t.cellForRow({2, 1}));
    // The cast yields null for any other cell class, so the assertion guards the dereferences
    // below.
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->button()->isHidden());
    EXPECT_TRUE(first->button()->isEnabled());
    EXPECT_EQ(first->button()->titleLabel().text(), "App Store");
    EXPECT_FALSE(second->button()->isEnabled());
    EXPECT_EQ(second->button()->titleLabel().text(), "Installed");
    first->button()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // The first app opens its store page, built from its store id.
    EXPECT_EQ(opened, std::vector<std::string>{info::storeAddress(info::appCatalogue()[0].storeId)});
    // A highlighted row leaves its button alone.
    first->setHighlighted(true);
    EXPECT_FALSE(first->button()->isHighlighted());
}

TEST_F(InformationScreenTest, ProductPageButtonOpensThePage) {
    auto info = show(true);
    info->hpButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(opened, std::vector<std::string>{info::productPageAddress()});
}

TEST_F(InformationScreenTest, EveryImageItNamesIsDrawn) {
    std::vector<std::string> names = {"AboutBackground", "AboutIcon"};
    // News rows without an image are skipped; every app and controller icon is checked.
    for (const auto& r : info::newsRows())
        if (!r.image.empty()) names.push_back(r.image);
    for (const auto& a : info::appCatalogue()) names.push_back(a.icon);
    for (const auto& c : info::controllers()) names.push_back(c.icon);
    const auto& manifest = platform::gfx::assetManifest();
    // A missing name is printed with the failure.
    for (const auto& n : names) EXPECT_TRUE(manifest.contains(n)) << n;
}

}  // namespace
