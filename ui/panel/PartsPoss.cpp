#include "ui/panel/PartsPoss.h"

#include <cmath>
#include <cstdlib>

double PartsElement::doubleValue() const {
    if (mIsNumber) return mNumber;
    const char* s = mText.c_str();
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v)) return 0.0;
    return v;
}

int PartsElement::intValue() const {
    double v = doubleValue();
    // Truncated towards zero, and kept inside the range of int.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

bool PartsElement::boolValue() const {
    if (mIsNumber) return mNumber != 0.0;
    // A text counts as YES when it starts with Y, y, T, t or a non-zero digit (after spaces,
    // an optional sign and leading zeros).
    size_t i = 0;
    while (i < mText.size() && (mText[i] == ' ' || mText[i] == '\t')) ++i;
    if (i < mText.size() && (mText[i] == '+' || mText[i] == '-')) ++i;
    while (i < mText.size() && mText[i] == '0') ++i;
    if (i >= mText.size()) return false;
    char c = mText[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool PartsElement::operator==(const PartsElement& other) const {
    if (mIsNumber != other.mIsNumber) return false;
    return mIsNumber ? mNumber == other.mNumber : mText == other.mText;
}

PartsPoss PartsPoss::initParts(int index, int partsType, PartsImages images, double x, double y, int screen) {
    PartsPoss p;
    p.mIndex = index;
    p.mPartsType = partsType;
    p.mScreenno = screen;
    p.mImages = std::move(images);
    if (screen >= 11) {
        p.mX = x;
        p.mY = y;
    } else if (screen >= 4) {
        p.mX = x * (1.0 / 3.0);
        p.mY = y * (1.0 / 3.0);
    } else {
        p.mX = x * 0.5;
        p.mY = y * 0.5;
    }
    return p;
}

PartsPoss PartsPoss::initPartsA(int index, int partsType, PartsImages images, double x, double y, int screen) {
    if (screen > 3) {
        x -= 606.0;
        y -= 510.0;
    } else {
        x -= 886.0;
        y -= 86.0;
    }
    return initParts(index, partsType, std::move(images), x, y, screen);
}

PartsPoss PartsPoss::initParts(int /*index*/) { return PartsPoss(); }

const std::vector<PartsPoss>& PartsPoss::table() {
    static const std::vector<PartsPoss> records = makePanelLayoutTable();
    return records;
}

namespace {
// The table is made at load time, before main, like every static table of the program.
[[maybe_unused]] const bool tableBuiltAtLoad = (PartsPoss::table(), true);
}  // namespace

std::vector<const PartsPoss*> PartsPoss::getScreenParts(int screen) {
    std::vector<const PartsPoss*> out;
    for (const PartsPoss& p : table())
        if (p.mScreenno == screen) out.push_back(&p);
    return out;
}

std::vector<const PartsPoss*> PartsPoss::getScreenParts(int screen, int idNo) {
    std::vector<const PartsPoss*> out;
    for (const PartsPoss& p : table())
        if (p.mScreenno == screen && p.mIndex == idNo) out.push_back(&p);
    return out;
}

std::vector<const PartsPoss*> PartsPoss::getScreenPartsInRange(int screen, int location, int length) {
    std::vector<const PartsPoss*> out;
    if (length <= 0) return out;
    // 64-bit bounds, so a range reaching past the largest int does not wrap.
    long long end = static_cast<long long>(location) + length;
    for (const PartsPoss& p : table())
        if (p.mScreenno == screen && p.mIndex >= location && p.mIndex < end) out.push_back(&p);
    return out;
}

StepPanelOrigin stepPanelOrigin(int screen) {
    return screen > 3 ? StepPanelOrigin{202.0, 170.0} : StepPanelOrigin{443.0, 43.0};
}
