/*
 * At start, loads the edit buffer's backup, then prepares the shared processor and restores its
 * state. At exit, saves that state and synchronizes user defaults, but only when a processor
 * exists.
 */
#include "programs/ProgramLifecycle.h"

#include "platform/foundation/UserDefaults.h"
#include "programs/ProgramProcessor.h"
#include "programs/Y3EditBuffer.h"

void restoreLastProgramAtStart() {
    Y3EditBuffer::sharedInstance().loadBackup();
    ProgramProcessor::prepareInstance();
    ProgramProcessor::sharedInstance().restoreState();
}

void storeProgramStateAtExit() {
    if (!ProgramProcessor::hasInstance()) return;
    ProgramProcessor::sharedInstance().saveState();
    platform::UserDefaults::standard().synchronize();
}
