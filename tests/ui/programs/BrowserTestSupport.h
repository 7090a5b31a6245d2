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

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace browser_test {

using namespace platform::ui;
namespace fs = std::filesystem;
using Op = platform::FaultyFileSystem::Operation;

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
    std::array<float, 276> values{};
};

inline ProgramParameters makeRecord(const std::string& name, float p0) {
    ProgramParameters r = ProgramParameters::empty();
    r.setName(name);
    r.params[0] = p0;
    r.params[275] = 0.25f;
    return r;
}

class BrowserTest : public ::testing::Test {
protected:
    BrowserTest() : loop({true}), scope(loop), headless(Size{1024, 768}) {}

    void SetUp() override {
        Screen::setMain(Screen::tablet(1));
        mRoot = fs::temp_directory_path() /
                ("veldrin_browser_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(mRoot);
        Y3ApplicationPaths::setDataHomeOverride((mRoot / "data").string());
        Y3ApplicationPaths::setResourceDirectoryOverride((mRoot / "res").string());
        writeBank("factory", {"Init", "Brass", "Strings"});
        writeBank("rev1", {"Rev1 Lead"});
        writeBank("rev2", {"Rev2 Pad", "Rev2 Bass"});
        setProgramLogSink([](const std::string&) {});
        defaults = std::make_unique<platform::UserDefaults>(mRoot / "defaults.json");
        center().addObserver(this, kNotificationOfRequestCloseProgramList,
                             [this](const platform::Notification&) { ++closeRequests; });
        processor = std::make_unique<ProgramProcessor>(synth, *defaults, center(), faulty);
        viewModel = std::make_shared<GeneralProgramListViewModel>(processor.get());
        processor->selectProgram(0, 1);
    }
    void TearDown() override {
        closeBrowser();
        browser.reset();
        navigation.reset();
        center().removeObserver(this);
        setProgramLogSink({});
        Y3ApplicationPaths::setDataHomeOverride("");
        Y3ApplicationPaths::setResourceDirectoryOverride("");
        fs::remove_all(mRoot);
    }

    static platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

    void writeBank(const std::string& dir, const std::vector<std::string>& names) {
        fs::create_directories(mRoot / "res" / dir);
        int n = 1;
        for (const auto& name : names) {
            const auto bytes = makeRecord(name, 0.1f * float(n)).encodeForWriting();
            std::ofstream(mRoot / "res" / dir / ("#" + std::to_string(n++) + "#" + ProgramIndex::encodePercent(name) + ".program"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    // User programs saved through the manager, each with its own first parameter.
    void fillUserBank(const std::vector<std::string>& names) {
        for (size_t i = 0; i < names.size(); ++i) {
            processor->setProgramName(names[i]);
            synth.values[0] = 0.5f + float(i) / 100.0f;
            ASSERT_EQ(processor->saveProgram(3), int32_t(i));
        }
    }

    // Opens the browser as the top bar does: a popover under a button near the top of the window.
    void openBrowser() {
        presenter = std::make_shared<ViewController>();
        headless.setRootViewController(presenter);
        browser = std::make_shared<QZProgramTabViewController>();
        browser->setViewModel(viewModel);
        navigation = QZProgramTabViewController::makeNavigationController(browser);
        navigation->setModalPresentationStyle(ModalPresentationStyle::Popover);
        navigation->popoverPresentationController()->setSourceView(presenter->view());
        navigation->popoverPresentationController()->setSourceRect({480, 10, 60, 30});
        navigation->popoverPresentationController()->setPermittedArrowDirections(ArrowUp);
        presenter->present(navigation, false);
        headless.render(true);
    }

    void closeBrowser() {
        if (presenter && presenter->presentedViewController()) presenter->dismiss(false);
        headless.setRootViewController(nullptr);
        headless.advance(0.5);
    }

    std::vector<std::string> rightTitles() {
        std::vector<std::string> out;
        for (auto& item : browser->navigationItem().rightItems()) out.push_back(item->title());
        return out;
    }
    BarButtonItem& rightItem(const std::string& title) {
        for (auto& item : browser->navigationItem().rightItems())
            if (item->title() == title) return *item;
        ADD_FAILURE() << "no bar button " << title;
        static auto none = BarButtonItem::withTitle("none");
        return *none;
    }
    QZProgramListViewController& list(int64_t bank) { return *browser->getVcByBank(bank); }
    std::vector<std::string> rowTexts(int64_t bank) {
        std::vector<std::string> out;
        auto* table = list(bank).tableView();
        if (!table) return out;
        for (int r = 0; r < table->numberOfRows(0); ++r) {
            auto cell = list(bank).cellForRow(*table, IndexPath{0, r});
            out.push_back(cell->textLabel().text());
        }
        return out;
    }
    std::optional<int> selectedRow(int64_t bank) {
        auto* table = list(bank).tableView();
        if (!table || !table->indexPathForSelectedRow()) return std::nullopt;
        return table->indexPathForSelectedRow()->row;
    }
    void showTab(int64_t bank) {
        browser->tabBarController().setSelectedIndex(browser->getVcOrder(bank));
        headless.render();
    }
    // Taps a row of the list on show.
    void tapRow(int64_t bank, int row) {
        auto* table = list(bank).tableView();
        table->scrollToRow(IndexPath{0, row}, TableView::ScrollPosition::Middle, false);
        headless.render();
        const Rect r = table->rectForRow(IndexPath{0, row});
        headless.tap(table->convertPointToView({r.midX() - 40, r.midY()}, &headless.window()));
        headless.render();
    }
    MakeNameViewController* nameView() {
        return dynamic_cast<MakeNameViewController*>(navigation->topViewController());
    }

    platform::RunLoop loop;
    platform::ScopedMainRunLoop scope;
    HeadlessWindow headless;
    fs::path mRoot;
    RecordingSynth synth;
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
