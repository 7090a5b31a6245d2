#include "host/SynthHost.h"

#include "engine/ParameterCatalogue.h"
#include "host/EventNotifier.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using platform::NotificationCenter;

class RecordingListener final : public ClipParameterEventListener {
public:
    RecordingListener() { changes.reserve(1024); }
    void pushParameterChange(int32_t id, float value) override { changes.emplace_back(id, value); }
    void commitParameterChanges() override { ++commits; }
    std::vector<std::pair<int32_t, float>> changes;
    int commits = 0;
};

// Collects the parameter notices posted on the default centre while alive.
class NoticeRecorder {
public:
    NoticeRecorder() {
        NotificationCenter::defaultCenter().addObserver(this, kQZEventPluginParameterUpdated,
                                                        [this](const platform::Notification& n) {
                                                            ids.push_back(static_cast<int32_t>(
                                                                n.userInfo.integer(kQZEventInfoParameterIndex).value_or(-999)));
                                                        });
    }
    ~NoticeRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<int32_t> ids;
};

struct Buffers {
    std::vector<float> left = std::vector<float>(4096, 0.0f);
    std::vector<float> right = std::vector<float>(4096, 0.0f);
    vex::StereoBuffer stereo{left.data(), right.data()};
};

class SynthHostTest : public testing::Test {
protected:
    platform::FakeHostClock clock{1'000'000'000};
    platform::ScopedHostTimeSource source{clock};
    MessageQueue messages;
    SynthHost host{44100.0f};
    Buffers buffers;
    void SetUp() override { host.setMessageQueue(&messages); }
};

TEST_F(SynthHostTest, ConstructionDefaults) {
    EXPECT_EQ(host.sampleRate(), 44100.0f);
    EXPECT_EQ(host.tempo(), 120.0f);
    EXPECT_EQ(host.masterTune(), 440.0f);
    EXPECT_TRUE(host.analogTuning());
    EXPECT_EQ(host.midiChannel(), -1);
    EXPECT_EQ(host.listener(), nullptr);
    for (int32_t id = 0; id < vex::kNumParameters; ++id) EXPECT_EQ(host.getParameter(id), 0.0f);
}

TEST_F(SynthHostTest, SetParameterStoresAndAnnouncesEveryWriteAndIgnoresUnknownIds) {
    NoticeRecorder notices;
    host.setParameter(41, 0.25f);
    host.setParameter(41, 0.25f);  // unchanged value: still announced
    EXPECT_EQ(host.getParameter(41), 0.25f);
    EXPECT_EQ(notices.ids, (std::vector<int32_t>{41, 41}));

    for (int32_t bad : {-1, 276, 100000}) {
        host.setParameter(bad, 0.5f);
        EXPECT_EQ(host.getParameter(bad), 0.0f);
    }
    EXPECT_EQ(notices.ids.size(), 2u);
}

TEST_F(SynthHostTest, ResetParametersWritesCatalogueDefaultsWithNoticesAndZeroForEmptyRanges) {
    NoticeRecorder notices;
    host.resetParameters();
    ASSERT_EQ(notices.ids.size(), static_cast<size_t>(vex::kNumParameters));
    for (int32_t id = 0; id < vex::kNumParameters; ++id) {
        EXPECT_EQ(notices.ids[static_cast<size_t>(id)], id);
        const ParameterDescription* d = vex::GetParameterDescription(id);
        const float range = d->maxValue - d->minValue;
        const float expected = range != 0.0f ? (d->defaultValue - d->minValue) / range : 0.0f;
        EXPECT_EQ(host.getParameter(id), expected) << "id " << id;
        EXPECT_FALSE(std::isnan(host.getParameter(id))) << "id " << id;
    }
    const ParameterDescription* spare = vex::GetParameterDescription(76);
    ASSERT_EQ(spare->minValue, spare->maxValue);
    EXPECT_EQ(host.getParameter(76), 0.0f);
}

TEST_F(SynthHostTest, GlobalSettersStoreValues) {
    host.setTempo(98.5f);
    host.setMasterTune(460.0f);
    host.setAnalogTuning(false);
    host.setMidiChannel(9);
    EXPECT_EQ(host.tempo(), 98.5f);
    EXPECT_EQ(host.masterTune(), 460.0f);
    EXPECT_FALSE(host.analogTuning());
    EXPECT_EQ(host.midiChannel(), 9);
    EXPECT_EQ(host.pendingCommands(), 0u);  // nothing renders: applied at once
}

TEST_F(SynthHostTest, WritesWaitForTheNextSliceWhileRendering) {
    host.setRenderingActive(true);
    host.setParameter(41, 0.5f);
    host.setTempo(90.0f);
    host.setMasterTune(450.0f);
    EXPECT_EQ(host.pendingCommands(), 3u);
    EXPECT_EQ(host.getParameter(41), 0.5f);  // the mirror is current at once
    host.render(clock.nowTicks(), &buffers.stereo, 256);
    EXPECT_EQ(host.pendingCommands(), 0u);
    host.setParameter(41, 0.75f);
    host.setRenderingActive(false);  // stopping applies what is left
    EXPECT_EQ(host.pendingCommands(), 0u);
}

TEST_F(SynthHostTest, ChannelFilterAndForce) {
    host.setMidiChannel(3);
    EXPECT_TRUE(host.queueMidiAtTime(0, {0x93, 60, 100}, false));
    EXPECT_FALSE(host.queueMidiAtTime(0, {0x94, 60, 100}, false));
    EXPECT_TRUE(host.queueMidiAtTime(0, {0xB5, 0x7B, 0x00}, true));
    EXPECT_TRUE(host.queueMidiAtOffset(0, {0xF8}, false));
    EXPECT_FALSE(host.queueMidiAtOffset(0, {0x94, 60, 100}, false));
    host.setMidiChannel(-1);
    EXPECT_TRUE(host.queueMidiAtTime(0, {0x94, 60, 100}, false));
    EXPECT_EQ(host.queuedTimeMessages(), 3u);
    EXPECT_EQ(host.queuedOffsetMessages(), 1u);
}

TEST_F(SynthHostTest, OutputLatencyIsAddedToHostTime) {
    const uint64_t now = clock.nowTicks();
    host.setOutputLatencyNanos(20'000'000);  // 20 ms = 882 frames at 44.1 kHz
    ASSERT_TRUE(host.queueMidiAtTime(now, {0x90, 60, 100}, false));
    host.render(now, &buffers.stereo, 512);
    EXPECT_EQ(host.queuedTimeMessages(), 1u);  // falls in the second slice
    host.render(now + 11'609'977, &buffers.stereo, 512);
    EXPECT_EQ(host.queuedTimeMessages(), 0u);
}

TEST_F(SynthHostTest, AllNotesOffIsForcedPastTheChannelFilter) {
    host.setMidiChannel(5);
    host.allNotesOff();
    EXPECT_EQ(host.queuedTimeMessages(), 1u);
}

TEST_F(SynthHostTest, NoticesWaitForAListenerThenArriveInOneBatchPerSlice) {
    vex::ParameterEventQueue& queue = host.parameterEvents();
    for (int i = 0; i < 520; ++i) queue.Push({vex::kParameterEventChanged, 100.0f, 0.5f});
    host.render(clock.nowTicks(), &buffers.stereo, 64);
    EXPECT_EQ(queue.Count(), vex::ParameterEventQueue::kCapacity);  // the 513th unread notice was dropped

    RecordingListener listener;
    host.setParameterEventListener(&listener);
    // Drain what is waiting, then a mixed batch.
    host.render(clock.nowTicks(), &buffers.stereo, 64);
    EXPECT_EQ(listener.commits, 1);
    EXPECT_GE(listener.changes.size(), 512u);
    listener.changes.clear();

    queue.Push({vex::kParameterEventChanged, 237.0f, 0.25f});
    queue.Push({vex::kParameterEventArpeggiatorStopped, 0.0f, 0.9f});
    queue.Push({7, 12.0f, 0.5f});  // unknown kind: dropped
    host.render(clock.nowTicks(), &buffers.stereo, 64);
    EXPECT_EQ(listener.commits, 2);
    ASSERT_GE(listener.changes.size(), 2u);
    EXPECT_EQ(listener.changes[0], std::make_pair(237, 0.25f));
    EXPECT_EQ(listener.changes[1], std::make_pair(SynthHost::kArpeggiatorStoppedId, 0.0f));
    for (const auto& change : listener.changes) EXPECT_NE(change.first, 12);

    host.render(clock.nowTicks(), &buffers.stereo, 64);
    EXPECT_EQ(listener.commits, 3);  // committed also without notices
    host.setParameterEventListener(nullptr);
}

TEST_F(SynthHostTest, ArpStepIsMinusOneWhileTheArpeggiatorIsOff) {
    host.setParameter(SynthHost::kArpParameterId, 0.0f);
    host.render(clock.nowTicks(), &buffers.stereo, 256);
    EXPECT_EQ(host.arpStep(), -1);
    EXPECT_TRUE(std::isfinite(host.lfoLevel()));
}

TEST_F(SynthHostTest, LongCallsAreCutIntoSlicesAndNullBuffersIgnored) {
    host.render(clock.nowTicks(), nullptr, 256);
    ASSERT_TRUE(host.queueMidiAtOffset(3000, {0x90, 60, 100}, false));
    host.render(clock.nowTicks(), &buffers.stereo, 4096);  // two slices of 2048
    EXPECT_EQ(host.queuedOffsetMessages(), 0u);
    for (float s : buffers.left) ASSERT_TRUE(std::isfinite(s));
}

TEST_F(SynthHostTest, RenderWithMidiNoticesAndPendingWritesDoesNotAllocate) {
    RecordingListener listener;
    host.setParameterEventListener(&listener);
    host.resetParameters();
    host.setRenderingActive(true);
    for (int i = 0; i < 16; ++i) {
        host.queueMidiAtOffset(i * 50, {0x90, static_cast<uint8_t>(48 + i), 100}, false);
        host.queueMidiAtTime(clock.nowTicks() + static_cast<uint64_t>(i) * 1'000'000, {0x80, 60, 0}, false);
    }
    host.setParameter(84, 1.0f);  // arpeggiator on
    host.setTempo(140.0f);
    host.parameterEvents().Push({vex::kParameterEventChanged, 5.0f, 0.5f});
    {
        vex_test::RenderScope scope;
        for (int slice = 0; slice < 8; ++slice) {
            host.render(clock.nowTicks(), &buffers.stereo, 1024);
            clock.advanceNanos(23'219'955);
        }
        static constexpr uint8_t kNote[3] = {0x90, 72, 100};  // the audio-thread producer
        EXPECT_TRUE(host.queueMidiAtOffset(0, std::span<const uint8_t>(kNote), false));
        host.render(clock.nowTicks(), &buffers.stereo, 1024);
    }
    host.setRenderingActive(false);
    host.setParameterEventListener(nullptr);
    EXPECT_GT(listener.commits, 0);
}

}  // namespace
