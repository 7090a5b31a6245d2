#pragma once
// A colour with straight (not premultiplied) alpha; every component is 0..1 in sRGB.

namespace platform::gfx {

struct Color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    constexpr Color() = default;
    constexpr Color(double r, double g, double b, double a = 1.0) : red(r), green(g), blue(b), alpha(a) {}

    // From 0..255 components (alpha stays 0..1), e.g. fromRgb255(255, 72, 0) for the accent orange.
    static constexpr Color fromRgb255(double r, double g, double b, double a = 1.0) {
        return {r / 255.0, g / 255.0, b / 255.0, a};
    }
    // A grey of that brightness (0 black .. 1 white).
    static constexpr Color grey(double white, double a = 1.0) { return {white, white, white, a}; }

    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }

    constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }
    // Linear mix towards `other`: t = 0 gives this colour, t = 1 the other.
    constexpr Color mix(const Color& other, double t) const {
        return {red + (other.red - red) * t, green + (other.green - green) * t,
                blue + (other.blue - blue) * t, alpha + (other.alpha - alpha) * t};
    }
    // Brighter (amount > 0, towards white) or darker (amount < 0, towards black); alpha kept.
    constexpr Color shaded(double amount) const {
        Color target = amount >= 0 ? Color{1, 1, 1, alpha} : Color{0, 0, 0, alpha};
        return mix(target, amount >= 0 ? amount : -amount);
    }
    constexpr bool isClear() const { return alpha <= 0.0; }
    constexpr bool operator==(const Color&) const = default;
};

}  // namespace platform::gfx
