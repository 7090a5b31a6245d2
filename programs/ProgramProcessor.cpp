/*
 * Keeps the current program, meaning the selection (bank and row) and the record being played. It
 * moves sounds between the four bank indexes, the synth and the settings store. Selecting reads a
 * file through the bank's index, decodes it, sends all 276 values to the synth, and posts the
 * program and skin notifications; saving first reads the values back from the synth. restoreState
 * and saveState carry the selection and the edited record across runs, and damaged stored data is
 * set aside and replaced by a bank program. Every write path stops while saving is disabled.
 */
#include "programs/ProgramProcessor.h"

#include "engine/ParameterCatalogue.h"
#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include "programs/ProgramLog.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

void SynthHostProgramSynth::allNotesOff() { mHost.allNotesOff(); }
void SynthHostProgramSynth::setParameter(int32_t id, float value) { mHost.setParameter(id, value); }
float SynthHostProgramSynth::getParameter(int32_t id) const { return mHost.getParameter(id); }

namespace {
// The single shared instance, created on first use by prepareInstance. gSharedSynth is the adapter
// it holds by reference, so that adapter is kept for the same lifetime.
ProgramProcessor* gShared = nullptr;
std::unique_ptr<SynthHostProgramSynth> gSharedSynth;
// A process-wide switch that each write path checks; being atomic, it can be read and set from any
// thread.
std::atomic<bool> gSavingEnabled{true};
constexpr int32_t kParameterCount = static_cast<int32_t>(ProgramParameters::kNumParams);

void logNotSaved(const char* what) {
    programLog("%s: not saved, another veldrin owns the data folder (this one runs without saving)", what);
}
}  // namespace

void ProgramProcessor::setSavingEnabled(bool enabled) { gSavingEnabled.store(enabled); }
bool ProgramProcessor::savingEnabled() { return gSavingEnabled.load(); }

ProgramProcessor::ProgramProcessor(ProgramSynth& synth, platform::UserDefaults& defaults,
                                   platform::NotificationCenter& center)
    : mSynth(synth), mDefaults(defaults), mCenter(center) {
    // One index per bank, numbered 0 to 3, so mBanks[b] is bank b.
    for (int64_t b = 0; b < kNumBanks; ++b) mBanks[static_cast<size_t>(b)] = std::make_unique<ProgramIndex>(b);
}

ProgramProcessor::ProgramProcessor(ProgramSynth& synth, platform::UserDefaults& defaults,
                                   platform::NotificationCenter& center, platform::FileSystem& files)
    : mSynth(synth), mDefaults(defaults), mCenter(center) {
    for (int64_t b = 0; b < kNumBanks; ++b) mBanks[static_cast<size_t>(b)] = std::make_unique<ProgramIndex>(b, files);
}

void ProgramProcessor::prepareInstance() {
    if (gShared) return;
    // Throws std::logic_error when no synth host exists, since the shared synth adapter wraps that
    // host.
    if (!gAppEnvironment || !gAppEnvironment->host()) throw std::logic_error("ProgramProcessor needs the synth host");
    gSharedSynth = std::make_unique<SynthHostProgramSynth>(*gAppEnvironment->host());
    gShared = new ProgramProcessor(*gSharedSynth, platform::UserDefaults::standard(),
                                   platform::NotificationCenter::defaultCenter());  // lives for the run
}

ProgramProcessor& ProgramProcessor::sharedInstance() {
    prepareInstance();
    return *gShared;
}

bool ProgramProcessor::hasInstance() { return gShared != nullptr; }

void ProgramProcessor::selectProgram(int64_t bankNumber, int32_t row) {
    const int64_t previousBank = mSelection.bank;
    // The selection is set before loading, so applyProgramData decodes version-1 data with the new
    // bank's skin.
    mSelection = OneProgram{clampBank(bankNumber), row};
    const std::optional<std::vector<uint8_t>> data = bank(mSelection.bank).loadOneProgram(row);
    if (data) {
        applyProgramData(data);
        // Preset banks force the skin to their own number, while a User program keeps the skin
        // stored in it.
        if (mSelection.bank != kBankUser) mCurrent.skin = static_cast<uint16_t>(mSelection.bank);
    } else {
        // A row without readable data plays the empty record, with all values 0.0.
        mCurrent = ProgramParameters::empty();
    }
    sendParametersToSynth();
    postSkin();
    // The bank-change notification goes out only when the bank actually changed, and carries both
    // the old and the new bank plus the skin.
    if (previousBank != mSelection.bank) {
        platform::UserInfo info;
        info.set("preBank", previousBank).set("bank", mSelection.bank).set("skin", mCurrent.skin);
        mCenter.post(kNotificationOfRequestUpdateScreenByBankChange, nullptr, std::move(info));
    }
}

void ProgramProcessor::applyProgramData(const std::optional<std::vector<uint8_t>>& data) {
    const StoredProgram stored = data ? readStoredProgram(*data, mSelection.bank)
                                      : readStoredProgram(nullptr, 0, mSelection.bank);
    mCurrent = stored.record;
}

void ProgramProcessor::sendParametersToSynth() {
    // Notes are silenced before the values change, so no held note carries over into the new
    // sound.
    mSynth.allNotesOff();
    for (int32_t id = 0; id < kParameterCount; ++id) mSynth.setParameter(id, mCurrent.params[static_cast<size_t>(id)]);
    mCenter.post(kNotificationOfChangedProgram);
}

void ProgramProcessor::postSkin() {
    platform::UserInfo info;
    info.set("skin", mCurrent.skin);
    mCenter.post(kNotificationOfChangedSkinNo, nullptr, std::move(info));
}

std::string ProgramProcessor::currentBankName() const { return bankName(mSelection.bank); }

std::string ProgramProcessor::currentProgramName() const { return programName(mSelection.bank, mSelection.index); }

int32_t ProgramProcessor::numberOfPrograms(int64_t bankNumber) const {
    return mBanks[static_cast<size_t>(clampBank(bankNumber))]->countOfColumns();
}

std::string ProgramProcessor::programName(int64_t bankNumber, int32_t row) const {
    const auto info = mBanks[static_cast<size_t>(clampBank(bankNumber))]->getInfo(row);
    return info ? info->name : std::string();
}

void ProgramProcessor::setProgramName(const std::string& name) { mCurrent.setName(name); }

void ProgramProcessor::captureSynthValues() {
    // The record is refreshed from the synth because the sound being played is what gets stored.
    for (int32_t id = 0; id < kParameterCount; ++id) mCurrent.params[static_cast<size_t>(id)] = mSynth.getParameter(id);
    mCurrent.version = ProgramParameters::kCurrentVersion;
}

int32_t ProgramProcessor::saveProgram(int64_t bankNumber) {
    if (!savingEnabled()) {
        logNotSaved("program");
        return -1;
    }
    captureSynthValues();
    // Returns -1 both when saving is disabled and when the index reports that the file was not
    // written.
    const ProgramIndex::SaveResult result = bank(bankNumber).saveOneProgram(mCurrent);
    return result.written ? result.row : -1;
}

int32_t ProgramProcessor::overwriteProgram(int64_t bankNumber, int32_t /*row*/) {
    // The record's name, not the row, decides which file is rewritten.
    return saveProgram(bankNumber);
}

bool ProgramProcessor::removeProgram(int64_t bankNumber, int32_t row) {
    if (!savingEnabled()) {
        logNotSaved("removal");
        return false;
    }
    if (!bank(bankNumber).removeProgramByNumber(row)) return false;
    // A row above the selected one moves it up; the selected row itself is left for
    // updateUserBankSelection to fill.
    if (clampBank(bankNumber) == mSelection.bank && row < mSelection.index) --mSelection.index;
    return true;
}

bool ProgramProcessor::moveProgram(int32_t fromRow, int32_t toRow, int32_t bankNumber) {
    if (!savingEnabled()) {
        logNotSaved("move");
        return false;
    }
    if (!bank(bankNumber).moveItemRow(fromRow, toRow)) return false;
    if (clampBank(bankNumber) == mSelection.bank) {
        // The row taken out at fromRow goes back in at toRow (an index after the removal).
        int32_t r = mSelection.index;
        if (r == fromRow) {
            r = toRow;
        } else {
            if (r > fromRow) --r;
            if (r >= toRow) ++r;
        }
        mSelection.index = r;
    }
    return true;
}

void ProgramProcessor::updateUserBankSelection(int64_t bankNumber) {
    if (bankNumber != mSelection.bank) return;
    const int32_t count = numberOfPrograms(bankNumber);
    const int32_t row = mSelection.index;
    // The unsigned cast turns a negative row into a huge number, so one test covers both ends.
    // With count 5, row 3 is reselected and row 5 becomes 4; with count 0, Factory row 0 is
    // selected.
    if (static_cast<uint32_t>(row) < static_cast<uint32_t>(count)) {
        selectProgram(bankNumber, row);
    } else if (count > 0) {
        selectProgram(bankNumber, count - 1);
    } else {
        selectProgram(0, 0);
    }
}

std::optional<std::pair<int64_t, int64_t>> ProgramProcessor::parsePoint(const std::string& text) {
    double x = 0.0, y = 0.0;
    int consumed = 0;
    // Accepts text such as "{3, 7}" with any spacing. %n does not count toward the return value,
    // and consumed must equal the whole length, so any trailing text is rejected.
    if (std::sscanf(text.c_str(), " { %lf , %lf } %n", &x, &y, &consumed) != 2) return std::nullopt;
    if (static_cast<size_t>(consumed) != text.size()) return std::nullopt;
    // The bounds sit just outside the int32 range, so truncation always lands inside it: for
    // example, -2147483648.9 becomes -2147483648.
    const auto fits = [](double v) { return std::isfinite(v) && v > -2147483649.0 && v < 2147483648.0; };
    if (!fits(x) || !fits(y)) return std::nullopt;
    return std::make_pair(static_cast<int64_t>(std::trunc(x)), static_cast<int64_t>(std::trunc(y)));
}

void ProgramProcessor::restoreState() {
    std::optional<std::pair<int64_t, int64_t>> point;
    if (mDefaults.hasKey(kSelectionKey)) point = parsePoint(mDefaults.stringForKey(kSelectionKey).value_or(""));
    if (!point) {
        // A missing or unreadable selection falls back to Factory row 1, the same choice as on a
        // first launch.
        selectProgram(0, 1);
        return;
    }
    // A stored selection is clamped before it indexes anything.
    const int64_t bankNumber = clampBank(point->first);
    // A negative row becomes 0 and a row past the end becomes the last one. In an empty bank the
    // row is kept as stored.
    int64_t row = point->second < 0 ? 0 : point->second;
    const int32_t count = numberOfPrograms(bankNumber);
    if (count > 0 && row >= count) row = count - 1;
    mSelection = OneProgram{bankNumber, static_cast<int32_t>(row)};

    // The stored record is base64 text of its bytes (a byte blob of the settings store is read
    // too). Anything else, text with a character outside the alphabet included, is damaged.
    const nlohmann::json stored = mDefaults.objectForKey(kProgramKey);
    std::optional<std::vector<uint8_t>> data;
    std::string problem;
    // Each problem text becomes part of the log line that recoverDamagedProgram writes.
    if (stored.is_null()) {
        problem = "it is missing";
    } else if (stored.is_string()) {
        data = platform::base64DecodeStrict(stored.get_ref<const std::string&>());
        if (!data) problem = "it is not valid base64 text";
    } else if (stored.is_object()) {
        data = mDefaults.dataForKey(kProgramKey);
        if (!data) problem = "it is not text";
    } else {
        problem = "it is not text";
    }
    if (data) {
        const StoredProgram decoded = decodeStoredProgram(data->data(), data->size(), mSelection.bank);
        if (!decoded.valid) {
            problem = "it is damaged: " + decoded.problem;
        } else if (decoded.record.isBlank()) {
            problem = "it holds no sound (all values zero)";
        } else {
            mCurrent = decoded.record;
            // Applies the same skin rule as selectProgram.
            if (mSelection.bank != kBankUser) mCurrent.skin = static_cast<uint16_t>(mSelection.bank);
            sendParametersToSynth();
            postSkin();
            return;
        }
    }
    recoverDamagedProgram(stored, problem);
}

bool ProgramProcessor::loadFromBank(int64_t bankNumber, int32_t row) {
    mSelection = OneProgram{clampBank(bankNumber), row};
    // The record is emptied first, so a failed load leaves the empty record. It then returns false
    // without sending anything to the synth.
    mCurrent = ProgramParameters::empty();
    const std::optional<std::vector<uint8_t>> data = bank(mSelection.bank).loadOneProgram(row);
    if (!data) return false;
    const StoredProgram stored = readStoredProgram(*data, mSelection.bank);
    if (!stored.valid) return false;
    mCurrent = stored.record;
    if (mSelection.bank != kBankUser) mCurrent.skin = static_cast<uint16_t>(mSelection.bank);
    return true;
}

void ProgramProcessor::recoverDamagedProgram(const nlohmann::json& stored, const std::string& problem) {
    // Set the unreadable value aside (never lose it), so it is not read again at every start.
    // Each one under a key of its own: an earlier copy is never replaced.
    std::string asideKey;
    if (!stored.is_null() && savingEnabled()) {
        asideKey = kDamagedProgramKey;
        // Tries the plain key first, then ".2", ".3" and so on. If the plain key and ".2" already
        // exist, the value goes under ".3".
        for (int n = 2; mDefaults.hasKey(asideKey); ++n)
            asideKey = std::string(kDamagedProgramKey) + "." + std::to_string(n);
        if (mDefaults.setObject(asideKey, stored)) {
            // The program key is removed only after the copy is written. If the write fails, the
            // value stays under the program key, and asideKey is cleared so the log line does not
            // name a copy that was never made.
            mDefaults.removeObjectForKey(kProgramKey);
        } else {
            asideKey.clear();
        }
    }
    const bool setAside = !asideKey.empty();
    const OneProgram wanted = mSelection;
    bool loaded = loadFromBank(wanted.bank, wanted.index);
    // Falls back to Factory row 1 unless that row is the one that just failed.
    if (!loaded && !(wanted.bank == kBankFactory && wanted.index == 1)) loaded = loadFromBank(kBankFactory, 1);
    // Runs even when nothing loaded, in which case the empty record's zeros reach the synth.
    sendParametersToSynth();
    postSkin();

    std::string line = "veldrin: the sound kept from the last session could not be used (" + problem + "), so ";
    if (loaded) {
        line += "\"" + currentProgramName() + "\" from the " + currentBankName() + " bank is playing instead";
    } else {
        line += "no program could be loaded from the banks either: the synth stays silent until a program is chosen";
    }
    line += setAside ? "; the unreadable copy is kept in the settings as \"" + asideKey + "\"." : std::string(".");
    programLogLine(line);
}

void ProgramProcessor::saveState() {
    if (!savingEnabled()) return;
    char point[64];
    // Written as "{bank, row}", for example "{3, 12}", which is the form parsePoint reads back.
    std::snprintf(point, sizeof point, "{%lld, %d}", static_cast<long long>(mSelection.bank), mSelection.index);
    mDefaults.setString(kSelectionKey, point);
    // The selection is stored even when the record then turns out to be blank.
    captureSynthValues();
    // A record without any sound is what a failed load leaves; keep whatever is stored instead.
    if (mCurrent.isBlank()) return;
    const auto bytes = mCurrent.encode();
    // Stored as base64 text of encode(); the version field is current because captureSynthValues
    // has just set it.
    mDefaults.setString(kProgramKey, platform::base64Encode(bytes.data(), bytes.size()));
}
