// The layout record and the panel table: position conversions, the three queries and the
// records the pages and the step panel depend on.
#include "ui/panel/PartsPoss.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A default record has index -1, kind 0, screen 0, no images and origin 0. initParts given only an
// id still yields index -1 and kind 0.
TEST(PartsPossTest, BareRecord) {
    PartsPoss bare;
    EXPECT_EQ(bare.index(), -1);
    EXPECT_EQ(bare.partsType(), 0);
    EXPECT_EQ(bare.screenno(), 0);
    EXPECT_TRUE(bare.images().empty());
    EXPECT_EQ(bare.x(), 0.0);
    EXPECT_EQ(bare.y(), 0.0);
    PartsPoss fromId = PartsPoss::initParts(51);
    EXPECT_EQ(fromId.index(), -1);
    EXPECT_EQ(fromId.partsType(), 0);
}

// Coordinates are converted by screen: screens 0, 3 and -1 halve (1089.2 gives 544.6), screens 4
// and 10 divide by 3 (75 gives 25, 338 gives 338/3), and 11 and 12 keep the values.
TEST(PartsPossTest, PositionConversionByScreen) {
    struct Case {
        int screen;
        double x, y, wantX, wantY;
    } cases[] = {
        {0, 1089.2, 130, 544.6, 65},  {3, 10, 20, 5, 10},        {4, 75, 338, 25, 338.0 / 3},
        {10, 30, 60, 10, 20},         {11, 30, 60, 30, 60},       {12, 7, 9, 7, 9},
        {-1, 10, 20, 5, 10},
    };
    for (const Case& c : cases) {
        // Id, kind and image stay fixed, so only the screen decides the conversion.
        PartsPoss p = PartsPoss::initParts(25, 2, {"Veldrin_LFO_Freq_Slider"}, c.x, c.y, c.screen);
        EXPECT_NEAR(p.x(), c.wantX, 1e-9) << "screen " << c.screen;
        EXPECT_NEAR(p.y(), c.wantY, 1e-9) << "screen " << c.screen;
        EXPECT_EQ(p.screenno(), c.screen);
    }
}

// initPartsA results are not plain divisions of the inputs: 611 becomes 5/3 rather than 611/3, so
// an origin is taken off as well as the scale.
TEST(PartsPossTest, StepPanelRecordsAreRelativeToTheStepView) {
    PartsPoss phone = PartsPoss::initPartsA(94, 8, {"Veldrin_Red_Slider_iPhone"}, 611, 538, 8);
    EXPECT_NEAR(phone.x(), 5.0 / 3, 1e-9);
    EXPECT_NEAR(phone.y(), 28.0 / 3, 1e-9);
    PartsPoss pad = PartsPoss::initPartsA(94, 2, {"Veldrin_Arp_Step1_Slider"}, 889, 113, 2);
    EXPECT_NEAR(pad.x(), 1.5, 1e-9);
    EXPECT_NEAR(pad.y(), 13.5, 1e-9);
}

TEST(PartsPossTest, TableHoldsEveryScreensRecords) {
    // The counts for screens 0 to 11 add up to 528, the whole table, so every record sits on one
    // of those screens.
    EXPECT_EQ(PartsPoss::table().size(), 528u);
    const size_t counts[] = {85, 52, 116, 16, 37, 20, 32, 35, 116, 16, 3, 0};
    for (int screen = 0; screen < 12; ++screen)
        EXPECT_EQ(PartsPoss::getScreenParts(screen).size(), counts[screen]) << "screen " << screen;
    // Screens outside 0..11 give an empty result rather than failing.
    EXPECT_TRUE(PartsPoss::getScreenParts(-1).empty());
    EXPECT_TRUE(PartsPoss::getScreenParts(12).empty());
    // Bare records: twelve, on screen 0, kind 0.
    int bare = 0;
    for (const PartsPoss& p : PartsPoss::table())
        if (p.partsType() == 0) {
            ++bare;
            EXPECT_EQ(p.screenno(), 0);
            EXPECT_EQ(p.index(), -1);
        }
    EXPECT_EQ(bare, 12);
}

TEST(PartsPossTest, QueriesReturnTheTablesOwnRecordsInOrder) {
    // Screen 3 holds 16 records sharing index 1002, named Step1 to Step16 and ordered by rising x.
    auto leds = PartsPoss::getScreenParts(3);
    ASSERT_EQ(leds.size(), 16u);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(leds[c]->index(), 1002);
        EXPECT_EQ(leds[c]->images().at(0).text(), "Veldrin_Step" + std::to_string(c + 1) + "_LED_On");
        if (c > 0) {
            EXPECT_GT(leds[c]->x(), leds[c - 1]->x());
        }
    }
    // Queries return pointers into the table, so a second query gives the same address.
    EXPECT_EQ(PartsPoss::getScreenParts(3).front(), leds.front()) << "no copies";

    // The two-argument form also filters by id: 1009 on screen 1 gives three rows, at y 57, 82.5
    // and 107.5.
    auto rowNames = PartsPoss::getScreenParts(1, 1009);
    ASSERT_EQ(rowNames.size(), 3u);
    EXPECT_DOUBLE_EQ(rowNames[0]->y(), 57);
    EXPECT_DOUBLE_EQ(rowNames[1]->y(), 82.5);
    EXPECT_DOUBLE_EQ(rowNames[2]->y(), 107.5);
    EXPECT_TRUE(PartsPoss::getScreenParts(0, 27).empty());
    EXPECT_EQ(PartsPoss::getScreenParts(0, 25).size(), 1u);
}

TEST(PartsPossTest, IdRangeQuery) {
    for (int screen : {2, 8}) {
        // The range form takes a first id and a count: 94 with 16 gives ids 94 to 109 in order, on
        // both step screens.
        auto noteRow = PartsPoss::getScreenPartsInRange(screen, 94, 16);
        ASSERT_EQ(noteRow.size(), 16u);
        for (int c = 0; c < 16; ++c) EXPECT_EQ(noteRow[c]->index(), 94 + c);
        EXPECT_TRUE(PartsPoss::getScreenPartsInRange(screen, 206, 0).empty());
        EXPECT_EQ(PartsPoss::getScreenPartsInRange(screen, 226, 4).size(), 4u);
    }
    // Seven rows of steps, 94..205: the velocity lane is there, the fourth motion lane is not.
    EXPECT_EQ(PartsPoss::getScreenPartsInRange(2, 142, 16).size(), 16u);
    EXPECT_TRUE(PartsPoss::getScreenPartsInRange(2, 206, 16).empty());
    EXPECT_TRUE(PartsPoss::getScreenPartsInRange(1, 206, 16).empty());
    EXPECT_TRUE(PartsPoss::getScreenPartsInRange(2, 94, 0).empty());
    // A negative count gives nothing, the same as zero.
    EXPECT_TRUE(PartsPoss::getScreenPartsInRange(2, 94, -5).empty());
    // A range reaching past the largest id does not wrap round.
    EXPECT_EQ(PartsPoss::getScreenPartsInRange(0, 1000, 2147483647).size(), 4u);
}

// Expected positions in points: the 0.5 steps match screens that halve, and the thirds match
// screens that divide by 3; 0/25 at 544.6 is the 1089.2 of the conversion test.
TEST(PartsPossTest, TellingRows) {
    struct Row {
        int screen, id;
        double x, y;  // points
    } rows[] = {
        {0, 25, 544.6, 65},      {1, 87, 104, 56.5},        {1, 256, 659.85, 284},     {1, 257, 693.2, 284},
        {7, 25, 130.0 / 3, 337.0 / 3}, {5, 87, 87, 196.0 / 3}, {6, 256, 345, 196.0 / 3}, {6, 257, 1129.0 / 3, 196.0 / 3},
        {0, 2, 86.5, 322},       {4, 2, 181.0 / 3, 515.0 / 3}, {0, 3, 111.5, 287},     {4, 3, 271.0 / 3, 400.0 / 3},
        {0, 67, 113.5, 125.5},   {0, 68, 113.5, 147},       {4, 67, 80, 50},           {4, 68, 80, 214.0 / 3},
        {1, 90, 305.5, 148.5},   {1, 92, 305.5, 198.5},     {5, 91, 496, 105},         {0, 1000, 551, 27},
        {0, 1001, 951, 121},     {7, 1000, 113.0 / 3, 104}, {1, 1003, 281, 52},        {1, 1008, 281, 194},
        {5, 1006, 471, 215.0 / 3}, {5, 1005, 784.0 / 3, 395.0 / 3}, {2, 226, 411.5, 56.5}, {8, 229, 1927.0 / 3, 196.0 / 3},
        {10, 1014, 125.0 / 3, 961.0 / 3}, {10, 1015, 215.0 / 3, 961.0 / 3}, {10, 1013, 437.0 / 3, 961.0 / 3},
    };
    for (const Row& r : rows) {
        auto found = PartsPoss::getScreenParts(r.screen, r.id);
        ASSERT_FALSE(found.empty()) << r.screen << "/" << r.id;
        EXPECT_NEAR(found[0]->x(), r.x, 1e-9) << r.screen << "/" << r.id;
        EXPECT_NEAR(found[0]->y(), r.y, 1e-9) << r.screen << "/" << r.id;
    }
    // Step-panel parts relative to the view; LEDs on the page.
    auto pad = PartsPoss::getScreenParts(2, 94 + 16 * 3 + 5);
    ASSERT_EQ(pad.size(), 1u);
    EXPECT_NEAR(pad[0]->x(), 1.5 + 33.35 * 5, 1e-9);
    EXPECT_NEAR(pad[0]->y(), 13.5, 1e-9);
    // 94 + 16 * 6 + 15 = 205, the last id of the seven rows; x = (5 + 94 * 15) / 3 = 1415 / 3.
    auto phoneStep = PartsPoss::getScreenParts(8, 94 + 16 * 6 + 15);
    ASSERT_EQ(phoneStep.size(), 1u);
    EXPECT_NEAR(phoneStep[0]->x(), (5 + 94.0 * 15) / 3, 1e-9);
    EXPECT_NEAR(phoneStep[0]->y(), 28.0 / 3, 1e-9);
    EXPECT_EQ(phoneStep[0]->images()[0].text(), "Veldrin_Blue_Slider_iPhone");
    // Screen 9's LEDs are placed on the page, not relative to the step view: the last is at (648 +
    // 1410) / 3 = 686.
    auto phoneLeds = PartsPoss::getScreenParts(9);
    ASSERT_EQ(phoneLeds.size(), 16u);
    EXPECT_NEAR(phoneLeds[15]->x(), (648 + 94.0 * 15) / 3, 1e-9);
    EXPECT_NEAR(phoneLeds[15]->y(), 887.0 / 3, 1e-9);
}

TEST(PartsPossTest, TellingRowsImages) {
    // An image list mixes strings and numbers: a name, the ids 26, 25 and 27, then a boolean.
    auto lfo = PartsPoss::getScreenParts(0, 25).at(0)->images();
    ASSERT_EQ(lfo.size(), 5u);
    EXPECT_EQ(lfo[0].text(), "Veldrin_LFO_Freq_Slider");
    EXPECT_TRUE(lfo[1].isNumber());
    EXPECT_EQ(lfo[1].intValue(), 26);
    EXPECT_EQ(lfo[2].intValue(), 25);
    EXPECT_EQ(lfo[3].intValue(), 27);
    EXPECT_TRUE(lfo[4].isNumber());
    EXPECT_TRUE(lfo[4].boolValue());

    auto delay = PartsPoss::getScreenParts(6, 257).at(0)->images();
    ASSERT_EQ(delay.size(), 4u) << "the delay times are never inverted";
    EXPECT_EQ(delay[0].text(), "Veldrin_Green_Slider_iPhone");
    EXPECT_EQ(delay[3].intValue(), 259);

    // The third element is a string that still reads as the float 10.
    auto porta = PartsPoss::getScreenParts(0, 2).at(0)->images();
    ASSERT_EQ(porta.size(), 3u);
    EXPECT_TRUE(porta[2].isString());
    EXPECT_FLOAT_EQ(porta[2].floatValue(), 10.0f);

    auto coarse = PartsPoss::getScreenParts(4, 5).at(0)->images();
    ASSERT_EQ(coarse.size(), 2u);
    EXPECT_EQ(coarse[1].text(), "addValue10");

    // Each kind-16 part on screen 1 has an empty first image and its lit image second, in table
    // order; the names are compared literally.
    auto buttons = PartsPoss::getScreenParts(1);
    std::vector<std::string> rowImages;
    for (const PartsPoss* p : buttons)
        if (p->partsType() == 16) {
            ASSERT_EQ(p->images().size(), 2u);
            EXPECT_EQ(p->images()[0].text(), "");
            rowImages.push_back(p->images()[1].text());
        }
    EXPECT_EQ(rowImages, (std::vector<std::string>{"Veldrin_Note1_LED_On", "Veldrin_Note2_LED_On",
                                                   "Veldrin_Note3_LED_On", "Veldrin_Parameter1_LED_On",
                                                   "Veldrin_Paremeter2_LED_On", "Veldrin_Paremeter3_LED_On"}));

    // Six elements: 400 and 0.7 as numbers, then false and an empty text.
    auto rowName = PartsPoss::getScreenParts(5, 1009).at(0)->images();
    ASSERT_EQ(rowName.size(), 6u);
    EXPECT_FLOAT_EQ(rowName[0].floatValue(), 400.0f);
    EXPECT_FLOAT_EQ(rowName[3].floatValue(), 0.7f);
    EXPECT_FALSE(rowName[4].boolValue());
    EXPECT_EQ(rowName[5].text(), "");

    auto voices = PartsPoss::getScreenParts(0, 68).at(0)->images();
    ASSERT_EQ(voices.size(), 5u);
    EXPECT_TRUE(voices[4].boolValue());
}

// Kinds 0 and 18 are skipped; each other record's first non-empty string must start with
// "Veldrin_" unless it is one of the two LED names.
TEST(PartsPossTest, EveryNamedImageFollowsTheDeviceNaming) {
    for (const PartsPoss& p : PartsPoss::table()) {
        if (p.partsType() == 0 || p.partsType() == 18) continue;
        std::string first;
        for (const PartsElement& e : p.images())
            if (e.isString() && !e.text().empty()) {
                first = e.text();
                break;
            }
        ASSERT_FALSE(first.empty()) << p.screenno() << "/" << p.index();
        if (first == "SmallLEDOn" || first == "LampOn") continue;
        EXPECT_EQ(first.rfind("Veldrin_", 0), 0u) << first;
        // "_iPhone" is 7 characters; requiring a longer name keeps compare's start inside the
        // string, and the suffix must appear exactly on screens 4 and up.
        bool phone = first.size() > 7 && first.compare(first.size() - 7, 7, "_iPhone") == 0;
        EXPECT_EQ(phone, p.screenno() >= 4) << first;
    }
}

// Text is read as a leading number: "0.7" gives int 0 and false, "-2.9" gives -2 and true, "YES"
// gives true with zero values, and "1e40" clamps the int to 2147483647.
TEST(PartsElementTest, ReadingElements) {
    struct Case {
        PartsElement e;
        double d;
        int i;
        bool b;
    } cases[] = {
        {PartsElement("13.0"), 13.0, 13, true}, {PartsElement("0.7"), 0.7, 0, false},
        {PartsElement("0"), 0, 0, false},      {PartsElement("1"), 1, 1, true},
        {PartsElement(""), 0, 0, false},       {PartsElement("Veldrin_X"), 0, 0, false},
        {PartsElement("YES"), 0, 0, true},     {PartsElement("-2.9"), -2.9, -2, true},
        {PartsElement("1e40"), 1e40, 2147483647, true}, {PartsElement(27), 27, 27, true},
        {PartsElement::boolean(false), 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.e.doubleValue(), c.d) << c.e.text();
        EXPECT_EQ(c.e.intValue(), c.i) << c.e.text();
        EXPECT_EQ(c.e.boolValue(), c.b) << c.e.text();
    }
    // Equality compares the kind as well as the value, so the text "27" differs from the number
    // 27.
    EXPECT_FALSE(PartsElement("27") == PartsElement(27)) << "a text is not a number object";
}

}  // namespace
