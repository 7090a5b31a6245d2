/*
 * Tests the factory program table and its files. makeFactoryRecord must turn every table entry
 * into a distinct record with values in range, and it must refuse bad entries. The banks written
 * next to the build must load as version 3 through ProgramIndex. writeFactoryBanks must replace
 * stale .program files and report write failures. Each sound must play audibly and finitely
 * through HeadlessPlayer.
 */
#include "programs/factory/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "ProgramTestSupport.h"
#include "engine/HeadlessPlayer.h"
#include "engine/ParameterCatalogue.h"
#include "programs/ProgramIndex.h"

namespace {

TEST(FactoryProgramsTest, TableMakesValidDistinctRecords) {
    const auto& banks = factoryBanks();
    // Three banks, each with at least the count given in minimum, in that order.
    ASSERT_EQ(banks.size(), 3u);
    const size_t minimum[] = {16, 8, 8};
    std::set<std::string> names;
    for (size_t b = 0; b < banks.size(); ++b) {
        // Each bank's number matches its position in the table.
        EXPECT_EQ(banks[b].bank, static_cast<int64_t>(b));
        EXPECT_GE(banks[b].programs.size(), minimum[b]) << banks[b].directory;
        // Names must be unique across all banks, but sounds (whole parameter arrays) only within
        // one bank.
        std::set<std::array<float, ProgramParameters::kNumParams>> sounds;
        for (const FactoryProgram& p : banks[b].programs) {
            ProgramParameters record;
            std::string error;
            ASSERT_TRUE(makeFactoryRecord(p, banks[b].bank, record, &error)) << error;
            EXPECT_TRUE(names.insert(p.name).second) << "duplicate name " << p.name;
            EXPECT_TRUE(sounds.insert(record.params).second) << "duplicate sound " << p.name;
            EXPECT_LE(p.name.size(), ProgramParameters::kMaxNameBytes);
            for (int id = 0; id < vex::kNumParameters; ++id) {
                const float v = record.params[static_cast<size_t>(id)];
                // Records hold normalized values, so every parameter must lie in [0, 1].
                EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << p.name << " id " << id;
            }
            // Stepped values sit on their positions (no value between two positions).
            for (const FactoryValue& fv : p.values) {
                const ParameterDescription& d = *vex::GetParameterDescription(fv.id);
                if (d.type == kParameterTypeContinuous) continue;
                // Stepped parameters must map back exactly to the value in the table; a value
                // between two steps would come back as a different number.
                EXPECT_EQ(vex::NormalizedToValue(d, record.params[static_cast<size_t>(fv.id)]), fv.value)
                    << p.name << " id " << fv.id;
            }
        }
    }
}

TEST(FactoryProgramsTest, BadTableEntriesAreRefused) {
    ProgramParameters record;
    std::string error;
    EXPECT_FALSE(makeFactoryRecord({"x", {{41, 11.0f}}}, 0, record, &error));  // above 10
    EXPECT_FALSE(makeFactoryRecord({"x", {{76, 0.0f}}}, 0, record, &error));   // spare id
    EXPECT_FALSE(makeFactoryRecord({"x", {{276, 0.0f}}}, 0, record, &error));
    // A refused entry leaves a message in error.
    EXPECT_FALSE(error.empty());
}

// The banks the build wrote next to the program (<build>/presets), found the way the program
// finds them: every file loads as version 3 with its bank's skin, in table order.
TEST(FactoryProgramsTest, ShippedFilesLoadAsVersion3) {
    // The environment override must be unset and the resource override cleared, so the folder is
    // found by the program's own lookup.
    ASSERT_EQ(std::getenv("VELDRIN_PRESETS_DIR"), nullptr);
    Y3ApplicationPaths::setResourceDirectoryOverride("");
    const std::string root = Y3ApplicationPaths::bundleResourceDirectory();
    ASSERT_TRUE(std::filesystem::is_directory(root + "/factory")) << root;
    program_test::LogCapture log;
    for (const FactoryBank& bank : factoryBanks()) {
        ProgramIndex index(bank.bank);
        ASSERT_EQ(index.countOfColumns(), static_cast<int32_t>(bank.programs.size())) << bank.directory;
        for (int32_t row = 0; row < index.countOfColumns(); ++row) {
            auto bytes = index.loadOneProgram(row);
            ASSERT_TRUE(bytes) << bank.directory << " row " << row;
            ASSERT_EQ(bytes->size(), ProgramParameters::kSize);
            // The first two bytes, read as a little-endian 16-bit number, hold the format version.
            EXPECT_EQ((*bytes)[0] | ((*bytes)[1] << 8), 3);
            StoredProgram p = readStoredProgram(*bytes, bank.bank);
            ASSERT_TRUE(p.valid);
            EXPECT_EQ(p.record.skin, bank.bank);
            EXPECT_EQ(p.record.nameText(), bank.programs[static_cast<size_t>(row)].name);
            EXPECT_EQ(index.getInfo(row)->name, bank.programs[static_cast<size_t>(row)].name);
        }
    }
    // Loading every file must log nothing.
    EXPECT_TRUE(log.lines().empty());
}

class FactoryWriteTest : public program_test::TempHomeTest {};

TEST_F(FactoryWriteTest, WritingReplacesOldProgramFiles) {
    // A stale program file and an unrelated file; only the .program file is expected to go.
    writeFile(mRoot + "/presets/rev1/#40#Stale.program", "old");
    writeFile(mRoot + "/presets/rev1/readme.txt", "kept");
    std::string error;
    ASSERT_TRUE(writeFactoryBanks(mRoot + "/presets", platform::LocalFileSystem::shared(), &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/presets/rev1/#40#Stale.program"));
    EXPECT_TRUE(std::filesystem::exists(mRoot + "/presets/rev1/readme.txt"));
    EXPECT_EQ(ProgramIndex(kBankRev1).countOfColumns(), static_cast<int32_t>(factoryBanks()[1].programs.size()));

    platform::LocalFileSystem local;
    platform::FaultyFileSystem faulty(local);
    // Every write fails with ENOSPC, and the error text is expected to carry the system's "No
    // space left" message.
    faulty.failAlways(platform::FaultyFileSystem::Operation::Write, ENOSPC);
    EXPECT_FALSE(writeFactoryBanks(mRoot + "/presets", faulty, &error));
    EXPECT_NE(error.find("No space left"), std::string::npos);
}

}  // namespace

namespace {

// Every factory sound, sent to the engine as a program load sends it (all 276 values), plays a
// held chord that is audible, finite and not clipping far past full scale.
TEST(FactoryProgramsTest, EverySoundPlaysAFiniteAudibleNote) {
    for (const FactoryBank& bank : factoryBanks()) {
        for (const FactoryProgram& p : bank.programs) {
            ProgramParameters record;
            std::string error;
            ASSERT_TRUE(makeFactoryRecord(p, bank.bank, record, &error)) << error;
            vex::HeadlessPlayer player(44100.0f, 512);
            for (int id = 0; id < vex::kNumParameters; ++id) {
                player.Synth().SetParameter(static_cast<uint32_t>(id), record.params[static_cast<size_t>(id)]);
            }
            // Three notes start at frame 0 and stop at frame 30000, about 0.68 s at 44100 Hz,
            // inside a render of 44100 frames (1 s).
            const vex::StereoRecording out = player.Play(
                {vex::PlayerEvent::NoteOn(0, 48), vex::PlayerEvent::NoteOn(0, 55), vex::PlayerEvent::NoteOn(0, 60),
                 vex::PlayerEvent::NoteOff(30000, 48), vex::PlayerEvent::NoteOff(30000, 55),
                 vex::PlayerEvent::NoteOff(30000, 60)},
                44100);
            double energy = 0.0;
            float peak = 0.0f;
            bool finite = true;
            for (size_t i = 0; i < out.Frames(); ++i) {
                finite = finite && std::isfinite(out.left[i]) && std::isfinite(out.right[i]);
                energy += double(out.left[i]) * out.left[i] + double(out.right[i]) * out.right[i];
                peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
            }
            // RMS over both channels and the whole render, release included.
            const double rms = std::sqrt(energy / (2.0 * double(out.Frames())));
            EXPECT_TRUE(finite) << p.name;
            EXPECT_GT(rms, 1e-3) << p.name << " is silent";
            // A limit of 4.0 allows some overshoot above full scale but catches sounds that run
            // far past it.
            EXPECT_LT(peak, 4.0f) << p.name;
        }
    }
}

}  // namespace
