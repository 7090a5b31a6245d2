// The panel layout table: every control of every panel screen, in table order.
//
// Order matters: the queries return records in this order and the pages rely on it (the n-th
// step LED lights for step n; a lookup finds the first cell of an id). The iPad screens 0..3
// come first, then the iPhone screens 4..10; the twelve bare records (ids 51, 71, 72, 83, 93,
// 247, once per device) stand where their id falls in id order.
//
// Positions are design pixels: 2 per point on the iPad screens, 3 per point on the iPhone ones.
//
// The grid (points; pages are 1024 x 530 on iPad, 736 x 414 on iPhone). Section frames, their
// titles and every printed legend are in PanelLayout.cpp; the page backgrounds are drawn from it.
// Control sizes come from the images: iPad fader caps 30 x 16 (a fader is 30 x 99), iPad switch
// levers 30 x 14 (a two-position switch is 30 x 25), iPhone caps 30 x 14 (a fader is 30 x 92),
// the iPhone lever 22 x 12 (a switch is 22 x 27).
//
// iPad Synth page (screen 0): two bands of framed sections over a name strip (y 440..522).
//   upper band  frames y 14..230; faders top 65, labels under them; switches top 191 with a
//               position name above and below
//   lower band  frames y 240..430; faders top 256.5; switches and pitch pads top 382
//   Fader columns 32 apart in the upper band (the LFO fader's place, x 544.6, is fixed) and 36
//   apart in the lower one; a switch stands in the column of the fader it belongs to.
//   Upper: VOICE 16..150 | VCO 1 156..366 | S/H 372..486 | LFO 492..620 | VCO 2 626..836
//          | maker's corner with the power lamp
//   Lower: CONTROL 16..150 | MIXER 156..316 | VCF 324..518 | HPF DRIVE 526..624 | VCA 630..716
//          | ENVELOPES 722..1008
// iPad Arp page (screen 1):
//   upper band  frames y 14..230: ARPEGGIATOR 16..186 | LANES 192..394 | STEP SEQUENCER 402..1008
//               (the step view at 443, 43, 538 x 129; the step LEDs at y 187.5)
//   lower band  frames y 250..452: effect faders top 284, on/off and type switches top 409.5;
//               DISTORTION 16..138 | PHASER 144..302 | CHORUS 308..446 | EQ 452..610
//               | DELAY 616..766 | REVERB 772..894 | MASTER 900..1008; fader columns 36 apart
//               (38 in the phaser, 32 in the EQ, 33.35 in the delay, whose time faders are fixed)
// iPhone pages (screens 4..7): controls between y 48 and 306, inside the layer (y 41..313) and
//   clear of the top bar (y 0..33) and the keyboard (y 339..414); fader columns 31.33 (94 px)
//   apart; the keyboard-bar buttons (screen 10) at y 320.33 on every page.
//   Synth:  faders top 112.33, switches top 238; CONTROL 6..124 | VCO 1 130..328
//           | VCO 2 332..528 | S/H 532..632 | VOICE 636..732
//   VCF:    faders top 112.33, switches top 238; LFO 4..88 | MIXER 90..218 | VCF 222..384
//           | DRIVE 386..455 | VCA 457..525 | ENVELOPES 527..732
//   Effect: row 1 (frames y 48..170, faders top 65.33) DISTORTION 4..168 | MASTER 172..296
//           | DELAY 300..470; row 2 (frames y 178..306, faders top 199) PHASER 4..173
//           | CHORUS 176..348 | EQ 352..510 | REVERB 514..732; each section's switches in a
//           column at its left (the delay's at its right)
//   Arp:    ARPEGGIATOR 4..196 (full height) | LANES 200..634 and GLIDE 638..732 (y 48..164)
//           | STEP SEQUENCER 200..732 (y 166..312, the step view at 202, 170)

#include "ui/panel/PartsPoss.h"

#include <string>

namespace {

PartsImages pad(const char* stem) { return {std::string("Veldrin_") + stem}; }
PartsImages phone(const char* stem) { return {std::string("Veldrin_") + stem + "_iPhone"}; }
PartsImages coarse(PartsImages images) {
    images.emplace_back("addValue10");
    return images;
}

// The text cells: width, height, font size, letter spacing, vertical drag [, fixed text].
PartsImages text(const char* w, const char* h, const char* size, const char* spacing, const char* updown) {
    return {w, h, size, spacing, updown};
}
PartsImages rowText(const char* w, const char* h, const char* size, const char* spacing) {
    return {w, h, size, spacing, "0", ""};
}
// A tempo-synchronised fader: sync switch, free id, synchronised id [, inversion flag].
PartsImages sync(std::string image, int switchId, int freeId, int syncId) {
    return {image, switchId, freeId, syncId};
}
PartsImages syncInverted(std::string image, int switchId, int freeId, int syncId) {
    return {image, switchId, freeId, syncId, PartsElement::boolean(true)};
}
PartsImages rowButton(std::string image) { return {"", image}; }

}  // namespace

std::vector<PartsPoss> makePanelLayoutTable() {
    std::vector<PartsPoss> t;
    t.reserve(528);
    auto add = [&](int id, int kind, PartsImages images, double x, double y, int screen) {
        t.push_back(PartsPoss::initParts(id, kind, std::move(images), x, y, screen));
    };
    auto addStep = [&](int id, int kind, PartsImages images, double x, double y, int screen) {
        t.push_back(PartsPoss::initPartsA(id, kind, std::move(images), x, y, screen));
    };
    auto bare = [&](int id) { t.push_back(PartsPoss::initParts(id)); };

    // ---- Screen 0: iPad Synth page ---------------------------------------------------------
    add(0, 3, pad("Noise_Type_Switch"), 552, 764, 0);
    add(1, 2, pad("Portamento_Slider"), 52, 513, 0);
    add(2, 15, {"Veldrin_Portamento_Mode_Off", "Veldrin_Portamento_Mode_On", "10"}, 173, 644, 0);
    add(3, 14, {"Veldrin_Transpose_Wheel_Down", "Veldrin_Transpose_Wheel_Off", "Veldrin_Transpose_Wheel_Up"}, 223,
        574, 0);
    add(1011, 17, pad("PPC_Left_Button"), 52, 764, 0);
    add(4, 17, pad("PPC_Middle_Button"), 137.5, 764, 0);
    add(1010, 17, pad("PPC_Right_Button"), 223, 764, 0);
    // VCO 1: coarse, fine, FM 1, FM 2, pulse width, PWM; its switches under their faders.
    add(5, 2, coarse(pad("VCO1_Coarse_Slider")), 332, 130, 0);
    add(6, 2, pad("VCO1_Fine_Slider"), 396, 130, 0);
    add(7, 2, pad("VCO1_FM1_Slider"), 460, 130, 0);
    add(8, 2, pad("VCO1_FM2_Slider"), 524, 130, 0);
    add(9, 2, pad("VCO1_PW_Slider"), 588, 130, 0);
    add(10, 2, pad("VCO1_PWM_Slider"), 652, 130, 0);
    add(11, 3, pad("VCO1_FM1_Switch"), 460, 382, 0);
    add(12, 3, pad("VCO1_FM2_Switch"), 524, 382, 0);
    add(13, 3, pad("VCO1_PWM_Switch"), 652, 382, 0);
    add(14, 3, pad("VCO1_LFO_Switch"), 332, 382, 0);
    // VCO 2.
    add(15, 2, coarse(pad("VCO2_Coarse_Slider")), 1272, 130, 0);
    add(16, 2, pad("VCO2_Fine_Slider"), 1336, 130, 0);
    add(17, 2, pad("VCO2_FM1_Slider"), 1400, 130, 0);
    add(18, 2, pad("VCO2_FM2_Slider"), 1464, 130, 0);
    add(19, 2, pad("VCO2_PW_Slider"), 1528, 130, 0);
    add(20, 2, pad("VCO2_PWM_Slider"), 1592, 130, 0);
    add(21, 3, pad("VCO2_FM1_Switch"), 1400, 382, 0);
    add(22, 3, pad("VCO2_FM2_Switch"), 1464, 382, 0);
    add(23, 3, pad("VCO2_PWM_Switch"), 1592, 382, 0);
    add(24, 3, pad("VCO2_Sync_Switch"), 1272, 382, 0);
    // LFO.
    add(25, 2, syncInverted("Veldrin_LFO_Freq_Slider", 26, 25, 27), 1089.2, 130, 0);
    add(26, 3, pad("LFO_TempoSync_Switch"), 1016, 382, 0);
    add(28, 3, pad("LFO_KeySync_Switch"), 1160, 382, 0);
    // Sample and hold.
    add(29, 2, pad("SH_Mixer1_Slider"), 764, 130, 0);
    add(30, 2, pad("SH_Mixer2_Slider"), 828, 130, 0);
    add(31, 2, pad("SH_Output_Slider"), 892, 130, 0);
    add(32, 3, pad("SH_Mixer1_Switch"), 764, 382, 0);
    add(33, 3, pad("SH_Mixer2_Switch"), 828, 382, 0);
    add(34, 3, pad("SH_Trigger_Switch"), 892, 382, 0);
    // Mixer.
    add(35, 2, pad("Mixer_Noise_Slider"), 336, 513, 0);
    add(36, 2, pad("Mixer_VCO1_Slider"), 408, 513, 0);
    add(37, 2, pad("Mixer_VCO2_Slider"), 480, 513, 0);
    add(38, 3, pad("Mixer_Noise_Switch"), 336, 764, 0);
    add(39, 3, pad("Mixer_VCO1_Switch"), 408, 764, 0);
    add(40, 3, pad("Mixer_VCO2_Switch"), 480, 764, 0);
    // VCF.
    add(41, 2, pad("VCF_Freq_Slider"), 668, 513, 0);
    add(42, 2, pad("VCF_Resonance_Slider"), 740, 513, 0);
    add(43, 6, pad("VCF_Type_Switch"), 668, 764, 0);
    add(44, 2, pad("VCF_Mod1_Slider"), 812, 513, 0);
    add(45, 2, pad("VCF_Mod2_Slider"), 884, 513, 0);
    add(46, 2, pad("VCF_EG_Slider"), 956, 513, 0);
    add(47, 3, pad("VCF_Mod1_Switch"), 812, 764, 0);
    add(48, 3, pad("VCF_Mod2_Switch"), 884, 764, 0);
    add(49, 3, pad("VCF_EG_Switch"), 956, 764, 0);
    // High-pass filter and drive.
    add(50, 2, pad("HPF_Cutoff_Slider"), 1084, 513, 0);
    bare(51);
    add(52, 2, pad("Drive_Gain_Slider"), 1156, 513, 0);
    // VCA.
    add(53, 2, pad("VCA_EG_Slider"), 1284, 513, 0);
    add(54, 3, pad("VCA_EG_Switch"), 1284, 764, 0);
    // Envelopes: ADSR, then AR.
    add(55, 2, pad("ADSR_Attack_Slider"), 1460, 513, 0);
    add(56, 2, pad("ADSR_Decay_Slider"), 1532, 513, 0);
    add(57, 2, pad("ADSR_Sustain_Slider"), 1604, 513, 0);
    add(58, 2, pad("ADSR_Release_Slider"), 1676, 513, 0);
    add(59, 2, pad("AR_Attack_Slider"), 1780, 513, 0);
    add(60, 2, pad("AR_Release_Slider"), 1852, 513, 0);
    add(61, 3, pad("ADSR_Trigger_Switch"), 1460, 764, 0);
    add(62, 3, pad("Trigger_Repeat_Switch"), 1532, 764, 0);
    add(63, 3, pad("AR_Trigger_Switch"), 1780, 764, 0);
    // Voice.
    add(64, 5, pad("Voice_Assign_Switch"), 227, 352, 0);
    add(65, 2, pad("Unison_Detune_Slider"), 48, 130, 0);
    add(66, 2, pad("Unison_Spread_Slider"), 128, 130, 0);
    add(67, 18, text("30", "11", "13.0", "1.0", "1"), 227, 251, 0);
    add(68, 18, text("30", "11", "13.0", "1.0", "1"), 227, 294, 0);
    add(69, 3, pad("Velocity_Switch"), 1356, 764, 0);
    add(70, 2, pad("Velocity_Slider"), 1356, 513, 0);
    bare(71);
    bare(72);
    add(1000, 20, pad("LFO_LED_On"), 1102, 54, 0);
    add(1001, 20, pad("Power_LED_On"), 1902, 242, 0);

    // ---- Screen 1: iPad Arp and effects page -----------------------------------------------
    add(77, 3, pad("Distortion_OnOff_Switch"), 52, 819, 1);
    add(78, 3, pad("Phaser_OnOff_Switch"), 304, 819, 1);
    add(79, 3, pad("Chorus_OnOff_Switch"), 636, 819, 1);
    add(80, 3, pad("Eq_OnOff_Switch"), 924, 819, 1);
    add(81, 3, pad("Delay_OnOff_Switch"), 1253, 819, 1);
    add(82, 3, pad("Reverb_OnOff_Switch"), 1564, 819, 1);
    bare(83);
    add(84, 6, pad("Arp_OnOff_Switch"), 52, 364, 1);
    add(85, 7, pad("Arp_Mode_Switch"), 52, 113, 1);
    add(86, 2, pad("Arp_Steps_Slider"), 280, 113, 1);
    add(87, 2, syncInverted("Veldrin_Arp_Freq_Slider", 88, 87, 89), 208, 113, 1);
    add(88, 3, pad("Arp_Sync_Switch"), 208, 382, 1);
    add(90, 18, text("80", "11", "9.0", "0.2", "0"), 611, 297, 1);
    add(91, 18, text("80", "11", "9.0", "0.2", "0"), 611, 347, 1);
    add(92, 18, text("80", "11", "9.0", "0.2", "0"), 611, 397, 1);
    bare(93);
    add(222, 4, pad("Arp_Type_Switch"), 280, 382, 1);
    add(223, 3, pad("Arp_Note_Switch"), 460, 120, 1);
    add(224, 3, pad("Arp_Parameter_Switch"), 460, 300, 1);
    add(231, 6, pad("Distortion_Type_Switch"), 124, 819, 1);
    add(232, 2, pad("Distortion_Drive_Slider"), 52, 568, 1);
    add(233, 2, pad("Distortion_Tone_Slider"), 124, 568, 1);
    add(234, 2, pad("Distortion_Level_Slider"), 196, 568, 1);
    add(237, 2, pad("Phaser_Resonance_Slider"), 304, 568, 1);
    add(238, 2, pad("Phaser_Freq_Slider"), 380, 568, 1);
    add(239, 2, pad("Phaser_Depth_Slider"), 456, 568, 1);
    add(240, 2, pad("Phaser_Manual_Slider"), 532, 568, 1);
    add(243, 6, pad("Chorus_Type_Switch"), 708, 819, 1);
    add(244, 2, pad("Chorus_Freq_Slider"), 636, 568, 1);
    add(245, 2, pad("Chorus_Depth_Slider"), 708, 568, 1);
    add(246, 2, pad("Chorus_Level_Slider"), 780, 568, 1);
    bare(247);
    add(248, 2, pad("Eq_LoGain_Slider"), 924, 568, 1);
    add(249, 2, pad("Eq_MidFreq_Slider"), 988, 568, 1);
    add(250, 2, pad("Eq_MidGain_Slider"), 1052, 568, 1);
    add(251, 2, pad("Eq_HiGain_Slider"), 1116, 568, 1);
    add(254, 3, pad("Delay_Sync_Switch"), 1353, 819, 1);
    add(255, 2, pad("Delay_Feedback_Slider"), 1253, 568, 1);
    add(256, 2, sync("Veldrin_Delay_TimeLeft_Slider", 254, 256, 258), 1319.7, 568, 1);
    add(257, 2, sync("Veldrin_Delay_TimeRight_Slider", 254, 257, 259), 1386.4, 568, 1);
    add(260, 2, pad("Delay_Level_Slider"), 1453.1, 568, 1);
    add(263, 6, pad("Reverb_Type_Switch"), 1636, 819, 1);
    add(264, 2, pad("Reverb_Time_Slider"), 1564, 568, 1);
    add(265, 2, pad("Reverb_Tone_Slider"), 1636, 568, 1);
    add(266, 2, pad("Reverb_Level_Slider"), 1708, 568, 1);
    add(271, 2, pad("Maximizer_Depth_Slider"), 1878, 568, 1);
    add(1003, 16, rowButton("Veldrin_Note1_LED_On"), 562, 104, 1);
    add(1004, 16, rowButton("Veldrin_Note2_LED_On"), 562, 155, 1);
    add(1005, 16, rowButton("Veldrin_Note3_LED_On"), 562, 205, 1);
    add(1006, 16, rowButton("Veldrin_Parameter1_LED_On"), 562, 287, 1);
    add(1007, 16, rowButton("Veldrin_Paremeter2_LED_On"), 562, 338, 1);
    add(1008, 16, rowButton("Veldrin_Paremeter3_LED_On"), 562, 388, 1);
    add(1009, 18, rowText("80", "11", "9.0", "0.2"), 611, 114, 1);
    add(1009, 18, rowText("80", "11", "9.0", "0.2"), 611, 165, 1);
    add(1009, 18, rowText("80", "11", "9.0", "0.2"), 611, 215, 1);

    // ---- Screen 2: iPad step-panel parts (page pixels; made relative to the step view) -------
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 16; ++c)
            addStep(94 + 16 * r + c, 2, pad(("Arp_Step" + std::to_string(c + 1) + "_Slider").c_str()), 889 + 66.7 * c,
                    113, 2);
    for (int id = 226; id <= 229; ++id) add(id, 2, pad("Arp_Glide_Slider"), 823, 113, 2);

    // ---- Screen 3: iPad step LEDs, in step order ------------------------------------------
    const double ledX[16] = {908, 975, 1041, 1108, 1174, 1241, 1307, 1374, 1440, 1507, 1573, 1640, 1707, 1773, 1840, 1906};
    for (int c = 0; c < 16; ++c)
        add(1002, 20, pad(("Step" + std::to_string(c + 1) + "_LED_On").c_str()), ledX[c], 375, 3);

    // ---- Screen 4: iPhone Synth page -------------------------------------------------------
    add(1, 8, phone("Black_Slider"), 48, 337, 4);
    add(2, 15, {"Veldrin_Portamento_Mode_Off_iPhone", "Veldrin_Portamento_Mode_On_iPhone", "8"}, 181, 515, 4);
    add(3, 14,
        {"Veldrin_Transpose_Wheel_Down_iPhone", "Veldrin_Transpose_Wheel_Off_iPhone",
         "Veldrin_Transpose_Wheel_Up_iPhone"},
        271, 400, 4);
    add(1011, 17, phone("PPC_Button"), 48, 684, 4);
    add(4, 17, phone("PPC_Button"), 150, 684, 4);
    add(1010, 17, phone("PPC_Button"), 252, 684, 4);
    add(5, 8, coarse(phone("Blue_Slider")), 408, 337, 4);
    add(6, 8, phone("Blue_Slider"), 502, 337, 4);
    add(7, 8, phone("Orange_Slider"), 596, 337, 4);
    add(8, 8, phone("Yellow_Slider"), 690, 337, 4);
    add(9, 8, phone("Blue_Slider"), 784, 337, 4);
    add(10, 8, phone("Orange_Slider"), 878, 337, 4);
    add(11, 9, phone("Slider_Switch"), 608, 714, 4);
    add(12, 9, phone("Slider_Switch"), 702, 714, 4);
    add(13, 9, phone("Slider_Switch"), 890, 714, 4);
    add(14, 9, phone("Slider_Switch"), 420, 714, 4);
    add(15, 8, coarse(phone("Green_Slider")), 1008, 337, 4);
    add(16, 8, phone("Green_Slider"), 1102, 337, 4);
    add(17, 8, phone("Orange_Slider"), 1196, 337, 4);
    add(18, 8, phone("Yellow_Slider"), 1290, 337, 4);
    add(19, 8, phone("Green_Slider"), 1384, 337, 4);
    add(20, 8, phone("Orange_Slider"), 1478, 337, 4);
    add(21, 9, phone("Slider_Switch"), 1208, 714, 4);
    add(22, 9, phone("Slider_Switch"), 1302, 714, 4);
    add(23, 9, phone("Slider_Switch"), 1490, 714, 4);
    add(24, 9, phone("Slider_Switch"), 1020, 714, 4);
    add(29, 8, phone("Blue_Slider"), 1608, 337, 4);
    add(30, 8, phone("White_Slider"), 1702, 337, 4);
    add(31, 8, phone("Yellow_Slider"), 1796, 337, 4);
    add(32, 9, phone("Slider_Switch"), 1620, 714, 4);
    add(33, 9, phone("Slider_Switch"), 1714, 714, 4);
    add(34, 9, phone("Slider_Switch"), 1808, 714, 4);
    add(64, 11, phone("Slider_Switch"), 1920, 684, 4);
    add(65, 8, phone("White_Slider"), 1932, 337, 4);
    add(66, 8, phone("White_Slider"), 2052, 337, 4);
    add(67, 18, text("100", "44", "46.0", "1.0", "1"), 240, 150, 4);
    add(68, 18, text("100", "44", "46.0", "1.0", "1"), 240, 214, 4);

    // ---- Screen 5: iPhone Arp page ---------------------------------------------------------
    bare(83);
    add(84, 9, phone("Slider_Switch"), 36, 600, 5);
    add(85, 13, phone("Slider_Switch"), 36, 196, 5);
    add(86, 8, phone("Black_Slider"), 366, 196, 5);
    add(87, 8, syncInverted("Veldrin_Red_Slider_iPhone", 88, 87, 89), 261, 196, 5);
    add(88, 9, phone("Slider_Switch"), 273, 600, 5);
    add(90, 18, text("400", "48", "46.0", "0.7", "0"), 1488, 224, 5);
    add(91, 18, text("400", "48", "46.0", "0.7", "0"), 1488, 315, 5);
    add(92, 18, text("400", "48", "46.0", "0.7", "0"), 1488, 406, 5);
    bare(93);
    add(222, 10, phone("Slider_Switch"), 378, 600, 5);
    add(223, 9, phone("Slider_Switch"), 696, 215, 5);
    add(224, 9, phone("Slider_Switch"), 1326, 215, 5);
    add(1003, 16, rowButton("LampOn"), 784, 215, 5);
    add(1004, 16, rowButton("LampOn"), 784, 305, 5);
    add(1005, 16, rowButton("LampOn"), 784, 395, 5);
    add(1006, 16, rowButton("LampOn"), 1413, 215, 5);
    add(1007, 16, rowButton("LampOn"), 1413, 305, 5);
    add(1008, 16, rowButton("LampOn"), 1413, 395, 5);
    add(1009, 18, rowText("400", "48", "46.0", "0.7"), 860, 224, 5);
    add(1009, 18, rowText("400", "48", "46.0", "0.7"), 860, 315, 5);
    add(1009, 18, rowText("400", "48", "46.0", "0.7"), 860, 406, 5);

    // ---- Screen 6: iPhone Effect page ------------------------------------------------------
    add(77, 9, phone("Slider_Switch"), 24, 216, 6);
    add(78, 9, phone("Slider_Switch"), 24, 618, 6);
    add(79, 9, phone("Slider_Switch"), 534, 618, 6);
    add(80, 9, phone("Slider_Switch"), 1068, 618, 6);
    add(81, 9, phone("Slider_Switch"), 1326, 216, 6);
    add(82, 9, phone("Slider_Switch"), 1554, 618, 6);
    add(231, 9, phone("Slider_Switch"), 24, 366, 6);
    add(232, 8, phone("Blue_Slider"), 210, 196, 6);
    add(233, 8, phone("Yellow_Slider"), 304, 196, 6);
    add(234, 8, phone("Red_Slider"), 398, 196, 6);
    add(237, 8, phone("Red_Slider"), 102, 597, 6);
    add(238, 8, phone("Green_Slider"), 204, 597, 6);
    add(239, 8, phone("Yellow_Slider"), 306, 597, 6);
    add(240, 8, phone("White_Slider"), 408, 597, 6);
    add(243, 9, phone("Slider_Switch"), 534, 768, 6);
    add(244, 8, phone("Green_Slider"), 762, 597, 6);
    add(245, 8, phone("Yellow_Slider"), 856, 597, 6);
    add(246, 8, phone("Red_Slider"), 950, 597, 6);
    bare(247);
    add(248, 8, phone("Red_Slider"), 1146, 597, 6);
    add(249, 8, phone("Blue_Slider"), 1240, 597, 6);
    add(250, 8, phone("Red_Slider"), 1334, 597, 6);
    add(251, 8, phone("Red_Slider"), 1428, 597, 6);
    add(254, 9, phone("Slider_Switch"), 1326, 378, 6);
    add(255, 8, phone("Yellow_Slider"), 941, 196, 6);
    add(256, 8, sync("Veldrin_Blue_Slider_iPhone", 254, 256, 258), 1035, 196, 6);
    add(257, 8, sync("Veldrin_Green_Slider_iPhone", 254, 257, 259), 1129, 196, 6);
    add(260, 8, phone("Red_Slider"), 1223, 196, 6);
    add(263, 12, phone("Slider_Switch"), 1554, 750, 6);
    add(264, 8, phone("Green_Slider"), 1776, 597, 6);
    add(265, 8, phone("Yellow_Slider"), 1870, 597, 6);
    add(266, 8, phone("Red_Slider"), 1964, 597, 6);
    add(271, 8, phone("Red_Slider"), 657, 196, 6);

    // ---- Screen 7: iPhone VCF page ---------------------------------------------------------
    add(0, 9, phone("Slider_Switch"), 570, 714, 7);
    add(25, 8, syncInverted("Veldrin_Orange_Slider_iPhone", 26, 25, 27), 130, 337, 7);
    add(26, 9, phone("Slider_Switch"), 42, 714, 7);
    add(28, 9, phone("Slider_Switch"), 180, 714, 7);
    add(35, 8, phone("White_Slider"), 282, 337, 7);
    add(36, 8, phone("Blue_Slider"), 376, 337, 7);
    add(37, 8, phone("Green_Slider"), 470, 337, 7);
    add(38, 9, phone("Slider_Switch"), 294, 714, 7);
    add(39, 9, phone("Slider_Switch"), 388, 714, 7);
    add(40, 9, phone("Slider_Switch"), 482, 714, 7);
    add(41, 8, phone("Black_Slider"), 678, 337, 7);
    add(42, 8, phone("Black_Slider"), 772, 337, 7);
    add(43, 9, phone("Slider_Switch"), 690, 714, 7);
    add(44, 8, phone("Black_Slider"), 866, 337, 7);
    add(45, 8, phone("Yellow_Slider"), 960, 337, 7);
    add(46, 8, phone("Red_Slider"), 1054, 337, 7);
    add(47, 9, phone("Slider_Switch"), 878, 714, 7);
    add(48, 9, phone("Slider_Switch"), 972, 714, 7);
    add(49, 9, phone("Slider_Switch"), 1066, 714, 7);
    add(50, 8, phone("Black_Slider"), 1170, 337, 7);
    bare(51);
    add(52, 8, phone("Black_Slider"), 1264, 337, 7);
    add(53, 8, phone("Red_Slider"), 1380, 337, 7);
    add(54, 9, phone("Slider_Switch"), 1392, 714, 7);
    add(55, 8, phone("Red_Slider"), 1590, 337, 7);
    add(56, 8, phone("Red_Slider"), 1684, 337, 7);
    add(57, 8, phone("Red_Slider"), 1778, 337, 7);
    add(58, 8, phone("Red_Slider"), 1872, 337, 7);
    add(59, 8, phone("Red_Slider"), 1966, 337, 7);
    add(60, 8, phone("Red_Slider"), 2060, 337, 7);
    add(61, 9, phone("Slider_Switch"), 1602, 714, 7);
    add(62, 9, phone("Slider_Switch"), 1696, 714, 7);
    add(63, 9, phone("Slider_Switch"), 1978, 714, 7);
    add(69, 9, phone("Slider_Switch"), 1486, 714, 7);
    add(70, 8, phone("Yellow_Slider"), 1474, 337, 7);
    bare(71);
    bare(72);
    add(1000, 20, {"SmallLEDOn"}, 113, 312, 7);

    // ---- Screen 8: iPhone step-panel parts -------------------------------------------------
    const char* stepStems[4] = {"Red_Slider", "Yellow_Slider", "Green_Slider", "Blue_Slider"};
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 16; ++c) addStep(94 + 16 * r + c, 8, phone(stepStems[c % 4]), 611 + 94 * c, 538, 8);
    for (int id = 226; id <= 229; ++id) add(id, 8, phone("White_Slider"), 1927, 196, 8);

    // ---- Screen 9: iPhone step LEDs --------------------------------------------------------
    for (int c = 0; c < 16; ++c) add(1002, 20, {"SmallLEDOn"}, 648 + 94 * c, 887, 9);

    // ---- Screen 10: iPhone keyboard-bar buttons --------------------------------------------
    add(1014, 15, {"Veldrin_Octave_Down_Button_iPhone", "Veldrin_Octave_Down_Button_iPhone"}, 125, 961, 10);
    add(1015, 15, {"Veldrin_Scale_Button_iPhone", "Veldrin_Scale_Button_iPhone"}, 215, 961, 10);
    add(1013, 15, {"Veldrin_Octave_Up_Button_iPhone", "Veldrin_Octave_Up_Button_iPhone"}, 437, 961, 10);

    return t;
}
