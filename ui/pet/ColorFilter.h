#pragma once

#include <QColor>
#include <QRgb>
#include <array>
#include <string_view>

namespace bk {

// A chain of W3C Filter Effects colour functions (hue-rotate, saturate, brightness, sepia,
// invert, grayscale) reduced to one 3x4 colour matrix per function. Since the sprite is painted
// from a handful of opaque palette colours, filtering the palette in C++ gives the same picture as
// filtering the finished image, with no shader and no per-pixel pass. Each function's result is
// clamped to the colour range before the next one runs, as when the filters run one after another;
// alpha is never touched. A default-constructed filter changes nothing.
class ColorFilter {
public:
    enum class Function { HueRotate, Saturate, Brightness, Sepia, Invert, Grayscale };

    ColorFilter() = default;

    // The pet's filter for a colour-filter setting key. "rainbow" turns the hue by `rainbowHue`
    // degrees, which the view advances over time; a key it does not know filters nothing.
    static ColorFilter forKey(std::string_view key, double rainbowHue = 0);
    // A single hue rotation, in degrees.
    static ColorFilter hueRotate(double degrees);
    // A CSS filter list such as "hue-rotate(350deg) saturate(1.2) brightness(0.9)". Amounts may be
    // numbers or percentages, angles deg, rad, grad or turn. Anything malformed or any negative
    // amount makes the whole list invalid, which filters nothing (as in CSS).
    static ColorFilter parse(std::string_view functions);

    // This chain followed by one more function; a chain is at most kMaxFunctions long and further
    // functions are ignored.
    ColorFilter then(Function function, double amount) const;

    bool isIdentity() const { return m_count == 0; }
    int functionCount() const { return m_count; }

    QRgb apply(QRgb colour) const;
    QColor apply(const QColor &colour) const;

    friend bool operator==(const ColorFilter &, const ColorFilter &);

    static constexpr int kMaxFunctions = 8;

private:
    // Row-major 3x4: r' = m[0] r + m[1] g + m[2] b + m[3], and so on, on 0..1 components.
    using Matrix = std::array<double, 12>;

    std::array<Matrix, kMaxFunctions> m_matrices{};
    int m_count = 0;
};

} // namespace bk
