/*
 * Tests the fixed-layout program record: reading stored bytes of format versions 1 to 3 through
 * readStoredProgram, upgrading the older voice-count parameters, and writing back through encode
 * and encodeForWriting. The Bytes builder writes the expected files by hand in little-endian
 * order, and record and version1 build whole files at the two layouts, so no expectation depends
 * on the encoder under test. Each test reads such bytes and compares the decoded record field by
 * field or against golden bytes. Where logging matters, it watches the log through LogCapture.
 */
#include "programs/ProgramParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "ProgramTestSupport.h"

namespace {

using program_test::LogCapture;

// Golden bytes written by hand, independent of the encoder.
struct Bytes {
    std::vector<uint8_t> b;
    explicit Bytes(size_t n) : b(n, 0) {}
    // Low byte first: 0x4444 at offset 10 puts 0x44 in bytes 10 and 11. at() throws if the field
    // would run past the buffer.
    Bytes& u16(size_t at, uint16_t v) {
        b.at(at) = v & 0xFF;
        b.at(at + 1) = v >> 8;
        return *this;
    }
    Bytes& f32(size_t at, float v) {
        // Stores the float's bit pattern low byte first, with byte i taking bits 8i to 8i+7.
        uint32_t bits = std::bit_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) b.at(at + i) = (bits >> (8 * i)) & 0xFF;
        return *this;
    }
    Bytes& text(size_t at, const char* s) {
        // Copies only the characters, not the terminating zero. The bytes after them keep the
        // zeros from construction, and the record reads those as the end of the name.
        std::memcpy(b.data() + at, s, std::strlen(s));
        return *this;
    }
};

// A version 2/3 file: params at 60 + 4 id.
Bytes record(uint16_t version, uint16_t skin, const char* name, size_t size = 1164) {
    Bytes r(size);
    // Offsets as written here: version at 0, skin at 2, four reserved halfwords from 4 (0x1111
    // lands in reserved[0], and 0x4444 at 10 lands in reserved[3]), name from 12, params from 60.
    r.u16(0, version).u16(2, skin).u16(4, 0x1111).u16(10, 0x4444).text(12, name);
    // Ids 0 and 275 test both ends of the params block: id 275 ends at 60 + 1100 + 4 = 1164, the
    // default size. Ids 67 and 68 are the two values that version 2 converts.
    r.f32(60 + 4 * 0, 0.25f).f32(60 + 4 * 67, 0.5f).f32(60 + 4 * 68, 0.2f).f32(60 + 4 * 275, 0.75f);
    return r;
}

// A version 1 file: name at 2, params at 52 + 4 id; bytes 50-51 are padding.
Bytes version1(const char* name) {
    // 1156 is 52 + 276 * 4: version and name, then params, with no skin or reserved fields.
    Bytes r(1156);
    // 0xBEEF in the padding would surface in params[0] if the params were read from 50 instead of
    // 52.
    r.u16(0, 1).text(2, name).u16(50, 0xBEEF);
    // Id 67 holds 3/15, which the version 1 test expects to read back as about 3/7. Id 68 holds
    // 0.2, which becomes about 0.8857144.
    r.f32(52 + 4 * 0, 0.25f).f32(52 + 4 * 67, 3.0f / 15.0f).f32(52 + 4 * 68, 0.2f).f32(52 + 4 * 275, 0.75f);
    return r;
}

TEST(ProgramParametersTest, UpgradeConstantsAreOneUlpAboveTheRatios) {
    // The exact bit patterns pin both constants, and the nextafter checks show each is the next
    // float above 15/7 and 31/7.
    EXPECT_EQ(std::bit_cast<uint32_t>(ProgramParameters::kUnisonNumberUpgrade), 0x40092493u);
    EXPECT_EQ(std::bit_cast<uint32_t>(ProgramParameters::kMaxVoicesUpgrade), 0x408DB6DCu);
    EXPECT_EQ(ProgramParameters::kUnisonNumberUpgrade, std::nextafter(15.0f / 7.0f, 3.0f));
    EXPECT_EQ(ProgramParameters::kMaxVoicesUpgrade, std::nextafter(31.0f / 7.0f, 5.0f));
}

TEST(ProgramParametersTest, Version3IsTakenAsItStandsAndSkin3BecomesBase) {
    // Captures logging so the first read can be shown to log nothing.
    LogCapture log;
    auto r = record(3, 3, "Lead");
    StoredProgram p = readStoredProgram(r.b, kBankUser);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.record.version, 3);
    // Stored skin 3 reads back as 0, while skin 2, checked at the end, stays as it is.
    EXPECT_EQ(p.record.skin, 0);
    EXPECT_EQ(p.record.reserved[0], 0x1111);
    EXPECT_EQ(p.record.reserved[3], 0x4444);
    EXPECT_EQ(p.record.nameText(), "Lead");
    EXPECT_EQ(p.record.params[0], 0.25f);
    EXPECT_EQ(p.record.params[67], 0.5f);  // never converted
    EXPECT_EQ(p.record.params[68], 0.2f);
    EXPECT_EQ(p.record.params[275], 0.75f);
    EXPECT_TRUE(log.lines().empty());

    EXPECT_EQ(readStoredProgram(record(3, 2, "x").b, kBankUser).record.skin, 2);
}

TEST(ProgramParametersTest, Version2ConvertsVoiceCountsAndWritesBackAsVersion3) {
    StoredProgram p = readStoredProgram(record(2, 1, "Old").b, kBankUser);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.record.version, 3);
    EXPECT_EQ(p.record.skin, 1);
    EXPECT_EQ(p.record.params[67], 1.0f);  // 0.5 * 2.1428573 limited to 1
    // No limit is reached here: 0.2 times about 4.43 is about 0.886, below 1.
    EXPECT_EQ(p.record.params[68], 0.2f * ProgramParameters::kMaxVoicesUpgrade);
    EXPECT_NEAR(p.record.params[68], 0.8857144f, 1e-6f);

    // Written back: version 3, converted values, the rest byte for byte.
    auto written = p.record.encodeForWriting();
    auto golden = record(3, 1, "Old");
    // The golden file is the same record at version 3 with only the two converted parameters
    // replaced.
    golden.f32(60 + 4 * 67, 1.0f).f32(60 + 4 * 68, 0.2f * ProgramParameters::kMaxVoicesUpgrade);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), golden.b);
}

TEST(ProgramParametersTest, StepValuesOfOldVoiceCountsLandOnEighths) {
    // The old step k/15 times about 15/7, and k/31 times about 31/7, should both give k/7. For k =
    // 3: 3/15 becomes about 0.4285714, and nearbyint of that times 7 gives back exactly 3.
    for (int k = 0; k <= 7; ++k) {
        auto r = record(2, 0, "k");
        r.f32(60 + 4 * 67, k / 15.0f).f32(60 + 4 * 68, k / 31.0f);
        StoredProgram p = readStoredProgram(r.b, kBankUser);
        EXPECT_NEAR(p.record.params[67], k / 7.0f, 1e-6f) << k;
        EXPECT_NEAR(p.record.params[68], k / 7.0f, 1e-6f) << k;
        EXPECT_EQ(std::nearbyint(p.record.params[67] * 7.0f), k);
    }
}

TEST(ProgramParametersTest, Version1TakesItsLayoutAndTheSkinOfTheSelectedBank) {
    struct Case {
        int64_t bank;
        uint16_t skin;
    } cases[] = {{kBankFactory, 0}, {kBankRev1, 1}, {kBankRev2, 2}, {kBankUser, 0}, {7, 0}, {-1, 0}};
    // A version 1 file has no skin field, so the skin comes from the bank: Rev1 gives 1 and Rev2
    // gives 2. Factory, User and the out-of-range banks 7 and -1 all give 0.
    for (const Case& c : cases) {
        StoredProgram p = readStoredProgram(version1("Vintage").b, c.bank);
        ASSERT_TRUE(p.valid);
        EXPECT_EQ(p.record.skin, c.skin) << c.bank;
        EXPECT_EQ(p.record.version, 3);
        // The 0xBEEF padding at bytes 50-51 must not turn up as reserved data; all four values
        // stay zero.
        EXPECT_EQ(p.record.reserved, (std::array<uint16_t, 4>{}));
        EXPECT_EQ(p.record.nameText(), "Vintage");
        EXPECT_EQ(p.record.params[0], 0.25f);  // from byte 52, not 50
        EXPECT_EQ(p.record.params[275], 0.75f);
        EXPECT_NEAR(p.record.params[67], 3.0f / 7.0f, 1e-6f);
        EXPECT_NEAR(p.record.params[68], 0.8857144f, 1e-6f);
    }
}

TEST(ProgramParametersTest, BadDataGivesTheEmptyRecordAndOneLogLine) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    auto v3 = record(3, 0, "x").b;
    auto v1 = version1("x").b;
    // The reader needs 1164 bytes for versions 2 and 3 and 1156 for version 1. A version 2 header
    // with only 1156 bytes fails, so the required size follows the version read, not the buffer
    // length.
    std::vector<Case> cases = {
        {"version 0", record(0, 0, "x").b},
        {"version 4", record(4, 0, "x").b},
        {"version 0xFFFF", record(0xFFFF, 0, "x").b},
        {"empty", {}},
        {"one byte", {3}},
        {"version 3 one byte short", std::vector<uint8_t>(v3.begin(), v3.end() - 1)},
        {"version 2 at version 1 size", std::vector<uint8_t>(v3.begin(), v3.begin() + 1156)},
        {"version 1 one byte short", std::vector<uint8_t>(v1.begin(), v1.end() - 1)},
    };
    for (const Case& c : cases) {
        LogCapture log;
        StoredProgram p = readStoredProgram(c.data, kBankUser);
        EXPECT_FALSE(p.valid) << c.what;
        // Every failure gives exactly the empty record, never a partly filled one.
        EXPECT_EQ(p.record, ProgramParameters::empty()) << c.what;
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Bad program data!!"}) << c.what;
    }
    LogCapture log;
    // The pointer-and-length form also fails when given no data, and it logs once.
    EXPECT_FALSE(readStoredProgram(nullptr, 0, kBankUser).valid);  // absent data
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(ProgramParametersTest, LongerDataReadsOnlyItsVersionsBytes) {
    // 1200 bytes with 0xFF after byte 1164: the result must equal a record decoded from exactly
    // 1164 bytes, so the trailing bytes never reach it.
    auto r = record(3, 0, "Long", 1200);
    std::fill(r.b.begin() + 1164, r.b.end(), 0xFF);
    StoredProgram p = readStoredProgram(r.b, kBankUser);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.record, *ProgramParameters::decodeRaw(record(3, 0, "Long").b.data(), 1164));

    auto v1 = version1("Long");
    // Version 1 with 144 extra 0xFF bytes still reads as valid.
    v1.b.resize(1300, 0xFF);
    EXPECT_TRUE(readStoredProgram(v1.b, kBankRev1).valid);
}

TEST(ProgramParametersTest, NamesStayWithinTheirField) {
    ProgramParameters r;
    const std::string fortyNine(49, 'n');
    // 49 characters in a 48-byte field keep 47 of them plus the zero at index 47.
    r.setName(fortyNine);
    EXPECT_EQ(r.nameText(), std::string(47, 'n'));
    EXPECT_EQ(r.name[47], '\0');
    r.setName("ab");
    EXPECT_EQ(r.nameText(), "ab");
    EXPECT_EQ(r.name[2], '\0');
    EXPECT_EQ(r.name[46], '\0');  // the rest is cleared

    // A stored name without any zero byte yields its 48 bytes, never more.
    Bytes full = record(3, 0, "");
    // Fills the whole name field, bytes 12 to 59, with no zero byte, right up to the params at 60.
    std::memset(full.b.data() + 12, 'z', 48);
    StoredProgram p = readStoredProgram(full.b, kBankUser);
    EXPECT_EQ(p.record.nameText(), std::string(48, 'z'));
}

TEST(ProgramParametersTest, EncodingIsTheGoldenLayout) {
    ProgramParameters r;
    r.version = 2;
    r.skin = 1;
    r.reserved = {0x1111, 0, 0, 0x4444};
    r.setName("Lead");
    r.params[0] = 0.25f;
    r.params[67] = 0.5f;
    r.params[68] = 0.2f;
    r.params[275] = 0.75f;
    // encode keeps version 2 as set, while encodeForWriting writes version 3. Apart from that,
    // both match the hand-built layout.
    auto raw = r.encode();
    EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.end()), record(2, 1, "Lead").b);
    auto written = r.encodeForWriting();
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), record(3, 1, "Lead").b);
    // decodeRaw gives back the same record from encode's output, with no version conversion, and
    // refuses a buffer one byte short.
    EXPECT_EQ(ProgramParameters::decodeRaw(raw.data(), raw.size()), r);
    EXPECT_FALSE(ProgramParameters::decodeRaw(raw.data(), raw.size() - 1).has_value());
}

TEST(ProgramParametersTest, BankNamesAndSelections) {
    // Indices 0 to 3 name the four banks, and any other index, such as 9 or -1, gives Factory.
    // hasValidBank, by contrast, rejects such banks.
    EXPECT_STREQ(bankName(0), "Factory");
    EXPECT_STREQ(bankName(1), "Rev1");
    EXPECT_STREQ(bankName(2), "Rev2");
    EXPECT_STREQ(bankName(3), "User");
    EXPECT_STREQ(bankName(9), "Factory");
    EXPECT_STREQ(bankName(-1), "Factory");
    EXPECT_TRUE((OneProgram{3, 0}).hasValidBank());
    EXPECT_FALSE((OneProgram{4, 0}).hasValidBank());
    EXPECT_FALSE((OneProgram{-1, 0}).hasValidBank());
}

}  // namespace
