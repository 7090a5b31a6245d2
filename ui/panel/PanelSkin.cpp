/*
 * Reads the panel's skin from the shared program processor, or 0 when there is none. current()
 * follows the selected bank, except in bank 3, where the program's stored skin applies; suffix()
 * gives the image-name ending for a skin.
 */
#include "ui/panel/PanelSkin.h"

#include "programs/ProgramProcessor.h"

namespace panel_skin {

int current() {
    if (!ProgramProcessor::hasInstance()) return 0;
    const auto& pp = ProgramProcessor::sharedInstance();
    const auto selection = pp.currentProgram();
    return selection.bank == 3 ? int(pp.skin()) : int(selection.bank);
}

int programSkin() { return ProgramProcessor::hasInstance() ? int(ProgramProcessor::sharedInstance().skin()) : 0; }

std::string suffix(int skin) {
    if (skin == 0 || skin == 3) return "";
    return skin == 2 ? "_Rev2" : "_Rev1";
}

}  // namespace panel_skin
