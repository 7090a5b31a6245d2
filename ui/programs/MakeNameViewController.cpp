#include "ui/programs/MakeNameViewController.h"

#include "platform/ui/Label.h"
#include "platform/ui/Navigation.h"

#include <algorithm>

using namespace platform::ui;

MakeNameViewController::MakeNameViewController(std::string initialName) : mName(std::move(initialName)) {}

TextField& MakeNameViewController::nameField() {
    view();
    return *mNameField;
}

namespace {

const char* const kNote = "The current sound is saved under this name as a new program in the User bank.";

TextStyle noteStyle() {
    TextStyle style{Font::systemFont(13), Color::grey(0.72)};
    style.maxLines = 0;
    return style;
}

// The note's height at a page width: as many lines as the text needs there, two at least.
double noteHeight(double pageWidth) {
    const double width = std::max(1.0, pageWidth - 2 * MakeNameViewController::kMargin);
    return std::max(MakeNameViewController::kNoteHeight, measureText(kNote, noteStyle(), width).height);
}

// The name view's page: the field and the note under it follow the page's width, so the entry
// reads the same in a pop-over wider or narrower than the page was made for; the note takes the
// lines it needs at that width.
class NamePage final : public View {
public:
    using View::View;
    void layoutSubviews() override {
        const double width = std::max(0.0, bounds().width() - 2 * MakeNameViewController::kMargin);
        for (const auto& sub : subviews()) {
            Rect f = sub->frame();
            f.size.width = width;
            if (dynamic_cast<Label*>(sub.get())) f.size.height = noteHeight(bounds().width());
            sub->setFrame(f);
        }
    }
};

}  // namespace

double MakeNameViewController::contentHeight(double width) {
    return 20 + 31 + 10 + noteHeight(width) + kMargin;
}

void MakeNameViewController::loadView() {
    auto v = std::make_shared<NamePage>(Rect{0, 0, kSize, kSize});
    v->setBackgroundColor(Color::grey(33.0 / 255.0));
    mNameField = std::make_shared<TextField>(Rect{20, 20, 260, 31});
    mNameField->setBackgroundColor(Color::grey(0.85));
    mNameField->updateLayer([](LayerStyle& l) {
        l.cornerRadius = 6;
        l.borderWidth = 1;
        l.borderColor = Color::grey(0.55);
    });
    mNameField->setFont(Font::systemFont(17));
    mNameField->setText(mName);
    mNameField->setPlaceholder("Program name");
    v->addSubview(mNameField);
    // What saving does, under the field, so the name entry does not stand alone in an empty page.
    auto note = std::make_shared<Label>(Rect{20, 61, 260, noteHeight(kSize)});
    note->setFont(noteStyle().font);
    note->setTextColor(noteStyle().color);
    note->setNumberOfLines(0);
    note->setText(kNote);
    note->setUserInteractionEnabled(false);
    v->addSubview(note);
    setView(v);
    // The pop-over shrinks to what the page holds: the field and its note, with the page's margin
    // below them as above.
    setPreferredContentSize({kSize, contentHeight(kSize)});

    auto self = std::weak_ptr<MakeNameViewController>(std::static_pointer_cast<MakeNameViewController>(shared_from_this()));
    const Color accent(1.0, 72.0 / 255.0, 0.0);
    navigationItem().setLeftItem(BarButtonItem::system(BarButtonItem::SystemItem::Cancel, [self](BarButtonItem&) {
        if (auto s = self.lock()) s->cancelButtonPushed();
    }));
    navigationItem().setRightItem(BarButtonItem::withTitle("Save", [self](BarButtonItem&) {
        if (auto s = self.lock()) s->saveButtonPushed();
    }));
    navigationItem().leftItems()[0]->setTintColor(accent);
    navigationItem().rightItems()[0]->setTintColor(accent);
    mNameField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(
        std::static_pointer_cast<MakeNameViewController>(shared_from_this())));
}

void MakeNameViewController::viewWillAppear(bool) {
    navigationItem().setTitle(mTitleString.value_or("Save As"));
}

void MakeNameViewController::viewDidAppear(bool) { nameField().becomeFirstResponder(); }

bool MakeNameViewController::shouldReturn(TextField&) {
    saveButtonPushed();
    return false;
}

std::string MakeNameViewController::withoutPathExtension(const std::string& text) {
    const size_t slash = text.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot <= start || dot + 1 == text.size()) return text;
    return text.substr(0, dot);
}

void MakeNameViewController::saveButtonPushed() {
    const std::string& text = nameField().text();
    const std::string name = mIgnorePathExtension ? withoutPathExtension(text) : text;
    if (auto d = mDelegate.lock()) d->makeNameView(*this, name);
}

void MakeNameViewController::cancelButtonPushed() {
    if (auto d = mDelegate.lock()) d->makeNameViewCancelButtonPushed(*this);
}
