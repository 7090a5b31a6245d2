/*
 * Forwards the platform application's resign-active, background and foreground callbacks to an
 * AppDelegate; connecting installs that forwarding delegate, and disconnecting replaces it with an
 * empty one.
 */
#include "app/WindowLifeCycle.h"

#include "app/AppDelegate.h"
#include "platform/ui/Application.h"

namespace window {

void connectLifeCycle(AppDelegate* delegate) {
    platform::ui::Application::Delegate d;
    // Each lambda checks for null, so a null delegate still installs callbacks, which then do
    // nothing.
    d.willResignActive = [delegate] { if (delegate) delegate->willResignActive(); };
    d.didEnterBackground = [delegate] { if (delegate) delegate->didEnterBackground(); };
    d.willEnterForeground = [delegate] { if (delegate) delegate->willEnterForeground(); };
    platform::ui::Application::shared().setDelegate(std::move(d));
}

void disconnectLifeCycle() { platform::ui::Application::shared().setDelegate({}); }

}  // namespace window
