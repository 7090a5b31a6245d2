/*
 * Turns panel control moves into host parameter writes, and turns host or arpeggiator values back
 * into control positions, for the one page held in mPageViews. putPage rebuilds that page whenever
 * the page tag or the skin changes. Knob moves arrive through knobValueChanged: tags of 1000 and
 * up go to procSpecialIDParam for pitch bend and keyboard-bar notices, and the rest are scaled to
 * 0..1 and written through the host. Host changes come back as notifications into
 * parameterUpdated. Arpeggiator values are polled by queueCheck from the shared listener on a 1/60
 * s main-queue timer that exists only between viewWillAppear and viewDidDisappear.
 */
#include "ui/panel/bodyViewController.h"

#include "ui/panel/PanelFormatters.h"
#include "ui/panel/PanelSkin.h"
#include "ui/panel/ParameterDisplay.h"
#include "ui/panel/arpParameterEvents.h"
#include "ui/panel/bodyInnerView.h"

#include "engine/ParameterCatalogue.h"
#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "ui/controls/partsBase.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

using namespace platform::ui;

namespace {
// Set by loadView and cleared by the destructor only if it still points at that instance, so a
// newer controller's registration survives the destruction of an older one.
bodyViewController* gPanelInstance = nullptr;

// One listener for the whole run: the host keeps a plain pointer to it and the audio thread may
// use it until the process ends, so it is never freed.
arpParameterEvents* sharedListener() {
    static arpParameterEvents* listener = new arpParameterEvents();
    return listener;
}

// Number of discrete steps of a parameter: positions are step indices 0..numSteps-1, and values
// are index/(numSteps-1).
int stepsOf(int id) { return vex::GetParameterDescription(id)->numSteps; }
}  // namespace

// Positions within 8 of 64 snap to the centre, 8192. Past that, each position beyond the dead zone
// adds 146.26787 units, rounded, toward that side of the wheel. For v=100: d=36,
// r=28*146.26787≈4095.5, which rounds to 4096, so bend is 12288, sent as LSB 0 and MSB 96. v=128
// gives 8192+8191=16383 and v=0 gives 1. The clamp keeps the result within 14 bits, and the status
// byte carries only the low four bits of ch.
std::array<uint8_t, 3> pitchBendMessage(int v, uint8_t ch) {
    const uint8_t status = uint8_t(0xE0 | (ch & 0x0F));
    const int d = std::abs(v - 64);
    if (d <= 8) return {status, 0x00, 0x40};
    const float r = float(d - 8) * 146.26787f;
    const int s = v <= 64 ? -1 : 1;
    int bend = int(8192.0f + float(s) * std::round(r));
    bend = bend < 0 ? 0 : (bend > 16383 ? 16383 : bend);
    return {status, uint8_t(bend & 0x7F), uint8_t((bend >> 7) & 0x7F)};
}

// mPad is fixed at construction, so the panel size, the screens and the set of pages never change
// for this controller.
bodyViewController::bodyViewController() : mPad(isPadIdiom()) { setPreferredContentSize(panelSize(mPad)); }

bodyViewController::~bodyViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The timer can only be cancelled on the loop that created it. Both are set only between
    // viewWillAppear and viewDidDisappear.
    if (mQueueTimer && mQueueTimerLoop) mQueueTimerLoop->cancelTimer(mQueueTimer);
    if (gPanelInstance == this) gPanelInstance = nullptr;
}

bodyViewController* bodyViewController::getInstance() { return gPanelInstance; }

Size bodyViewController::panelSize(bool pad) { return pad ? Size{1024, 530} : Size{736, 414}; }

SynthHost* bodyViewController::host() { return gAppEnvironment ? gAppEnvironment->host() : nullptr; }

// Aliasing constructor: the pointer shares the controller's ownership but points at its delegate
// base. Returned as a weak_ptr, it does not keep the controller alive from the pages.
// shared_from_this needs the controller to be owned by a shared_ptr already.
std::weak_ptr<ParameterProcessDelegate> bodyViewController::selfDelegate() {
    auto self = std::static_pointer_cast<bodyViewController>(shared_from_this());
    return std::shared_ptr<ParameterProcessDelegate>(self, static_cast<ParameterProcessDelegate*>(this));
}

// A tablet has only pages 8 and 11 (screens 0 and 1). A phone has all four, where 8, 9, 10 and 11
// give screens 4, 7, 6 and 5. Any other tag gives -1, which makes makePage return null.
int bodyViewController::screenForPage(int tag, bool pad) {
    switch (tag) {
        case 8: return pad ? 0 : 4;
        case 9: return pad ? -1 : 7;
        case 10: return pad ? -1 : 6;
        case 11: return pad ? 1 : 5;
        default: return -1;
    }
}

// Registers the instance, seeds rand from the clock, and builds a clipping base view. The base
// view holds a non-scrolling scroll view of the panel size with page 8 in it. mPageViews is
// cleared first so that a reload does not keep a detached page.
void bodyViewController::loadView() {
    gPanelInstance = this;
    std::srand(unsigned(std::time(nullptr)));
    mSkinNo = panel_skin::current();
    mPageViews.clear();
    const Size size = panelSize(mPad);
    auto base = std::make_shared<View>(Rect{0, 0, size.width, size.height});
    base->setClipsToBounds(true);
    mBaseView = std::make_shared<ScrollView>(base->bounds());
    mBaseView->setContentSize(size);
    mBaseView->setScrollEnabled(false);
    base->addSubview(mBaseView);
    setView(base);
    mCurrentPage = 8;
    auto page = makePage(8);
    mPageViews.push_back(page);
    mBaseView->addSubview(page);
}

void bodyViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::black());
    mEvListener = sharedListener();
    if (SynthHost* h = host()) h->setParameterEventListener(mEvListener);
}

void bodyViewController::viewWillAppear(bool) {
    auto& nc = platform::NotificationCenter::defaultCenter();
    // Removing first keeps repeated appearances from registering each handler twice.
    nc.removeObserver(this);
    nc.addObserver(this, "QZEventPluginParameterUpdated", [this](const platform::Notification& n) { parameterUpdated(n); });
    nc.addObserver(this, "NotificationOfChangePage", [this](const platform::Notification& n) { changedPage(n); });
    nc.addObserver(this, "NotificationOfChangedSkinNo", [this](const platform::Notification& n) { updateSkinChange(n); });
    // Cancelling first keeps a second appearance from leaving an older timer running. The weak
    // capture lets the controller be destroyed while the timer is still pending.
    if (mQueueTimer && mQueueTimerLoop) mQueueTimerLoop->cancelTimer(mQueueTimer);
    std::weak_ptr<platform::ui::ViewController> weak = shared_from_this();
    mQueueTimerLoop = &platform::mainQueue();
    mQueueTimer = mQueueTimerLoop->addTimer(1.0 / 60.0, true, [weak] {
        if (auto self = weak.lock()) static_cast<bodyViewController&>(*self).queueCheck();
    });
    // It may share a wake-up with the page's indicator timers.
    mQueueTimerLoop->setTimerTolerance(mQueueTimer, 1.0 / 120.0);
}

void bodyViewController::viewDidDisappear(bool) {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (mQueueTimer && mQueueTimerLoop) mQueueTimerLoop->cancelTimer(mQueueTimer);
    // Zero makes isDraining false until the next appearance.
    mQueueTimer = 0;
    mQueueTimerLoop = nullptr;
}

// ---- pages ----

std::shared_ptr<bodyInnerView> bodyViewController::makePage(int tag) {
    const int screen = screenForPage(tag, mPad);
    if (screen < 0) return nullptr;
    const Size size = panelSize(mPad);
    return std::make_shared<bodyInnerView>(Rect{0, 0, size.width, size.height}, screen, selfDelegate());
}

void bodyViewController::putPage(int tag, bool animate) {
    // mPageViews is cleared before the new page is made. Routing therefore never reaches the old
    // page once a switch starts, even while it is still sliding out.
    std::shared_ptr<bodyInnerView> old = mPageViews.empty() ? nullptr : mPageViews.front();
    mPageViews.clear();
    mCurrentPage = tag;
    auto page = makePage(tag);
    if (!page) {
        // No such page on this device: the old one stays on screen but no longer hears updates.
        return;
    }
    const Size size = panelSize(mPad);
    if (animate && old) {
        // The new page starts one panel width to the right and is animated to the origin over
        // kSlideDuration. The old page is removed in the completion through a weak pointer, so a
        // page already freed is skipped.
        page->setFrame({size.width, 0, size.width, size.height});
        mPageViews.push_back(page);
        mBaseView->addSubview(page);
        std::weak_ptr<bodyInnerView> weakOld = old;
        View::animate(kSlideDuration, [&] { page->setFrame({0, 0, size.width, size.height}); },
                      [weakOld](bool) {
                          if (auto o = weakOld.lock()) o->removeFromSuperview();
                      });
    } else {
        if (old) old->removeFromSuperview();
        mPageViews.push_back(page);
        mBaseView->addSubview(page);
    }
}

void bodyViewController::changedPage(const platform::Notification& n) {
    // Notices without an integer page are ignored.
    if (auto page = n.userInfo.integer("page")) putPage(int(*page), false);
}

void bodyViewController::updateSkinChange(const platform::Notification& n) {
    const auto skin = n.userInfo.integer("skin");
    // A notice without a skin, or with the current skin, does nothing. Otherwise the current page
    // is rebuilt and slid in.
    if (!skin || int(*skin) == mSkinNo) return;
    mSkinNo = int(*skin);
    putPage(mCurrentPage, true);
}

// ---- routing ----

void bodyViewController::setParameter(int id, float value) {
    if (SynthHost* h = host()) h->setParameter(id, value);
}

void bodyViewController::knobValueChanged(partsBase& c) {
    const int t = c.tag();
    const int b = c.value();
    // Tags of 1000 and up are panel-only controls with no host parameter.
    if (t >= 1000) {
        procSpecialIDParam(t, b, c);
        return;
    }
    SynthHost* h = host();
    if (!h) return;
    // The control's range becomes 0..1. With knobResolution 128 and minValue 0, steps is 127, so
    // position 64 writes 64/127 ≈ 0.504. A range of zero or less writes nothing.
    const int steps = c.knobResolution() - 1 - c.minValue();
    if (steps <= 0) return;
    h->setParameter(t, float(b - c.minValue()) / float(steps));
    // Keeps parameter 67's step at or below 68's. With 8 steps for 67 and 67 at step 7, moving 68
    // to 3 writes 67 as 3/7. Moving 67 above 68 pushes 68 up the same way. The raw position b is
    // used as the step here.
    if (t == 68) {
        const int n67 = stepsOf(67);
        if (n67 > 1 && float(b) < std::nearbyint(h->getParameter(67) * float(n67 - 1)))
            h->setParameter(67, float(b) / float(n67 - 1));
    } else if (t == 67) {
        const int n68 = stepsOf(68);
        if (n68 > 1 && float(b) > std::nearbyint(h->getParameter(68) * float(n68 - 1)))
            h->setParameter(68, float(b) / float(n68 - 1));
    }
}

void bodyViewController::updateParamDisplay(ParameterDisplay& cell) {
    const auto& k = cell.knob();
    if (!k) return;
    const int t = k->tag();
    // Only host parameters 0..999 are shown this way; panel-only tags keep their own value.
    if (t > 999 || t < 0) return;
    SynthHost* h = host();
    if (!h) return;
    const float x = h->getParameter(t);
    const int n = stepsOf(t);
    // Converts the value to a step index: x=0.5 on a 5-step parameter gives step 2. The dependent
    // formatter is then refreshed in case this id is a trigger.
    k->setValue(int(std::nearbyint(x * float(n - 1))));
    updatePartsFormatter(t);
}

void bodyViewController::parameterUpdated(const platform::Notification& n) {
    const auto id = n.userInfo.integer("QZEventInfoParameterIndex");
    if (!id) return;
    for (const auto& page : mPageViews) {
        // Only the first page with a cell for this id is updated.
        if (ParameterDisplay* cell = page->getParts(int(*id))) {
            updateParamDisplay(*cell);
            return;
        }
    }
}

void bodyViewController::parameterUpdatedByArp(int id, float value) {
    for (const auto& page : mPageViews) {
        if (ParameterDisplay* cell = page->getParts(id)) {
            const int n = stepsOf(id);
            // Rounded to a step the same way as in updateParamDisplay, but set through
            // setValueTemporary.
            cell->knob()->setValueTemporary(int(std::nearbyint(float(n - 1) * value)));
            return;
        }
    }
}

// Type 0 is linear, 1 dry/wet, 2 zero-to-ten and 3 with freeze, each built from the target
// parameter's description. Any other type returns null.
std::shared_ptr<KnobValueFormatter> bodyViewController::getFormatterByType(int type, int id) {
    const ParameterDescription& d = *vex::GetParameterDescription(id);
    using panel_formatters::Kind;
    switch (type) {
        case 0: return panel_formatters::make(Kind::Linear, d);
        case 1: return panel_formatters::make(Kind::DryWet, d);
        case 2: return panel_formatters::make(Kind::ZeroToTen, d);
        case 3: return panel_formatters::make(Kind::WithFreeze, d);
        default: return nullptr;
    }
}

void bodyViewController::changeFormatter(int trigger, int target, float ifValue, int thenType, int elseType) {
    for (const auto& page : mPageViews) {
        ParameterDisplay* cell = page->getParts(target);
        if (!cell) continue;
        ParameterDisplay* trig = page->getParts(trigger);
        // A page without the trigger cell counts the trigger's value as 0. For trigger 14 at value
        // 1, target 5 gets type 2; at any other value it gets type 0.
        const int v = trig ? trig->knob()->value() : 0;
        cell->knob()->setFormatter(getFormatterByType(float(v) == ifValue ? thenType : elseType, target));
        cell->knob()->updateText();
    }
}

// Only ids 14, 243 and 263 drive another parameter's formatter; every other id does nothing.
void bodyViewController::updatePartsFormatter(int id) {
    switch (id) {
        case 14: changeFormatter(14, 5, 1.0f, 2, 0); break;
        case 243: changeFormatter(243, 246, 2.0f, 2, 1); break;
        case 263: changeFormatter(263, 264, 3.0f, 3, 0); break;
        default: break;
    }
}

void bodyViewController::procSpecialIDParam(int id, int v, partsBase& c) {
    auto& nc = platform::NotificationCenter::defaultCenter();
    switch (id) {
        // 1010 and 1011 bend up and down from the centre by v; 1012 passes v as the absolute wheel
        // position.
        case 1010: sendBend(64 + v); break;
        case 1011: sendBend(64 - v); break;
        case 1012: sendBend(v); break;
        // Both octave controls post the same notice; 1014 adds a minus flag in its user info.
        case 1013: nc.post("NotificationOfChangedOctave"); break;
        case 1014: {
            platform::UserInfo info;
            info.set("minus", "YES");
            nc.post("NotificationOfChangedOctave", nullptr, info);
            break;
        }
        case 1015: {
            // The button's rect in window coordinates, formatted as "{{x, y}, {w, h}}" text.
            const Rect r = c.convertRectToView(c.bounds(), nullptr);
            char buf[128];
            std::snprintf(buf, sizeof buf, "{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width, r.size.height);
            platform::UserInfo info;
            info.set("viewRect", std::string(buf));
            // The button too, so that the chooser can stay anchored on it when the window is resized.
            info.set("view", platform::ObjectRef::borrowed(static_cast<platform::ui::View*>(&c)));
            nc.post("NotificationOfPushedScaleButton", nullptr, info);
            break;
        }
        default: break;
    }
}

uint8_t bodyViewController::currentMidiCh() const {
    SynthHost* h = host();
    const int ch = h ? h->midiChannel() : -1;
    // No host, or a negative channel, gives 0. Otherwise only the low four bits are kept.
    return ch < 0 ? 0 : uint8_t(ch & 0x0F);
}

void bodyViewController::sendBend(int position) {
    const auto msg = pitchBendMessage(position, currentMidiCh());
    sendMidiPacket(msg.data(), msg.size());
}

void bodyViewController::sendMidiPacket(const uint8_t* bytes, std::size_t size) {
    if (!gAppEnvironment) return;
    // Feeds the bytes into the environment's MIDI input as if they had arrived from outside, with
    // no source and the current host time.
    gAppEnvironment->handleMidiInput(nullptr, platform::hostTimeNow(), bytes, size);
}

// ---- engine notices ----

void bodyViewController::queueCheck() {
    if (!mEvListener) return;
    auto& nc = platform::NotificationCenter::defaultCenter();
    mEvListener->drain([&](const arpParameterEvents::Notice& n) {
        // Notices for 67 and 68 are dropped, so the arpeggiator never moves those two controls.
        if (n.id == 67 || n.id == 68) return;
        // The stop marker is not a parameter; it posts the restore notice for the pages instead.
        if (n.id == SynthHost::kArpeggiatorStoppedId) {
            nc.post("NotificationOfRestoreParameterAfterArpStop");
            return;
        }
        parameterUpdatedByArp(n.id, n.value);
    });
}
