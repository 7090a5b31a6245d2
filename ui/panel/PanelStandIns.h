#pragma once
// Plain stand-ins for the screen areas that the root controller places around the synth panel
// until their own controllers exist: a minimal top bar that switches pages and shows the current
// bank and program, and an empty strip where the performance surface goes.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Page buttons (tags 8 Synth, 9 VCF, 10 Effect, 11 Arp; the tablet has 8 and 11) that post
// "NotificationOfChangePage", and the bank and program readouts, refreshed on every
// "NotificationOfChangedProgram".
class PanelPageSwitcher : public platform::ui::ViewController {
public:
    PanelPageSwitcher();
    ~PanelPageSwitcher() override;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The page shown as selected.
    int selectedPage() const { return mSelected; }
    // Tags of the page buttons in order.
    static std::vector<int> pageTags(bool pad);
    platform::ui::Button* pageButton(int tag) const;
    const std::shared_ptr<platform::ui::Label>& programLabel() const { return mProgram; }
    const std::shared_ptr<platform::ui::Label>& bankLabel() const { return mBank; }
    void refreshProgram();
    // Where the readouts come from (by default the program manager, empty while there is none).
    using NameSource = std::function<std::string()>;
    static void setNameSources(NameSource bank, NameSource program);

    // Selects a page as a tap on its button does (posting the page notice when it changed).
    void choose(int tag);

private:
    void showSelected(int tag);

    bool mPad = true;
    int mSelected = 8;
    std::vector<std::shared_ptr<platform::ui::Button>> mButtons;
    std::shared_ptr<platform::ui::Label> mBank;
    std::shared_ptr<platform::ui::Label> mProgram;
};

// The strip along the bottom of the canvas that the performance surface will fill.
class KeyboardStripPlaceholder : public platform::ui::ViewController {
public:
    KeyboardStripPlaceholder();
    void loadView() override;
    // The controller places its own view from a frame in screen points.
    void setFrame(const platform::ui::Rect& frame);
};
