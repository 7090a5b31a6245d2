#pragma once
// One layout record of the front panel and the static panel table made of them.
//
// A record says which parameter (0..275) or panel-only function (1000 and up) a control drives,
// which kind of control it is (1..20, see ParameterDisplay), the control's images and numeric
// settings, where it sits (design points) and on which screen of the panel it appears:
//
//   screen 0  iPad Synth page          4  iPhone Synth page     8  iPhone step-panel parts
//          1  iPad Arp / effects page  5  iPhone Arp page       9  iPhone step LEDs
//          2  iPad step-panel parts    6  iPhone Effect page   10  iPhone keyboard-bar buttons
//          3  iPad step LEDs           7  iPhone VCF page      11  iPad big keyboard (no records)
//
// Positions are written in design pixels, two per point on the iPad screens (0..3) and three on
// the iPhone screens (4..10), and converted to points when a record is made. Step-panel records
// are written in page pixels and made relative to the step panel's own view.
//
// The table is made once, before the program's main entry runs, and never changes; the queries
// hand out pointers to the table's own records, in table order.

#include <string>
#include <string_view>
#include <vector>

// One element of a record's images: a text (an image name, or a number written as text such
// as "13.0"), or a number (the tempo-sync ids and the inversion flag).
class PartsElement {
public:
    PartsElement(const char* text) : mText(text ? text : ""), mIsNumber(false) {}
    PartsElement(std::string text) : mText(std::move(text)), mIsNumber(false) {}
    PartsElement(int number) : mNumber(number), mIsNumber(true) {}
    PartsElement(double number) : mNumber(number), mIsNumber(true) {}
    // A boolean number object: YES is 1, NO 0.
    static PartsElement boolean(bool yes) { return PartsElement(yes ? 1 : 0); }

    bool isString() const { return !mIsNumber; }
    bool isNumber() const { return mIsNumber; }
    // The text of a text element; empty for a number.
    const std::string& text() const { return mText; }
    // The element read as a number: a number as it is, a text by its leading number (0 when
    // it starts with none, as "abc" or "").
    double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    int intValue() const;
    bool boolValue() const;

    bool operator==(const PartsElement& other) const;

private:
    std::string mText;
    double mNumber = 0.0;
    bool mIsNumber;
};

using PartsImages = std::vector<PartsElement>;

class PartsPoss {
public:
    // A bare record: index -1, kind 0, screen 0, no images, position (0, 0).
    PartsPoss() = default;

    // A record with its position converted from design pixels to points: screens 0..3 halve it,
    // screens 4..10 take a third, screens 11 and above keep it (points already).
    static PartsPoss initParts(int index, int partsType, PartsImages images, double x, double y, int screen);
    // A step-panel record: the step panel's origin in design pixels, (606, 510) on the iPhone
    // screens (above 3) and (886, 86) on the iPad screens, comes off first; then as initParts.
    static PartsPoss initPartsA(int index, int partsType, PartsImages images, double x, double y, int screen);
    // A bare record; the id is not used.
    static PartsPoss initParts(int index);

    int index() const { return mIndex; }
    int partsType() const { return mPartsType; }
    int screenno() const { return mScreenno; }
    const PartsImages& images() const { return mImages; }
    double x() const { return mX; }
    double y() const { return mY; }

    void setIndex(int index) { mIndex = index; }
    void setPartsType(int partsType) { mPartsType = partsType; }
    void setScreenno(int screenno) { mScreenno = screenno; }
    void setImages(PartsImages images) { mImages = std::move(images); }
    void setX(double x) { mX = x; }
    void setY(double y) { mY = y; }

    // The whole panel table, in table order.
    static const std::vector<PartsPoss>& table();
    // Records of one screen, in table order; empty when none match.
    static std::vector<const PartsPoss*> getScreenParts(int screen);
    // Records of one screen with the given id.
    static std::vector<const PartsPoss*> getScreenParts(int screen, int idNo);
    // Records of one screen with location <= id < location + length (none for length <= 0).
    static std::vector<const PartsPoss*> getScreenPartsInRange(int screen, int location, int length);

private:
    int mIndex = -1;
    int mPartsType = 0;
    int mScreenno = 0;
    PartsImages mImages;
    double mX = 0.0;
    double mY = 0.0;
};

// The step panel's view origin in design points (page coordinates) for a screen's device.
struct StepPanelOrigin {
    double x;
    double y;
};
StepPanelOrigin stepPanelOrigin(int screen);

// Builds the 528 records of the panel table in table order (PanelLayoutTable.cpp).
std::vector<PartsPoss> makePanelLayoutTable();
