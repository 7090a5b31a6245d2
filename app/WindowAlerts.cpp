#include "app/WindowAlerts.h"

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "programs/Y3URLScheme.h"

#include <cstdio>
#include <memory>

namespace window {

namespace {
std::weak_ptr<platform::ui::AlertController> gShown;
}

void installWindowAlertHooks() {
    using namespace platform::ui;
    Y3URLScheme::AlertHooks hooks;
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
        gShown.reset();
        if (ViewController* presenter = alert->presentingViewController()) presenter->dismiss(true);
    };
    Y3URLScheme::setAlertHooks(std::move(hooks));
}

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
        if (dynamic_cast<AlertController*>(root)) return;  // one at a time
        auto alert = std::make_shared<AlertController>(
            "Cannot open the link", "No web browser or other program on this computer opens this address:\n" + url);
        alert->setModalPresentationStyle(ModalPresentationStyle::Alert);
        alert->addAction({"OK", AlertController::ActionStyle::Default, {}});
        root->present(alert, true);
    });
}

void removeLinkFailureAlert() { platform::ui::Application::shared().setURLFailureHandler({}); }

}  // namespace window
