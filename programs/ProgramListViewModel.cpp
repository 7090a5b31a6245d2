/*
 * Connects the program browser's 64-bit bank and row numbers to the program manager. Reads pass
 * straight through, with banks mapped by macroProgramBankOf and rows by toRow. Saving, overwriting
 * and removing write only the User bank. Afterwards they call updateUserProgramBankFile, so the
 * selection and the playing sound follow the changed list.
 */
#include "programs/ProgramListViewModel.h"

#include "platform/foundation/Utf8.h"

#include "programs/ProgramProcessor.h"

#include <limits>

namespace {
// Same number as kBankUser; it is the only bank that the editing calls write to.
constexpr int64_t kUserBank = 3;

// Narrows a row to int32 without wrapping: any value outside that range becomes -1, so 4294967296
// gives -1 rather than 0 and cannot alias a real row.
int32_t toRow(int64_t row) {
    if (row < std::numeric_limits<int32_t>::min() || row > std::numeric_limits<int32_t>::max()) return -1;
    return static_cast<int32_t>(row);
}
}  // namespace


int64_t GeneralProgramListViewModel::currentProgramBank() const {
    return programListViewBankOf(mProcessor->currentProgram().bank);
}

int64_t GeneralProgramListViewModel::currentProgramIndex() const { return mProcessor->currentProgram().index; }

std::string GeneralProgramListViewModel::currentProgramName() const { return mProcessor->currentProgramName(); }

int64_t GeneralProgramListViewModel::numProgramsInBank(int64_t bank) const {
    return mProcessor->numberOfPrograms(macroProgramBankOf(bank));
}

std::string GeneralProgramListViewModel::getProgramName(int64_t row, int64_t bank) const {
    return mProcessor->programName(macroProgramBankOf(bank), toRow(row));
}

void GeneralProgramListViewModel::loadProgramAt(int64_t row, int64_t bank) {
    mProcessor->selectProgram(macroProgramBankOf(bank), toRow(row));
}

bool GeneralProgramListViewModel::saveProgramAs(const std::string& name) {
    // The name is cut to whole characters here, because setName cuts by bytes only and could leave
    // half a character.
    const std::string cut = platform::utf8ByteRange(name, 0, kNameBytes);
    const std::string previousName = mProcessor->currentRecord().nameText();
    // The name goes into the current record first because saveProgram writes that record, name
    // included.
    mProcessor->setProgramName(cut);
    const int32_t row = mProcessor->saveProgram(kUserBank);
    if (row < 0) {
        // Not written: the sound being edited stays current, under its old name.
        mProcessor->setProgramName(previousName);
        return false;
    }
    // Selecting the returned row reloads it from the file just written, so the sound now playing
    // is the one that was saved.
    mProcessor->selectProgram(kUserBank, row);
    updateUserProgramBankFile();
    return true;
}

bool GeneralProgramListViewModel::overwriteCurrentProgram() {
    const OneProgram current = mProcessor->currentProgram();
    // A negative index is refused as well, since no User file can sit at that row.
    if (current.bank != kUserBank || current.index < 0) return false;
    if (mProcessor->overwriteProgram(kUserBank, current.index) < 0) return false;
    mProcessor->selectProgram(kUserBank, current.index);
    updateUserProgramBankFile();
    return true;
}

bool GeneralProgramListViewModel::removeProgramAt(int64_t row, int64_t bank) {
    if (bank != kUserBank) return false;
    const OneProgram current = mProcessor->currentProgram();
    if (!mProcessor->removeProgram(kUserBank, toRow(row))) return false;
    // Only the loss of the current program changes the sound: the one that moved into its row,
    // else the new last one, else Factory row 0. Any other row leaves the edits alone.
    if (current.bank == kUserBank && current.index == row) updateUserProgramBankFile();
    return true;
}

bool GeneralProgramListViewModel::moveItemRow(int32_t from, int32_t to, int64_t bank) {
    // The bank is range-checked here because moveProgram takes it as int32; only 0 to 3 pass.
    if (bank < 0 || bank > kUserBank) return false;
    return mProcessor->moveProgram(from, to, static_cast<int32_t>(bank));
}

void GeneralProgramListViewModel::updateUserProgramBankFile() { mProcessor->updateUserBankSelection(kUserBank); }
