// The application's scale listener: every announced change becomes a notification on the
// default centre, posted synchronously from inside the setter.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "scale/ScaleHost.h"
#include "scale/ScaleHostEventListener.h"

using namespace tesk::y3app::scale;

namespace {

// Observes every notification whose name starts with "Scale" for the lifetime of the fixture.
class ScaleNotifications : public ::testing::Test {
protected:
    // The observer is registered under an empty name and filters by the "Scale" prefix itself
    // (rfind at position 0), so only scale notifications are recorded, in the order they are
    // posted.
    void SetUp() override {
        platform::NotificationCenter::defaultCenter().addObserver(this, "", [this](const platform::Notification& n) {
            if (n.name.rfind("Scale", 0) != 0) return;
            posted.push_back(n.name);
            // Every scale notification must carry no sender and an empty userInfo; the message
            // names the notification that broke the rule.
            EXPECT_EQ(n.sender, nullptr) << n.name;
            EXPECT_TRUE(n.userInfo.values().empty()) << n.name;
            // The probe runs inside the handler, so it sees the host exactly as it is while the
            // setter is still posting.
            if (probe) probe(n.name);
        });
    }
    // The handler captures this, so the fixture must leave the default centre before it is
    // destroyed; a later post would otherwise call into a dead fixture.
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    // Members initialise in declaration order, so the listener exists before host takes its
    // address and is destroyed after host.
    ScaleHostEventListener listener;
    ScaleHost host{&listener};
    std::vector<std::string> posted;
    std::function<void(const std::string&)> probe;
};

}  // namespace

// Each of the six setters posts exactly one notification, in call order, although every value
// equals its default; the chord-mode name is checked only as a literal, the other five also as
// constants.
TEST_F(ScaleNotifications, StartUpSequencePostsTheSixNamesInOrder) {
    EXPECT_TRUE(posted.empty());  // construction announces nothing
    host.setScale(0);
    host.setKey(0);
    host.setOctavePosition(4);
    host.setOctaveRange(2);
    host.setScaleStep(12);
    host.setChordMode(true);
    EXPECT_EQ(posted, (std::vector<std::string>{ScaleScaleChangedNotification, ScaleKeyChangedNotification,
                                                ScaleOctPositionChangedNotification,
                                                ScaleOctRangeChangedNotification,
                                                ScaleScaleStepChangedNotification,
                                                "ScaleChordModeChangedNotification"}));
    EXPECT_STREQ(ScaleScaleChangedNotification, "ScaleScaleChangedNotification");
    EXPECT_STREQ(ScaleKeyChangedNotification, "ScaleKeyChangedNotification");
    EXPECT_STREQ(ScaleOctPositionChangedNotification, "ScaleOctPositionChangedNotification");
    EXPECT_STREQ(ScaleOctRangeChangedNotification, "ScaleOctRangeChangedNotification");
    EXPECT_STREQ(ScaleScaleStepChangedNotification, "ScaleScaleStepChangedNotification");
}

// Repeating setKey(5) posts twice, setOctaveRange(2) posts although 2 is already the range, and
// setVoiceCount posts nothing; setScale(28) cuts the step count from 12 to 3 without a step
// notification.
TEST_F(ScaleNotifications, UnchangedValuesPostAgainAndTheVoiceCountNever) {
    host.setKey(5);
    host.setKey(5);
    host.setOctaveRange(2);
    host.setVoiceCount(3);
    host.setVoiceCount(3);
    host.setScale(28);  // lowers the step count; only the scale notification follows
    EXPECT_EQ(posted, (std::vector<std::string>{ScaleKeyChangedNotification, ScaleKeyChangedNotification,
                                                ScaleOctRangeChangedNotification, ScaleScaleChangedNotification}));
}

// With key 0, noteOfStep(i, 0) returns the step's semitone offset, so notesSeen mirrors the step
// table as it stands while the notification is handled.
TEST_F(ScaleNotifications, AnObserverReadsTheRebuiltTablesInsideItsHandler) {
    std::vector<int> notesSeen;
    int stepsSeen = 0;
    probe = [&](const std::string& name) {
        if (name != ScaleScaleChangedNotification && name != ScaleScaleStepChangedNotification) return;
        stepsSeen = host.stepCount();
        notesSeen.clear();
        for (int i = 0; i < host.stepCount(); ++i) notesSeen.push_back(host.noteOfStep(i, 0));
    };
    host.setScale(1);
    // Scale 1 clamps the default 12 steps to its 7 degrees; lowering to 5 then leaves 0 2 4 7 9.
    EXPECT_EQ(stepsSeen, 7);
    EXPECT_EQ(notesSeen, (std::vector<int>{0, 2, 4, 5, 7, 9, 11}));
    host.setScaleStep(5);
    EXPECT_EQ(stepsSeen, 5);
    EXPECT_EQ(notesSeen, (std::vector<int>{0, 2, 4, 7, 9}));
}
