#include "app/WindowAlerts.h"

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "programs/Y3URLScheme.h"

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

}  // namespace window
