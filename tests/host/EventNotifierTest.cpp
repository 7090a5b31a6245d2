/*
 * Tests the host's event path. MessageQueue posts a parameter-updated notice inside each push,
 * vex::ios::any copies hold their own value, and QZEventRing is a bounded FIFO. QZEventNotifier
 * drains rings on a run-loop timer and posts only records of type one. NoticeRecorder observes the
 * default center for one test's lifetime, recording each notice's index and sender. The notifier
 * tests use a virtual-clock loop, so timer ticks are counted rather than waited for.
 */
#include "host/EventNotifier.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::NotificationCenter;

class NoticeRecorder {
public:
    NoticeRecorder() {
        NotificationCenter::defaultCenter().addObserver(this, kQZEventPluginParameterUpdated,
                                                        [this](const platform::Notification& n) {
                                                            // A notice without a parameter index is recorded as
                                                            // -999, so it shows up as a mismatch instead of
                                                            // vanishing.
                                                            ids.push_back(n.userInfo.integer(kQZEventInfoParameterIndex).value_or(-999));
                                                            senders.push_back(n.sender);
                                                        });
    }
    // Removing the observer keeps the lambda, which captures this, from running after the recorder
    // is destroyed.
    ~NoticeRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<int64_t> ids;
    std::vector<const void*> senders;
};

TEST(MessageQueue, EveryPushPostsSynchronouslyWhateverTheKind) {
    NoticeRecorder notices;
    MessageQueue queue;
    queue.push(1, vex::ios::any(41), vex::ios::any(0));
    EXPECT_EQ(notices.ids, (std::vector<int64_t>{41}));  // the observer ran inside push
    queue.push(2, vex::ios::any(5), vex::ios::any(7));
    EXPECT_EQ(notices.ids, (std::vector<int64_t>{41, 5}));
    // Notices posted by MessageQueue carry a null sender.
    EXPECT_EQ(notices.senders[0], nullptr);
}

TEST(AnyValue, CopiesOwnTheirValue) {
    vex::ios::any a(12);
    vex::ios::any b = a;
    a = vex::ios::any(3);
    EXPECT_EQ(b.intValue(), 12);
    EXPECT_EQ(a.intValue(), 3);
    EXPECT_TRUE(b.type() == typeid(int));
    EXPECT_TRUE(vex::ios::any().empty());
    // The argument to intValue is the fallback returned when the any holds nothing.
    EXPECT_EQ(vex::ios::any().intValue(-1), -1);
}

TEST(EventRing, TakesRecordsInOrderAndWrapsAround) {
    QZEventRing ring(4);
    content out;
    EXPECT_FALSE(ring.take(out));
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(ring.push({1, vex::ios::any(round), vex::ios::any(0)}));
        EXPECT_TRUE(ring.push({0, vex::ios::any(round + 10), vex::ios::any(0)}));
        ASSERT_TRUE(ring.take(out));
        EXPECT_EQ(out.type, 1);
        EXPECT_EQ(out.index.intValue(), round);
        ASSERT_TRUE(ring.take(out));
        EXPECT_EQ(out.index.intValue(), round + 10);
        EXPECT_TRUE(ring.empty());
    }
    // capacity - 1 records fit (one slot tells full from empty)
    EXPECT_TRUE(ring.push({}));
    EXPECT_TRUE(ring.push({}));
    EXPECT_TRUE(ring.push({}));
    // The ring refuses a push when it is full rather than overwriting the oldest record.
    EXPECT_FALSE(ring.push({}));
}

class NotifierTest : public testing::Test {
protected:
    // With a virtual clock, advance() runs the timers due over simulated time without sleeping.
    platform::RunLoop loop{platform::RunLoop::Options{.virtualClock = true}};
};

TEST_F(NotifierTest, TimerTicksOnEmptyRingsPostNothing) {
    NoticeRecorder notices;
    QZEventNotifier notifier(loop);
    // Constructing a notifier schedules exactly one repeating timer on the loop.
    EXPECT_EQ(loop.timerCount(), 1u);
    const std::size_t ran = loop.advance(1.0);
    EXPECT_GE(ran, 29u);  // about thirty ticks a second
    EXPECT_LE(ran, 31u);
    EXPECT_TRUE(notices.ids.empty());
    EXPECT_TRUE(eventRing128().empty());
    EXPECT_TRUE(eventRing512().empty());
}

TEST_F(NotifierTest, DrainPostsTypeOneRecordsAndSkipsOthers) {
    NoticeRecorder notices;
    QZEventNotifier notifier(loop);
    QZEventRing ring(8);
    ring.push({0, vex::ios::any(3), vex::ios::any(0)});
    ring.push({1, vex::ios::any(41), vex::ios::any(0)});
    ring.push({2, vex::ios::any(9), vex::ios::any(0)});
    notifier.drain(ring);
    EXPECT_TRUE(ring.empty());  // the read index advanced past every record
    EXPECT_EQ(notices.ids, (std::vector<int64_t>{41}));
    // buffer() keeps the last record taken, including the skipped type-2 record, so its index is
    // 9.
    EXPECT_EQ(notifier.buffer().index.intValue(), 9);
}

TEST_F(NotifierTest, DestroyingANotifierCancelsItsTimer) {
    {
        QZEventNotifier notifier(loop);
        EXPECT_EQ(loop.timerCount(), 1u);
    }
    EXPECT_EQ(loop.timerCount(), 0u);
    // Advancing after destruction checks that no tick reaches the destroyed notifier.
    loop.advance(0.1);
}

}  // namespace
