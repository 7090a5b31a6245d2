/*
 * Builds and runs the information screen: an about box across the top and a four-section link list
 * below it, with the controller serving as the list's data source and delegate. viewDidLoad swaps
 * in a root view that reports each layout, and setupOutlets creates every subview and hooks that
 * report so the box and list follow the root's size. Help, news and controller rows open a page
 * when tapped. App rows act only through their right-hand button, whose tag is the row number and
 * is mapped through mAppsTable to a catalogue entry. The controller must be owned by a shared_ptr
 * before setupOutlets runs, because it calls shared_from_this.
 */
#include "ui/info/iVLInformationViewController.h"

#include "ui/info/InfoLinks.h"

#include "platform/ui/Application.h"

#include <algorithm>

using namespace platform::ui;

namespace {

const Color kBackground = Color::fromRgb255(33, 33, 33);
const Color kOrange = Color::fromRgb255(255, 72, 0);
const Color kGray = Color::grey(0.5);
// Secondary texts on the dark grey: a lighter grey that still reads at 12 points.
const Color kSecondaryText = Color::grey(0.72);

// One reuse identifier per section, indexed by section number. This keeps a cell set up for one
// section from being dequeued for another; app cells get a button action and no selection style
// when they are created.
const char* const kCellIds[4] = {"AboutAppCell1", "AboutAppCell3", "AboutAppCell2", "AboutAppCell4"};

// The screen's root view: keeps the about box and the list fitted to its size (their widths
// follow the view, the list's height too).
class InfoRootView : public View {
public:
    using View::View;
    std::function<void()> onLayout;
    void layoutSubviews() override {
        View::layoutSubviews();
        // Runs after the base layout so the callback sees the final bounds. It stays empty until
        // setupOutlets sets it.
        if (onLayout) onLayout();
    }
};

}  // namespace

// --- AboutTableHeaderView ------------------------------------------------------------------------

AboutTableHeaderView::AboutTableHeaderView(const Rect& frame) : View(frame) {
    mTitle = std::make_shared<Label>(bounds());
    mTitle->setBackgroundColor(kOrange);
    mTitle->setFont(Font::systemFont(18));
    mTitle->setTextColor(Color::white());
    mTitle->setTextAlignment(TextAlignment::Centre);
    addSubview(mTitle);
}

void AboutTableHeaderView::setHeaderLabel(const std::string& text) { mTitle->setText(text); }

void AboutTableHeaderView::layoutSubviews() {
    View::layoutSubviews();
    mTitle->setFrame(bounds());  // the label fills the header at any size
}

// --- TeskiAppTableViewCell -----------------------------------------------------------------------

TeskiAppTableViewCell::TeskiAppTableViewCell(const std::string& reuseIdentifier, bool isiPhone)
    : TableViewCell(Style::Subtitle, reuseIdentifier), mIsiPhone(isiPhone) {
    // Fixed at 70 by 28; layoutSubviews places it and configureJumpButton sets its title. It is
    // hidden in every section except the app section.
    mButton = std::make_shared<Button>(Button::Type::System, Rect{0, 0, 70, 28});
    addSubview(mButton);
}

void TeskiAppTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    // Right edge 5 (phone) or 15 (tablet) points inside the cell's, vertically centred.
    const double inset = mIsiPhone ? 5 : 15;
    const Rect b = bounds();
    // For a 320 by 64 phone cell, x = 320 - 5 - 70 = 245 and y = (64 - 28) / 2 = 18.
    mButton->setFrame({b.width() - inset - 70, (b.height() - 28) / 2, 70, 28});
    // Keeps the button above the subviews the base layout has just arranged.
    bringSubviewToFront(mButton.get());
}

void TeskiAppTableViewCell::setSelected(bool selected, bool animated) {
    // Saves the button's flags before the base call and writes them back after it, undoing
    // whatever the base call did to them.
    const bool highlighted = mButton->isHighlighted(), sel = mButton->isSelected();
    TableViewCell::setSelected(selected, animated);
    mButton->setHighlighted(highlighted);
    mButton->setSelected(sel);
}

void TeskiAppTableViewCell::setHighlighted(bool highlighted) {
    const bool high = mButton->isHighlighted(), sel = mButton->isSelected();
    TableViewCell::setHighlighted(highlighted);
    mButton->setHighlighted(high);
    mButton->setSelected(sel);
}

// --- iVLInformationViewController ----------------------------------------------------------------

iVLInformationViewController::iVLInformationViewController() : mIsiPhone(!isPadIdiom()) {
    // Filled only here. numberOfRows, configureAppCell and appButtonPushed all read it.
    mAppsTable = info::appsForDevice(mIsiPhone);
}

iVLInformationViewController::~iVLInformationViewController() { releaseOutlets(); }

void iVLInformationViewController::viewDidLoad() {
    // The platform's root is replaced with an InfoRootView of the same frame before any subview is
    // added, because setupOutlets installs its resize hook only on that class.
    auto root = std::make_shared<InfoRootView>(view()->frame());
    setView(root);
    setupOutlets();
}

std::string iVLInformationViewController::versionString() {
    // Reads the short version from the bundle info, so "2.1" gives "Version 2.1".
    return "Version " + Application::shared().infoValue("CFBundleShortVersionString");
}

void iVLInformationViewController::setupOutlets() {
    View& root = *view();
    Rect b = root.bounds();
    // Before the first layout the bounds can be empty, so a 350 by 560 frame is used instead.
    // onLayout refits the box and list once real bounds arrive.
    if (b.isEmpty()) b = Rect{0, 0, 350, 560};
    const bool phone = mIsiPhone;
    // Height of the about box. The list starts right below it, both here and in onLayout.
    const double boxHeight = phone ? 110 : 150;

    mInfoBkgView = std::make_shared<ImageView>(Rect{b.x(), b.y(), b.width(), boxHeight});
    mInfoBkgView->setImage("AboutBackground");
    mInfoBkgView->setBackgroundColor(kBackground);
    // The product-page button sits inside this image view, so the image view must accept touches
    // for the button to receive them.
    mInfoBkgView->setUserInteractionEnabled(true);
    root.addSubview(mInfoBkgView);

    mAppImageView = std::make_shared<ImageView>(Rect{});
    mAppImageView->setImage("AboutIcon");
    mAppImageView->setClipsToBounds(true);
    if (phone) {
        mAppImageView->setFrame({35, 10, 90, 90});
    } else {
        // On tablets the icon keeps the image's own size and is centred vertically in the
        // 150-point box; a 120-point image gives y = (150 - 120) / 2 = 15.
        const double side = mAppImageView->sizeThatFits({}).width;
        mAppImageView->setFrame({15, (150 - side) / 2, side, side});
    }
    mInfoBkgView->addSubview(mAppImageView);

    // Start of the text column: fixed at 160 on phones, and on tablets 150 points right of the
    // icon's x of 15, which is 165.
    const double labelX = phone ? 160 : mAppImageView->frame().x() + 150;
    // Builds a 150 by 24 left-aligned label at labelX with a clear background and adds it to the
    // about box.
    auto makeLabel = [&](double y, const std::string& text, double size, const Color& color) {
        auto label = std::make_shared<Label>(Rect{labelX, y, 150, 24});
        label->setBackgroundColor(Color::clear());
        label->setTextAlignment(TextAlignment::Left);
        label->setText(text);
        label->setFont(Font::systemFont(size));
        label->setTextColor(color);
        mInfoBkgView->addSubview(label);
        return label;
    };
    mAppNameLabel = makeLabel(phone ? 10 : 18, "VEX " + Application::shared().infoValue("CFBundleDisplayName"), 16,
                              Color::white());
    mAppDescLabel = makeLabel(phone ? 28 : 37, "Duophonic Synthesizer", 12, kSecondaryText);
    mAppVersionLabel = makeLabel(phone ? 44 : 64, versionString(), 12, Color::white());

    mHpButton = std::make_shared<Button>(Button::Type::System,
                                         phone ? Rect{labelX, 73, 112, 22} : Rect{labelX, 100, 125, 25});
    mHpButton->setBackgroundColor(Color::clear());
    mHpButton->titleLabel().setFont(Font::systemFont(12));
    mHpButton->setTitle(localizedString("Info_ProductPage"));
    mHpButton->setTitleColor(Color::white());
    mHpButton->updateLayer([](LayerStyle& l) {
        l.cornerRadius = 4;
        l.borderWidth = 1;
        l.borderColor = Color::white();
    });
    // The button's action is held by a subview the controller owns. A weak reference keeps that
    // action from keeping the controller alive, and taps after the controller is gone do nothing.
    std::weak_ptr<iVLInformationViewController> weak =
        std::static_pointer_cast<iVLInformationViewController>(shared_from_this());
    mHpButton->addAction(
        [weak](Control&, const Event*) {
            if (auto self = weak.lock()) self->webButtonPushed();
        },
        ControlEvent::TouchUpInside);
    mInfoBkgView->addSubview(mHpButton);

    const double top = boxHeight + b.y();
    // The list fills the width below the box, with its height clamped at zero. Bounds 560 high
    // with a 110 box give a height of 450.
    mTableView = std::make_shared<TableView>(Rect{0, top, b.width(), std::max(0.0, b.height() - top)});
    auto self = std::static_pointer_cast<iVLInformationViewController>(shared_from_this());
    // Aliasing shared_ptrs: they share ownership with the controller but point at its data-source
    // and delegate bases.
    mTableView->setDataSource(std::shared_ptr<TableViewDataSource>(self, static_cast<TableViewDataSource*>(this)));
    mTableView->setTableDelegate(std::shared_ptr<TableViewDelegate>(self, static_cast<TableViewDelegate*>(this)));
    mTableView->setRowHeight(phone ? 64 : 78);
    // Must match the height viewForHeader gives its header views, 34 or 42.
    mTableView->setSectionHeaderHeight(phone ? 34 : 42);
    mTableView->setBackgroundColor(kBackground);
    mTableView->setSeparatorColor(kGray);
    root.addSubview(mTableView);

    if (auto* fitted = dynamic_cast<InfoRootView*>(&root)) {
        // On every root layout, recomputes the box and list frames from the current bounds in the
        // same way as above. It does nothing once the controller or its list is gone.
        fitted->onLayout = [weak, boxHeight] {
            auto me = weak.lock();
            if (!me || !me->mTableView) return;
            const Rect r = me->view()->bounds();
            me->mInfoBkgView->setFrame({r.x(), r.y(), r.width(), boxHeight});
            const double t = boxHeight + r.y();
            me->mTableView->setFrame({0, t, r.width(), std::max(0.0, r.height() - t)});
        };
    }
}

void iVLInformationViewController::releaseOutlets() {
    // Detaches each created view from its superview, skipping any that were never made, before
    // dropping the controller's references.
    for (auto* v : std::initializer_list<View*>{mTableView.get(), mAppNameLabel.get(), mAppDescLabel.get(),
                                                mAppVersionLabel.get(), mAppImageView.get(), mInfoBkgView.get(),
                                                mHpButton.get()})
        if (v) v->removeFromSuperview();
    mTableView.reset();
    mAppNameLabel.reset();
    mAppDescLabel.reset();
    mAppVersionLabel.reset();
    mAppImageView.reset();
    mInfoBkgView.reset();
    mHpButton.reset();
    // Once this list is emptied, section 2 reports no rows and app-button taps are ignored.
    mAppsTable.clear();
}

// This section order must match numberOfRows, cellForRow and didSelectRow. Any other section gets
// an empty title.
std::string iVLInformationViewController::titleForHeaderInSection(int section) const {
    switch (section) {
        case 0: return localizedString("Info_Help");
        case 1: return localizedString("Info_LatestNews");
        case 2: return info::appsSectionTitle();
        case 3: return localizedString("Info_Controllers");
        default: return {};
    }
}

std::shared_ptr<View> iVLInformationViewController::viewForHeader(TableView& table, int section) {
    // A new header is built on every call, at the list's width.
    auto header = std::make_shared<AboutTableHeaderView>(Rect{0, 0, table.bounds().width(), mIsiPhone ? 34.0 : 42.0});
    header->setHeaderLabel(titleForHeaderInSection(section));
    return header;
}

// Sections 0, 1 and 3 use fixed counts that match the lengths of the help, news and controller
// tables. The configure and select methods still check each row against those tables.
int iVLInformationViewController::numberOfRows(TableView&, int section) {
    switch (section) {
        case 0: return 2;
        case 1: return 3;
        case 2: return int(mAppsTable.size());
        case 3: return 5;
        default: return 0;
    }
}

std::shared_ptr<TableViewCell> iVLInformationViewController::cellForRow(TableView& table, IndexPath ip) {
    // Sections outside 0 to 3 get a bare cell, which also keeps kCellIds from being read out of
    // range.
    if (ip.section < 0 || ip.section > 3) return std::make_shared<TableViewCell>();
    const std::string id = kCellIds[ip.section];
    std::shared_ptr<TeskiAppTableViewCell> cell =
        std::dynamic_pointer_cast<TeskiAppTableViewCell>(table.dequeueReusableCell(id));
    // This block runs only for new cells, so its styling and the app-button action carry over on
    // reuse. The per-row texts, images and button state are set every time by the configure
    // methods below.
    if (!cell) {
        cell = std::make_shared<TeskiAppTableViewCell>(id, mIsiPhone);
        cell->setSelectionStyle(ip.section == 2 ? TableViewCell::SelectionStyle::None
                                                : TableViewCell::SelectionStyle::Default);
        cell->setBackgroundColor(kBackground);
        cell->textLabel().setFont(Font::systemFont(15));
        cell->textLabel().setTextColor(Color::white());
        cell->textLabel().setBackgroundColor(Color::clear());
        cell->detailTextLabel().setFont(Font::systemFont(12));
        cell->detailTextLabel().setTextColor(kSecondaryText);
        cell->detailTextLabel().setBackgroundColor(Color::clear());
        cell->imageView().setClipsToBounds(true);
        cell->imageView().updateLayer([](LayerStyle& l) { l.cornerRadius = 8; });
        cell->button()->setHidden(true);
        if (ip.section == 2) {
            std::weak_ptr<iVLInformationViewController> weak =
                std::static_pointer_cast<iVLInformationViewController>(shared_from_this());
            cell->button()->addAction(
                [weak](Control& button, const Event*) {
                    if (auto self = weak.lock()) self->appButtonPushed(button);
                },
                ControlEvent::TouchUpInside);
        }
    }
    switch (ip.section) {
        case 0: configureHelpCell(*cell, ip); break;
        case 1: configureLinkCell(*cell, ip); break;
        case 2: configureAppCell(*cell, ip); break;
        case 3: configureControllerCell(*cell, ip); break;
    }
    return cell;
}

namespace {
// Used for both help and news rows. It hides the button and looks the title up in the localized
// table only when the row marks it as a key.
void showRow(TeskiAppTableViewCell& cell, const info::LinkRow& row) {
    cell.button()->setHidden(true);
    cell.textLabel().setText(row.localizedTitle ? localizedString(row.titleKey) : row.titleKey);
    cell.detailTextLabel().setText(row.subtitle);
    cell.imageView().setImage(row.image);
}
}  // namespace

void iVLInformationViewController::configureHelpCell(TeskiAppTableViewCell& cell, IndexPath ip) {
    const auto& rows = info::helpRows();
    // A row out of range leaves the cell's previous content in place.
    if (ip.row >= 0 && ip.row < int(rows.size())) showRow(cell, rows[std::size_t(ip.row)]);
}

void iVLInformationViewController::configureLinkCell(TeskiAppTableViewCell& cell, IndexPath ip) {
    const auto& rows = info::newsRows();
    if (ip.row >= 0 && ip.row < int(rows.size())) showRow(cell, rows[std::size_t(ip.row)]);
    cell.textLabel().setAdjustsFontSizeToFitWidth(true);
}

void iVLInformationViewController::configureAppCell(TeskiAppTableViewCell& cell, IndexPath ip) {
    // The button is shown and tagged before the bounds checks, so it appears even on a row with no
    // entry. The tag is the row within the section, not the catalogue index.
    cell.button()->setHidden(false);
    cell.button()->setTag(ip.row);
    cell.textLabel().setAdjustsFontSizeToFitWidth(true);
    cell.detailTextLabel().setAdjustsFontSizeToFitWidth(true);
    if (ip.row < 0 || ip.row >= int(mAppsTable.size())) return;
    const auto& catalogue = info::appCatalogue();
    // The lookup takes two steps: on a phone, row 2 holds index 3, the fourth catalogue entry.
    const int index = mAppsTable[std::size_t(ip.row)];
    if (index < 0 || index >= int(catalogue.size())) return;
    const info::AppEntry& app = catalogue[std::size_t(index)];
    cell.textLabel().setText(app.name);
    cell.detailTextLabel().setText(app.description);
    cell.imageView().setImage(app.icon);
    // An entry with an empty scheme always counts as not installed.
    configureJumpButton(*cell.button(), !app.urlScheme.empty() && appInstalled(app.urlScheme));
}

void iVLInformationViewController::configureControllerCell(TeskiAppTableViewCell& cell, IndexPath ip) {
    cell.button()->setHidden(true);
    const auto& list = info::controllers();
    if (ip.row < 0 || ip.row >= int(list.size())) return;
    const info::ControllerEntry& c = list[std::size_t(ip.row)];
    cell.textLabel().setText(c.name);
    cell.detailTextLabel().setText(c.description);
    cell.imageView().setImage(c.icon);
}

// Both branches set the enabled flag, titles and colours in full, because a reused cell's button
// may still carry the other state.
void iVLInformationViewController::configureJumpButton(Button& button, bool installed) const {
    button.titleLabel().setFont(Font::systemFont(mIsiPhone ? 13 : 15));
    button.titleLabel().setAdjustsFontSizeToFitWidth(true);
    if (installed) {
        button.setEnabled(false);
        for (uint32_t state : {ControlState::Normal, ControlState::Disabled}) {
            button.setTitle("Installed", state);
            button.setTitleColor(kGray, state);
        }
    } else {
        button.setEnabled(true);
        for (uint32_t state : {ControlState::Normal, ControlState::Highlighted}) {
            button.setTitle("App Store", state);
            button.setTitleColor(kOrange, state);
        }
    }
}

void iVLInformationViewController::didSelectRow(TableView& table, IndexPath ip) {
    // Deselects right away with animation, so a tapped row only flashes.
    table.deselectRow(ip, true);
    switch (ip.section) {
        case 0: selectHelpCell(ip.row); break;
        case 1: selectFollowUsCell(ip.row); break;
        case 3: selectTeskControllerCell(ip.row); break;
        default: break;  // the app rows act through their buttons
    }
}

void iVLInformationViewController::openIfPossible(const std::string& address) {
    // An address nothing here opens is said so by the application's failure handler.
    if (!address.empty()) Application::shared().openURL(address);
}

void iVLInformationViewController::selectHelpCell(int row) {
    const auto& rows = info::helpRows();
    if (row < 0 || row >= int(rows.size())) return;
    const info::LinkRow& r = rows[std::size_t(row)];
    // A missing localized manual address reads as its key, which opens nothing.
    openIfPossible(r.localizedAddress ? localizedString(r.address) : r.address);
}

void iVLInformationViewController::selectFollowUsCell(int row) {
    const auto& rows = info::newsRows();
    if (row < 0 || row >= int(rows.size())) return;
    openIfPossible(rows[std::size_t(row)].address);
}

void iVLInformationViewController::selectTeskControllerCell(int row) {
    const auto& list = info::controllers();
    if (row < 0 || row >= int(list.size())) return;
    openIfPossible(list[std::size_t(row)].address);
}

// Goes straight to the platform rather than through openIfPossible. The product page address is
// built from the site root, so it is never empty.
void iVLInformationViewController::webButtonPushed() { Application::shared().openURL(info::productPageAddress()); }

void iVLInformationViewController::appButtonPushed(Control& button) {
    // The tag set by configureAppCell is the row within the section. It is checked against
    // mAppsTable and then mapped to a catalogue index.
    const int row = button.tag();
    if (row < 0 || row >= int(mAppsTable.size())) return;
    selectTeskiAppsCell(mAppsTable[std::size_t(row)]);
}

void iVLInformationViewController::selectTeskiAppsCell(int catalogueIndex) {
    const auto& catalogue = info::appCatalogue();
    if (catalogueIndex < 0 || catalogueIndex >= int(catalogue.size())) return;
    openAppStore(catalogue[std::size_t(catalogueIndex)].storeId);
}

void iVLInformationViewController::openAppStore(const std::string& storeId) { openIfPossible(info::storeAddress(storeId)); }

bool iVLInformationViewController::appInstalled(const std::string& urlScheme) {
    return Application::shared().canOpenURL(urlScheme + "://");
}
