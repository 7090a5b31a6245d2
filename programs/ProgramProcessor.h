#pragma once
// The program manager: the current selection, the four bank indexes and the current program
// record. It selects a program and applies it to the synth, saves the synth's current values as
// a program, removes and moves programs, and keeps the selection and the current record (with
// unsaved edits) in the user defaults so the last sound comes back at the next launch.
// Main thread only.

#include "programs/ProgramIndex.h"
#include "programs/ProgramParameters.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class SynthHost;
namespace platform {
class NotificationCenter;
class UserDefaults;
}  // namespace platform

inline constexpr const char* kNotificationOfChangedSkinNo = "NotificationOfChangedSkinNo";
inline constexpr const char* kNotificationOfRequestUpdateScreenByBankChange =
    "NotificationOfRequestUpdateScreenByBankChange";

// What the manager needs of the synth: the real host in the program, a recording fake in tests.
class ProgramSynth {
public:
    virtual ~ProgramSynth() = default;
    virtual void allNotesOff() = 0;
    virtual void setParameter(int32_t id, float value) = 0;
    virtual float getParameter(int32_t id) const = 0;
};

// ProgramSynth over a SynthHost.
class SynthHostProgramSynth final : public ProgramSynth {
public:
    explicit SynthHostProgramSynth(SynthHost& host) : mHost(host) {}
    void allNotesOff() override;
    void setParameter(int32_t id, float value) override;
    float getParameter(int32_t id) const override;

private:
    SynthHost& mHost;
};

class ProgramProcessor {
public:
    static constexpr const char* kSelectionKey = "current_selectprogram";
    static constexpr const char* kProgramKey = "current_programParameter";
    // Where a stored current program that could not be read is set aside: the first free key of
    // kDamagedProgramKey, kDamagedProgramKey + ".2", ".3" ... (an earlier copy is kept).
    static constexpr const char* kDamagedProgramKey = "current_programParameter.damaged";

    // Process-wide: false while another process owns the data folder. Then nothing is written:
    // saveState stores nothing, saves return -1, removals and moves refuse (each logs a line).
    static void setSavingEnabled(bool enabled);
    static bool savingEnabled();

    // Scans the four banks (0, 1, 2, 3 in that order). The references must outlive the manager.
    ProgramProcessor(ProgramSynth& synth, platform::UserDefaults& defaults, platform::NotificationCenter& center);
    // The same over other files (tests fake failing disks with it). `files` must outlive the manager.
    ProgramProcessor(ProgramSynth& synth, platform::UserDefaults& defaults, platform::NotificationCenter& center,
                     platform::FileSystem& files);

    // The single manager of the run over the host of gAppEnvironment, the standard user defaults
    // and the default notification centre. gAppEnvironment must exist.
    static void prepareInstance();
    static ProgramProcessor& sharedInstance();
    static bool hasInstance();

    OneProgram currentProgram() const { return mSelection; }
    const ProgramParameters& currentRecord() const { return mCurrent; }

    void selectProgram(int64_t bank, int32_t row);
    void applyProgramData(const std::optional<std::vector<uint8_t>>& data);
    void sendParametersToSynth();

    std::string currentBankName() const;
    std::string currentProgramName() const;
    int32_t numberOfPrograms(int64_t bank) const;
    std::string programName(int64_t bank, int32_t row) const;
    void setProgramName(const std::string& name);

    // Saves the synth's values under the record's name; the row, or -1 when the file was not
    // written (the caller then keeps the current sound instead of re-selecting).
    int32_t saveProgram(int64_t bank);
    int32_t overwriteProgram(int64_t bank, int32_t row);
    // Removes a row; when it lay above the selection in the selected bank the selection moves up
    // with the program it named, which keeps sounding as edited.
    bool removeProgram(int64_t bank, int32_t row);
    // Moves a row; when the move succeeded in the selected bank the selection follows the
    // program it named, so a later save and re-selection keep the sound being edited.
    bool moveProgram(int32_t fromRow, int32_t toRow, int32_t bank);
    void updateUserBankSelection(int64_t bank);

    // The stored selection and current program. A stored program that cannot be read (missing,
    // not text, not base64, cut short, an unknown version, or a record without any sound) is set
    // aside under a free key of the kDamagedProgramKey series and the selected program is loaded
    // from its bank instead, or the Factory bank's second program when that fails too; one plain
    // line says so.
    void restoreState();
    // Stores the selection and the current program. A record without any sound (see
    // ProgramParameters::isBlank) is never stored: the value already there stays.
    void saveState();

    uint32_t skin() const { return mCurrent.skin; }
    ProgramIndex& bank(int64_t bank) { return *mBanks[static_cast<size_t>(clampBank(bank))]; }

    // "{x, y}" with finite numbers inside the 32-bit range; none otherwise.
    static std::optional<std::pair<int64_t, int64_t>> parsePoint(const std::string& text);

private:
    static int64_t clampBank(int64_t bank) { return bank < 0 ? 0 : (bank >= kNumBanks ? kNumBanks - 1 : bank); }
    void postSkin();
    void captureSynthValues();
    // Selects (bank, row) and reads its file into the current record (skin rule applied); false,
    // with the empty record, when the row is missing or its file cannot be read.
    bool loadFromBank(int64_t bank, int32_t row);
    // The restore path for a stored program that could not be read.
    void recoverDamagedProgram(const nlohmann::json& stored, const std::string& problem);

    ProgramSynth& mSynth;
    platform::UserDefaults& mDefaults;
    platform::NotificationCenter& mCenter;
    OneProgram mSelection;
    std::array<std::unique_ptr<ProgramIndex>, kNumBanks> mBanks;
    ProgramParameters mCurrent = ProgramParameters::empty();
};
