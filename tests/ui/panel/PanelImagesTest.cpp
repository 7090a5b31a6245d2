// Every picture the panel asks for exists: each image name of every layout record on every
// screen, after the skin rule the cells apply, and every page background and layer, in every
// skin, is in the manifest and on disk at both scales, with a size a control can take.
#include "platform/gfx/AssetManifest.h"
#include "ui/panel/PartsPoss.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

namespace gfx = platform::gfx;

// The cells' skin rule: skin 0 and 3 leave names alone; otherwise a name that contains
// "_Slider" but not "_Slider_Switch" takes "_Rev2" (skin 2) or "_Rev1".
std::string withSkin(const std::string& name, int skin) {
    if (skin == 0 || skin == 3) return name;
    if (name.find("_Slider_Switch") != std::string::npos || name.find("_Slider") == std::string::npos) return name;
    return name + (skin == 2 ? "_Rev2" : "_Rev1");
}

// The page backgrounds follow the skin whatever their name: skin 0 none, 2 "_Rev2", else "_Rev1".
std::string backgroundWithSkin(const std::string& name, int skin) {
    return skin == 0 ? name : name + (skin == 2 ? "_Rev2" : "_Rev1");
}

// The elements of a record that name pictures, by kind.
std::vector<std::string> pictureNames(const PartsPoss& r) {
    const PartsImages& im = r.images();
    std::vector<std::string> out;
    auto take = [&](size_t i) {
        if (i < im.size() && im[i].isString() && !im[i].text().empty()) out.push_back(im[i].text());
    };
    switch (r.partsType()) {
        case 14:
            for (size_t i = 0; i < im.size(); ++i) take(i);
            break;
        case 15:
            take(0);
            take(1);
            break;
        case 16:
            take(1);
            break;
        case 18:
        case 19:
        case 0:
            break;
        default:
            take(0);
    }
    return out;
}

class PanelImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        manifest_ = gfx::AssetManifest::load(std::string(VELDRIN_IMAGE_DIR) + "/manifest.tsv");
        ASSERT_FALSE(manifest_.empty());
        for (const std::string& n : manifest_.imageNames()) files_.insert(n);
    }
    void expectImage(const std::string& name, const std::string& context) {
        EXPECT_TRUE(files_.count(name)) << name << " (" << context << ") is not in the manifest";
        for (const char* scale : {".png", "@2x.png"}) {
            std::filesystem::path file = std::filesystem::path(VELDRIN_IMAGE_DIR) / (name + scale);
            EXPECT_TRUE(std::filesystem::exists(file)) << file << " (" << context << ")";
        }
    }
    gfx::AssetManifest manifest_;
    std::set<std::string> files_;
};

TEST_F(PanelImagesTest, EveryRecordsImagesExistInEverySkin) {
    int checked = 0;
    for (const PartsPoss& r : PartsPoss::table()) {
        for (const std::string& name : pictureNames(r)) {
            auto entry = manifest_.find(name);
            ASSERT_TRUE(entry) << name;
            EXPECT_GT(entry->size.width, 0) << name;
            EXPECT_GT(entry->size.height, 0) << name;
            for (int skin = 0; skin <= 3; ++skin) {
                expectImage(withSkin(name, skin),
                            "screen " + std::to_string(r.screenno()) + " id " + std::to_string(r.index()));
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(PanelImagesTest, EveryPageBackgroundExistsInEverySkin) {
    const char* names[] = {"Veldrin_Main_Body_Background", "Veldrin_Arp_Body_Background", "Veldrin_Background_iPhone",
                           "Veldrin_Layer_VCO_iPhone",     "Veldrin_Layer_Arp_iPhone",    "Veldrin_Layer_Effect_iPhone",
                           "Veldrin_Layer_VCF_iPhone"};
    for (const char* name : names) {
        auto entry = manifest_.find(name);
        ASSERT_TRUE(entry) << name;
        EXPECT_TRUE(entry->skinned) << name;
        for (int skin = 0; skin <= 2; ++skin) expectImage(backgroundWithSkin(name, skin), "page background");
    }
    // Page-sized: the iPad pages fill the 1024 x 530 panel, the iPhone background the whole
    // 736 x 414 canvas and each layer 736 x 272 from y 41.
    EXPECT_EQ(manifest_.find("Veldrin_Main_Body_Background")->size, (gfx::Size{1024, 530}));
    EXPECT_EQ(manifest_.find("Veldrin_Arp_Body_Background")->size, (gfx::Size{1024, 530}));
    EXPECT_EQ(manifest_.find("Veldrin_Background_iPhone")->size, (gfx::Size{736, 414}));
    EXPECT_EQ(manifest_.find("Veldrin_Layer_VCF_iPhone")->size, (gfx::Size{736, 272}));
}

TEST_F(PanelImagesTest, SkinRuleAndFixedSpellings) {
    // The skin rule as the cells apply it, on the names the table holds.
    EXPECT_EQ(withSkin("Veldrin_Slider_Switch_iPhone", 2), "Veldrin_Slider_Switch_iPhone");
    EXPECT_EQ(withSkin("Veldrin_Blue_Slider_iPhone", 2), "Veldrin_Blue_Slider_iPhone_Rev2");
    EXPECT_EQ(withSkin("Veldrin_Blue_Slider_iPhone", 3), "Veldrin_Blue_Slider_iPhone");
    EXPECT_EQ(withSkin("Veldrin_Red_Slider_iPhone", 1), "Veldrin_Red_Slider_iPhone_Rev1");
    // Names whose spelling binds, and the pitch pads' film strips.
    for (const char* name : {"Veldrin_Paremeter2_LED_On", "Veldrin_Paremeter3_LED_On", "Veldrin_Parameter1_LED_On"})
        expectImage(name, "row button");
    EXPECT_EQ(manifest_.find("Veldrin_PPC_Middle_Button")->patterns, 9);
    EXPECT_EQ(manifest_.find("Veldrin_PPC_Button_iPhone")->patterns, 6);
    // Switch levers and lamps look the same in every skin; fader caps follow it.
    EXPECT_FALSE(manifest_.find("Veldrin_Slider_Switch_iPhone")->skinned);
    EXPECT_FALSE(manifest_.find("Veldrin_Note1_LED_On")->skinned);
    EXPECT_TRUE(manifest_.find("Veldrin_Arp_Step16_Slider")->skinned);
}

}  // namespace
