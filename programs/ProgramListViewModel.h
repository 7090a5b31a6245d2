#pragma once
// What the program browser asks of the program store, and its implementation over the program
// manager. Banks: 0 Factory, 1 Rev1, 2 Rev2, 3 User; rows from 0. Main thread only.

#include <cstdint>
#include <string>

class ProgramProcessor;


class ProgramListViewModel {
public:
    virtual ~ProgramListViewModel() = default;

    virtual int64_t currentProgramBank() const = 0;
    virtual int64_t currentProgramIndex() const = 0;
    virtual std::string currentProgramName() const = 0;
    virtual int64_t numProgramsInBank(int64_t bank) const = 0;
    virtual std::string getProgramName(int64_t row, int64_t bank) const = 0;
    virtual void loadProgramAt(int64_t row, int64_t bank) = 0;
    // Saves the current sound into the User bank under the name (cut to 47 bytes of whole
    // characters) and selects it. False when the file could not be written: the current sound and
    // its name stay as they were and nothing is selected.
    virtual bool saveProgramAs(const std::string& name) = 0;
    // Rewrites the current User program with the current sound and selects it again. False when
    // there is no current User program or its file could not be written (nothing is selected).
    virtual bool overwriteCurrentProgram() = 0;
    // User bank only; other banks do nothing (false).
    virtual bool removeProgramAt(int64_t row, int64_t bank) = 0;
    virtual bool moveItemRow(int32_t from, int32_t to, int64_t bank) = 0;
};

class GeneralProgramListViewModel final : public ProgramListViewModel {
public:
    static constexpr int kNameBytes = 47;

    // `processor` is not owned and must outlive the view model.
    explicit GeneralProgramListViewModel(ProgramProcessor* processor) : mProcessor(processor) {}

    ProgramProcessor* processor() const { return mProcessor; }
    void setProcessor(ProgramProcessor* processor) { mProcessor = processor; }

    int64_t currentProgramBank() const override;
    int64_t currentProgramIndex() const override;
    std::string currentProgramName() const override;
    int64_t numProgramsInBank(int64_t bank) const override;
    std::string getProgramName(int64_t row, int64_t bank) const override;
    void loadProgramAt(int64_t row, int64_t bank) override;
    bool saveProgramAs(const std::string& name) override;
    bool overwriteCurrentProgram() override;
    bool removeProgramAt(int64_t row, int64_t bank) override;
    bool moveItemRow(int32_t from, int32_t to, int64_t bank) override;

    // Re-selects after a change in the User bank.
    void updateUserProgramBankFile();

    // Both keep banks 1, 2 and 3 and turn every other value into 0.
    static int64_t macroProgramBankOf(int64_t bank) { return bank >= 1 && bank <= 3 ? bank : 0; }
    static int64_t programListViewBankOf(int64_t bank) { return bank >= 1 && bank <= 3 ? bank : 0; }

private:
    ProgramProcessor* mProcessor;
};
