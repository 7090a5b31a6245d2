#include "programs/ProgramListViewModel.h"

#include "programs/ProgramProcessor.h"

#include <limits>

namespace {
constexpr int64_t kUserBank = 3;

int32_t toRow(int64_t row) {
    if (row < std::numeric_limits<int32_t>::min() || row > std::numeric_limits<int32_t>::max()) return -1;
    return static_cast<int32_t>(row);
}
}  // namespace

std::string utf8ByteRange(const std::string& text, int start, int maxbyte) {
    std::string out;
    if (maxbyte < 0) maxbyte = 0;
    size_t i = 0;
    size_t written = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t length;
        if (b == 0) break;
        if (b < 0x80) length = 1;
        else if (b < 0xC2) break;  // a continuation byte or an overlong lead
        else if (b < 0xE0) length = 2;
        else if (b < 0xF0) length = 3;
        else if (b < 0xF8) length = 4;
        else if (b < 0xFC) length = 5;
        else if (b < 0xFE) length = 6;
        else length = 1;
        if (i + length > text.size()) break;  // a character cut short by the end of the text
        bool whole = true;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) whole = false;
        if (!whole) break;
        if (start > 0) {
            --start;
        } else if (start < 0) {
            // A negative start skips every character.
        } else {
            if (written + length > static_cast<size_t>(maxbyte)) break;
            // Leads of five and six bytes and 0xFE/0xFF are no UTF-8: they take their room but
            // are left out so the result stays valid text.
            if (length <= 4 && b < 0xF5) out.append(text, i, length);
            written += length;
        }
        i += length;
    }
    return out;
}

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
    const std::string cut = utf8ByteRange(name, 0, kNameBytes);
    const std::string previousName = mProcessor->currentRecord().nameText();
    mProcessor->setProgramName(cut);
    const int32_t row = mProcessor->saveProgram(kUserBank);
    if (row < 0) {
        // Not written: the sound being edited stays current, under its old name.
        mProcessor->setProgramName(previousName);
        return false;
    }
    mProcessor->selectProgram(kUserBank, row);
    updateUserProgramBankFile();
    return true;
}

bool GeneralProgramListViewModel::overwriteCurrentProgram() {
    const OneProgram current = mProcessor->currentProgram();
    if (current.bank != kUserBank || current.index < 0) return false;
    if (mProcessor->overwriteProgram(kUserBank, current.index) < 0) return false;
    mProcessor->selectProgram(kUserBank, current.index);
    updateUserProgramBankFile();
    return true;
}

bool GeneralProgramListViewModel::removeProgramAt(int64_t row, int64_t bank) {
    if (bank != kUserBank) return false;
    const bool removed = mProcessor->removeProgram(kUserBank, toRow(row));
    updateUserProgramBankFile();
    return removed;
}

bool GeneralProgramListViewModel::moveItemRow(int32_t from, int32_t to, int64_t bank) {
    if (bank < 0 || bank > kUserBank) return false;
    return mProcessor->moveProgram(from, to, static_cast<int32_t>(bank));
}

void GeneralProgramListViewModel::updateUserProgramBankFile() { mProcessor->updateUserBankSelection(kUserBank); }
