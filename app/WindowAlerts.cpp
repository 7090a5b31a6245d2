/*
 * Connects the program's window alerts: the URL-scheme module's show and close hooks, the handler
 * for a link that cannot be opened, and the alert saying this instance saves nothing. Each one
 * starts from the key window's root view controller and does nothing when there is none. The show
 * hook records its alert in a weak pointer that the close hook reads, so close only affects the
 * alert shown last.
 */
#include "app/WindowAlerts.h"

#include "platform/files/FolderLock.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "programs/Y3URLScheme.h"

#include <cstdio>
#include <memory>

namespace window {

namespace {
// Being weak, this does not keep the alert alive. Once the alert is gone, lock() is empty and the
// close hook does nothing.
std::weak_ptr<platform::ui::AlertController> gShown;
}

void installWindowAlertHooks() {
    using namespace platform::ui;
    Y3URLScheme::AlertHooks hooks;
    // The progress alert has no buttons; only the close hook takes it away. A second show replaces
    // gShown, so the earlier alert can no longer be closed by the hook.
    hooks.show = [](const std::string& title, const std::string& message) {
        Window* window = Application::shared().keyWindow();
        ViewController* root = window ? window->rootViewController() : nullptr;
        if (root == nullptr) return;
        auto alert = std::make_shared<AlertController>(title, message);
        alert->setModalPresentationStyle(ModalPresentationStyle::Alert);
        gShown = alert;
        root->present(alert, true);
    };
    hooks.close = [] {
        auto alert = gShown.lock();
        if (!alert) return;
        // The pointer is cleared before dismissing, so a repeated close call finds nothing to do.
        gShown.reset();
        if (ViewController* presenter = alert->presentingViewController()) presenter->dismiss(true);
    };
    Y3URLScheme::setAlertHooks(std::move(hooks));
}

// Empty hooks detach the window; the alert closures are not reached after this.
void removeWindowAlertHooks() { Y3URLScheme::setAlertHooks({}); }

void installLinkFailureAlert() {
    using namespace platform::ui;
    Application::shared().setURLFailureHandler([](const std::string& url) {
        std::fprintf(stderr, "veldrin: cannot open %s (no web browser or other program here opens it)\n", url.c_str());
        Window* window = Application::shared().keyWindow();
        ViewController* root = window ? window->rootViewController() : nullptr;
        if (root == nullptr) return;
        // Shown over whatever is open (the information screen, say).
        while (root->presentedViewController() && root->presentedViewController() != root)
            root = root->presentedViewController();
        // If the top controller is already an alert, whether another link failure or another
        // alert, the new message goes only to the terminal.
        if (dynamic_cast<AlertController*>(root)) return;  // one at a time
        auto alert = std::make_shared<AlertController>(
            "Cannot open the link", "No web browser or other program on this computer opens this address:\n" + url);
        alert->setModalPresentationStyle(ModalPresentationStyle::Alert);
        alert->addAction({"OK", AlertController::ActionStyle::Default, {}});
        root->present(alert, true);
    });
}

void removeLinkFailureAlert() { platform::ui::Application::shared().setURLFailureHandler({}); }

std::string notSavingWindowTitle(const std::string& title) { return title + " (not saving)"; }

void showNotSavingAlert(int ownerProcess, const std::string& folder, const std::string& lockObstacle) {
    using namespace platform::ui;
    Window* window = Application::shared().keyWindow();
    ViewController* root = window ? window->rootViewController() : nullptr;
    if (root == nullptr) return;
    std::string message;
    // A lock obstacle takes priority over the owner process: its message is chosen even when
    // ownerProcess is known.
    if (!lockObstacle.empty()) {
        message = "The data folder " + folder + " cannot be locked: " + platform::FolderLock::kLockFileName + " there is " +
                  lockObstacle + ", not a lock file, and it is left as it is.\nThis one plays, but saves nothing: its "
                  "edits, programs and settings are lost when it quits. Move that away and start again.";
    } else {
        // Zero or a negative value leaves the number out. Example: 4242 gives "(process 4242)".
        const std::string owner =
            ownerProcess > 0 ? "Another veldrin (process " + std::to_string(ownerProcess) + ")" : "Another veldrin";
        message = owner + " is using the data folder " + folder +
                  ".\nThis one plays, but saves nothing: its edits, programs and settings are lost when it "
                  "quits. Keep working in the other one, or quit both and start one again.";
    }
    auto alert = std::make_shared<AlertController>("Not saving", message);
    alert->setModalPresentationStyle(ModalPresentationStyle::Alert);
    alert->addAction({"OK", AlertController::ActionStyle::Default, {}});
    root->present(alert, true);
}

}  // namespace window
