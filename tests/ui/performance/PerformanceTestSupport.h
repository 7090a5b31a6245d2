#pragma once
// The performance surface on a virtual-clock main loop in a headless window of the tablet (or the
// phone) canvas, with a real synth host behind gAppEnvironment. Every MIDI message the surface
// hands over is recorded on its way to the host, which queues it and posts the key notices that
// light the keys.

#include "host/AppEnvironment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"
#include "platform/ui/ViewController.h"
#include "scale/ScaleHost.h"
#include "scale/ScaleHostEventListener.h"
#include "ui/performance/PerformanceShared.h"
#include "ui/performance/Y3KeyboardViewController.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace perf_test {

using namespace platform::ui;
using Bytes = std::array<uint8_t, 3>;

inline Bytes on(int note, int channel = 0) { return {uint8_t(0x90 | channel), uint8_t(note), 100}; }
inline Bytes off(int note, int channel = 0) { return {uint8_t(0x80 | channel), uint8_t(note), 0}; }

// Records every message and passes it on to the application environment.
class MidiRecorder : public MidiInputListener {
public:
    void handleMidiInput(const void* source, uint64_t hostTime, const uint8_t* bytes, std::size_t count) override {
        if (count == 3) messages.push_back({bytes[0], bytes[1], bytes[2]});
        if (gAppEnvironment) gAppEnvironment->handleMidiInput(source, hostTime, bytes, count);
    }
    // Note numbers that are on after the messages so far (each note-on counted, each off ends one).
    std::vector<int> sounding() const {
        std::array<int, 128> count{};
        for (const auto& m : messages) {
            const int status = m[0] & 0xF0;
            if (status == 0x90 && m[2] > 0) ++count[m[1]];
            if (status == 0x80 || (status == 0x90 && m[2] == 0)) count[m[1]] = std::max(0, count[m[1]] - 1);
        }
        std::vector<int> notes;
        for (int n = 0; n < 128; ++n)
            if (count[size_t(n)] > 0) notes.push_back(n);
        return notes;
    }
    std::vector<Bytes> messages;
};

// Counts the notices posted on the default centre by name while it lives.
class NoticeCounter {
public:
    explicit NoticeCounter(std::vector<std::string> names) {
        for (auto& n : names)
            platform::NotificationCenter::defaultCenter().addObserver(this, n, [this](const platform::Notification& note) {
                posted.push_back(note.name);
            });
    }
    ~NoticeCounter() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    int count(const std::string& name) const { return int(std::count(posted.begin(), posted.end(), name)); }
    std::vector<std::string> posted;
};

class SurfaceTest : public ::testing::Test {
protected:
    explicit SurfaceTest(bool tablet = true)
        : loop({true}),
          scope(loop),
          screenSet((Screen::setMain(tablet ? Screen::tablet(1) : Screen{Idiom::Phone, {736, 414}, 1}), true)),
          env(44100.0f, nullptr),
          scale(&listener),
          headless(tablet ? Size{1024, 768} : Size{736, 414}) {
        platform::gfx::setImageFolder(VELDRIN_IMAGE_DIR);
        savedEnvironment = gAppEnvironment;
        gAppEnvironment = &env;
        performance::setMidiOutputOverride(&midi);
        root = std::make_shared<ViewController>();
        headless.setRootViewController(root);
        surface = std::make_shared<Y3KeyboardViewController>();
        surface->setScale(&scale);
        root->addChildViewController(surface);
        root->view()->addSubview(surface->view());
        surface->didMoveToParentViewController(root.get());
        const Size strip = Y3KeyboardViewController::stripSize();
        const Size canvas = Y3KeyboardViewController::canvasSize();
        surface->setFrame({0, canvas.height - strip.height, strip.width, strip.height});
        surface->viewWillAppear(false);
        root->view()->layoutIfNeeded();
    }
    ~SurfaceTest() override {
        surface.reset();
        root.reset();
        performance::setMidiOutputOverride(nullptr);
        gAppEnvironment = savedEnvironment;
        Animator::reset();
        Screen::setMain(Screen::tablet(1));
    }

    // Delivers every key notice the environment posted for the messages so far.
    void drain() { loop.runUntilIdle(); }
    // Window point of a view's point.
    Point at(const View& view, Point p) const { return view.convertPointToView(p, nullptr); }
    // Window point in the middle of the lower part of a key (white) or of its body (black).
    Point keyPoint(int note) {
        KeyboardControlView* k = surface->keyboardView();
        const int pos = note - k->bottomNote();
        const Rect r = k->getKeyboardRect(pos);
        const bool white = performance::isWhiteNote(note);
        return at(*k, {r.midX(), white ? r.maxY() - 20 : r.y() + r.height() * 0.5});
    }
    void touch(int64_t finger, TouchPhase phase, Point p) { headless.touch(finger, phase, p); }

    platform::RunLoop loop;
    platform::ScopedMainRunLoop scope;
    bool screenSet;
    AppEnvironment env;
    AppEnvironment* savedEnvironment = nullptr;
    tesk::y3app::scale::ScaleHostEventListener listener;
    ScaleHost scale;
    MidiRecorder midi;
    HeadlessWindow headless;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Y3KeyboardViewController> surface;
};

}  // namespace perf_test
