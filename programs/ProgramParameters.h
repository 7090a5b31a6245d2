#pragma once
// The program record: one sound, 1164 bytes, little-endian, the content of a program file.
//
//   offset size  field
//        0    2  version   uint16: 1, 2 or 3 are read; every record written carries 3
//        2    2  skin      uint16: panel look 0 base, 1 Rev1, 2 Rev2
//        4    8  reserved  uint16[4], kept as read
//       12   48  name      UTF-8, zero-terminated, at most 47 bytes of text
//       60 1104  params    float32[276], normalised values of parameters 0-275
//
// The older layout (version 1, 1156 bytes): version uint16, name char[48], 2 bytes of padding,
// params float32[276] from byte 52. It has no skin and no reserved words.
//
// Encoding and decoding go field by field with explicit byte order and checked offsets; the
// in-memory struct is never dumped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bank numbers of a selection and of a bank index.
constexpr int64_t kBankFactory = 0;
constexpr int64_t kBankRev1 = 1;
constexpr int64_t kBankRev2 = 2;
constexpr int64_t kBankUser = 3;
constexpr int64_t kNumBanks = 4;

// True for the three banks installed with the program; their files are never changed.
constexpr bool isPresetBank(int64_t bank) { return bank != kBankUser; }

// "Factory", "Rev1", "Rev2", "User"; any other number gives "Factory".
const char* bankName(int64_t bank);

// The program selection: a bank and a row of that bank's sorted list.
struct OneProgram {
    int64_t bank = 0;   // 0-3
    int32_t index = 0;  // row, from 0

    // Whether the bank is one of the four; a stored selection is checked before it is used.
    bool hasValidBank() const { return bank >= 0 && bank < kNumBanks; }
    bool operator==(const OneProgram&) const = default;
};

struct ProgramParameters {
    static constexpr size_t kSize = 1164;
    static constexpr size_t kVersion1Size = 1156;
    static constexpr size_t kNameSize = 48;
    static constexpr size_t kMaxNameBytes = 47;
    static constexpr size_t kNumParams = 276;
    static constexpr uint16_t kCurrentVersion = 3;

    // Byte offsets.
    static constexpr size_t kVersionOffset = 0;
    static constexpr size_t kSkinOffset = 2;
    static constexpr size_t kReservedOffset = 4;
    static constexpr size_t kNameOffset = 12;
    static constexpr size_t kParamsOffset = 60;
    static constexpr size_t kVersion1NameOffset = 2;
    static constexpr size_t kVersion1ParamsOffset = 52;
    static_assert(kParamsOffset + kNumParams * 4 == kSize);
    static_assert(kVersion1ParamsOffset + kNumParams * 4 == kVersion1Size);

    // Voice-count conversion of records older than version 3: the factors are one unit in the
    // last place above the floats nearest to 15/7 and 31/7, so k/15 and k/31 land on k/7.
    static constexpr int kUnisonNumberId = 67;
    static constexpr int kMaxVoicesId = 68;
    static const float kUnisonNumberUpgrade;  // bits 0x40092493
    static const float kMaxVoicesUpgrade;     // bits 0x408DB6DC

    uint16_t version = kCurrentVersion;
    uint16_t skin = 0;
    std::array<uint16_t, 4> reserved{};
    std::array<char, kNameSize> name{};
    std::array<float, kNumParams> params{};

    // Version 3, skin 0, reserved 0, empty name, all values 0.0.
    static ProgramParameters empty() { return {}; }

    // The name's text: the bytes up to the first zero, never more than 48.
    std::string nameText() const;
    // Stores at most 47 bytes of text and fills the rest of the field with zeros.
    void setName(std::string_view text);

    // The 1164 bytes exactly as laid out (the version field as it stands).
    std::array<uint8_t, kSize> encode() const;
    // The bytes of a program file: version set to 3 first.
    std::array<uint8_t, kSize> encodeForWriting() const;

    // The 1164-byte layout taken as it stands, no rule applied; nullopt for fewer than 1164 bytes.
    static std::optional<ProgramParameters> decodeRaw(const uint8_t* data, size_t size);

    // True for a record that holds no sound: an empty name and all 276 values 0.0 (what bad data
    // turns into). Such a record is never kept in place of a real program.
    bool isBlank() const;

    bool operator==(const ProgramParameters&) const = default;
};

// Outcome of reading stored program data.
struct StoredProgram {
    ProgramParameters record;
    bool valid = false;  // false: bad data, record is the empty record
    std::string problem;  // why the data was refused, in plain words ("" when valid)
};

// Turns stored bytes (a program file, or the saved current program; null for absent data) into
// a current record: versions 2 and 3 are taken as they stand (skin 3 becomes 0); version 1 is
// rebuilt with the skin of selectionBank (0 for the User bank); records older than version 3
// get the voice-count conversion of ids 67 and 68 (limited to 1.0). Any other version, absent
// data, or data shorter than its version's size logs "Bad program data!!" and gives the empty
// record. Bytes beyond the version's size are ignored.
StoredProgram readStoredProgram(const uint8_t* data, size_t size, int64_t selectionBank);
inline StoredProgram readStoredProgram(const std::vector<uint8_t>& data, int64_t selectionBank) {
    return readStoredProgram(data.data(), data.size(), selectionBank);
}
// The same rules without the log line; the caller reports the problem in its own words.
StoredProgram decodeStoredProgram(const uint8_t* data, size_t size, int64_t selectionBank);
