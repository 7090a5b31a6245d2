#pragma once
// The name entry of the program browser: one text field under a navigation bar with Cancel and
// Save. Typed text arrives through the view layer's text field (any keyboard layout and input
// method); the return key saves too.

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>

class MakeNameViewController;

class MakeNameViewControllerDelegate {
public:
    virtual ~MakeNameViewControllerDelegate() = default;
    virtual void makeNameView(MakeNameViewController& view, const std::string& name) = 0;
    virtual void makeNameViewCancelButtonPushed(MakeNameViewController& view) = 0;
};

class MakeNameViewController final : public platform::ui::ViewController, public platform::ui::TextFieldDelegate {
public:
    static constexpr double kSize = 300;
    static constexpr double kMargin = 20;
    // The note's least height (two lines).
    static constexpr double kNoteHeight = 36;
    // The field (20, 20, 260, 31), a 10-point gap, the note (two lines or more) and the bottom
    // margin: the height of the page at its own width.
    static constexpr double kContentHeight = 20 + 31 + 10 + kNoteHeight + kMargin;
    // The page's height at a width: the note takes the lines it needs there.
    static double contentHeight(double width);

    explicit MakeNameViewController(std::string initialName);

    bool ignorePathExtension() const { return mIgnorePathExtension; }
    void setIgnorePathExtension(bool ignore) { mIgnorePathExtension = ignore; }
    const std::optional<std::string>& titleString() const { return mTitleString; }
    void setTitleString(std::optional<std::string> title) { mTitleString = std::move(title); }
    void setDelegate(std::weak_ptr<MakeNameViewControllerDelegate> delegate) { mDelegate = std::move(delegate); }
    int64_t tag() const { return mTag; }
    void setTag(int64_t tag) { mTag = tag; }
    const std::string& name() const { return mName; }
    platform::ui::TextField& nameField();

    // What Save and the return key do: hands the field's text (without its extension when
    // ignorePathExtension is set) to the delegate.
    void saveButtonPushed();
    void cancelButtonPushed();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldReturn(platform::ui::TextField&) override;

    // "name.ext" -> "name"; a leading dot or no dot keeps the text.
    static std::string withoutPathExtension(const std::string& text);

private:
    bool mIgnorePathExtension = true;
    std::shared_ptr<platform::ui::TextField> mNameField;
    std::optional<std::string> mTitleString;
    std::weak_ptr<MakeNameViewControllerDelegate> mDelegate;
    int64_t mTag = 0;
    std::string mName;
};
