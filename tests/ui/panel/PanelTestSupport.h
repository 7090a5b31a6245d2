#pragma once
// A synth panel in a headless window on a virtual-clock main loop, with a real synth host reached
// through the global environment, for either device class.

#include "ui/panel/OnePageView.h"
#include "ui/panel/ParameterDisplay.h"
#include "ui/panel/ViewController.h"
#include "ui/panel/bodyInnerView.h"
#include "ui/panel/bodyViewController.h"

#include "engine/ParameterCatalogue.h"
#include "host/AppEnvironment.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"
#include "ui/controls/partsBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <unistd.h>

namespace panel_test {

using namespace platform::ui;

// Normalised value of a control position.
inline float normalised(int id, int position) {
    const int n = vex::GetParameterDescription(id)->numSteps;
    return float(position) / float(n - 1);
}
// Control position of a parameter's stored value.
inline int position(SynthHost& host, int id) {
    const int n = vex::GetParameterDescription(id)->numSteps;
    return int(std::nearbyint(host.getParameter(id) * float(n - 1)));
}

// Settings go to a private folder for the test binary's run.
inline void usePrivateSettings() {
    static bool done = false;
    if (done) return;
    done = true;
    static const auto dir = std::filesystem::temp_directory_path() / ("veldrin-panel-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::unsetenv("VELDRIN_CONFIG_HOME");
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
}

class PanelHarness {
public:
    explicit PanelHarness(bool pad, Size screen = {})
        : loop({true}), scope(loop), env(44100.0f, &notices) {
        usePrivateSettings();
        saved = gAppEnvironment;
        gAppEnvironment = &env;
        env.host()->resetParameters();
        Screen s = pad ? Screen::tablet(1) : Screen::phone(1);
        if (screen.width > 0) s.size = screen;
        else if (!pad) s.size = {736, 414};
        Screen::setMain(s);
        headless = std::make_unique<HeadlessWindow>(s.size, 1.0);
        root = std::make_shared<::ViewController>();
        headless->setRootViewController(root);
        loop.runUntilIdle();
    }
    ~PanelHarness() {
        headless->window().setRootViewController(nullptr);
        root.reset();
        headless.reset();
        Animator::reset();
        gAppEnvironment = saved;
        Screen::setMain(Screen::tablet(1));
    }

    SynthHost& host() { return *env.host(); }
    bodyViewController& body() { return *root->synthViewController(); }
    bodyInnerView& page() { return *body().pageViews().at(0); }
    ParameterDisplay* cell(int id) { return page().getParts(id); }
    partsBase* knob(int id) {
        ParameterDisplay* c = cell(id);
        return c ? c->knob().get() : nullptr;
    }
    // Moves a control as a user change does: the new value and its value-changed event.
    void move(partsBase& k, int value) {
        k.setValue(value);
        k.sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
    void showPage(int tag) {
        platform::UserInfo info;
        info.set("page", tag);
        platform::NotificationCenter::defaultCenter().post("NotificationOfChangePage", nullptr, info);
        loop.runUntilIdle();
    }

    platform::RunLoop loop;
    platform::ScopedMainRunLoop scope;
    MessageQueue notices;  // the host's parameter notices, posted synchronously
    AppEnvironment env;
    AppEnvironment* saved = nullptr;
    std::unique_ptr<HeadlessWindow> headless;
    std::shared_ptr<::ViewController> root;
};

}  // namespace panel_test
