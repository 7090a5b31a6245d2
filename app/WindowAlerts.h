#pragma once
// Progress alerts of background hand-offs, shown over the key window: an alert with a title, a
// message and no buttons, closed when the work ends. Without a window nothing is shown. Also the
// alert that says a link could not be opened, and the one that says this veldrin saves nothing.

#include <string>

namespace window {

// Lets the sibling module's hand-off show its alerts in the window (main thread).
void installWindowAlertHooks();
void removeWindowAlertHooks();

// A link that cannot be opened (no browser, nothing that handles its scheme): one line on the
// terminal and an alert in the window with the address.
void installLinkFailureAlert();
void removeLinkFailureAlert();

// Another veldrin owns the data folder (process `ownerProcess`, 0 when not known), or something
// other than a lock file stands at the lock file's name (`lockObstacle` says what): the window's
// title says that this one saves nothing, and an alert over the key window says why.
std::string notSavingWindowTitle(const std::string& title);
void showNotSavingAlert(int ownerProcess, const std::string& folder, const std::string& lockObstacle = {});

}  // namespace window
