#pragma once
// The program manager's part of start-up and shutdown.
//
// restoreLastProgramAtStart(): after the environment and the edit buffer are set up, restores the
// last program (or the Factory bank's second program on a first launch) into the synth.
// storeProgramStateAtExit(): on resign-active, background and termination (SIGINT, SIGTERM or
// SIGHUP, on the main thread): stores the selection and the current program with the synth's values, and
// writes the settings file, so a restart plays the same edited sound. Main thread.

void restoreLastProgramAtStart();
void storeProgramStateAtExit();
