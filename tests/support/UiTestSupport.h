/*
 * Builds, for each view-layer test, a run loop held by a ScopedMainRunLoop, then a 400 by 300
 * headless window whose root is a fresh ViewController; accessors reach its root view, window and
 * clock.
 */
#pragma once
// A virtual-clock main loop and a headless window for the view-layer tests.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/HeadlessWindow.h"
#include "platform/ui/ViewController.h"

#include <gtest/gtest.h>

#include <memory>

namespace ui_test {

using namespace platform::ui;

class UiTest : public ::testing::Test {
protected:
    UiTest() : loop({true}), scope(loop), headless(Size{400, 300}) {
        root = std::make_shared<ViewController>();
        headless.setRootViewController(root);
    }
    View& rootView() { return *root->view(); }
    Window& window() { return headless.window(); }
    double now() const { return headless.now(); }

    // Members are built in declaration order, so the loop and its scope exist before the headless
    // window and are destroyed after it.
    platform::RunLoop loop;
    platform::ScopedMainRunLoop scope;
    HeadlessWindow headless;
    std::shared_ptr<ViewController> root;
};

}  // namespace ui_test
