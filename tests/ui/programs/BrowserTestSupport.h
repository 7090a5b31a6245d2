/*
 * Tests the program browser against a real ProgramProcessor. SetUp makes a temporary root per test
 * with three small preset banks, points the application paths at it, and joins a RecordingSynth,
 * user defaults and a FaultyFileSystem into the processor, whose view model the browser shows.
 * openBrowser presents the browser in a navigation controller as an up-arrow popover in the
 * headless window. The helpers then read bar buttons, rows and the selection, and drive taps and
 * handle drags as window touches. TearDown closes the browser before releasing it and deletes the
 * root.
 */
#pragma once
// The program browser over a real program manager: a temporary data home with small preset banks,
// a synth that records what it is sent, files that can be made to fail, and the browser shown as
// the top bar shows it (a popover in a tablet-sized headless window on a virtual clock).

#include "platform/files/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"
#include "programs/ProgramListViewModel.h"
#include "programs/ProgramLog.h"
#include "programs/ProgramProcessor.h"
#include "programs/Y3ApplicationPaths.h"
#include "ui/programs/QZProgramTabViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace browser_test {

using namespace platform::ui;
namespace fs = std::filesystem;
using Op = platform::FaultyFileSystem::Operation;

// Counts note-off requests and writes, and stores values for ids 0..275. Other ids are still
// counted as writes but are not stored, and they read back as 0.
class RecordingSynth final : public ProgramSynth {
public:
    void allNotesOff() override { ++allNotesOffCount; }
    void setParameter(int32_t id, float value) override {
        ++writes;
        if (id >= 0 && id < 276) values[static_cast<size_t>(id)] = value;
    }
    float getParameter(int32_t id) const override { return id >= 0 && id < 276 ? values[static_cast<size_t>(id)] : 0.0f; }
    int allNotesOffCount = 0;
    int writes = 0;
    // Zero-initialised, so any parameter not yet written reads 0.
    std::array<float, 276> values{};
};

// The windows the browser is tried in: the tablet's screen and the phone's two sizes, each with
// the design canvas fitted into it as the program fits it.
struct Device {
    const char* name;
    bool phone;
    Size window;
};
inline constexpr Device kDevices[] = {
    {"tablet 1024 x 768", false, {1024, 768}},
    {"phone 667 x 375", true, {667, 375}},
    {"phone 736 x 414", true, {736, 414}},
};
inline void useDevice(HeadlessWindow& headless, const Device& d) {
    Screen::setMain(d.phone ? Screen::phone(1) : Screen::tablet(1));
    headless.resize(d.window);
    const Size canvas = d.phone ? Size{736, 414} : Size{1024, 768};
    const double scale = std::min(d.window.width / canvas.width, d.window.height / canvas.height);
    headless.window().setCanvasFit(
        scale, {(d.window.width - canvas.width * scale) / 2, (d.window.height - canvas.height * scale) / 2});
}

// Sets the first and the last of the record's parameters, so a loaded program shows in both ends
// of the synth's array.
inline ProgramParameters makeRecord(const std::string& name, float p0) {
    ProgramParameters r = ProgramParameters::empty();
    r.setName(name);
    r.params[0] = p0;
    r.params[275] = 0.25f;
    return r;
}

class BrowserTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the run loop, then the scope that makes it the main
    // loop, then the headless window, which therefore comes up under that loop.
    BrowserTest() : loop({true}), scope(loop), headless(Size{1024, 768}) {}

    void SetUp() override {
        Screen::setMain(Screen::tablet(1));
        // The root is named after the test, so tests do not share files. remove_all clears
        // anything left from an earlier run.
        mRoot = fs::temp_directory_path() /
                ("veldrin_browser_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(mRoot);
        // The overrides must be in place before the processor is made below, so that it finds the
        // banks under this root.
        Y3ApplicationPaths::setDataHomeOverride((mRoot / "data").string());
        Y3ApplicationPaths::setResourceDirectoryOverride((mRoot / "res").string());
        // Three preset banks: factory with 3 programs, rev1 with 1 and rev2 with 2.
        writeBank("factory", {"Init", "Brass", "Strings"});
        writeBank("rev1", {"Rev1 Lead"});
        writeBank("rev2", {"Rev2 Pad", "Rev2 Bass"});
        setProgramLogSink([](const std::string&) {});
        defaults = std::make_unique<platform::UserDefaults>(mRoot / "defaults.json");
        // Each request to close the program list raises closeRequests.
        center().addObserver(this, kNotificationOfRequestCloseProgramList,
                             [this](const platform::Notification&) { ++closeRequests; });
        processor = std::make_unique<ProgramProcessor>(synth, *defaults, center(), faulty);
        viewModel = std::make_shared<GeneralProgramListViewModel>(processor.get());
        processor->selectProgram(0, 1);
    }
    void TearDown() override {
        // Closed first, while the presenter and window still exist.
        closeBrowser();
        Screen::setMain(Screen::tablet(1));
        browser.reset();
        navigation.reset();
        // Removed because the observer's lambda captures this.
        center().removeObserver(this);
        setProgramLogSink({});
        Y3ApplicationPaths::setDataHomeOverride("");
        Y3ApplicationPaths::setResourceDirectoryOverride("");
        fs::remove_all(mRoot);
    }

    static platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

    // Names files "#n#<percent-encoded name>.program" with n counting from 1, and gives program n
    // a first parameter of 0.1 * n.
    void writeBank(const std::string& dir, const std::vector<std::string>& names) {
        fs::create_directories(mRoot / "res" / dir);
        int n = 1;
        for (const auto& name : names) {
            const auto bytes = makeRecord(name, 0.1f * float(n)).encodeForWriting();
            // Binary mode, so the encoded bytes are written unchanged.
            std::ofstream(mRoot / "res" / dir / ("#" + std::to_string(n++) + "#" + ProgramIndex::encodePercent(name) + ".program"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    // User programs saved through the manager, each with its own first parameter.
    void fillUserBank(const std::vector<std::string>& names) {
        // The name and synth.values[0] are set before each save, so program i is stored with 0.5 +
        // i / 100. The save is asserted to return slot i. A failing ASSERT returns only from this
        // helper, so callers should check HasFatalFailure.
        for (size_t i = 0; i < names.size(); ++i) {
            processor->setProgramName(names[i]);
            synth.values[0] = 0.5f + float(i) / 100.0f;
            ASSERT_EQ(processor->saveProgram(3), int32_t(i));
        }
    }

    // The User bank's program files.
    std::vector<std::string> userFiles() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(processor->bank(3).programDirectory()))
            if (e.path().extension() == ".program") out.push_back(e.path().filename().string());
        // Sorted, so results do not depend on the order the directory lists its files.
        std::sort(out.begin(), out.end());
        return out;
    }
    bool hasUserFile(const std::string& name) {
        // Matches by suffix, because each file name starts with its own number.
        const std::string tail = "#" + ProgramIndex::encodePercent(name) + ".program";
        for (const auto& f : userFiles())
            if (f.size() >= tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0) return true;
        return false;
    }

    // Opens the browser as the top bar does: a popover under a button near the top of the window.
    void openBrowser() { openBrowserIn(headless); }
    void openBrowserIn(HeadlessWindow& window) {
        presenter = std::make_shared<ViewController>();
        window.setRootViewController(presenter);
        browser = std::make_shared<QZProgramTabViewController>();
        browser->setViewModel(viewModel);
        navigation = QZProgramTabViewController::makeNavigationController(browser);
        navigation->setModalPresentationStyle(ModalPresentationStyle::Popover);
        navigation->popoverPresentationController()->setSourceView(presenter->view());
        navigation->popoverPresentationController()->setSourceRect({480, 10, 60, 30});
        navigation->popoverPresentationController()->setPermittedArrowDirections(ArrowUp);
        presenter->present(navigation, false);
        window.render(true);
    }

    void closeBrowser() { closeBrowserIn(headless); }
    void closeBrowserIn(HeadlessWindow& window) {
        // Dismisses only when something is presented; the root is then cleared and the clock
        // advances half a second.
        if (presenter && presenter->presentedViewController()) presenter->dismiss(false);
        window.setRootViewController(nullptr);
        window.advance(0.5);
    }

    std::vector<std::string> rightTitles() {
        std::vector<std::string> out;
        for (auto& item : browser->navigationItem().rightItems()) out.push_back(item->title());
        return out;
    }
    // On a miss it records a failure and returns a static placeholder, so the caller still has a
    // reference to use.
    BarButtonItem& rightItem(const std::string& title) {
        for (auto& item : browser->navigationItem().rightItems())
            if (item->title() == title) return *item;
        ADD_FAILURE() << "no bar button " << title;
        static auto none = BarButtonItem::withTitle("none");
        return *none;
    }
    // The Edit / Done button of the User tab.
    BarButtonItem& editItem() {
        if (browser->navigationItem().leftItems().empty()) {
            ADD_FAILURE() << "no Edit button";
            static auto none = BarButtonItem::withTitle("none");
            return *none;
        }
        return *browser->navigationItem().leftItems()[0];
    }
    QZProgramListViewController& list(int64_t bank) { return *browser->getVcByBank(bank); }
    QZProgramListViewCell* userCell(int row) {
        // Null when the table has no cell for that row or the cell is of another type.
        return dynamic_cast<QZProgramListViewCell*>(list(3).tableView()->cellForRow(IndexPath{0, row}));
    }
    std::vector<std::string> rowTexts(int64_t bank) {
        std::vector<std::string> out;
        auto* table = list(bank).tableView();
        if (!table) return out;
        for (int r = 0; r < table->numberOfRows(0); ++r) {
            // Asks the list controller to make each row's cell instead of reading the table's
            // cells.
            auto cell = list(bank).cellForRow(*table, IndexPath{0, r});
            out.push_back(cell->textLabel().text());
        }
        return out;
    }
    std::optional<int> selectedRow(int64_t bank) {
        auto* table = list(bank).tableView();
        // nullopt when there is no table or no row is selected.
        if (!table || !table->indexPathForSelectedRow()) return std::nullopt;
        return table->indexPathForSelectedRow()->row;
    }
    void showTab(int64_t bank) {
        // getVcOrder turns the bank into the tab's index.
        browser->tabBarController().setSelectedIndex(browser->getVcOrder(bank));
        headless.render();
    }
    // Taps a row of the list on show.
    void tapRow(int64_t bank, int row) {
        auto* table = list(bank).tableView();
        // Scrolls the row to the middle and renders, so that its rect is on screen before the tap.
        table->scrollToRow(IndexPath{0, row}, TableView::ScrollPosition::Middle, false);
        headless.render();
        const Rect r = table->rectForRow(IndexPath{0, row});
        // The tap lands 40 points left of the row's centre, converted into window points.
        headless.tap(table->convertPointToView({r.midX() - 40, r.midY()}, &headless.window()));
        headless.render();
    }
    // Drags a User row by its handle (editing mode) to another row, as a finger does.
    void dragHandle(int from, int to) {
        TableView* table = list(3).tableView();
        table->scrollToRow(IndexPath{0, from}, TableView::ScrollPosition::Top, false);
        headless.render();
        ASSERT_NE(userCell(from), nullptr);
        View& handle = *userCell(from)->reorderHandle();
        ASSERT_FALSE(handle.isHidden());
        const Point a = headless.centreOf(handle);
        // The finger travels the rows in the table's own points.
        const Point start = handle.convertPointToView({handle.bounds().midX(), handle.bounds().midY()}, table);
        // The end point moves by (to - from) rows in the table's points: from 0 to 2 with a row
        // height of 44, that is 88 points down.
        const Point b = table->convertPointToView({start.x, start.y + (to - from) * table->rowHeight()}, nullptr);
        TouchScript s;
        s.down(1, a, 0).drag(1, a, b, 0.05, 0.3, 10).up(1, b, 0.4);
        headless.play(s);
        headless.render();
    }
    MakeNameViewController* nameView() {
        // Null when the top view controller is not a MakeNameViewController.
        return dynamic_cast<MakeNameViewController*>(navigation->topViewController());
    }

    platform::RunLoop loop;
    platform::ScopedMainRunLoop scope;
    HeadlessWindow headless;
    fs::path mRoot;
    RecordingSynth synth;
    // Wraps the local file system; operations named by Op can be made to fail.
    platform::FaultyFileSystem faulty{platform::LocalFileSystem::shared()};
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<ProgramProcessor> processor;
    std::shared_ptr<GeneralProgramListViewModel> viewModel;
    std::shared_ptr<ViewController> presenter;
    std::shared_ptr<QZProgramTabViewController> browser;
    std::shared_ptr<NavigationController> navigation;
    int closeRequests = 0;
};

}  // namespace browser_test
