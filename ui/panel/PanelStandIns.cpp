#include "ui/panel/PanelStandIns.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "programs/ProgramProcessor.h"

using namespace platform::ui;

namespace {
const char* pageTitle(int tag) {
    switch (tag) {
        case 8: return "SYNTH";
        case 9: return "VCF";
        case 10: return "EFFECT";
        case 11: return "ARP";
        default: return "";
    }
}
PanelPageSwitcher::NameSource& bankSource() {
    static PanelPageSwitcher::NameSource source;
    return source;
}
PanelPageSwitcher::NameSource& programSource() {
    static PanelPageSwitcher::NameSource source;
    return source;
}
}  // namespace

void PanelPageSwitcher::setNameSources(NameSource bank, NameSource program) {
    bankSource() = std::move(bank);
    programSource() = std::move(program);
}

PanelPageSwitcher::PanelPageSwitcher() : mPad(isPadIdiom()) {
    setPreferredContentSize(mPad ? Size{1024, 44} : Size{736, 33});
}

PanelPageSwitcher::~PanelPageSwitcher() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

std::vector<int> PanelPageSwitcher::pageTags(bool pad) {
    return pad ? std::vector<int>{8, 11} : std::vector<int>{8, 9, 10, 11};
}

void PanelPageSwitcher::loadView() {
    const Size size = preferredContentSize();
    auto base = std::make_shared<View>(Rect{0, 0, size.width, size.height});
    base->updateLayer([](LayerStyle& l) {
        l.gradient = true;
        l.gradientStart = Color::grey(0.22);
        l.gradientEnd = Color::grey(0.08);
    });
    const double h = size.height;
    const double fontSize = mPad ? 15 : 11;

    mBank = std::make_shared<Label>(Rect{mPad ? 16.0 : 10.0, h * 0.2, mPad ? 80.0 : 56.0, h * 0.6});
    mBank->setFont(Font("HelveticaNeue-Bold", fontSize));
    mBank->setTextColor(Color::white());
    mBank->setTextAlignment(TextAlignment::Centre);
    mBank->setBackgroundColor(Color::fromRgb255(255, 72, 0));
    mBank->updateLayer([](LayerStyle& l) { l.cornerRadius = 4; });
    base->addSubview(mBank);

    mProgram = std::make_shared<Label>(Rect{mPad ? 104.0 : 72.0, h * 0.15, mPad ? 380.0 : 260.0, h * 0.7});
    mProgram->setFont(Font("HelveticaNeue", fontSize + 2));
    mProgram->setTextColor(Color::grey(0.92));
    base->addSubview(mProgram);

    const auto tags = pageTags(mPad);
    const double bw = mPad ? 84 : 60, bh = h * 0.64, gap = 6;
    double x = size.width - (bw + gap) * double(tags.size()) - (mPad ? 12 : 8);
    std::weak_ptr<PanelPageSwitcher> weak =
        std::static_pointer_cast<PanelPageSwitcher>(shared_from_this());
    for (int tag : tags) {
        auto b = std::make_shared<Button>(Button::Type::Custom, Rect{x, (h - bh) / 2, bw, bh});
        b->setTag(tag);
        b->setTitle(pageTitle(tag));
        b->setTitleColor(Color::grey(0.75));
        b->setTitleColor(Color::white(), ControlState::Selected);
        b->titleLabel().setFont(Font("HelveticaNeue-Bold", mPad ? 13 : 10));
        b->updateLayer([](LayerStyle& l) {
            l.cornerRadius = 4;
            l.borderWidth = 1;
            l.borderColor = Color::grey(0.4);
        });
        b->addAction([weak, tag](Control&, const Event*) {
            if (auto self = weak.lock()) self->choose(tag);
        }, ControlEvent::TouchUpInside);
        base->addSubview(b);
        mButtons.push_back(b);
        x += bw + gap;
    }
    setView(base);
    choose(mSelected);
    refreshProgram();
}

void PanelPageSwitcher::viewWillAppear(bool) {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::NotificationCenter::defaultCenter().addObserver(this, "NotificationOfChangedProgram",
                                                            [this](const platform::Notification&) { refreshProgram(); });
    platform::NotificationCenter::defaultCenter().addObserver(this, "NotificationOfChangePage",
                                                            [this](const platform::Notification& n) {
                                                                if (auto page = n.userInfo.integer("page"))
                                                                    showSelected(int(*page));
                                                            });
    refreshProgram();
}

void PanelPageSwitcher::viewDidDisappear(bool) { platform::NotificationCenter::defaultCenter().removeObserver(this); }

Button* PanelPageSwitcher::pageButton(int tag) const {
    for (const auto& b : mButtons)
        if (b->tag() == tag) return b.get();
    return nullptr;
}

void PanelPageSwitcher::showSelected(int tag) {
    mSelected = tag;
    for (const auto& b : mButtons) {
        const bool on = b->tag() == tag;
        b->setSelected(on);
        b->setBackgroundColor(on ? Color::fromRgb255(255, 72, 0) : Color::grey(0.16));
    }
}

void PanelPageSwitcher::choose(int tag) {
    const bool changed = tag != mSelected;
    showSelected(tag);
    if (changed) {
        platform::UserInfo info;
        info.set("page", tag);
        platform::NotificationCenter::defaultCenter().post("NotificationOfChangePage", nullptr, info);
    }
}

void PanelPageSwitcher::refreshProgram() {
    if (!mProgram) return;
    if (bankSource() || programSource()) {
        mBank->setText(bankSource() ? bankSource()() : std::string());
        mProgram->setText(programSource() ? programSource()() : std::string());
    } else if (ProgramProcessor::hasInstance()) {
        auto& pp = ProgramProcessor::sharedInstance();
        mBank->setText(pp.currentBankName());
        mProgram->setText(pp.currentProgramName());
    } else {
        mBank->setText("");
        mProgram->setText("");
    }
}

KeyboardStripPlaceholder::KeyboardStripPlaceholder() {}

void KeyboardStripPlaceholder::loadView() {
    const bool pad = isPadIdiom();
    auto v = std::make_shared<View>(Rect{0, 0, pad ? 1024.0 : 736.0, pad ? 194.0 : 75.0});
    v->updateLayer([](LayerStyle& l) {
        l.gradient = true;
        l.gradientStart = Color::grey(0.12);
        l.gradientEnd = Color::grey(0.03);
    });
    setView(v);
}

void KeyboardStripPlaceholder::setFrame(const Rect& frame) { view()->setFrame(frame); }
