/*
 * Builds the top bar: a non-scrolling row of image buttons laid out from a per-device table, and a
 * tappable box showing the current bank and program name. Every button tap goes through
 * pushedPageButton. Depending on the key, it lights the button and opens a popover (settings,
 * information, program browser), steps the program, toggles the pad or large-keyboard mode, or
 * selects a page, posting notices for the mode and page changes. Lit buttons stay lit until
 * popoverDidDismiss, returnFromSettingView or the alert path clears them. Program data comes from
 * an installed TopBarPrograms, or else from the program processor, and the screens hooks can
 * replace each popover's content.
 */
#include "ui/panel/headerViewController.h"

#include "ui/info/iVLInformationViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "programs/ProgramListViewModel.h"
#include "programs/ProgramProcessor.h"
#include "ui/panel/AppSettingsViewController.h"

namespace pui = platform::ui;

namespace {

// A popover's size for content of `size` under a navigation bar.
pui::Size withBar(pui::Size size) { return {size.width, size.height + pui::NavigationBar::kHeight}; }

// The shared grey behind every popover, its bar and the placeholder page.
const pui::Color kPopoverGrey = pui::Color::grey(33.0 / 255.0);

// A localized text, or the program's own wording where no table has the key.
std::string localized(const std::string& key, const char* fallback) {
    // lookup gives back the key itself when no table has it, and that equality is how the fallback
    // is chosen.
    const std::string text = pui::LocalizedStrings::shared().lookup(key);
    return text == key ? fallback : text;
}
const pui::Color kAccent = pui::Color::fromRgb255(255, 72, 0);
// Observed in viewWillAppear to refresh the bank and name labels.
constexpr const char* kNotificationOfChangedProgramName = "NotificationOfChangedProgram";

// The program manager of the run.
class ProcessorPrograms final : public TopBarPrograms {
public:
    // Every call checks for the processor first. Before the processor exists, the bar shows empty
    // names and no programs, and ignores selection.
    bool available() const override { return ProgramProcessor::hasInstance(); }
    OneProgram currentProgram() const override {
        return available() ? ProgramProcessor::sharedInstance().currentProgram() : OneProgram{};
    }
    int32_t numberOfPrograms(int64_t bank) const override {
        return available() ? ProgramProcessor::sharedInstance().numberOfPrograms(bank) : 0;
    }
    void selectProgram(int64_t bank, int32_t row) override {
        if (available()) ProgramProcessor::sharedInstance().selectProgram(bank, row);
    }
    std::string currentBankName() const override {
        return available() ? ProgramProcessor::sharedInstance().currentBankName() : std::string();
    }
    std::string currentProgramName() const override {
        return available() ? ProgramProcessor::sharedInstance().currentProgramName() : std::string();
    }
};

// Empty until setPrograms installs a source. programs() then prefers that source over the
// processor-backed one.
std::shared_ptr<TopBarPrograms>& programsSlot() {
    static std::shared_ptr<TopBarPrograms> programs;
    return programs;
}

TopBarPrograms& programs() {
    static ProcessorPrograms processor;
    return programsSlot() ? *programsSlot() : processor;
}

// A plain page that says what will be shown in its place.
class PlaceholderViewController : public pui::ViewController {
public:
    // Used by openProgramList when neither the browser hook nor the processor gives a browser.
    PlaceholderViewController(std::string title, std::string text, pui::Size size)
        : mText(std::move(text)), mSize(size) {
        setTitle(std::move(title));
        setPreferredContentSize(size);
    }
    void loadView() override {
        auto v = std::make_shared<pui::View>(pui::Rect{0, 0, mSize.width, mSize.height});
        v->setBackgroundColor(kPopoverGrey);
        // The label fills the page less a 20-point margin and wraps over any number of lines.
        auto label = std::make_shared<pui::Label>(pui::Rect{20, 20, mSize.width - 40, mSize.height - 40});
        label->setTextColor(pui::Color::white());
        label->setFont(pui::Font::systemFont(15));
        label->setNumberOfLines(0);
        label->setTextAlignment(pui::TextAlignment::Centre);
        label->setText(mText);
        v->addSubview(label);
        setView(v);
    }

private:
    std::string mText;
    pui::Size mSize;
};


// Sized to its text so it can stand as a navigation title view.
std::shared_ptr<pui::Label> titleLabel(const std::string& text) {
    auto label = std::make_shared<pui::Label>();
    label->setFont(pui::Font::boldSystemFont(18));
    label->setTextColor(pui::Color::white());
    label->setText(text);
    label->sizeToFit();
    return label;
}

// Applied to every popover built by popoverNavigation: a grey bar with accent-coloured bar items.
void styleBar(pui::NavigationController& nav) {
    pui::NavigationBar& bar = nav.navigationBar();
    bar.setBarTintColor(kPopoverGrey);
    bar.setTintColor(kAccent);
    // A plain title (the name entry's "Save As") reads white on the grey bar, as the title views do.
    bar.setTitleStyle(pui::Font::boldSystemFont(17), pui::Color::white());
}

}  // namespace

// ---- UIButtonTapChange ----

UIButtonTapChange::UIButtonTapChange(const pui::Rect& frame) : Button(Type::Custom, frame) {
    // Negative insets on every side: 5 points on a tablet and 10 on a phone, where the keys are
    // drawn at 20 instead of 28 points.
    const double d = pui::isPadIdiom() ? -5.0 : -10.0;
    setTappableInsets(pui::EdgeInsets{d, d, d, d});
}

void UIButtonTapChange::setTappableInsets(const pui::EdgeInsets& insets) {
    // A copy is kept before the base class gets the same insets.
    mInsets = insets;
    Button::setTappableInsets(insets);
}

// ---- tables ----

const std::vector<HeaderButtonRecord>& headerViewController::buttonTable(bool pad) {
    // The phone row has ten 20-point keys at y 5. It has the VCF and Effect page keys (9, 10) but
    // no large-keyboard key (6), matching the four phone pages of screenForPage.
    static const std::vector<HeaderButtonRecord> phone = {
        {0, "Veldrin_Settings_On", "Veldrin_Settings_Off", 16, 5, 20, 20},
        {1, "Veldrin_Info_On", "Veldrin_Info_Off", 52, 5, 20, 20},
        {3, "Veldrin_Save_On", "Veldrin_Save_Off", 132, 5, 20, 20},
        {4, "Veldrin_Program_Dec_On", "Veldrin_Program_Dec_Off", 380, 5, 20, 20},
        {5, "Veldrin_Program_Inc_On", "Veldrin_Program_Inc_Off", 412, 5, 20, 20},
        {7, "Veldrin_PlexoPad_On", "Veldrin_PlexoPad_Off", 544, 5, 20, 20},
        {8, "Veldrin_Page_Synth_On", "Veldrin_Page_Synth_Off", 604, 5, 20, 20},
        {9, "Veldrin_Page_VCF_On", "Veldrin_Page_VCF_Off", 636, 5, 20, 20},
        {10, "Veldrin_Page_Effect_On", "Veldrin_Page_Effect_Off", 668, 5, 20, 20},
        {11, "Veldrin_Page_Arp_On", "Veldrin_Page_Arp_Off", 700, 5, 20, 20},
    };
    // The tablet row has nine 28-point keys at y 8. The large-keyboard key (6) is only here, and
    // the only page keys are Synth and Arp (8, 11).
    static const std::vector<HeaderButtonRecord> tablet = {
        {0, "Veldrin_Settings_On", "Veldrin_Settings_Off", 20, 8, 28, 28},
        {1, "Veldrin_Info_On", "Veldrin_Info_Off", 68, 8, 28, 28},
        {3, "Veldrin_Save_On", "Veldrin_Save_Off", 180, 8, 28, 28},
        {4, "Veldrin_Program_Dec_On", "Veldrin_Program_Dec_Off", 548, 8, 28, 28},
        {5, "Veldrin_Program_Inc_On", "Veldrin_Program_Inc_Off", 586, 8, 28, 28},
        {6, "Veldrin_LargeKeyboard_On", "Veldrin_LargeKeyboard_Off", 828, 8, 28, 28},
        {7, "Veldrin_PlexoPad_On", "Veldrin_PlexoPad_Off", 866, 8, 28, 28},
        {8, "Veldrin_Page_Synth_On", "Veldrin_Page_Synth_Off", 938, 8, 28, 28},
        {11, "Veldrin_Page_Arp_On", "Veldrin_Page_Arp_Off", 976, 8, 28, 28},
    };
    return pad ? tablet : phone;
}

pui::Size headerViewController::barSize(bool pad) { return pad ? pui::Size{1024, 44} : pui::Size{736, 33}; }

TopBarScreens& headerViewController::screens() {
    static TopBarScreens s;
    return s;
}

void headerViewController::setPrograms(std::shared_ptr<TopBarPrograms> p) { programsSlot() = std::move(p); }

// ---- life cycle ----

headerViewController::headerViewController() {
    // 1 for a tablet, 0 otherwise. The bar size, the button table, the program box and the popover
    // sizes all branch on it.
    mUiIdiom = pui::Screen::main().idiom == pui::Idiom::Pad ? 1 : 0;
    setPreferredContentSize(barSize(mUiIdiom == 1));
}

headerViewController::~headerViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<pui::PopoverDelegate> headerViewController::popoverDelegate() {
    // Shares ownership with the controller while pointing at its popover-delegate base.
    return std::shared_ptr<pui::PopoverDelegate>(shared_from_this(), static_cast<pui::PopoverDelegate*>(this));
}

void headerViewController::loadView() {
    // Mode and buttons are reset, so a reloaded view starts with no mode key lit and getButton
    // finds no stale buttons.
    mKeyOrPadMode = 0;
    mButtons.clear();
    const pui::Size size = barSize(mUiIdiom == 1);
    auto root = std::make_shared<pui::View>(pui::Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(pui::Color::black());
    auto shade = std::make_shared<pui::View>(root->bounds());
    // A gradient from a lighter to a darker grey over the black root. It takes no touches.
    shade->updateLayer([](pui::LayerStyle& l) {
        l.gradient = true;
        l.gradientStart = pui::Color::grey(0.2);
        l.gradientEnd = pui::Color::grey(15.0 / 255.0);
    });
    shade->setUserInteractionEnabled(false);
    root->addSubview(shade);
    setView(root);
    setupButtons();
    // The box, bank badge and name rects differ per device; some of the phone's are given in
    // thirds of a point.
    if (mUiIdiom == 1) {
        putProgramName({218, 8, 320, 28}, {222, 12, 100, 20}, {332, 12, 197, 20});
    } else {
        putProgramName({164, 5, 616.0 / 3.0, 20}, {167, 8, 84, 14}, {770.0 / 3.0, 8, 323.0 / 3.0, 14});
    }
}

void headerViewController::setupButtons() {
    auto root = view();
    // The keys sit in a scroll view the size of the bar, with scrolling off.
    auto scroll = std::make_shared<pui::ScrollView>(root->bounds());
    scroll->setBackgroundColor(pui::Color::clear());
    scroll->setContentSize(root->bounds().size);
    scroll->setScrollEnabled(false);
    root->addSubview(scroll);
    std::weak_ptr<pui::ViewController> weak = weak_from_this();
    for (const HeaderButtonRecord& r : buttonTable(mUiIdiom == 1)) {
        auto b = std::make_shared<UIButtonTapChange>(pui::Rect{r.x, r.y, r.width, r.height});
        // Background images: the picture fills the key on both devices (28 or 20 points).
        b->setBackgroundImage(r.offImage, pui::ControlState::Normal);
        b->setBackgroundImage(r.onImage, pui::ControlState::Selected);
        b->setBackgroundImage(r.onImage, pui::ControlState::Highlighted);
        // A key held while already lit shows its off image, and images are not dimmed on
        // highlight, so a tap on a lit key still reads as a press.
        b->setBackgroundImage(r.offImage, pui::ControlState::Selected | pui::ControlState::Highlighted);
        b->setAdjustsImageWhenHighlighted(false);
        b->setTag(r.tag);
        // The weak capture keeps the buttons from holding the controller; a tap after the
        // controller is gone does nothing.
        b->addTarget(weak, [weak](pui::Control& sender, const pui::Event*) {
            if (auto self = std::static_pointer_cast<headerViewController>(weak.lock())) self->pushedPageButton(sender);
        }, pui::ControlEvent::TouchUpInside);
        scroll->addSubview(b);
        mButtons.push_back(b);
    }
    // The Synth page key starts lit; changedPage and pushedPageButton move the light afterwards.
    if (UIButtonTapChange* synth = getButton(kTagPageSynth)) synth->setSelected(true);
}

void headerViewController::putProgramName(const pui::Rect& boxRect, const pui::Rect& bankRect, const pui::Rect& nameRect) {
    auto root = view();
    auto box = std::make_shared<pui::View>(boxRect);
    box->setBackgroundColor(pui::Color::black().withAlpha(0.6));
    box->updateLayer([](pui::LayerStyle& l) { l.cornerRadius = 2; });
    // Only the box takes the tap that opens the program list; the bank badge and the name label
    // are set to take no touches.
    box->setUserInteractionEnabled(true);
    auto tap = std::make_shared<pui::TapGestureRecognizer>();
    std::weak_ptr<pui::ViewController> weak = weak_from_this();
    tap->addAction([weak](pui::GestureRecognizer& g) {
        if (auto self = std::static_pointer_cast<headerViewController>(weak.lock())) self->programTapped(g);
    });
    box->addGestureRecognizer(tap);
    root->addSubview(box);
    mProgramBox = box;

    auto bankBox = std::make_shared<pui::View>(bankRect);
    bankBox->setBackgroundColor(kAccent);
    bankBox->updateLayer([](pui::LayerStyle& l) { l.cornerRadius = 2; });
    bankBox->setUserInteractionEnabled(false);
    root->addSubview(bankBox);

    const pui::Font font("HelveticaNeue-Medium", mUiIdiom == 1 ? 14 : 12);
    pui::Rect inner = bankBox->bounds();
    // The bank name starts 10 points into its badge and is narrowed by the same amount.
    inner.origin.x += 10;
    inner.size.width -= 10;
    auto bank = std::make_shared<pui::Label>(inner);
    bank->setFont(font);
    bank->setBackgroundColor(pui::Color::clear());
    bank->setTextColor(pui::Color::white());
    // The text is set at build time; changedProgram refreshes both labels afterwards through weak
    // references.
    bank->setText(programs().currentBankName());
    bankBox->addSubview(bank);
    mBankLabel = bank;

    auto name = std::make_shared<pui::Label>(nameRect);
    name->setFont(font);
    name->setBackgroundColor(pui::Color::clear());
    name->setTextColor(pui::Color::white());
    name->setText(programs().currentProgramName());
    name->setUserInteractionEnabled(false);
    root->addSubview(name);
    mNameLabel = name;
}

void headerViewController::viewWillAppear(bool) {
    // mObserving keeps a second appearance from adding every observer again; viewDidDisappear
    // clears it together with the observers.
    if (mObserving) return;
    mObserving = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<pui::ViewController> weak = weak_from_this();
    // Registers a no-argument member as the handler for a notice through a weak pointer, so a
    // notice after the controller is gone does nothing.
    auto on = [&](const char* name, void (headerViewController::*handler)()) {
        center.addObserver(this, name, [weak, handler](const platform::Notification&) {
            if (auto self = std::static_pointer_cast<headerViewController>(weak.lock())) ((*self).*handler)();
        });
    };
    on(kNotificationOfRequestCloseProgramList, &headerViewController::closePopupView);
    on(kNotificationOfChangedProgramName, &headerViewController::changedProgram);
    on(kNotificationOfClosedPadOrKey, &headerViewController::closedPadOrKey);
    on(kNotificationOfChangedKeyView, &headerViewController::updateProgramListAvoidView);
    center.addObserver(this, kNotificationOfChangePage, [weak](const platform::Notification& n) {
        if (auto self = std::static_pointer_cast<headerViewController>(weak.lock())) self->changedPage(n);
    });
}

void headerViewController::viewDidDisappear(bool) {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    mObserving = false;
}

// ---- the program area ----

void headerViewController::changedProgram() {
    if (auto bank = mBankLabel.lock()) bank->setText(programs().currentBankName());
    if (auto name = mNameLabel.lock()) name->setText(programs().currentProgramName());
}

void headerViewController::programTapped(pui::GestureRecognizer& recognizer) {
    // Acts only when the tap has ended, anchoring the list on the box's frame.
    if (recognizer.state() != pui::GestureRecognizer::State::Ended) return;
    if (auto box = mProgramBox.lock()) openProgramList(box->frame(), false);
}

void headerViewController::stepProgram(int step) {
    TopBarPrograms& p = programs();
    if (!p.available()) return;
    const OneProgram current = p.currentProgram();
    const int32_t n = p.numberOfPrograms(current.bank);
    if (n <= 0) return;  // an empty bank has nothing to step to
    int32_t index = current.index;
    // Steps wrap around. With 5 programs, index 0 going back gives 4 and index 4 going forward
    // gives 0. An index outside 0..n-1 goes back to n-1 and forward to 0.
    if (step < 0) {
        index = index > 0 && index <= n ? index - 1 : n - 1;
    } else {
        index = index + 1 < n && index >= 0 ? index + 1 : 0;
    }
    p.selectProgram(current.bank, index);
}

std::shared_ptr<pui::NavigationController> headerViewController::popoverNavigation(std::shared_ptr<pui::ViewController> root,
                                                                                   const std::string& title) {
    // An empty title leaves the navigation item's title view as it is.
    auto nav = std::make_shared<pui::NavigationController>(root);
    if (!title.empty()) root->navigationItem().setTitleView(titleLabel(title));
    styleBar(*nav);
    nav->setModalPresentationStyle(pui::ModalPresentationStyle::Popover);
    if (auto* popover = nav->popoverPresentationController()) {
        // The delegate makes popoverDidDismiss run when this popover closes. The arrow may only
        // point up, from below the bar.
        popover->setDelegate(popoverDelegate());
        popover->setBackgroundColor(kPopoverGrey);
        popover->setPermittedArrowDirections(pui::ArrowUp);
    }
    return nav;
}

void headerViewController::openProgramList(const pui::Rect& anchor, bool saveAs) {
    std::shared_ptr<pui::ViewController> browser;
    // The browser comes from the screens hook if there is one, then from a tab browser over the
    // program processor, and finally from a placeholder page.
    if (screens().programBrowser) {
        browser = screens().programBrowser(saveAs);
    } else if (ProgramProcessor::hasInstance()) {
        auto tabs = std::make_shared<QZProgramTabViewController>();
        tabs->setViewModel(std::make_shared<GeneralProgramListViewModel>(&ProgramProcessor::sharedInstance()));
        browser = tabs;
    }
    if (!browser) {
        browser = std::make_shared<PlaceholderViewController>(
            saveAs ? "Save As" : "Programs",
            saveAs ? "The program browser will open here with the name entry for saving the current sound."
                   : "The program browser will be here: the four banks and their programs, to choose, "
                     "save, rename and arrange sounds.",
            pui::Size{320, 480});
    }
    auto nav = popoverNavigation(browser, "");
    // A browser with no preferred width is sized by its loaded view's frame; the navigation bar's
    // height is then added.
    const pui::Size size = browser->preferredContentSize().width > 0 ? browser->preferredContentSize()
                                                                      : browser->view()->frame().size;
    nav->setPreferredContentSize(withBar(size));
    if (auto* popover = nav->popoverPresentationController()) {
        popover->setSourceView(view());
        popover->setSourceRect(anchor);
        // Views given by the keyViews hook stay usable while the list is open.
        if (screens().keyViews) popover->setPassthroughViews(screens().keyViews());
    }
    // Kept so that updateProgramListAvoidView can reach the list while it is shown and
    // popoverDidDismiss can drop it.
    mProgramList = nav;
    present(nav, true);
    // The name entry starts only after presenting, and only on the tab browser; a hook's browser
    // gets saveAs through its argument instead.
    if (saveAs) {
        if (auto* tabs = dynamic_cast<QZProgramTabViewController*>(browser.get())) tabs->saveAsButtonPushed();
    }
}

void headerViewController::closePopupView() {
    // Closes whichever popover this bar has presented, not only the program list.
    if (presentedViewController()) dismiss(true);
}

void headerViewController::updateProgramListAvoidView() {
    auto nav = mProgramList.lock();
    // Does nothing once the list is closed. Without the hook, the passthrough views are cleared.
    if (!nav || nav->presentingViewController() == nullptr) return;
    if (auto* popover = nav->popoverPresentationController()) {
        popover->setPassthroughViews(screens().keyViews ? screens().keyViews() : std::vector<std::weak_ptr<pui::View>>{});
    }
}

// ---- buttons ----

UIButtonTapChange* headerViewController::getButton(int32_t tag) const {
    // Returns the first key with the tag, or null when this device's table has none.
    for (const auto& b : mButtons)
        if (b->tag() == tag) return b.get();
    return nullptr;
}

void headerViewController::unselectBtn(int32_t tag) {
    for (const auto& b : mButtons)
        if (b->tag() == tag) b->setSelected(false);
}

void headerViewController::unselectPageButton() {
    for (const auto& b : mButtons)
        if (b->tag() >= kTagPageSynth && b->tag() <= kTagPageArp) b->setSelected(false);
}

void headerViewController::changedPage(const platform::Notification& notification) {
    const int64_t page = notification.userInfo.integer("page").value_or(-1);
    // A notice without a page reads as -1 and, like any tag outside the page keys, is ignored.
    // pushedPageButton lights its key before posting, so the echo of its own notice changes
    // nothing here.
    if (page < kTagPageSynth || page > kTagPageArp) return;
    UIButtonTapChange* button = getButton(static_cast<int32_t>(page));
    if (!button || button->isSelected()) return;
    unselectPageButton();
    button->setSelected(true);
}

void headerViewController::unselectBtnExceptPage() {
    // Keys with tags from kTagBigKeyboard to kTagPageArp keep their state: the mode keys follow
    // mKeyOrPadMode and the page keys follow changedPage.
    for (const auto& b : mButtons)
        if (b->tag() < kTagBigKeyboard || b->tag() > kTagPageArp) b->setSelected(false);
}

void headerViewController::closedPadOrKey() {
    // The pads or keyboard were closed elsewhere, so both mode keys go dark; no mode notice is
    // posted.
    mKeyOrPadMode = 0;
    updatePlexoPadBigKeyIcon();
}

void headerViewController::updatePlexoPadBigKeyIcon() {
    // Mode 1 lights the pads key, mode 2 the large-keyboard key, and mode 0 neither.
    if (UIButtonTapChange* pads = getButton(kTagXYPads)) pads->setSelected(mKeyOrPadMode == 1);
    if (UIButtonTapChange* big = getButton(kTagBigKeyboard)) big->setSelected(mKeyOrPadMode == 2);
}

void headerViewController::postMode() {
    platform::NotificationCenter::defaultCenter().post(kNotificationOfChangeKeyOrPadMode, nullptr,
                                                      platform::UserInfo{{"mode", int64_t{mKeyOrPadMode}}});
}

void headerViewController::pushedPageButton(pui::Control& control) {
    auto* sender = dynamic_cast<UIButtonTapChange*>(&control);
    if (!sender) return;
    const int32_t tag = sender->tag();
    switch (tag) {
    case kTagSettings:
        // A lit key means its popover is open, so a second tap is ignored until a dismissal clears
        // the key.
        if (sender->isSelected()) return;
        sender->setSelected(true);
        setting(*sender);
        return;
    case kTagInformation:
        if (sender->isSelected()) return;
        sender->setSelected(true);
        infoButtonPushed(*sender);
        return;
    case kTagSave:
        if (sender->isSelected()) return;
        sender->setSelected(true);
        // Clears every key outside the mode and page range before the list opens.
        unselectBtnExceptPage();
        openProgramList(sender->frame(), true);
        return;
    case kTagPrevious:
    case kTagNext:
        if (sender->isSelected()) return;
        sender->setSelected(true);
        unselectBtnExceptPage();
        stepProgram(tag == kTagPrevious ? -1 : 1);
        return;
    case kTagBigKeyboard:
        // Only the tablet row has this key.
        if (mUiIdiom != 1) return;
        // Pressing the active mode's key turns the mode off. Pressing the other mode's key
        // switches straight over, so mode 1 becomes 2 here.
        mKeyOrPadMode = mKeyOrPadMode == 2 ? 0 : 2;
        updatePlexoPadBigKeyIcon();
        postMode();
        return;
    case kTagXYPads:
        mKeyOrPadMode = mKeyOrPadMode == 1 ? 0 : 1;
        updatePlexoPadBigKeyIcon();
        postMode();
        return;
    case kTagPageSynth:
    case kTagPageVCF:
    case kTagPageEffect:
    case kTagPageArp:
        if (sender->isSelected()) return;
        unselectPageButton();
        sender->setSelected(true);
        // The key is lit before posting, so the echo of this notice in changedPage finds it
        // already selected.
        platform::NotificationCenter::defaultCenter().post(kNotificationOfChangePage, nullptr,
                                                          platform::UserInfo{{"page", int64_t{tag}}});
        return;
    default: return;
    }
}

// ---- popovers ----

void headerViewController::putPopup(UIButtonTapChange& sender, const std::string& title, pui::Size size,
                                    const std::shared_ptr<pui::View>& innerView) {
    auto content = std::make_shared<pui::ViewController>();
    auto v = std::make_shared<pui::View>(pui::Rect{0, 0, size.width, size.height});
    v->setBackgroundColor(kPopoverGrey);
    content->setView(v);
    auto nav = popoverNavigation(content, title);
    // Only the settings popover gets an Other button and is kept in mSettingsPopover, so that
    // otherSettingsButtonPushed can push into it.
    if (sender.tag() == kTagSettings) {
        std::weak_ptr<pui::ViewController> weak = weak_from_this();
        auto other = pui::BarButtonItem::withTitle(localized("Settings_Other", "Other"),
                                                   [weak](pui::BarButtonItem&) {
                                                       if (auto self = std::static_pointer_cast<headerViewController>(weak.lock()))
                                                           self->otherSettingsButtonPushed();
                                                   });
        content->navigationItem().setRightItem(other);
    }
    nav->setPreferredContentSize(withBar(size));
    if (auto* popover = nav->popoverPresentationController()) {
        popover->setSourceView(view());
        popover->setSourceRect(sender.frame());
    }
    // The caller's view goes into the grey content view, which has the same size as the popover
    // content.
    if (innerView) v->addSubview(innerView);
    if (sender.tag() == kTagSettings) mSettingsPopover = nav;
    present(nav, true);
}

void headerViewController::setting(UIButtonTapChange& sender) {
    const pui::Size size = mUiIdiom == 1 ? pui::Size{350, 300} : pui::Size{300, 240};
    auto settings = std::make_shared<settingView>(size);
    // The delegate pointer shares the controller's ownership while pointing at its
    // settingViewDelegate base.
    settings->setDelegate(std::shared_ptr<settingViewDelegate>(shared_from_this(), static_cast<settingViewDelegate*>(this)));
    putPopup(sender, "Settings", settings->bounds().size, settings);
}

void headerViewController::returnFromSettingView(int32_t command) {
    // Command 5 opens the other settings, which are pushed inside the settings popover while it is
    // open. Command 2 closes the popover and opens the connection settings. Any other command
    // unlights the keys and closes the popover.
    if (command == 5) {
        otherSettingsButtonPushed();
        return;
    }
    // The settings key stays lit here until the next popover closes or the fallback alert unlights
    // it.
    if (command == 2) {
        if (presentedViewController()) dismiss(true);
        openBleMidiSettings();
        return;
    }
    unselectBtnExceptPage();
    if (presentedViewController()) dismiss(true);
}

void headerViewController::infoButtonPushed(UIButtonTapChange& sender) {
    std::shared_ptr<pui::ViewController> info;
    if (screens().information) info = screens().information();
    if (!info) info = std::make_shared<iVLInformationViewController>();
    // The same 350 x 560 content on both devices, with the bar's height added to the popover.
    info->setPreferredContentSize(pui::Size{350, 560});
    auto nav = popoverNavigation(info, localized("Info_Information", "Information"));
    nav->setPreferredContentSize(withBar(pui::Size{350, 560}));
    if (auto* popover = nav->popoverPresentationController()) {
        // Anchored on the key itself, so the rect is the key's bounds rather than its frame in the
        // bar.
        popover->setSourceView(sender.sharedFromThis());
        popover->setSourceRect(sender.bounds());
    }
    present(nav, true);
}

void headerViewController::openBleMidiSettings() {
    std::shared_ptr<pui::ViewController> page;
    if (screens().connectionSettings) page = screens().connectionSettings();
    if (!page) {
        // No such page here: the settings button must not stay lit waiting for a popover that
        // never opens, and the row says where a Bluetooth MIDI device is connected instead.
        unselectBtnExceptPage();
        auto alert = std::make_shared<pui::AlertController>(kBluetoothMidiTitle, kBluetoothMidiMessage);
        alert->addAction({"OK", pui::AlertController::ActionStyle::Cancel, {}});
        present(alert, true);
        return;
    }
    // Unlike the other popovers, this one is neither styled nor sized by popoverNavigation.
    auto nav = std::make_shared<pui::NavigationController>(page);
    nav->setModalPresentationStyle(pui::ModalPresentationStyle::Popover);
    if (auto* popover = nav->popoverPresentationController()) {
        popover->setDelegate(popoverDelegate());
        popover->setSourceView(view());
        UIButtonTapChange* settings = getButton(kTagSettings);
        // Without a settings key, the arrow falls back to a small rect near the bar's left edge.
        popover->setSourceRect(settings ? settings->frame() : pui::Rect{10, 0, 8, 8});
        popover->setPermittedArrowDirections(pui::ArrowUp);
    }
    present(nav, true);
}

void headerViewController::otherSettingsButtonPushed() {
    // The program's own settings page, pushed inside the settings popover when it is open.
    auto nav = mSettingsPopover.lock();
    const pui::Size size = mUiIdiom == 1 ? pui::Size{350, 300} : pui::Size{300, 240};
    auto page = std::make_shared<AppSettingsViewController>(size);
    page->navigationItem().setTitleView(titleLabel("Other Settings"));
    if (nav && nav->presentingViewController() != nullptr) {
        // If the page is already on top it is left as it is; otherwise it is pushed onto the open
        // settings popover.
        if (dynamic_cast<AppSettingsViewController*>(nav->topViewController())) return;
        nav->pushViewController(page, true);
        return;
    }
    // With no settings popover open, the page gets its own popover, anchored on the settings key.
    auto own = popoverNavigation(page, "Other Settings");
    own->setPreferredContentSize(withBar(size));
    if (auto* popover = own->popoverPresentationController()) {
        popover->setSourceView(view());
        UIButtonTapChange* settings = getButton(kTagSettings);
        popover->setSourceRect(settings ? settings->frame() : pui::Rect{10, 0, 8, 8});
    }
    present(own, true);
}

void headerViewController::popoverDidDismiss(pui::PopoverPresentationController&) {
    // Closing any popover that has this delegate drops the program list reference and unlights
    // every key outside the mode and page range.
    mProgramList.reset();
    unselectBtnExceptPage();
}
