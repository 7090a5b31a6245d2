#pragma once
// The window's events as the application's life cycle: focus lost -> resign active (the program
// state is saved), minimised -> background (saved), restored or focus back after minimising ->
// foreground (the settings are reloaded, the rating prompt told). Closing the window, or another
// program destroying it, ends the run through the terminate path (main); so does losing the
// display, from inside the X call that found out.

class AppDelegate;

namespace window {

void connectLifeCycle(AppDelegate* delegate);
void disconnectLifeCycle();

}  // namespace window
