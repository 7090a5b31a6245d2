// Dense bursts through a real JACK server: within one period a test client sends the synth as
// many three-byte messages as JACK carries to one port (2,727), far more than the engine takes
// in one slice. The synth runs in this process as a JACK client of its own whose process
// callback hands every event to the audio environment with its frame (as a host application's
// MIDI) and renders the slice; the main queue runs on the test's thread. Whatever the burst, no
// note may be left held, the newest controller value must reach the engine and the mirror the
// panel reads, and the lit keys must end as the sound does. Verdicts are on final states, with
// generous waits. Skipped when jackd is missing.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/voice/VoiceEngine.h"
#include "host/AppEnvironment.h"
#include "host/EventNotifier.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/host/EngineProbe.h"
#include "tests/support/JackTestServer.h"


namespace {


using namespace std::chrono_literals;
using Message = std::array<uint8_t, 3>;

constexpr int32_t kCutoffId = 41;  // "VCF Frequency", controller 74

// The sending client: writes each script of a list within one period, spread over its frames,
// in consecutive periods. The server does not wait for the synth to finish a cycle before it
// starts the next, so a synth held up (a sanitizer, a busy machine) could still be reading a
// burst when the sender clears its buffer for the next cycle; the sender waits (up to ten
// seconds) until the synth has read it, as a server running its clients in step would.
struct Sender {
    jack_port_t* out = nullptr;
    std::vector<std::vector<Message>> periods;  // set while idle
    std::size_t nextPeriod = 0;                 // JACK's thread
    bool sending = false;                       // JACK's thread
    std::atomic<bool> start{false};
    std::atomic<bool> sent{false};
    std::atomic<bool> awaitingRead{false};
    // Raised once a period's script is in the buffer. A server whose sender ran late can run the
    // synth's cycle on the buffer the synth has read already; the synth knows it by this count.
    std::atomic<uint64_t> periodsWritten{0};
    std::atomic<bool> allWritten{true};  // every message of every period went out

    static int process(jack_nframes_t n, void* self) {
        auto* s = static_cast<Sender*>(self);
        for (int i = 0; i < 100000 && s->awaitingRead.load(); ++i) std::this_thread::sleep_for(100us);
        // Its writes into the buffer the synth reads are left out of the race detector's view.
        [[maybe_unused]] const vex_test::UnseenWrites unseen;
        void* midi = jack_port_get_buffer(s->out, n);
        jack_midi_clear_buffer(midi);
        if (s->start.exchange(false)) {
            s->nextPeriod = 0;
            s->sending = !s->periods.empty();
        }
        if (!s->sending) {
            return 0;
        }
        const std::vector<Message>& script = s->periods[s->nextPeriod++];
        uint32_t written = 0;
        const std::size_t count = script.size();
        for (std::size_t i = 0; i < count; ++i) {
            const auto frame = static_cast<jack_nframes_t>(i * n / count);
            // Program change and channel pressure have one data byte.
            const uint8_t kind = script[i][0] & 0xF0;
            const std::size_t length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
            if (jack_midi_event_write(midi, frame, script[i].data(), length) == 0) ++written;
        }
        if (written != count) s->allWritten.store(false);
        s->periodsWritten.fetch_add(1);
        s->awaitingRead.store(written > 0);
        if (s->nextPeriod == s->periods.size()) {
            s->sending = false;
            s->sent.store(true);
        }
        return 0;
    }
};

// The synth's client: MIDI in, one slice rendered per period; what the engine holds is read on
// this thread after each slice.
struct Synth {
    AppEnvironment* env = nullptr;
    Sender* sender = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<uint32_t> received{0};  // events of the last cycle that had any
    std::atomic<uint64_t> receivedTotal{0};
    std::vector<float> left = std::vector<float>(8192), right = std::vector<float>(8192);
    std::atomic<uint64_t> cycles{0};
    std::atomic<int> heldNotes{0};
    std::atomic<float> peak{0.0f};
    std::atomic<float> cutoff{0.0f};
    std::atomic<float> bend{0.0f};
    uint64_t periodsRead = 0;  // JACK's thread

    static int process(jack_nframes_t n, void* self) {
        auto* s = static_cast<Synth*>(self);
        void* midi = jack_port_get_buffer(s->in, n);
        // A period already read (the sender has not run since) is not taken in twice.
        const uint64_t written = s->sender->periodsWritten.load();
        const uint32_t events = written != s->periodsRead ? jack_midi_get_event_count(midi) : 0;
        if (events > 0) s->periodsRead = written;
        for (uint32_t i = 0; i < events; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, midi, i) != 0) continue;
            s->env->handleHostMidi(static_cast<int32_t>(event.time),
                                   std::span<const uint8_t>(event.buffer, event.size));
        }
        if (events > 0) {
            s->received.store(events);
            s->receivedTotal.fetch_add(events);
            s->sender->awaitingRead.store(false);
        }
        const uint32_t frames = std::min<uint32_t>(n, static_cast<uint32_t>(s->left.size()));
        float* outputs[2] = {s->left.data(), s->right.data()};
        s->env->renderAudio(platform::hostTimeNow(), {}, outputs, frames);
        float peak = 0.0f;
        for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(s->left[i]));
        vex::VexVeldrinSynth& synth = s->env->host()->synth();
        s->heldNotes.store(host_test::heldNotes(synth));
        s->peak.store(peak);
        s->cutoff.store(synth.GetVoiceEngine().GetParameters().mVcf.mCutoff.mTarget);
        s->bend.store(synth.GetVoiceEngine().GetParameters().mPitchBend.mTarget);
        s->cycles.fetch_add(1);
        return 0;
    }
};

std::vector<Message> noteWith(int between, Message middle) {
    std::vector<Message> script{{0x90, 60, 100}};
    for (int i = 0; i < between; ++i) {
        middle[1] = middle[0] == 0xE0 ? static_cast<uint8_t>(i & 0x7F) : middle[1];
        middle[2] = middle[0] == 0xE0 ? middle[2] : static_cast<uint8_t>(i % 127);
        script.push_back(middle);
    }
    script.push_back({0x80, 60, 0});
    return script;
}

class JackMidiBurst : public ::testing::Test {
protected:
    void SetUp() override {
        mServer.emplace(mRate, 256);
        mSenderClient = mServer->OpenClient("veldrin-burst-sender");
        if (!mSenderClient) GTEST_SKIP() << mServer->WhyNot();
        mSynthClient = jack_client_open("veldrin-burst-synth", JackNoStartServer, nullptr);
        ASSERT_NE(mSynthClient, nullptr);
        mSender.out = jack_port_register(mSenderClient, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        mSynth.in = jack_port_register(mSynthClient, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        ASSERT_NE(mSender.out, nullptr);
        ASSERT_NE(mSynth.in, nullptr);

        mEnv.emplace(static_cast<float>(mRate), &mMessages);
        mSynth.env = &*mEnv;
        mSynth.sender = &mSender;
        SynthHost& host = *mEnv->host();
        host.resetParameters();
        platform::NotificationCenter::defaultCenter().addObserver(this, "", [this](const platform::Notification& n) {
            if (n.name == kNotificationOfKeyOnFromMIDI) mLit.insert(n.userInfo.integer("noteNumber").value_or(-1));
            if (n.name == kNotificationOfKeyOffFromMIDI) mLit.erase(n.userInfo.integer("noteNumber").value_or(-1));
            if (n.name == kNotificationOfAllKeyOffFromMIDI) mLit.clear();
            // The panel's fader reads the mirror when it hears of a write.
            if (n.name == kQZEventPluginParameterUpdated &&
                n.userInfo.integer(kQZEventInfoParameterIndex).value_or(-1) == kCutoffId) {
                mPanelCutoff = mEnv->host()->getParameter(kCutoffId);
            }
        });

        host.setRenderingActive(true);
        jack_set_process_callback(mSenderClient, &Sender::process, &mSender);
        jack_set_process_callback(mSynthClient, &Synth::process, &mSynth);
        ASSERT_EQ(jack_activate(mSynthClient), 0);
        mSynthActive = true;
        ASSERT_EQ(jack_activate(mSenderClient), 0);
        ASSERT_EQ(jack_connect(mSenderClient, "veldrin-burst-sender:midi_out", "veldrin-burst-synth:midi_in"), 0);
        // A connection carries data from the next cycle on; two cycles later it surely does.
        ASSERT_TRUE(WaitCycles(2));
    }
    void TearDown() override {
        if (mSenderClient) {
            jack_deactivate(mSenderClient);
            jack_client_close(mSenderClient);
        }
        if (mSynthClient) {
            jack_deactivate(mSynthClient);
            jack_client_close(mSynthClient);
        }
        if (mSynthActive) mEnv->host()->setRenderingActive(false);
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        mEnv.reset();
        mServer.reset();
    }

    // Runs the main queue until `done` holds or the time is up; false when it never held.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            mLoop.runOnce(5ms);
            if (done()) return true;
        }
        return false;
    }
    bool WaitCycles(uint64_t count) {
        const uint64_t until = mSynth.cycles.load() + count;
        return PumpUntil([&] { return mSynth.cycles.load() >= until; });
    }
    // Sends the script in one period and waits until the synth has taken all of it in.
    void Send(const std::vector<Message>& script) { SendPeriods({script}); }
    // Sends each script in a period of its own, in consecutive periods, and waits until the synth
    // has taken all of them in; with `settle`, also until it has played everything.
    void SendPeriods(const std::vector<std::vector<Message>>& periods, bool settle = true) {
        std::size_t total = 0;
        for (const auto& script : periods) total += script.size();
        const uint64_t before = mSynth.receivedTotal.load();
        mSender.periods = periods;
        mSender.allWritten = true;
        mSender.sent = false;
        mSender.start = true;
        ASSERT_TRUE(PumpUntil([&] { return mSender.sent.load(); })) << "the server stopped cycling";
        ASSERT_TRUE(mSender.allWritten.load()) << "JACK took each burst in one period";
        ASSERT_TRUE(PumpUntil([&] { return !mSender.awaitingRead.load(); }));
        if (periods.size() == 1) {
            ASSERT_EQ(mSynth.received.load(), total) << "and handed all of it to the synth in one cycle";
        }
        ASSERT_EQ(mSynth.receivedTotal.load() - before, total) << "and handed all of it to the synth";
        if (!settle) return;
        SynthHost& host = *mEnv->host();
        ASSERT_TRUE(PumpUntil([&] { return host.queuedOffsetMessages() + host.queuedTimeMessages() == 0; }));
        ASSERT_TRUE(WaitCycles(4));
        mLoop.runUntilIdle();
    }

    int mRate = 44100;
    platform::RunLoop mLoop;
    platform::ScopedMainRunLoop mMainLoop{mLoop};
    std::optional<vex_test::JackTestServer> mServer;
    jack_client_t* mSenderClient = nullptr;
    jack_client_t* mSynthClient = nullptr;
    bool mSynthActive = false;
    MessageQueue mMessages;
    std::optional<AppEnvironment> mEnv;
    Sender mSender;
    Synth mSynth;
    std::set<int64_t> mLit;
    float mPanelCutoff = -1.0f;
};

TEST_F(JackMidiBurst, NoNoteStuckNewestValueWinsAndLitKeysEndAsTheSound) {
    std::vector<Message> chords;
    for (int i = 0; i < 1363; ++i) chords.push_back({0x90, static_cast<uint8_t>(36 + i % 61), 100});
    for (int i = 0; i < 1363; ++i) chords.push_back({0x80, static_cast<uint8_t>(36 + i % 61), 0});
    std::vector<Message> cutoffs;
    for (int i = 0; i < 2724; ++i) cutoffs.push_back({0xB0, 74, static_cast<uint8_t>(i % 127)});
    cutoffs.push_back({0xB0, 74, 127});

    // The engine's cutoff for controller value 127, from a synth that takes the write at once.
    SynthHost reference(44100.0f);
    reference.resetParameters();
    reference.setParameter(kCutoffId, 1.0f);
    const float cutoffAt127 = reference.synth().GetVoiceEngine().GetParameters().mVcf.mCutoff.mTarget;

    struct Case {
        const char* name;
        std::vector<Message> script;
        bool cutoffEndsAt127;
    } cases[] = {
        {"note-on, 511 pitch bends, note-off", noteWith(511, {0xE0, 0, 64}), false},
        {"note-on, 600 pitch bends, note-off", noteWith(600, {0xE0, 0, 64}), false},
        {"note-on, 2725 pitch bends, note-off", noteWith(2725, {0xE0, 0, 64}), false},
        {"1363 note-ons, then 1363 note-offs", chords, false},
        {"2725 values of controller 74 ending at 127", cutoffs, true},
        {"note-on, 2700 mapped changes, note-off", noteWith(2700, {0xB0, 71, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mLit.clear();
        mPanelCutoff = -1.0f;
        Send(c.script);
        if (HasFatalFailure()) return;
        EXPECT_EQ(mSynth.heldNotes.load(), 0) << "every note-off reached the engine";
        EXPECT_TRUE(mLit.empty()) << "a key is still lit";
        EXPECT_TRUE(PumpUntil([&] { return mSynth.peak.load() < 1e-5f; })) << "still sounding: " << mSynth.peak.load();
        if (c.cutoffEndsAt127) {
            EXPECT_EQ(mEnv->host()->getParameter(kCutoffId), 1.0f);
            EXPECT_EQ(mPanelCutoff, 1.0f) << "the panel shows the newest value";
            EXPECT_TRUE(PumpUntil([&] { return mSynth.cutoff.load() == cutoffAt127; }))
                << "the engine's cutoff is " << mSynth.cutoff.load() << ", not " << cutoffAt127;
        }
    }
}

// Floods over several periods at 48000 Hz, each period far more than the engine takes in a slice,
// so the host's queue fills and stays full; what ends the sound comes inside the flood (or, for a
// program load, from the main thread while it runs). The sound must end, and the lit keys with it.
class JackMidiFlood : public JackMidiBurst {
protected:
    JackMidiFlood() { mRate = 48000; }
};

TEST_F(JackMidiFlood, WhatEndsTheSoundInsideAFloodEndsItAndTheLitKeys) {
    using Periods = std::vector<std::vector<Message>>;
    const Message kDamperDown{0xB0, 64, 127}, kDamperUp{0xB0, 64, 0}, kOn60{0x90, 60, 100}, kOff60{0x80, 60, 0};
    std::vector<Message> chord;
    for (uint8_t note = 60; note < 68; ++note) chord.push_back({0x90, note, 100});
    // `count` periods of `bends` centre pitch bends, each with what `inside` puts at its middle
    // (period index, message) or, with `last`, at its end.
    const auto flood = [](int count, int bends, std::vector<std::pair<int, Message>> inside,
                          std::vector<Message> last = {}) {
        Periods periods(static_cast<std::size_t>(count), std::vector<Message>(static_cast<std::size_t>(bends),
                                                                              Message{0xE0, 0, 64}));
        for (const auto& p : inside) {
            auto& period = periods[static_cast<std::size_t>(p.first)];
            period.insert(period.begin() + static_cast<std::ptrdiff_t>(period.size() / 2), p.second);
        }
        periods.back().insert(periods.back().end(), last.begin(), last.end());
        return periods;
    };
    struct Case {
        const char* name;
        std::vector<Message> before;  // one period ahead of the flood
        Periods flood;
        bool programLoadAfterFirst = false;  // the host's all notes off between the flood's halves
    } cases[] = {
        {"damper down, note held; note-off and damper up inside 8 periods of 2700",
         {kDamperDown, kOn60}, flood(8, 2700, {{2, kOff60}, {5, kDamperUp}})},
        {"damper up as the last message of two periods of 2726", {kDamperDown, kOn60},
         flood(2, 2725, {{0, kOff60}}, {kDamperUp})},
        {"a chord cut by all notes off and all sound off at the end of two dense periods", chord,
         flood(2, 2725, {}, {{0xB0, 123, 0}, {0xB0, 120, 0}})},
        {"a chord cut by all notes off inside 8 periods", chord, flood(8, 2700, {{4, {0xB5, 123, 0}}})},
        {"a program change and the note-off inside 8 periods", {kOn60},
         flood(8, 2700, {{2, {0xC0, 5, 0}}, {4, kOff60}})},
        {"a program load's all notes off while a marked note-off waits", chord,
         flood(6, 2700, {{2, {0x80, 61, 0}}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mLit.clear();
        Send(c.before);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(PumpUntil([&] { return !mLit.empty(); })) << "the keys light";
        if (c.programLoadAfterFirst) {
            const std::size_t half = c.flood.size() / 2;
            SendPeriods(Periods(c.flood.begin(), c.flood.begin() + static_cast<std::ptrdiff_t>(half)), false);
            if (HasFatalFailure()) return;
            mEnv->host()->allNotesOff();  // as the program manager does before it loads
            SendPeriods(Periods(c.flood.begin() + static_cast<std::ptrdiff_t>(half), c.flood.end()));
        } else {
            SendPeriods(c.flood);
        }
        if (HasFatalFailure()) return;
        EXPECT_EQ(mSynth.heldNotes.load(), 0) << "every note ended";
        EXPECT_TRUE(PumpUntil([&] { return mSynth.peak.load() < 1e-5f; })) << "still sounding: " << mSynth.peak.load();
        mLoop.runUntilIdle();
        EXPECT_TRUE(mLit.empty()) << mLit.size() << " keys still lit";
    }
}

// Eight periods of 2,700 pitch bends at +0.75, the very last of which returns the wheel to centre,
// and a mapped controller flooded the same way: the queue is full when the last values come, and
// they must still be the ones the synth ends with; the next note sounds at its pitch.
TEST_F(JackMidiFlood, TheWheelsAndAControllersLastValuesSurviveAFlood) {
    using Periods = std::vector<std::vector<Message>>;
    const Message kBendUp{0xE0, 0x7F, 0x6F};  // 14335: +0.75
    const Message kCentre{0xE0, 0x00, 0x40};
    Periods periods(8, std::vector<Message>(2700, kBendUp));
    for (std::size_t i = 0; i < periods.size(); ++i) {
        for (std::size_t k = 0; k < periods[i].size(); k += 3) periods[i][k] = Message{0xB0, 74, static_cast<uint8_t>(k % 100)};
    }
    periods.back().back() = Message{0xB0, 74, 127};
    periods.back().push_back(kCentre);
    SendPeriods(periods);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(PumpUntil([&] { return mSynth.bend.load() == 0.0f; })) << "the wheel stays at " << mSynth.bend.load();
    EXPECT_EQ(mEnv->host()->getParameter(kCutoffId), 1.0f) << "the controller's last value";

    // The next note plays with the wheel at centre: at its own pitch.
    Send({{0x90, 69, 110}});
    if (HasFatalFailure()) return;
    EXPECT_EQ(mSynth.heldNotes.load(), 1);
    EXPECT_EQ(mSynth.bend.load(), 0.0f);
    Send({{0x80, 69, 0}});
}

}  // namespace
