/*
 * Bridges the scale engine's change callbacks to the default notification centre: each override
 * posts one named notification, five of whose names are published in the header while the
 * chord-mode name stays local to this file.
 */
#include "scale/ScaleHostEventListener.h"

#include "platform/foundation/NotificationCenter.h"

namespace tesk::y3app::scale {

namespace {

// Nothing observes the chord-mode notification, so its name is not published.
constexpr const char kChordModeChangedNotification[] = "ScaleChordModeChangedNotification";

// Every callback goes through here, so all six post on the same default centre with a name only.
void postNotification(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

}  // namespace

void ScaleHostEventListener::scaleChanged() { postNotification(ScaleScaleChangedNotification); }
void ScaleHostEventListener::keyChanged() { postNotification(ScaleKeyChangedNotification); }
void ScaleHostEventListener::octPositionChanged() { postNotification(ScaleOctPositionChangedNotification); }
void ScaleHostEventListener::octRangeChanged() { postNotification(ScaleOctRangeChangedNotification); }
void ScaleHostEventListener::scaleStepChanged() { postNotification(ScaleScaleStepChangedNotification); }
void ScaleHostEventListener::chordModeChanged() { postNotification(kChordModeChangedNotification); }

}  // namespace tesk::y3app::scale
