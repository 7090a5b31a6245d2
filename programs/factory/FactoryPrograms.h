#pragma once
// The sounds shipped in the three preset banks, kept as a readable table: each program names
// the parameters it changes from the catalogue defaults, in parameter units (semitones, cents,
// knob positions 0-10, value positions). The build writes the table as program files.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/FileSystem.h"
#include "programs/ProgramParameters.h"

struct FactoryValue {
    int32_t id;   // parameter id 0-275
    float value;  // in the parameter's own units, within its catalogue range
};

struct FactoryProgram {
    std::string name;
    std::vector<FactoryValue> values;
};

struct FactoryBank {
    int64_t bank;           // kBankFactory, kBankRev1 or kBankRev2
    const char* directory;  // "factory", "rev1", "rev2"
    std::vector<FactoryProgram> programs;
};

// The three preset banks, in bank order.
const std::vector<FactoryBank>& factoryBanks();

// The record of a program: catalogue defaults, the program's values normalised over their
// ranges, skin = bank, version 3. Sets *error and returns false for an unknown id or a value
// outside its range.
bool makeFactoryRecord(const FactoryProgram& program, int64_t bank, ProgramParameters& record, std::string* error);

// Writes every bank into root/<directory>/ as "#<n>#<name>.program" (n from 1), after removing
// the program files already there. False, with *error set, on the first failure.
bool writeFactoryBanks(const std::string& root, platform::FileSystem& files, std::string* error);
