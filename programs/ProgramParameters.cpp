/*
 * Encodes and decodes the program record byte by byte in little-endian order, and turns stored
 * bytes of any known version into a current record. decodeStoredProgram picks the layout from the
 * first two bytes and fills the record through the bounds-checked readers. For versions below 3 it
 * then rescales the two voice-count values. readStoredProgram adds the log line, while decodeRaw
 * and encode are the plain layout halves that the version rules build on.
 */
#include "programs/ProgramParameters.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "programs/ProgramLog.h"

const float ProgramParameters::kUnisonNumberUpgrade = std::bit_cast<float>(uint32_t{0x40092493});
const float ProgramParameters::kMaxVoicesUpgrade = std::bit_cast<float>(uint32_t{0x408DB6DC});

const char* bankName(int64_t bank) {
    switch (bank) {
        case kBankRev1: return "Rev1";
        case kBankRev2: return "Rev2";
        case kBankUser: return "User";
        default: return "Factory";
    }
}

namespace {

// Little-endian access with the offset checked against the buffer size by the caller's layout
// (static_asserts in the header) and here at run time.
uint16_t readU16(const uint8_t* data, size_t size, size_t offset) {
    // A read past the end gives 0 instead of touching memory outside the buffer; readF32 gives 0.0
    // in the same case.
    if (offset + 2 > size) return 0;
    return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

float readF32(const uint8_t* data, size_t size, size_t offset) {
    if (offset + 4 > size) return 0.0f;
    const uint32_t bits = uint32_t{data[offset]} | (uint32_t{data[offset + 1]} << 8) |
                          (uint32_t{data[offset + 2]} << 16) | (uint32_t{data[offset + 3]} << 24);
    return std::bit_cast<float>(bits);
}

template <size_t N>
void writeU16(std::array<uint8_t, N>& out, size_t offset, uint16_t value) {
    static_assert(N >= 2);
    // at() throws std::out_of_range for an offset past N, so a wrong layout constant fails loudly
    // instead of writing outside the array.
    out.at(offset) = static_cast<uint8_t>(value & 0xFF);
    out.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

template <size_t N>
void writeF32(std::array<uint8_t, N>& out, size_t offset, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) out.at(offset + i) = static_cast<uint8_t>(bits >> (8 * i));
}

void readName(std::array<char, ProgramParameters::kNameSize>& name, const uint8_t* data, size_t size,
              size_t offset) {
    // A buffer too short leaves the name as it was, which is all zeros for a fresh record.
    if (offset + name.size() > size) return;
    std::memcpy(name.data(), data + offset, name.size());
}

void readParams(std::array<float, ProgramParameters::kNumParams>& params, const uint8_t* data, size_t size,
                size_t offset) {
    for (size_t i = 0; i < params.size(); ++i) params[i] = readF32(data, size, offset + 4 * i);
}

}  // namespace

std::string ProgramParameters::nameText() const {
    // When the field holds no zero byte, all 48 bytes are taken.
    const auto end = std::find(name.begin(), name.end(), '\0');
    return std::string(name.begin(), end);
}

void ProgramParameters::setName(std::string_view text) {
    name.fill('\0');
    // The cut is by bytes, not characters. At most 47 bytes are copied, so byte 47 keeps the zero
    // from fill() and the text always stays terminated.
    const size_t n = std::min(text.size(), kMaxNameBytes);
    std::memcpy(name.data(), text.data(), n);
}

std::array<uint8_t, ProgramParameters::kSize> ProgramParameters::encode() const {
    std::array<uint8_t, kSize> out{};
    writeU16(out, kVersionOffset, version);
    writeU16(out, kSkinOffset, skin);
    for (size_t i = 0; i < reserved.size(); ++i) writeU16(out, kReservedOffset + 2 * i, reserved[i]);
    for (size_t i = 0; i < kNameSize; ++i) out.at(kNameOffset + i) = static_cast<uint8_t>(name[i]);
    for (size_t i = 0; i < kNumParams; ++i) writeF32(out, kParamsOffset + 4 * i, params[i]);
    return out;
}

std::array<uint8_t, ProgramParameters::kSize> ProgramParameters::encodeForWriting() const {
    // Works on a copy, so the record's own version field is unchanged.
    ProgramParameters copy = *this;
    copy.version = kCurrentVersion;
    return copy.encode();
}

std::optional<ProgramParameters> ProgramParameters::decodeRaw(const uint8_t* data, size_t size) {
    // The check runs before any field is read. Every offset below then lies inside the data, so
    // the readers' zero fallbacks never fire here.
    if (data == nullptr || size < kSize) return std::nullopt;
    ProgramParameters record;
    record.version = readU16(data, size, kVersionOffset);
    record.skin = readU16(data, size, kSkinOffset);
    for (size_t i = 0; i < record.reserved.size(); ++i)
        record.reserved[i] = readU16(data, size, kReservedOffset + 2 * i);
    readName(record.name, data, size, kNameOffset);
    readParams(record.params, data, size, kParamsOffset);
    return record;
}

bool ProgramParameters::isBlank() const {
    // Only the first name byte is tested, so any name that starts with a zero counts as empty.
    return name[0] == '\0' && std::all_of(params.begin(), params.end(), [](float v) { return v == 0.0f; });
}

StoredProgram readStoredProgram(const uint8_t* data, size_t size, int64_t selectionBank) {
    StoredProgram result = decodeStoredProgram(data, size, selectionBank);
    if (!result.valid) programLog("Bad program data!!");
    return result;
}

StoredProgram decodeStoredProgram(const uint8_t* data, size_t size, int64_t selectionBank) {
    // Data shorter than two bytes reads as version 0, and no branch accepts version 0.
    const uint16_t version = (data != nullptr && size >= 2) ? readU16(data, size, 0) : 0;
    StoredProgram result;
    bool decoded = false;
    // Versions 2 and 3 share the 1164-byte layout. A version-2 record of 1160 bytes fails
    // decodeRaw and is reported as cut short.
    if (version == 2 || version == 3) {
        if (auto record = ProgramParameters::decodeRaw(data, size)) {
            result.record = *record;
            if (result.record.skin == 3) result.record.skin = 0;
            // The record is marked current here, but the conversion below tests the local version,
            // so version-2 records are still converted.
            result.record.version = ProgramParameters::kCurrentVersion;
            decoded = true;
        }
    } else if (version == 1 && size >= ProgramParameters::kVersion1Size) {
        ProgramParameters& record = result.record;
        record = ProgramParameters::empty();
        // A selection outside the preset banks (User, or a damaged stored bank) gets the base look.
        record.skin = (selectionBank >= kBankFactory && selectionBank <= kBankRev2)
                          ? static_cast<uint16_t>(selectionBank)
                          : 0;
        // Version 1 has no skin or reserved words, so reserved stays zero as in the empty record.
        readName(record.name, data, size, ProgramParameters::kVersion1NameOffset);
        readParams(record.params, data, size, ProgramParameters::kVersion1ParamsOffset);
        decoded = true;
    }
    if (!decoded) {
        std::string problem;
        if (data == nullptr || size == 0) {
            problem = "no data";
        } else if (size < 2 || (version >= 1 && version <= 3)) {
            const size_t needed = version == 1 ? ProgramParameters::kVersion1Size : ProgramParameters::kSize;
            problem = "cut short: " + std::to_string(size) + " of " + std::to_string(needed) + " bytes";
        } else {
            problem = "unknown format version " + std::to_string(version);
        }
        // The refused result carries the empty record, so callers that ignore valid still get
        // defined values.
        return {ProgramParameters::empty(), false, std::move(problem)};
    }
    // Ids 67 and 68 are each multiplied by their factor and capped at 1.0, so a value already at
    // 1.0 stays 1.0.
    if (version < 3) {
        auto& p = result.record.params;
        p[ProgramParameters::kUnisonNumberId] =
            std::min(p[ProgramParameters::kUnisonNumberId] * ProgramParameters::kUnisonNumberUpgrade, 1.0f);
        p[ProgramParameters::kMaxVoicesId] =
            std::min(p[ProgramParameters::kMaxVoicesId] * ProgramParameters::kMaxVoicesUpgrade, 1.0f);
    }
    result.valid = true;
    return result;
}
