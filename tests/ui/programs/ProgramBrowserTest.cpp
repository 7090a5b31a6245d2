// The program browser: header buttons, Save and Save As, choosing, moving and deleting rows, the
// tab of the current bank, and a save whose file could not be written.
#include "tests/ui/programs/BrowserTestSupport.h"

#include "tests/support/WheelSupport.h"

namespace {

using namespace browser_test;

TEST_F(BrowserTest, HeaderButtonsFollowTheCurrentProgram) {
    // A preset program: only Save As.
    openBrowser();
    EXPECT_EQ(rightTitles(), (std::vector<std::string>{"Save As"}));
    EXPECT_EQ(browser->tabBarController().selectedIndex(), 0u);
    EXPECT_EQ(selectedRow(0), 1);
    closeBrowser();

    // A User program that exists: Save at the right edge, Save As beside it.
    fillUserBank({"Mine"});
    processor->selectProgram(3, 0);
    openBrowser();
    EXPECT_EQ(rightTitles(), (std::vector<std::string>{"Save", "Save As"}));
    EXPECT_EQ(browser->tabBarController().selectedIndex(), 3u);
    closeBrowser();

    // A User row that no longer exists: Save As only.
    processor->selectProgram(3, 5);
    openBrowser();
    EXPECT_EQ(rightTitles(), (std::vector<std::string>{"Save As"}));
}

TEST_F(BrowserTest, RowsAreNumberedFromZeroInPresetBanksAndFromOneInTheUserBank) {
    fillUserBank({"A/B", "Bass"});
    openBrowser();
    for (int64_t bank : {1, 2, 3}) showTab(bank);
    EXPECT_EQ(rowTexts(0), (std::vector<std::string>{"000 : Init", "001 : Brass", "002 : Strings"}));
    EXPECT_EQ(rowTexts(2), (std::vector<std::string>{"000 : Rev2 Pad", "001 : Rev2 Bass"}));
    EXPECT_EQ(rowTexts(3), (std::vector<std::string>{"001 : A/B", "002 : Bass"}));
    // The tabs carry the bank names and their images.
    Button* user = browser->tabBarController().tabButton(3);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->currentTitle(), "User");
    EXPECT_EQ(user->imageForState(ControlState::Normal), "Veldrin_User_Tab_Off");
    EXPECT_EQ(user->imageForState(ControlState::Selected), "Veldrin_User_Tab_On");
}

TEST_F(BrowserTest, SaveOnTheUserTabShowsSavedThenClosesAfterSixTenths) {
    fillUserBank({"Mine", "Other"});
    processor->selectProgram(3, 1);
    synth.values[0] = 0.9f;  // an edit
    openBrowser();
    rightItem("Save").trigger();
    ASSERT_EQ(rightTitles(), (std::vector<std::string>{"Saved"}));
    EXPECT_FALSE(browser->navigationItem().rightItems()[0]->isEnabled());
    EXPECT_EQ(processor->currentProgram(), (OneProgram{3, 1}));
    EXPECT_EQ(selectedRow(3), 1);
    headless.advance(0.55);
    EXPECT_EQ(closeRequests, 0);
    headless.advance(0.1);
    EXPECT_EQ(closeRequests, 1);
    // The edit is in the file.
    auto bytes = processor->bank(3).loadOneProgram(1);
    ASSERT_TRUE(bytes);
    processor->applyProgramData(bytes);
    EXPECT_FLOAT_EQ(processor->currentRecord().params[0], 0.9f);
}

TEST_F(BrowserTest, SaveWithAnotherTabShownClosesAtOnce) {
    fillUserBank({"Mine"});
    processor->selectProgram(3, 0);
    openBrowser();
    showTab(0);
    rightItem("Save").trigger();
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(BrowserTest, SaveFromAPresetProgramOpensTheNameEntry) {
    openBrowser();
    browser->saveButtonPushed();
    headless.advance(0.5);
    ASSERT_NE(nameView(), nullptr);
    EXPECT_EQ(nameView()->nameField().text(), "Brass");
    EXPECT_EQ(navigation->navigationBar().titleLabel()->text(), "Save As");
    EXPECT_TRUE(nameView()->nameField().isFirstResponder());
}

TEST_F(BrowserTest, SaveAsWithANewNameAddsARowAndSelectsIt) {
    fillUserBank({"One", "Two"});
    openBrowser();
    rightItem("Save As").trigger();
    headless.advance(0.5);
    ASSERT_NE(nameView(), nullptr);
    // Typed through the window, as a keyboard does.
    TextField& field = nameView()->nameField();
    while (!field.text().empty()) headless.pressKey(Key::Backspace);
    headless.typeText("Lead ü");
    headless.pressKey(Key::Return);
    EXPECT_EQ(processor->currentProgram(), (OneProgram{3, 2}));
    EXPECT_EQ(processor->currentProgramName(), "Lead ü");
    EXPECT_EQ(processor->numberOfPrograms(3), 3);
    // The name view goes 0.2 s later; the User list then shows and marks the new row.
    headless.advance(0.15);
    EXPECT_NE(nameView(), nullptr);
    headless.advance(0.5);
    EXPECT_EQ(nameView(), nullptr);
    headless.render();
    EXPECT_EQ(browser->tabBarController().selectedIndex(), 3u);
    EXPECT_EQ(rowTexts(3).back(), "003 : Lead ü");
    EXPECT_EQ(selectedRow(3), 2);
    EXPECT_EQ(rightTitles(), (std::vector<std::string>{"Save", "Save As"}));
}

// Two Save As in a row with the User bank open: each time the name entry goes, the list and the
// bank tabs come back where they were, and the list shows its first rows whole (the list had kept
// the entry's height when the pop-over grew back during the slide).
TEST_F(BrowserTest, TwoSaveAsInARowKeepTheListsHeight) {
    fillUserBank({"One", "Two"});
    processor->selectProgram(3, 0);
    openBrowser();
    // The top bar gives the pop-over the browser's size under the navigation bar.
    navigation->setPreferredContentSize(
        {browser->preferredContentSize().width, browser->preferredContentSize().height + NavigationBar::kHeight});
    headless.render(true);
    auto* table = list(3).tableView();
    ASSERT_NE(table, nullptr);
    const auto inWindow = [&](View& v) { return v.convertRectToView(v.bounds(), nullptr); };
    const Rect listBefore = inWindow(*table);
    const Rect tabsBefore = inWindow(browser->tabBarController().tabBar());
    const Size popoverBefore = navigation->preferredContentSize();
    const Rect browserBefore = inWindow(*browser->view());
    ASSERT_GT(listBefore.height(), 200);
    for (const char* name : {"Lead A", "Lead B"}) {
        SCOPED_TRACE(name);
        rightItem("Save As").trigger();
        headless.advance(0.5);
        ASSERT_NE(nameView(), nullptr);
        nameView()->nameField().setText(name);
        nameView()->saveButtonPushed();
        // Drawn frame by frame, as a window draws the entry going and the pop-over growing.
        for (int frame = 0; frame < 60; ++frame) {
            headless.advance(1.0 / 60);
            headless.render();
        }
        headless.render(true);
        ASSERT_EQ(nameView(), nullptr);
        EXPECT_EQ(navigation->preferredContentSize(), popoverBefore);
        EXPECT_EQ(inWindow(*browser->view()), browserBefore);
        EXPECT_EQ(inWindow(*table), listBefore);
        EXPECT_EQ(inWindow(browser->tabBarController().tabBar()), tabsBefore);
        // The first row lies whole inside the list.
        const Rect first = table->convertRectToView(table->rectForRow({0, 0}), nullptr);
        EXPECT_GE(first.minY(), listBefore.minY() - 0.5);
        EXPECT_LE(first.maxY(), listBefore.maxY() + 0.5);
    }
    EXPECT_EQ(rowTexts(3), (std::vector<std::string>{"001 : One", "002 : Two", "003 : Lead A", "004 : Lead B"}));
    if (const char* path = std::getenv("VELDRIN_BROWSER_SAVE_AS_PNG")) headless.writePng(path);
}

TEST_F(BrowserTest, SaveAsWithAnExistingNameOverwritesThatProgram) {
    fillUserBank({"One", "Two", "Three"});
    openBrowser();
    synth.values[0] = 0.77f;
    browser->saveAsButtonPushed();
    headless.advance(0.5);
    nameView()->nameField().setText("Two");
    nameView()->saveButtonPushed();
    EXPECT_EQ(processor->numberOfPrograms(3), 3);
    EXPECT_EQ(processor->currentProgram(), (OneProgram{3, 1}));
    EXPECT_FLOAT_EQ(processor->currentRecord().params[0], 0.77f);
}

TEST_F(BrowserTest, ALongMultiByteNameIsCutOnACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 20; ++i) name += "\xE9\x9F\xB3";  // 20 three-byte characters, 60 bytes
    ASSERT_TRUE(viewModel->saveProgramAs(name));
    EXPECT_EQ(processor->currentProgramName(), name.substr(0, 45));
    EXPECT_EQ(processor->currentRecord().nameText(), name.substr(0, 45));
}

TEST_F(BrowserTest, ChoosingTheCurrentRowDoesNotReloadIt) {
    openBrowser();
    const int writes = synth.writes;
    tapRow(0, 1);
    EXPECT_EQ(synth.writes, writes) << "the current program is not sent again";
    tapRow(0, 2);
    EXPECT_EQ(processor->currentProgram(), (OneProgram{0, 2}));
    EXPECT_EQ(synth.writes, writes + 276);
    EXPECT_EQ(selectedRow(0), 2);
}

TEST_F(BrowserTest, MovingUserRowsRenumbersThemAndKeepsTheSoundSelected) {
    fillUserBank({"A", "B", "C"});
    processor->selectProgram(3, 0);
    openBrowser();
    list(3).moveRow(0, 2);
    EXPECT_EQ(rowTexts(3), (std::vector<std::string>{"001 : B", "002 : C", "003 : A"}));
    // The selection follows the program being played.
    EXPECT_EQ(processor->currentProgram(), (OneProgram{3, 2}));
    EXPECT_EQ(selectedRow(3), 2);
    // Preset banks do not move.
    list(0).moveRow(0, 2);
    showTab(0);
    EXPECT_EQ(rowTexts(0).front(), "000 : Init");
}

TEST_F(BrowserTest, DraggingARowHandleInEditingModeMovesIt) {
    fillUserBank({"A", "B", "C", "D"});
    processor->selectProgram(3, 3);
    openBrowser();
    EXPECT_EQ(editItem().title(), "Edit");
    editItem().trigger();
    headless.render();
    EXPECT_EQ(editItem().title(), "Done");
    dragHandle(0, 2);
    EXPECT_EQ(rowTexts(3), (std::vector<std::string>{"001 : B", "002 : C", "003 : A", "004 : D"}));
    EXPECT_TRUE(list(3).tableView()->isScrollEnabled());
}

// In edit mode a User program is deleted in two steps, on the tablet and in both phone windows:
// the row's round delete control only reveals its Delete button, and only that button deletes
// the program's file and its row. A click anywhere else in the list, or leaving edit mode, hides
// the button and deletes nothing; the handles still reorder.
TEST_F(BrowserTest, EditModeDeletesAUserProgramOnlyThroughItsRevealedDeleteButton) {
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        useDevice(headless, d);
        while (processor->numberOfPrograms(3) > 0) ASSERT_TRUE(processor->removeProgram(3, 0));
        fillUserBank({"A", "B", "C", "D"});
        processor->selectProgram(3, 0);
        openBrowser();
        editItem().trigger();
        headless.render();
        TableView* table = list(3).tableView();
        ASSERT_NE(userCell(2), nullptr);
        const auto control = [&](int row) { return headless.centreOf(*userCell(row)->editControl()); };
        // The round control at the leading edge, the handle at the trailing edge.
        ASSERT_NE(userCell(2)->editControl(), nullptr);
        EXPECT_FALSE(userCell(2)->editControl()->isHidden());
        EXPECT_FALSE(userCell(2)->reorderHandle()->isHidden());
        EXPECT_LT(control(2).x, headless.centreOf(*userCell(2)->reorderHandle()).x);

        // The first click deletes nothing and shows the row's Delete button in the handle's place,
        // whole inside the pop-over.
        headless.tap(control(2));
        headless.render();
        EXPECT_TRUE(hasUserFile("C"));
        EXPECT_EQ(rowTexts(3).size(), 4u);
        EXPECT_EQ(table->indexPathForDeleteConfirmation(), (IndexPath{0, 2}));
        Button* del = userCell(2)->deleteConfirmationButton();
        ASSERT_FALSE(del->isHidden());
        EXPECT_EQ(del->currentTitle(), "Delete");
        EXPECT_TRUE(userCell(2)->reorderHandle()->isHidden());
        const Rect popover = navigation->popoverPresentationController()->frameInWindow();
        EXPECT_TRUE(popover.inset(-0.5, -0.5).contains(del->convertRectToView(del->bounds(), nullptr)));
        EXPECT_LE(del->titleLabel().sizeThatFits({1e4, 44}).width, del->titleLabel().bounds().width() + 0.5)
            << "the word is cut";

        // A click on another row hides it: nothing deleted, nothing loaded.
        const int writes = synth.writes;
        tapRow(3, 1);
        EXPECT_FALSE(table->indexPathForDeleteConfirmation());
        EXPECT_TRUE(del->isHidden());
        EXPECT_TRUE(hasUserFile("C"));
        EXPECT_EQ(synth.writes, writes);
        EXPECT_EQ(processor->currentProgram(), (OneProgram{3, 0}));

        // Revealed again, its Delete button deletes the file and the row.
        headless.tap(control(2));
        headless.render();
        headless.tap(headless.centreOf(*userCell(2)->deleteConfirmationButton()));
        headless.render();
        EXPECT_FALSE(hasUserFile("C"));
        EXPECT_EQ(userFiles().size(), 3u);
        EXPECT_EQ(rowTexts(3), (std::vector<std::string>{"001 : A", "002 : B", "003 : D"}));
        EXPECT_FALSE(table->indexPathForDeleteConfirmation());

        // Done hides a revealed button and deletes nothing.
        headless.tap(control(1));
        ASSERT_EQ(table->indexPathForDeleteConfirmation(), (IndexPath{0, 1}));
        QZProgramListViewCell* revealed = userCell(1);
        editItem().trigger();
        headless.render();
        EXPECT_EQ(editItem().title(), "Edit");
        EXPECT_FALSE(table->indexPathForDeleteConfirmation());
        EXPECT_TRUE(revealed->deleteConfirmationButton()->isHidden());
        EXPECT_TRUE(revealed->editControl()->isHidden());
        EXPECT_EQ(userFiles().size(), 3u);

        // Back in edit mode the handles still move rows.
        editItem().trigger();
        headless.render();
        EXPECT_FALSE(table->indexPathForDeleteConfirmation());
        dragHandle(0, 2);
        EXPECT_EQ(rowTexts(3), (std::vector<std::string>{"001 : B", "002 : D", "003 : A"}));
        closeBrowser();
    }
}

TEST_F(BrowserTest, DeletingUserProgramsFollowsTheSelectionRules) {
    fillUserBank({"A", "B", "C"});
    processor->selectProgram(3, 1);
    openBrowser();
    // The current program goes: the one that moved into its row is selected and sounds.
    list(3).deleteRow(1);
    EXPECT_EQ(processor->currentProgram(), (OneProgram{3, 1}));
    EXPECT_EQ(processor->currentProgramName(), "C");
    EXPECT_EQ(rowTexts(3), (std::vector<std::string>{"001 : A", "002 : C"}));
    EXPECT_EQ(selectedRow(3), 1);
    // The last row while it is current: the new last row.
    list(3).deleteRow(1);
    EXPECT_EQ(processor->currentProgram(), (OneProgram{3, 0}));
    // The only row: Factory row 0, and the browser turns to the Factory tab.
    list(3).deleteRow(0);
    EXPECT_EQ(processor->currentProgram(), (OneProgram{0, 0}));
    EXPECT_EQ(browser->tabBarController().selectedIndex(), 0u);
    EXPECT_EQ(selectedRow(0), 0);
    // A preset bank refuses.
    list(0).deleteRow(0);
    EXPECT_EQ(processor->numberOfPrograms(0), 3);
}

TEST_F(BrowserTest, DeletingAnotherUserProgramKeepsTheCurrentSoundAndItsEdits) {
    fillUserBank({"A", "B", "C", "D", "E", "F"});
    processor->selectProgram(3, 4);  // E
    synth.values[0] = 0.99f;         // an unsaved edit
    openBrowser();
    const int writesBefore = synth.writes;
    const int notesOffBefore = synth.allNotesOffCount;
    // A row above the current one: E moves up a row and keeps sounding as edited.
    list(3).deleteRow(2);
    EXPECT_EQ(processor->currentProgram(), (OneProgram{3, 3}));
    EXPECT_EQ(processor->currentProgramName(), "E");
    EXPECT_EQ(selectedRow(3), 3);
    // A row below it changes nothing of the selection.
    list(3).deleteRow(4);
    EXPECT_EQ(processor->currentProgram(), (OneProgram{3, 3}));
    EXPECT_EQ(rowTexts(3), (std::vector<std::string>{"001 : A", "002 : B", "003 : D", "004 : E"}));
    // A delete that fails changes nothing either.
    EXPECT_FALSE(viewModel->removeProgramAt(9, 3));
    EXPECT_EQ(processor->currentProgram(), (OneProgram{3, 3}));
    EXPECT_EQ(synth.writes, writesBefore);
    EXPECT_EQ(synth.allNotesOffCount, notesOffBefore);
    EXPECT_FLOAT_EQ(synth.values[0], 0.99f);
}

TEST_F(BrowserTest, ABankChangeNoticeTurnsToThatBanksTab) {
    openBrowser();
    EXPECT_EQ(browser->tabBarController().selectedIndex(), 0u);
    processor->selectProgram(2, 1);  // e.g. the top bar's program step
    headless.render();
    EXPECT_EQ(browser->tabBarController().selectedIndex(), 2u);
    EXPECT_EQ(selectedRow(2), 1);
    // Closed, the browser listens no more.
    closeBrowser();
    processor->selectProgram(1, 0);
    EXPECT_EQ(browser->tabBarController().selectedIndex(), 2u);
}

TEST_F(BrowserTest, ASaveAsWhoseWriteFailedKeepsTheSoundAndSaysSo) {
    fillUserBank({"One"});
    processor->selectProgram(0, 2);
    openBrowser();
    synth.values[0] = 0.42f;  // an edit not saved anywhere
    const int notesOff = synth.allNotesOffCount;
    faulty.failAlways(Op::Write, ENOSPC);
    browser->saveAsButtonPushed();
    headless.advance(0.5);
    nameView()->nameField().setText("New Sound");
    nameView()->saveButtonPushed();
    headless.advance(0.5);
    // Nothing selected or sent; the sound and its name stay; no row for a file that is not there.
    EXPECT_EQ(processor->currentProgram(), (OneProgram{0, 2}));
    EXPECT_EQ(processor->currentRecord().nameText(), "Strings");
    EXPECT_EQ(synth.allNotesOffCount, notesOff);
    EXPECT_FLOAT_EQ(synth.values[0], 0.42f);
    EXPECT_EQ(processor->numberOfPrograms(3), 1);
    // The person is told, and can try again from the name entry.
    auto* alert = dynamic_cast<AlertController*>(navigation->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QZProgramTabViewController::kNotSavedTitle);
    EXPECT_EQ(alert->message(), QZProgramTabViewController::kNotSavedMessage);
    alert->triggerAction(0);
    headless.advance(0.5);
    EXPECT_NE(nameView(), nullptr);
    faulty.clearFaults();
    nameView()->saveButtonPushed();
    EXPECT_EQ(processor->currentProgram(), (OneProgram{3, 1}));
}

TEST_F(BrowserTest, ASaveWhoseWriteFailedKeepsTheSoundAndSaysSo) {
    fillUserBank({"One", "Two"});
    processor->selectProgram(3, 1);
    openBrowser();
    synth.values[0] = 0.42f;
    const int notesOff = synth.allNotesOffCount;
    faulty.failAlways(Op::Write, EIO);
    rightItem("Save").trigger();
    headless.advance(1.0);
    EXPECT_EQ(synth.allNotesOffCount, notesOff);
    EXPECT_FLOAT_EQ(synth.values[0], 0.42f);
    EXPECT_EQ(closeRequests, 0) << "the browser stays open";
    EXPECT_EQ(rightTitles(), (std::vector<std::string>{"Save", "Save As"}));
    ASSERT_NE(dynamic_cast<AlertController*>(navigation->presentedViewController()), nullptr);
}

TEST_F(BrowserTest, TheNameEntryCancelsAndDropsAnExtensionWhenAsked) {
    openBrowser();
    const Size lists = navigation->preferredContentSize();
    browser->saveAsButtonPushed();
    headless.advance(0.5);
    ASSERT_NE(nameView(), nullptr);
    // The pop-over shrinks to the field and its note, and the field spans the pop-over's width.
    EXPECT_EQ(navigation->preferredContentSize(),
              (Size{lists.width, NavigationBar::kHeight + MakeNameViewController::kContentHeight}));
    headless.render();
    EXPECT_DOUBLE_EQ(nameView()->nameField().frame().width(), lists.width - 2 * MakeNameViewController::kMargin);
    nameView()->cancelButtonPushed();
    headless.advance(0.5);
    EXPECT_EQ(nameView(), nullptr);
    EXPECT_EQ(navigation->preferredContentSize(), lists);
    EXPECT_EQ(processor->numberOfPrograms(3), 0);

    struct Case {
        const char* text;
        const char* name;
    };
    for (const Case& c : {Case{"Pad.program", "Pad"}, Case{"v1.2 pad", "v1"}, Case{".hidden", ".hidden"},
                          Case{"dir/x.y", "dir/x"}, Case{"plain", "plain"}, Case{"end.", "end."}})
        EXPECT_EQ(MakeNameViewController::withoutPathExtension(c.text), c.name) << c.text;
}

}  // namespace

namespace {

using namespace browser_test;

// The browser as a player sees it: the list of the current bank, its row marked in the accent
// colour, the lit tab. VELDRIN_BROWSER_PNG=<file> keeps the picture.
TEST_F(BrowserTest, RendersTheListWithTheCurrentRowAndTabLit) {
    fillUserBank({"Warm Pad", "Sync Lead", "Sub Bass", "Bell Keys"});
    processor->selectProgram(3, 1);
    openBrowser();
    headless.render(true);
    if (const char* path = std::getenv("VELDRIN_BROWSER_PNG")) headless.writePng(path);
    auto* table = list(3).tableView();
    const Rect row = table->convertRectToView(table->rectForRow({0, 1}), &headless.window());
    const Color marked = headless.pixelAt({row.x() + 4, row.midY()});
    EXPECT_GT(marked.red, 0.9);
    EXPECT_LT(marked.blue, 0.1);
    const Rect other = table->convertRectToView(table->rectForRow({0, 2}), &headless.window());
    const Color plain = headless.pixelAt({other.x() + 4, other.midY() - 10});
    EXPECT_NEAR(plain.red, 33.0 / 255.0, 0.02);
    // The row's text and the hair line under it.
    EXPECT_NE(headless.labelWithText("002 : Sync Lead"), nullptr);
    const Color line = headless.pixelAt({other.midX(), other.maxY() - 0.5});
    EXPECT_GT(line.red, 0.9);
    // The images of the tabs come from the generated set (a missing one would draw nothing).
    Button* tab = browser->tabBarController().tabButton(3);
    EXPECT_GT(tab->imageView().imageSize().width, 0);
}

// The User list in edit mode with one row's Delete button shown, drawn at 1x, 2x and 3x on the
// tablet and a phone: the round controls (a minus; upright on the revealed row) and the button
// are drawn at the window's own scale. VELDRIN_BROWSER_EDIT_PNG_DIR=<folder> keeps the pictures.
TEST_F(BrowserTest, RendersEditModeWithARevealedDeleteButtonAtEachScale) {
    fillUserBank({"Warm Pad", "Sync Lead", "Sub Bass", "Bell Keys"});
    processor->selectProgram(3, 1);
    for (const Device& d : {kDevices[0], kDevices[1]}) {
        for (const int scale : {1, 2, 3}) {
            const std::string what = std::string(d.name) + " @" + std::to_string(scale) + "x";
            SCOPED_TRACE(what);
            HeadlessWindow window(d.window, scale);
            useDevice(window, d);
            openBrowserIn(window);
            editItem().trigger();
            window.render();
            // The first row's button shown (the rows below it may lie under the phone's tab bar).
            ASSERT_NE(userCell(0), nullptr);
            window.tap(window.centreOf(*userCell(0)->editControl()));
            window.render(true);
            if (const char* dir = std::getenv("VELDRIN_BROWSER_EDIT_PNG_DIR")) {
                std::string name = std::string("browser-edit-") + (d.phone ? "phone" : "tablet");
                if (scale > 1) name += "@" + std::to_string(scale) + "x";
                window.writePng((fs::path(dir) / (name + ".png")).string());
            }
            // Points of a control in its own coordinates, off its centre, read back in the window.
            const auto at = [&](View& v, double dx, double dy) {
                return window.pixelAt(v.convertPointToView({v.bounds().midX() + dx, v.bounds().midY() + dy}, nullptr));
            };
            const auto white = [](const Color& c) { return c.red > 0.8 && c.green > 0.8 && c.blue > 0.8; };
            const auto red = [](const Color& c) { return c.red > 0.7 && c.green < 0.35 && c.blue < 0.35; };
            // A closed control (on the current row's accent colour): a level minus on red. The
            // revealed row's: upright.
            View& closed = *userCell(1)->editControl();
            EXPECT_TRUE(white(at(closed, 4, 0)));
            EXPECT_TRUE(red(at(closed, 0, 6)));
            View& open = *userCell(0)->editControl();
            EXPECT_TRUE(white(at(open, 0, 4)));
            EXPECT_TRUE(red(at(open, 6, 0)));
            // The Delete button: red, with its white word.
            Button& del = *userCell(0)->deleteConfirmationButton();
            EXPECT_TRUE(red(at(del, -del.bounds().width() / 2 + 4, 0)));
            EXPECT_NE(window.labelWithText("Delete"), nullptr);
            closeBrowserIn(window);
        }
    }
}

}  // namespace

namespace {

using namespace browser_test;

TEST_F(BrowserTest, TheBrowserSizeFollowsTheDevice) {
    struct Case {
        Screen screen;
        Size size;
        int64_t idiom;
        double tabImageHeight;  // 0: the images' own size
    };
    const Case cases[] = {
        {Screen::tablet(1), {350, 384}, 1, 30},
        {Screen::phone(1), {273, 206}, 0, 30},  // 375 / 480 of 350 wide, 0.55 of the height
    };
    for (const Case& c : cases) {
        Screen::setMain(c.screen);
        openBrowser();
        EXPECT_EQ(browser->preferredContentSize(), c.size);
        EXPECT_EQ(navigation->preferredContentSize(), c.size);
        EXPECT_EQ(browser->uiIdiom(), c.idiom);
        // The tab images show whole inside the bar on both devices.
        Button* tab = browser->tabBarController().tabButton(0);
        EXPECT_NEAR(tab->imageView().frame().height(), c.tabImageHeight, 0.5);
        EXPECT_LE(tab->imageView().frame().maxY(), TabBarController::kBarHeight);
        closeBrowser();
    }
    Screen::setMain(Screen::tablet(1));
}

// On a desktop the mouse wheel scrolls the list as far as a drag of the same length does, on every
// device's canvas, and chooses nothing.
TEST_F(BrowserTest, TheWheelScrollsTheListAsFarAsADragOfTheSameLength) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("User " + std::to_string(i));
    fillUserBank(names);
    for (const Device& d : kDevices) {
        useDevice(headless, d);
        openBrowser();
        showTab(3);
        TableView& table = *list(3).tableView();
        table.setContentOffset({0, 0});
        const int writes = synth.writes;
        const auto selected = selectedRow(3);
        // Down one notch, down four, back up three: each from where the last left the list.
        for (double notches : {-1.0, -4.0, 3.0}) {
            const ui_test::WheelAndDrag r = ui_test::wheelAndDrag(headless, table, table.bounds().centre(), notches);
            EXPECT_NE(r.byWheel, r.start) << d.name << ", " << notches << " notches: the list moved";
            EXPECT_NEAR(r.byWheel, r.byDrag, 1e-9) << d.name << ", " << notches << " notches";
        }
        EXPECT_EQ(synth.writes, writes) << d.name << ": a program was loaded";
        EXPECT_EQ(selectedRow(3), selected) << d.name;
        closeBrowser();
    }
}

// On a phone, in the windows of its two screen sizes (the canvas fitted to each), the Save As
// page shows its note whole: the narrower browser gives the note the lines it needs, and the
// pop-over grows to hold them.
TEST_F(BrowserTest, TheSaveAsNoteIsWholeOnBothPhoneSizes) {
    for (const Device& d : kDevices) {
        if (!d.phone) continue;
        const std::string what = d.name;
        useDevice(headless, d);
        openBrowser();
        browser->saveAsButtonPushed();
        headless.advance(0.5);
        ASSERT_NE(nameView(), nullptr) << what;
        headless.render(true);
        const Rect popover = navigation->popoverPresentationController()->frameInWindow();
        EXPECT_TRUE(headless.window().bounds().contains(popover)) << what;
        int notes = 0;
        forEachView(*nameView()->view(), [&](View& v) {
            auto* label = dynamic_cast<Label*>(&v);
            if (!label || label->text().find("User bank") == std::string::npos) return;
            ++notes;
            TextStyle style = label->effectiveStyle();
            style.truncation = Truncation::None;
            const Rect b = label->bounds();
            EXPECT_LE(measureText(label->text(), style, b.width()).height, b.height() + 0.5) << what << ": the note is cut";
            const Rect inWindow = label->convertRectToView(b, nullptr);
            EXPECT_TRUE(popover.inset(-0.5, -0.5).contains(inWindow)) << what << ": the note runs out of the pop-over";
        });
        EXPECT_EQ(notes, 1) << what;
        closeBrowser();
    }
}

}  // namespace
