#pragma once
// Progress alerts of background hand-offs, shown over the key window: an alert with a title, a
// message and no buttons, closed when the work ends. Without a window nothing is shown.

namespace window {

// Lets the sibling module's hand-off show its alerts in the window (main thread).
void installWindowAlertHooks();
void removeWindowAlertHooks();

}  // namespace window
