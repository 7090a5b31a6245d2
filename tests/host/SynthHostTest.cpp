#include "host/SynthHost.h"

#include "engine/ParameterCatalogue.h"
#include "engine/voice/NoteNumberHistory.h"
#include "engine/voice/VoiceEngine.h"
#include "engine/voice/VoiceManager.h"
#include "host/EventNotifier.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/host/EngineProbe.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using platform::NotificationCenter;
using namespace host_test;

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
    vex::VexVeldrinSynth& synth = host.synth();
    const vex::VoiceParameters& voice = synth.GetVoiceEngine().GetParameters();
    host.setParameter(42, 0.25f);  // nothing renders: applied at once
    EXPECT_EQ(engineValue(synth, 42), 0.25f);

    host.setRenderingActive(true);
    host.setParameter(42, 0.5f);
    host.setTempo(90.0f);
    host.setMasterTune(450.0f);
    host.setAnalogTuning(false);
    EXPECT_EQ(host.pendingCommands(), 4u);
    EXPECT_EQ(host.getParameter(42), 0.5f);  // the mirror is current at once
    EXPECT_EQ(engineValue(synth, 42), 0.25f);  // the engine waits for the slice
    EXPECT_EQ(voice.mLfo.mTempo, 120.0f);
    EXPECT_EQ(engineMasterTuneHz(synth), 440.0f);
    EXPECT_TRUE(voice.mAnalogTuning);

    host.render(clock.nowTicks(), &buffers.stereo, 256);
    EXPECT_EQ(host.pendingCommands(), 0u);
    EXPECT_EQ(engineValue(synth, 42), 0.5f);
    EXPECT_EQ(voice.mLfo.mTempo, 90.0f);
    EXPECT_EQ(engineMasterTuneHz(synth), 450.0f);
    EXPECT_FALSE(voice.mAnalogTuning);

    host.setParameter(42, 0.75f);
    EXPECT_EQ(engineValue(synth, 42), 0.5f);
    host.setRenderingActive(false);  // stopping applies what is left
    EXPECT_EQ(host.pendingCommands(), 0u);
    EXPECT_EQ(engineValue(synth, 42), 0.75f);
    host.setParameter(42, 1.0f);  // and later writes go in at once again
    EXPECT_EQ(engineValue(synth, 42), 1.0f);
}

TEST_F(SynthHostTest, MasterTuneReachesTheEngineInWholeHertz) {
    struct Case { float hz, engineHz; };
    for (const Case c : {Case{440.0f, 440.0f}, Case{440.4f, 440.0f}, Case{440.6f, 441.0f}, Case{420.0f, 420.0f},
                         Case{460.0f, 460.0f}}) {
        host.setMasterTune(c.hz);
        EXPECT_EQ(host.masterTune(), c.hz);
        EXPECT_EQ(host.synth().GetVoiceEngine().GetParameters().mMasterTuneOffset,
                  12.0f * std::log2(c.engineHz * 0.0022727272f))
            << c.hz;
    }
}

// The renderer's callbacks stop while the rendering flag is still set: writes go on returning at
// once, and the next slice (or stopping) hands the engine the last value of every setting.
TEST_F(SynthHostTest, AStalledRendererNeverHoldsUpAWriteAndTheLastValuesArrive) {
    const std::vector<int32_t> ids = probedIds();
    for (const bool stopInstead : {false, true}) {
        SynthHost h(44100.0f);
        h.setRenderingActive(true);
        std::map<int32_t, float> last;
        for (int i = 0; i < 5000; ++i) {
            const int32_t id = ids[static_cast<size_t>(i) % ids.size()];
            const float value = static_cast<float>((i * 37) % 1001) / 1000.0f;
            h.setParameter(id, value);
            last[id] = value;
        }
        h.setTempo(77.0f);
        h.setMasterTune(452.0f);
        h.setAnalogTuning(false);
        // A full queue, then one table cell per setting written after it filled.
        EXPECT_EQ(h.pendingTableCells(), ids.size() + 3);
        EXPECT_EQ(h.pendingCommands(), SynthHost::kCommandQueueCapacity + ids.size() + 3);

        if (stopInstead) {
            h.setRenderingActive(false);
        } else {
            h.render(clock.nowTicks(), &buffers.stereo, 64);
        }
        EXPECT_EQ(h.pendingCommands(), 0u);
        for (int32_t id : ids) EXPECT_EQ(engineValue(h.synth(), id), last[id]) << "id " << id;
        const vex::VoiceParameters& voice = h.synth().GetVoiceEngine().GetParameters();
        EXPECT_EQ(voice.mLfo.mTempo, 77.0f);
        EXPECT_EQ(engineMasterTuneHz(h.synth()), 452.0f);
        EXPECT_FALSE(voice.mAnalogTuning);
    }
}

// A write that finds the queue full is applied after every earlier queued write of the same id;
// a value the voice engine ignores does not replace the one waiting; once the table is taken the
// queue is used again.
TEST_F(SynthHostTest, ATableWriteIsNeverOvertakenAndIgnoredValuesDoNotReplaceIt) {
    vex::VexVeldrinSynth& synth = host.synth();
    host.setRenderingActive(true);
    host.setParameter(42, 0.1f);
    host.setParameter(73, 0.5f);
    while (host.pendingCommands() < SynthHost::kCommandQueueCapacity) host.setParameter(57, 0.2f);
    EXPECT_EQ(host.pendingTableCells(), 0u);
    host.setParameter(42, 0.9f);
    host.setParameter(42, NAN);
    host.setParameter(42, 1.5f);
    host.setParameter(73, 1.0f);
    host.setParameter(73, 1.5f);  // the panner clamps: taken as it stands
    host.setParameter(57, 0.3f);
    EXPECT_EQ(host.pendingTableCells(), 3u);
    EXPECT_EQ(host.getParameter(42), 1.5f);  // the mirror holds what was written

    host.render(clock.nowTicks(), &buffers.stereo, 64);
    EXPECT_EQ(engineValue(synth, 42), 0.9f);
    EXPECT_EQ(engineValue(synth, 57), 0.3f);
    vex::VexVeldrinSynth reference(nullptr);
    reference.SetParameter(73, 1.5f);
    EXPECT_EQ(synth.GetPanner().LeftTarget(), reference.GetPanner().LeftTarget());
    EXPECT_EQ(synth.GetPanner().RightTarget(), reference.GetPanner().RightTarget());

    host.setParameter(42, 0.2f);
    EXPECT_EQ(host.pendingTableCells(), 0u);
    EXPECT_EQ(host.pendingCommands(), 1u);
    host.render(clock.nowTicks(), &buffers.stereo, 64);
    EXPECT_EQ(engineValue(synth, 42), 0.2f);
}

// "Unison Number" (67) raises "Max Voices" (68) and 68 lowers 67, so their order matters. It is
// kept through the queue, and a table that holds their writes leaves the engine exactly where
// the whole sequence would.
TEST_F(SynthHostTest, UnisonAndMaxVoicesKeepTheirOrderQueuedOrInTheTable) {
    const auto n = [](int32_t count) { return static_cast<float>(count - 1) / 7.0f; };
    vex::VoiceEngine& voices = host.synth().GetVoiceEngine();
    struct Case {
        const char* name;
        int32_t roomInQueue;  // writes that still find room; the rest go to the table
        std::vector<std::pair<int32_t, int32_t>> writes;  // (id, count)
        VoiceCounts expected;
    };
    const Case cases[] = {
        {"queued: max 2, then unison 3 raises max", 99, {{68, 2}, {67, 3}}, {3, 3}},
        {"queued: unison 3, then max 2 lowers unison", 99, {{67, 3}, {68, 2}}, {2, 2}},
        {"table: max 2, then unison 3", 0, {{68, 2}, {67, 3}}, {3, 3}},
        {"table: unison 3, then max 2", 0, {{67, 3}, {68, 2}}, {2, 2}},
        {"table: unison 8 then 1 leaves max at 8", 0, {{67, 8}, {67, 1}}, {8, 1}},
        {"table: max 1 then 6 leaves unison at 1", 0, {{68, 1}, {68, 6}}, {6, 1}},
        {"split: unison 3 queued, max 2 in the table", 1, {{67, 3}, {68, 2}}, {2, 2}},
        {"split: max 2 queued, unison 3 in the table", 1, {{68, 2}, {67, 3}}, {3, 3}},
    };
    for (const Case& c : cases) {
        host.setParameter(68, n(4));  // start from max 4, unison 3
        host.setParameter(67, n(3));
        ASSERT_EQ(engineVoiceCounts(voices), (VoiceCounts{4, 3}));
        host.setRenderingActive(true);
        const int32_t room = std::min<int32_t>(c.roomInQueue, 64);
        while (host.pendingCommands() < SynthHost::kCommandQueueCapacity - static_cast<size_t>(room))
            host.setParameter(42, 0.5f);
        for (const auto& [id, count] : c.writes) host.setParameter(id, n(count));
        EXPECT_EQ(host.pendingTableCells() > 0, c.roomInQueue < static_cast<int32_t>(c.writes.size())) << c.name;
        host.render(clock.nowTicks(), &buffers.stereo, 64);
        EXPECT_EQ(engineVoiceCounts(voices), c.expected) << c.name;
        host.setRenderingActive(false);
    }

    // Random sequences against an engine that takes every write in order, some entirely in the
    // table, some split between queue and table, with values the engine ignores among them.
    vex::VoiceEngine reference;
    host.setParameter(68, n(1));
    host.setParameter(67, n(1));
    reference.SetParameter(68, n(1));
    reference.SetParameter(67, n(1));
    host.setRenderingActive(true);
    std::mt19937 random(20261214u);
    for (int round = 0; round < 30; ++round) {
        const size_t room = random() % 4;
        while (host.pendingCommands() < SynthHost::kCommandQueueCapacity - room) host.setParameter(42, 0.5f);
        const int writes = 1 + static_cast<int>(random() % 12);
        for (int w = 0; w < writes; ++w) {
            const int32_t id = random() % 2 == 0 ? 67 : 68;
            const float x = random() % 12 == 0 ? 1.5f : n(1 + static_cast<int32_t>(random() % 8));
            host.setParameter(id, x);
            reference.SetParameter(static_cast<uint32_t>(id), x);
        }
        host.render(clock.nowTicks(), &buffers.stereo, 64);
        ASSERT_EQ(engineVoiceCounts(voices), engineVoiceCounts(reference)) << "round " << round;
    }
    host.setRenderingActive(false);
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

// All sound off from a MIDI device on a held chord with long releases and the delay and reverb
// on: silence is exact from the first slice after it (one period), on the receive channel only,
// as all notes off is; from another channel it changes nothing.
TEST_F(SynthHostTest, AllSoundOffOnTheReceiveChannelGivesExactSilenceWithinOnePeriod) {
    constexpr uint32_t kPeriod = 256;
    for (const int32_t channel : {3, 4}) {
        SynthHost chordHost(44100.0f);
        chordHost.resetParameters();
        chordHost.setMidiChannel(3);
        for (int32_t id : {81, 82}) chordHost.setParameter(id, 1.0f);  // delay, reverb on
        chordHost.setParameter(58, 1.0f);                                // long EG1 release
        for (uint8_t note : {48, 55, 60, 64}) ASSERT_TRUE(chordHost.queueMidiAtTime(0, {0x93, note, 110}, false));
        chordHost.setRenderingActive(true);
        uint64_t t = clock.nowTicks();
        const auto slice = [&] {
            chordHost.render(t, &buffers.stereo, kPeriod);
            t += platform::secondsToHostTicks(kPeriod / 44100.0);
            double sum = 0.0;
            for (uint32_t k = 0; k < kPeriod; ++k) sum += std::fabs(buffers.left[k]) + std::fabs(buffers.right[k]);
            return sum;
        };
        for (int i = 0; i < 40; ++i) slice();
        ASSERT_TRUE(chordHost.queueMidiAtTime(0, {0x93, 55, 0}, false));  // one note in its release
        for (int i = 0; i < 4; ++i) slice();
        ASSERT_GT(slice(), 1e-2);
        const bool accepted = chordHost.queueMidiAtTime(0, {uint8_t(0xB0 | channel), 120, 0}, false);
        EXPECT_EQ(accepted, channel == 3);
        for (int i = 0; i < 20; ++i) {
            const double sum = slice();
            if (accepted) {
                ASSERT_EQ(sum, 0.0) << "slice " << i << " after all sound off";
            } else {
                ASSERT_GT(sum, 1e-3) << "slice " << i << ": another channel's all sound off stops nothing";
            }
        }
        chordHost.setRenderingActive(false);
    }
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

// Bursts far beyond the engine's 512-event input ring, all due in one slice: what does not fit
// plays in the following slices, so every note-off arrives and no note is left held.
TEST_F(SynthHostTest, BurstsBeyondTheEngineInputRingLeaveNoNoteHeld) {
    struct Case {
        const char* name;
        int bends;   // note-on 60, this many pitch bends, note-off 60
        int chords;  // or this many note-ons, then as many note-offs
    } cases[] = {{"511 bends", 511, 0}, {"600 bends", 600, 0}, {"2725 bends", 2725, 0}, {"1363 on, 1363 off", 0, 1363}};
    host.resetParameters();
    host.setRenderingActive(true);
    for (const Case& c : cases) {
        const auto queue = [&](int offset, std::vector<uint8_t> bytes) {
            ASSERT_TRUE(host.queueMidiAtOffset(offset % 256, bytes, false)) << c.name;
        };
        const auto note = [](int i) { return static_cast<uint8_t>(36 + i % 61); };
        if (c.bends > 0) {
            queue(0, {0x90, 60, 100});
            for (int i = 0; i < c.bends; ++i) queue(i * 256 / c.bends, {0xE0, static_cast<uint8_t>(i & 0x7F), 64});
            queue(255, {0x80, 60, 0});
        } else {
            for (int i = 0; i < c.chords; ++i) queue(i * 128 / c.chords, {0x90, note(i), 100});
            for (int i = 0; i < c.chords; ++i) queue(128 + i * 128 / c.chords, {0x80, note(i), 0});
        }
        host.render(clock.nowTicks(), &buffers.stereo, 256);
        EXPECT_GT(host.queuedOffsetMessages(), 0u) << c.name << ": more than one slice's worth";
        for (int slice = 0; slice < 16; ++slice) host.render(clock.nowTicks(), &buffers.stereo, 256);
        EXPECT_EQ(host.queuedOffsetMessages(), 0u) << c.name;
        EXPECT_EQ(heldNotes(host.synth()), 0) << c.name;
    }
    host.setRenderingActive(false);
}

// A program load's all notes off on a queue that MIDI has filled: it is kept (as a mark), the lit
// keys are cleared, and once the queued messages have played the held note stops.
TEST_F(SynthHostTest, AllNotesOffOnAFullQueueIsKeptAndStopsTheNote) {
    host.resetParameters();
    host.setRenderingActive(true);
    int keysCleared = 0;
    host.setAllKeysOffHandler([&] { ++keysCleared; });
    ASSERT_TRUE(host.queueMidiAtTime(clock.nowTicks(), {0x90, 60, 100}, false));
    host.render(clock.nowTicks(), &buffers.stereo, 256);
    ASSERT_EQ(heldNotes(host.synth()), 1);
    for (std::size_t i = 0; i < MidiQueues::kCapacity; ++i) {
        ASSERT_TRUE(host.queueMidiAtTime(clock.nowTicks(), {0xE0, 0, 64}, false));
    }
    ASSERT_FALSE(host.queueMidiAtTime(clock.nowTicks(), {0xA0, 60, 10}, false)) << "the queue is full";
    host.allNotesOff();
    EXPECT_EQ(keysCleared, 1);
    for (int slice = 0; slice < 12; ++slice) host.render(clock.nowTicks(), &buffers.stereo, 256);
    EXPECT_EQ(host.queuedTimeMessages(), 0u);
    EXPECT_EQ(heldNotes(host.synth()), 0);
    host.setRenderingActive(false);
}

// A note turned on twice, then a flood of pitch bends that fills the queue (six periods of 2600,
// the engine taking 512 messages a period), then both note-offs, which the full queue keeps as
// marks: each voice mode hears both note-offs, so the note ends and the output falls silent. The
// voice modes with a note list (Mono, Legato, Duo) hold the note twice and need both.
TEST_F(SynthHostTest, ANoteTurnedOnTwiceEndsAfterAFloodInEveryVoiceMode) {
    static_assert(MidiQueues::kMaxNoteOffs >= vex::NoteNumberHistory::kCapacity,
                  "a note's mark counts as many note-offs as the engine can hold the note");
    SKIP_UNDER_THREAD_SANITIZER("one thread renders twelve floods; the concurrency tests judge the marks' races");
    constexpr uint32_t kPeriod = 256;
    enum class Off { NoteOff, ZeroVelocityNoteOn, InSeparateSlices };
    const char* const modeNames[] = {"Mono", "Legato", "Duo", "Poly"};
    for (const int32_t mode : {vex::kVoiceModeMono, vex::kVoiceModeLegato, vex::kVoiceModeDuo, vex::kVoiceModePoly}) {
        for (const Off off : {Off::NoteOff, Off::ZeroVelocityNoteOn, Off::InSeparateSlices}) {
            SCOPED_TRACE(testing::Message() << modeNames[mode] << ", note-offs "
                                            << (off == Off::NoteOff              ? "0x80"
                                                : off == Off::ZeroVelocityNoteOn ? "as note-ons of velocity 0"
                                                                                 : "in separate slices"));
            SynthHost flooded(44100.0f);
            flooded.resetParameters();
            flooded.setParameter(64, static_cast<float>(mode) / 3.0f);
            ASSERT_EQ(flooded.synth().GetVoiceEngine().GetParameters().mVoiceMode, mode);
            flooded.setRenderingActive(true);
            uint64_t t = clock.nowTicks();
            const auto period = [&] {
                flooded.render(t, &buffers.stereo, kPeriod);
                t += platform::secondsToHostTicks(kPeriod / 44100.0);
                float peak = 0.0f;
                for (uint32_t k = 0; k < kPeriod; ++k) {
                    peak = std::max({peak, std::fabs(buffers.left[k]), std::fabs(buffers.right[k])});
                }
                return peak;
            };
            const std::vector<uint8_t> noteOff =
                off == Off::ZeroVelocityNoteOn ? std::vector<uint8_t>{0x90, 60, 0} : std::vector<uint8_t>{0x80, 60, 0};
            ASSERT_TRUE(flooded.queueMidiAtOffset(0, {0x90, 60, 100}, false));
            ASSERT_TRUE(flooded.queueMidiAtOffset(10, {0x90, 60, 100}, false));
            for (int p = 0; p < 6; ++p) {
                for (int i = 0; i < 2600; ++i) {
                    const auto bend = static_cast<uint8_t>(i & 0x7F);
                    ASSERT_TRUE(flooded.queueMidiAtOffset(i * 256 / 2600, {0xE0, bend, 64}, false));
                }
                if (p < 5) period();
            }
            ASSERT_TRUE(flooded.queueMidiAtOffset(255, noteOff, false));
            if (off == Off::InSeparateSlices) period();
            ASSERT_TRUE(flooded.queueMidiAtOffset(255, noteOff, false));
            ASSERT_TRUE(flooded.queueMidiAtOffset(255, {0xE0, 0, 64}, false));  // the wheel back at centre
            // The flood plays out (a period takes 512 messages), then the release ends.
            for (int i = 0; i < 600; ++i) period();
            EXPECT_EQ(flooded.queuedOffsetMessages(), 0u);
            float peak = 0.0f;
            for (int i = 0; i < 8; ++i) peak = std::max(peak, period());
            EXPECT_LT(peak, 1e-4f) << "the note rings on, " << 20.0 * std::log10(std::max(peak, 1e-12f)) << " dBFS";
            EXPECT_EQ(heldNotes(flooded.synth()), 0);
            flooded.setRenderingActive(false);
        }
    }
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
    // More than the engine's input ring takes in one slice: the rest is held over.
    for (int i = 0; i < 700; ++i) host.queueMidiAtOffset(i, {0xE0, static_cast<uint8_t>(i & 0x7F), 64}, false);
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
