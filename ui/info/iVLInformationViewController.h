#pragma once
// The information screen: an about box (icon, name, kind, version and a button to the product
// page) above a grouped list of links: help, latest news, the maker's other programs and its
// hardware controllers. Every link opens a web page; nothing here changes the synth.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>
#include <vector>

// A section header: the title on the house orange.
class AboutTableHeaderView : public platform::ui::View {
public:
    explicit AboutTableHeaderView(const platform::ui::Rect& frame = {});
    PLATFORM_UI_CLASS(AboutTableHeaderView, View)
    void setHeaderLabel(const std::string& text);
    void layoutSubviews() override;
    const std::shared_ptr<platform::ui::Label>& title() const { return mTitle; }
    const std::shared_ptr<platform::ui::ImageView>& backView() const { return mBackView; }

private:
    std::shared_ptr<platform::ui::Label> mTitle;
    std::shared_ptr<platform::ui::ImageView> mBackView;  // never set
};

// A link row; the app rows show a button at the right edge.
class TeskiAppTableViewCell : public platform::ui::TableViewCell {
public:
    TeskiAppTableViewCell(const std::string& reuseIdentifier, bool isiPhone);
    PLATFORM_UI_CLASS(TeskiAppTableViewCell, TableViewCell)
    bool isiPhone() const { return mIsiPhone; }
    const std::shared_ptr<platform::ui::Button>& button() const { return mButton; }
    void layoutSubviews() override;
    // Highlighting or selecting the row leaves the button as it is.
    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted) override;

private:
    bool mIsiPhone;
    std::shared_ptr<platform::ui::Button> mButton;
};

class iVLInformationViewController : public platform::ui::ViewController,
                                     public platform::ui::TableViewDataSource,
                                     public platform::ui::TableViewDelegate {
public:
    iVLInformationViewController();
    ~iVLInformationViewController() override;

    void viewDidLoad() override;
    void setupOutlets();
    void releaseOutlets();
    static std::string versionString();

    std::string titleForHeaderInSection(int section) const;

    // Table data source and delegate.
    int numberOfSections(platform::ui::TableView&) override { return 4; }
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                            platform::ui::IndexPath indexPath) override;
    std::string titleForHeader(platform::ui::TableView&, int section) override { return titleForHeaderInSection(section); }
    std::shared_ptr<platform::ui::View> viewForHeader(platform::ui::TableView&, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;

    // Link actions.
    void webButtonPushed();
    void appButtonPushed(platform::ui::Control& button);
    void selectHelpCell(int row);
    void selectFollowUsCell(int row);
    void selectTeskControllerCell(int row);
    void selectTeskiAppsCell(int catalogueIndex);
    void openAppStore(const std::string& storeId);
    static bool appInstalled(const std::string& urlScheme);
    void configureJumpButton(platform::ui::Button& button, bool installed) const;

    bool isiPhone() const { return mIsiPhone; }
    const std::shared_ptr<platform::ui::ImageView>& infoBkgView() const { return mInfoBkgView; }
    const std::shared_ptr<platform::ui::ImageView>& appImageView() const { return mAppImageView; }
    const std::shared_ptr<platform::ui::Label>& appNameLabel() const { return mAppNameLabel; }
    const std::shared_ptr<platform::ui::Label>& appDescLabel() const { return mAppDescLabel; }
    const std::shared_ptr<platform::ui::Label>& appVersionLabel() const { return mAppVersionLabel; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return mTableView; }
    const std::shared_ptr<platform::ui::Button>& hpButton() const { return mHpButton; }
    const std::vector<int>& appsTable() const { return mAppsTable; }

private:
    void configureHelpCell(TeskiAppTableViewCell& cell, platform::ui::IndexPath indexPath);
    void configureLinkCell(TeskiAppTableViewCell& cell, platform::ui::IndexPath indexPath);
    void configureAppCell(TeskiAppTableViewCell& cell, platform::ui::IndexPath indexPath);
    void configureControllerCell(TeskiAppTableViewCell& cell, platform::ui::IndexPath indexPath);
    // Opens the address when it makes a URL the platform can open.
    static void openIfPossible(const std::string& address);

    bool mIsiPhone;
    std::shared_ptr<platform::ui::ImageView> mInfoBkgView;
    std::shared_ptr<platform::ui::ImageView> mAppImageView;
    std::shared_ptr<platform::ui::Label> mAppNameLabel;
    std::shared_ptr<platform::ui::Label> mAppDescLabel;
    std::shared_ptr<platform::ui::Label> mAppVersionLabel;
    std::shared_ptr<platform::ui::TableView> mTableView;
    std::vector<int> mAppsTable;
    std::shared_ptr<platform::ui::Button> mHpButton;
};
