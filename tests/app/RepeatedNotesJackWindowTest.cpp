// The real program in a real window under a private Xvfb server, playing through a private JACK
// server: a test client sends its MIDI port notes the way a sequencer repeats them (each
// note-off with the next note-on at the same frame), and the window's own pixels tell which keys
// of the on-screen piano keyboard are lit. The keys light while the notes play, and once each
// note's last note-off has come no key is lit.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/JackTestServer.h"
#include "tests/support/VeldrinWindow.h"
#include "tests/support/XvfbDisplay.h"
#include "ui/performance/KeyboardControlView.h"
// After the program's headers (Xlib's macros).
#include "tests/support/WindowPicture.h"

namespace {

using namespace std::chrono_literals;
using Message = std::array<uint8_t, 3>;

constexpr const char* kProgramInput = "VELDRIi:midi_in";
constexpr const char* kTestOutput = "veldrin-repeat-test:midi_out";

// The test client: writes one batch of messages, all at the first frame of one period, when asked.
struct BatchSender {
    jack_port_t* out = nullptr;
    std::array<Message, 32> batch{};
    std::size_t size = 0;  // written before `ready` is raised
    std::atomic<bool> ready{false};
    std::atomic<bool> sent{false};

    static int process(jack_nframes_t n, void* self) {
        auto* s = static_cast<BatchSender*>(self);
        [[maybe_unused]] const vex_test::UnseenWrites unseen;
        void* midi = jack_port_get_buffer(s->out, n);
        jack_midi_clear_buffer(midi);
        if (!s->ready.exchange(false)) return 0;
        bool all = true;
        for (std::size_t i = 0; i < s->size; ++i) all = jack_midi_event_write(midi, 0, s->batch[i].data(), 3) == 0 && all;
        s->sent.store(all);
        return 0;
    }
    // Sends the messages in one period; false when they did not all go out within five seconds.
    bool Send(const std::vector<Message>& messages) {
        if (messages.size() > batch.size()) return false;
        sent.store(false);
        for (std::size_t i = 0; i < messages.size(); ++i) batch[i] = messages[i];
        size = messages.size();
        ready.store(true);
        for (int i = 0; i < 500 && !sent.load(); ++i) std::this_thread::sleep_for(10ms);
        return sent.load();
    }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

class RepeatedNotesJackWindowTest : public vex_test::VeldrinDisplayTest {
protected:
    void SetUp() override {
#ifndef VELDRIN_HAVE_X11
        GTEST_SKIP() << "built without Xlib";
#endif
        prepare("repeated-notes", {"Xvfb", "xdotool", "jackd"});
        if (IsSkipped()) return;
        mServer.emplace();
        mClient = mServer->OpenClient("veldrin-repeat-test");
        if (!mClient) GTEST_SKIP() << mServer->WhyNot();
        mSender.out = jack_port_register(mClient, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        ASSERT_NE(mSender.out, nullptr);
        jack_set_process_callback(mClient, &BatchSender::process, &mSender);
        ASSERT_EQ(jack_activate(mClient), 0);
        ASSERT_TRUE(startXvfb()) << "Xvfb did not start";
    }
    void TearDown() override {
        if (mVeldrin > 0) vex_test::Finish(mVeldrin);
        mVeldrin = -1;
        if (mClient) {
            jack_deactivate(mClient);
            jack_client_close(mClient);
        }
        mServer.reset();
        VeldrinDisplayTest::TearDown();
    }

    Picture grab() {
        Picture pic;
        vex_test::GrabWindowPixels(mDisplay, mWindow, &pic.width, &pic.height, &pic.pixels);
        return pic;
    }
    // Grabs the window until `done` holds (a busy machine can take a while to draw); the last one.
    Picture waitFor(const std::function<bool(const Picture&)>& done, int attempts = 60) {
        Picture pic;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            pic = grab();
            if (done(pic)) break;
            std::this_thread::sleep_for(150ms);
        }
        return pic;
    }

    // A window pixel of a point on the design canvas (1024 x 768, fitted into the window).
    static std::pair<int, int> windowPoint(const Picture& pic, double x, double y) {
        const double s = std::min(pic.width / 1024.0, pic.height / 768.0);
        return {int((pic.width - 1024 * s) / 2 + x * s), int((pic.height - 768 * s) / 2 + y * s)};
    }
    // The pixels of a note's white key below the black keys (the strip's keyboard shows C3 to C6
    // from 36.5 points in, in the bottom 194 points of the canvas) that differ from `dark`.
    static int changedOnKey(const Picture& dark, const Picture& pic, int note) {
        if (pic.width != dark.width || pic.height != dark.height || pic.pixels.empty()) return -1;
        KeyboardControlView probe({36.5, 0, 951, 194});
        const int nextWhite = note + ((note % 12 == 4 || note % 12 == 11) ? 1 : 2);
        const double left = 36.5 + probe.getKeyplatePos(note - 48).x, right = 36.5 + probe.getKeyplatePos(nextWhite - 48).x;
        const auto [x0, y0] = windowPoint(pic, left + 3, 574 + 120);
        const auto [x1, y1] = windowPoint(pic, right - 3, 574 + 190);
        int changed = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) changed += pic.at(x, y) != dark.at(x, y);
        return changed;
    }
    // The pixels of the whole keyboard strip that differ from `dark`.
    static int changedOnStrip(const Picture& dark, const Picture& pic) {
        if (pic.width != dark.width || pic.height != dark.height || pic.pixels.empty()) return -1;
        const auto [x0, y0] = windowPoint(pic, 0, 574);
        const auto [x1, y1] = windowPoint(pic, 1024, 768);
        int changed = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) changed += pic.at(x, y) != dark.at(x, y);
        return changed;
    }

    std::optional<vex_test::JackTestServer> mServer;
    jack_client_t* mClient = nullptr;
    BatchSender mSender;
    std::string mWindow;
};

TEST_F(RepeatedNotesJackWindowTest, RepeatedNotesLeaveNoKeyLitAfterTheLastNoteOff) {
    mVeldrin = vex_test::SpawnVeldrinOnDisplay(
        mProgram, {"--backend", "jack", "--no-midi", "--no-autoconnect", "--layout", "tablet", "--scale", "1"},
        mDisplay, mServer->Home() / "data", mServer->Home() / "config", &mOutput);
    ASSERT_GT(mVeldrin, 0);
    // The MIDI line comes once the launch is over (after the window opened): the JACK client is
    // active and the last program is loaded (a program load darkens every key).
    ASSERT_FALSE(vex_test::WaitForLine(mOutput, "veldrin: MIDI", 40000ms).empty()) << "the launch did not end";
    mWindow = vex_test::FindVeldrinWindow(mDisplay, mVeldrin);
    ASSERT_FALSE(mWindow.empty()) << "the window was not found";
    ASSERT_TRUE(vex_test::JackTestServer::WaitForPorts(mClient, {kProgramInput}));
    ASSERT_EQ(jack_connect(mClient, kTestOutput, kProgramInput), 0);
    std::this_thread::sleep_for(500ms);  // the connection restarts the graph; the first frames are drawn
    const Picture dark = grab();
    ASSERT_FALSE(dark.pixels.empty()) << "the window could not be read";

    const int notes[] = {60, 62, 64, 65};
    const auto allLit = [&](const Picture& p) {
        for (int n : notes)
            if (changedOnKey(dark, p, n) <= 0) return false;
        return true;
    };
    // A reconnected graph can drop its first messages on a busy machine: one key is played until
    // it shows lit, then let go until it shows dark again.
    bool probed = false;
    for (int attempt = 0; attempt < 5 && !probed; ++attempt) {
        ASSERT_TRUE(mSender.Send({Message{0x90, 67, 100}}));
        probed = changedOnKey(dark, waitFor([&](const Picture& p) { return changedOnKey(dark, p, 67) > 0; }), 67) > 0;
        ASSERT_TRUE(mSender.Send({Message{0x80, 67, 0}}));
    }
    ASSERT_TRUE(probed) << "a played key never showed lit";
    ASSERT_EQ(changedOnStrip(dark, waitFor([&](const Picture& p) { return changedOnStrip(dark, p) == 0; })), 0)
        << "the probe's key stayed lit";

    std::vector<Message> ons, offs, repeat;
    for (int n : notes) {
        ons.push_back({0x90, uint8_t(n), 100});
        offs.push_back({0x80, uint8_t(n), 0});
        repeat.push_back({0x80, uint8_t(n), 0});
        repeat.push_back({0x90, uint8_t(n), 100});
    }
    ASSERT_TRUE(mSender.Send(ons));
    ASSERT_TRUE(allLit(waitFor(allLit))) << "the four keys did not light";
    for (int r = 0; r < 4; ++r) {
        ASSERT_TRUE(mSender.Send(repeat));
        std::this_thread::sleep_for(100ms);  // the keyboard is told of each repeat
    }
    // The test server runs every client in each cycle (a synchronous server), so no period of
    // the sender's is lost, read twice or read half written.
    ASSERT_TRUE(allLit(waitFor(allLit))) << "repeated keys are lit while they play";
    // The last note-offs: a keyboard told of a second key-on without a key-off between (4
    // repeats: 5 key-ons) stays lit.
    const auto allDark = [&](const Picture& p) { return changedOnStrip(dark, p) == 0; };
    ASSERT_TRUE(mSender.Send(offs));
    const Picture after = waitFor(allDark);
    for (int n : notes) EXPECT_EQ(changedOnKey(dark, after, n), 0) << "key " << n << " is still lit";
    EXPECT_EQ(changedOnStrip(dark, after), 0) << "the keyboard is not as it was before the notes";

    int status = 0;
    EXPECT_TRUE(vex_test::QuitVeldrin(&mVeldrin, &mOutput, &status)) << "the program did not end cleanly";
}

}  // namespace
