// The engine's notices on their way to the panel: the hand-off keeps order and hands a slice over
// whole, the drain shows motion values without storing them, skips the voice-count corrections,
// and an arpeggiator stop writes every motion-targetable parameter back.
#include "PanelTestSupport.h"

#include "ui/panel/arpParameterEvents.h"

#include "platform/foundation/NotificationCenter.h"
#include "ui/controls/JRVFader.h"

#include <set>
#include <vector>

namespace {

using namespace panel_test;
using Notice = arpParameterEvents::Notice;

std::vector<Notice> drainAll(arpParameterEvents& l) {
    std::vector<Notice> out;
    l.drain([&](const Notice& n) { out.push_back(n); });
    return out;
}

TEST(ArpParameterEventsTest, ASliceIsHandedOverWholeAndInOrder) {
    arpParameterEvents l(16);
    l.pushParameterChange(41, 0.1f);
    l.pushParameterChange(42, 0.2f);
    EXPECT_TRUE(drainAll(l).empty()) << "nothing before the commit";
    l.commitParameterChanges();
    l.commitParameterChanges();  // an empty slice
    l.pushParameterChange(SynthHost::kArpeggiatorStoppedId, 0.0f);
    l.commitParameterChanges();
    const auto got = drainAll(l);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].id, 41);
    EXPECT_FLOAT_EQ(got[1].value, 0.2f);
    EXPECT_EQ(got[2].id, SynthHost::kArpeggiatorStoppedId);
    EXPECT_EQ(l.pending(), 0u);
}

TEST(ArpParameterEventsTest, AFullRingDropsLaterNoticesButNeverAStop) {
    arpParameterEvents l(4);
    for (int i = 0; i < 6; ++i) l.pushParameterChange(100 + i, 0.5f);
    l.pushParameterChange(SynthHost::kArpeggiatorStoppedId, 0.0f);
    l.commitParameterChanges();
    EXPECT_EQ(l.dropped(), 3u);
    const auto got = drainAll(l);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].id, 100);
    EXPECT_EQ(got[3].id, 103);
    EXPECT_EQ(got[4].id, SynthHost::kArpeggiatorStoppedId) << "the stop survives as a flag";
    // Room again once drained.
    l.pushParameterChange(7, 1.0f);
    l.commitParameterChanges();
    EXPECT_EQ(drainAll(l).size(), 1u);
}

TEST(ArpParameterEventsTest, ADroppedStopIsABarrierForWhatWasQueuedBeforeIt) {
    // The audio thread fills the ring while a drain is under way: the drain has read its end,
    // then the slice's motion values take the room it freed and its stop finds none. Everything
    // queued before the stop still comes before it, in a later drain.
    arpParameterEvents l(4);
    l.pushParameterChange(100, 0.5f);
    l.commitParameterChanges();
    std::vector<int> ids;
    bool sliceDone = false;
    l.drain([&](const Notice& n) {
        ids.push_back(n.id);
        if (sliceDone) return;
        sliceDone = true;
        for (int i = 1; i <= 4; ++i) l.pushParameterChange(100 + i, 0.5f);
        l.pushParameterChange(SynthHost::kArpeggiatorStoppedId, 0.0f);  // no room
        l.commitParameterChanges();
    });
    l.drain([&](const Notice& n) { ids.push_back(n.id); });
    EXPECT_EQ(ids, (std::vector<int>{100, 101, 102, 103, 104, SynthHost::kArpeggiatorStoppedId}));
    // Notices after the dropped stop follow it.
    for (int i = 0; i < 5; ++i) l.pushParameterChange(200 + i, 0.5f);
    l.pushParameterChange(SynthHost::kArpeggiatorStoppedId, 0.0f);
    l.commitParameterChanges();
    ids.clear();
    l.drain([&](const Notice& n) {
        ids.push_back(n.id);
        if (n.id == SynthHost::kArpeggiatorStoppedId) {
            l.pushParameterChange(300, 0.5f);
            l.commitParameterChanges();
        }
    });
    l.drain([&](const Notice& n) { ids.push_back(n.id); });
    EXPECT_EQ(ids, (std::vector<int>{200, 201, 202, 203, SynthHost::kArpeggiatorStoppedId, 300}));
}

class PanelEngineEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener = h.body().evListener();
        ASSERT_NE(listener, nullptr);
        ASSERT_EQ(h.host().listener(), listener) << "the panel's listener is the host's";
        drainAll(*listener);
        auto& nc = platform::NotificationCenter::defaultCenter();
        nc.addObserver(this, "QZEventPluginParameterUpdated", [this](const platform::Notification& n) {
            writes.push_back(int(n.userInfo.integer("QZEventInfoParameterIndex").value_or(-1)));
        });
        nc.addObserver(this, "NotificationOfRestoreParameterAfterArpStop", [this](const platform::Notification&) { ++stops; });
    }
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    void hand(std::initializer_list<Notice> notices) {
        for (const Notice& n : notices) listener->pushParameterChange(n.id, n.value);
        listener->commitParameterChanges();
    }
    JRVFader* fader(int id) { return dynamic_cast<JRVFader*>(h.knob(id)); }

    PanelHarness h{true};
    arpParameterEvents* listener = nullptr;
    std::vector<int> writes;
    int stops = 0;
};

TEST_F(PanelEngineEventsTest, MotionValuesMoveTheControlWithoutStoringThem) {
    h.host().setParameter(41, 0.2f);
    JRVFader* f = fader(41);
    ASSERT_NE(f, nullptr);
    const int stored = f->value();
    const Rect shown = f->thumbView()->frame();
    writes.clear();
    hand({{41, 0.9f}, {41, 0.8f}});
    h.headless->advance(1.0 / 60.0);
    EXPECT_NE(f->thumbView()->frame(), shown) << "the picture moved";
    EXPECT_EQ(f->value(), stored);
    EXPECT_FLOAT_EQ(h.host().getParameter(41), 0.2f) << "the user's value stays";
    EXPECT_TRUE(writes.empty());

    // The stop restores: all motion targets are written back; the control shows the stored value.
    hand({{SynthHost::kArpeggiatorStoppedId, 0.0f}});
    h.body().queueCheck();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(writes.empty()) << "the restore runs after the drain, as its own task";
    h.loop.runUntilIdle();
    const std::set<int> written(writes.begin(), writes.end());
    EXPECT_EQ(written.size(), 74u);
    EXPECT_EQ(written.count(41), 1u);
    EXPECT_EQ(written.count(67) + written.count(68) + written.count(-1), 0u);
    EXPECT_EQ(f->thumbView()->frame(), shown);
    EXPECT_FLOAT_EQ(h.host().getParameter(41), 0.2f);
}

TEST_F(PanelEngineEventsTest, VoiceCountCorrectionsAreNotShownHere) {
    h.host().setParameter(67, 0.0f);
    const auto* k = h.knob(67);
    ASSERT_NE(k, nullptr);
    hand({{67, 1.0f}, {68, 1.0f}});
    h.body().queueCheck();
    EXPECT_EQ(k->value(), 0);
    EXPECT_EQ(stops, 0);
}

TEST_F(PanelEngineEventsTest, OnAPageWithoutTheControlTheRestoreStillWritesAll) {
    h.showPage(11);
    hand({{41, 0.9f}, {SynthHost::kArpeggiatorStoppedId, 0.0f}, {SynthHost::kArpeggiatorStoppedId, 0.0f}});
    writes.clear();
    h.body().queueCheck();
    h.loop.runUntilIdle();
    EXPECT_EQ(stops, 2) << "two stops, two notices";
    EXPECT_EQ(writes.size(), 2u * 74u) << "and two restores";
}

TEST_F(PanelEngineEventsTest, NoticesWaitWhileThePanelIsAwayAndComeInOrder) {
    JRVFader* f = fader(41);
    ASSERT_NE(f, nullptr);
    h.body().viewDidDisappear(false);
    EXPECT_FALSE(h.body().isDraining());
    hand({{41, 0.0f}});
    hand({{41, 1.0f}});
    h.headless->advance(0.1);
    EXPECT_EQ(listener->pending(), 2u);
    h.body().viewWillAppear(false);
    h.headless->advance(1.0 / 60.0);
    EXPECT_EQ(listener->pending(), 0u);
    // The last value shown is the last notice's: the top of the fader.
    const Rect top = f->thumbView()->frame();
    f->setValueTemporary(f->knobResolution() - 1);
    EXPECT_EQ(f->thumbView()->frame(), top);
}

}  // namespace
