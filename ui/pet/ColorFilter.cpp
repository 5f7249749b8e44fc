/*
 * Turns a setting key or a CSS filter list into a chain of colour matrices and runs colours
 * through it. parse() cuts the list into calls, checks each name and argument, and appends through
 * then(), which has matrixFor() build the matrix; apply() multiplies a colour by the matrices in
 * order. Chains are values: then() returns a longer copy, so a list that fails partway is simply
 * dropped for an empty filter.
 */
#include "ColorFilter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

namespace bk {

namespace {

using Matrix = std::array<double, 12>;

// At 0 degrees c is 1 and s is 0, which gives the identity. The weights in each row add up to 1 at
// every angle, so greys keep their value.
Matrix hueRotateMatrix(double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    return {
        0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928, 0,
        0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283, 0,
        0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072, 0,
    };
}

// 0 gives all three rows the same weights, hence grey, and 1 gives the identity. Larger amounts
// are not capped: at 3 the red row is 2.574, -1.43, -0.144, and apply() clamps what overshoots.
Matrix saturateMatrix(double s)
{
    return {
        0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s, 0,
        0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s, 0,
        0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s, 0,
    };
}

Matrix sepiaMatrix(double amount)
{
    // k is the share of the original colour that stays. Amounts above 1 count as 1, because k
    // would otherwise turn negative and push past full sepia.
    const double k = 1 - std::min(amount, 1.0);
    return {
        0.393 + 0.607 * k, 0.769 - 0.769 * k, 0.189 - 0.189 * k, 0,
        0.349 - 0.349 * k, 0.686 + 0.314 * k, 0.168 - 0.168 * k, 0,
        0.272 - 0.272 * k, 0.534 - 0.534 * k, 0.131 + 0.869 * k, 0,
    };
}

Matrix grayscaleMatrix(double amount)
{
    // For 0.3, k is 0.7 and the red row becomes about 0.764, 0.215, 0.022: mostly the original red
    // with some of the shared grey mixed in.
    const double k = 1 - std::min(amount, 1.0);
    return {
        0.2126 + 0.7874 * k, 0.7152 - 0.7152 * k, 0.0722 - 0.0722 * k, 0,
        0.2126 - 0.2126 * k, 0.7152 + 0.2848 * k, 0.0722 - 0.0722 * k, 0,
        0.2126 - 0.2126 * k, 0.7152 - 0.7152 * k, 0.0722 + 0.9278 * k, 0,
    };
}

// Component transfer "table" [amount, 1 - amount]: a straight line from amount to 1 - amount.
Matrix invertMatrix(double amount)
{
    // An amount of 1 gives slope -1 and offset 1, so 0.2 becomes 0.8; at 0.5 the slope is 0 and
    // every channel ends at 0.5.
    const double a = std::min(amount, 1.0);
    const double slope = 1 - 2 * a;
    return {slope, 0, 0, a, 0, slope, 0, a, 0, 0, slope, a};
}

// Component transfer "linear" with slope amount and no intercept; there is no upper limit.
Matrix brightnessMatrix(double amount)
{
    return {amount, 0, 0, 0, 0, amount, 0, 0, 0, 0, amount, 0};
}

Matrix matrixFor(ColorFilter::Function function, double amount)
{
    switch (function) {
    case ColorFilter::Function::HueRotate:
        return hueRotateMatrix(amount);
    case ColorFilter::Function::Saturate:
        return saturateMatrix(amount);
    case ColorFilter::Function::Brightness:
        return brightnessMatrix(amount);
    case ColorFilter::Function::Sepia:
        return sepiaMatrix(amount);
    case ColorFilter::Function::Invert:
        return invertMatrix(amount);
    case ColorFilter::Function::Grayscale:
        return grayscaleMatrix(amount);
    }
    // The identity, so a value outside the enumerators would change nothing.
    return brightnessMatrix(1);
}

struct KeyedFilter {
    std::string_view key;
    std::string_view functions;
};

// Each text must be one parse() accepts, since a mistake would quietly give an empty filter.
// "rainbow" is absent because its angle varies; forKey() handles it before searching here.
constexpr KeyedFilter kPetFilters[] = {
    {"none", ""},
    {"red", "hue-rotate(350deg) saturate(1.2) brightness(0.9)"},
    {"green", "hue-rotate(60deg) saturate(1)"},
    {"blue", "hue-rotate(210deg) saturate(3) brightness(0.9)"},
    {"purple", "hue-rotate(240deg)"},
    {"dark", "brightness(0.7)"},
    {"light", "brightness(1.3)"},
    {"sepia", "sepia(1)"},
    {"invert", "invert(1)"},
    {"greyscale", "grayscale(0.3)"},
};

struct NamedFunction {
    std::string_view name;
    ColorFilter::Function function;
};

// Names are matched exactly, case included, so "Sepia(1)" makes a list invalid.
constexpr NamedFunction kFunctionNames[] = {
    {"hue-rotate", ColorFilter::Function::HueRotate},  {"saturate", ColorFilter::Function::Saturate},
    {"brightness", ColorFilter::Function::Brightness}, {"sepia", ColorFilter::Function::Sepia},
    {"invert", ColorFilter::Function::Invert},         {"grayscale", ColorFilter::Function::Grayscale},
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Narrows the view without copying, so the result is valid only as long as the caller's text.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// An angle in degrees; a bare number is accepted only when it is zero, as in CSS.
std::optional<double> parseAngle(std::string_view unit, double value)
{
    // Converts by the size of a full turn: 400 grad are 360 degrees, hence 0.9, and 0.25turn gives
    // 90.
    if (unit == "deg")
        return value;
    if (unit == "rad")
        return value * 180.0 / std::numbers::pi;
    if (unit == "grad")
        return value * 0.9;
    if (unit == "turn")
        return value * 360.0;
    if (unit.empty() && value == 0)
        return 0.0;
    return std::nullopt;
}

std::optional<double> parseArgument(ColorFilter::Function function, std::string_view argument)
{
    argument = trimmed(argument);
    if (argument.empty()) // CSS defaults: no rotation, otherwise the full effect
        return function == ColorFilter::Function::HueRotate ? 0.0 : 1.0;
    double value = 0;
    const char *begin = argument.data();
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    if (*begin == '+')
        ++begin;
    const auto [end, error] = std::from_chars(begin, argument.data() + argument.size(), value);
    // std::from_chars also reads "inf" and "nan", which the finite check turns away.
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    // Whatever follows the number is the unit: "350deg" splits into 350 and "deg". A space between
    // them stays in the unit, so "50 %" is rejected.
    const std::string_view unit(end, static_cast<std::size_t>(argument.data() + argument.size() - end));
    // Angles leave before the sign check below, so a negative rotation is valid.
    if (function == ColorFilter::Function::HueRotate)
        return parseAngle(unit, value);
    if (unit == "%")
        value /= 100.0;
    else if (!unit.empty())
        return std::nullopt;
    if (value < 0)
        return std::nullopt;
    return value;
}

} // namespace

ColorFilter ColorFilter::forKey(std::string_view key, double rainbowHue)
{
    if (key == "rainbow")
        return hueRotate(rainbowHue);
    for (const KeyedFilter &entry : kPetFilters)
        if (entry.key == key)
            return parse(entry.functions);
    return {};
}

ColorFilter ColorFilter::hueRotate(double degrees)
{
    return ColorFilter().then(Function::HueRotate, degrees);
}

ColorFilter ColorFilter::parse(std::string_view functions)
{
    ColorFilter filter;
    std::string_view rest = trimmed(functions);
    // Counts only when it stands alone; in "none sepia(1)" the name read is "none sepia", which is
    // unknown and voids the list.
    if (rest == "none")
        return filter;
    while (!rest.empty()) {
        const std::size_t open = rest.find('(');
        const std::size_t close = rest.find(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            return {};
        const std::string_view name = trimmed(rest.substr(0, open));
        const auto known = std::find_if(std::begin(kFunctionNames), std::end(kFunctionNames),
                                        [&](const NamedFunction &f) { return f.name == name; });
        if (known == std::end(kFunctionNames))
            return {};
        const std::optional<double> amount =
            parseArgument(known->function, rest.substr(open + 1, close - open - 1));
        if (!amount)
            return {};
        filter = filter.then(known->function, *amount);
        // In "saturate(1.2) brightness(0.9)" the first pass reads the name before index 8 and the
        // argument up to index 12, leaving "brightness(0.9)". Each pass removes at least the
        // brackets, so the loop ends.
        rest = trimmed(rest.substr(close + 1));
    }
    return filter;
}

ColorFilter ColorFilter::then(Function function, double amount) const
{
    ColorFilter next = *this;
    // Keeps m_count within the array, which apply() and the comparison rely on when indexing.
    if (next.m_count < kMaxFunctions)
        next.m_matrices[static_cast<std::size_t>(next.m_count++)] = matrixFor(function, amount);
    return next;
}

QRgb ColorFilter::apply(QRgb colour) const
{
    if (m_count == 0)
        return colour;
    std::array<double, 3> c = {qRed(colour) / 255.0, qGreen(colour) / 255.0, qBlue(colour) / 255.0};
    for (int i = 0; i < m_count; ++i) {
        const Matrix &m = m_matrices[static_cast<std::size_t>(i)];
        // All three rows need the old components; writing into c directly would feed the new red
        // into the green row.
        std::array<double, 3> next{};
        for (std::size_t row = 0; row < 3; ++row) {
            const double v =
                m[row * 4] * c[0] + m[row * 4 + 1] * c[1] + m[row * 4 + 2] * c[2] + m[row * 4 + 3];
            // With brightness(1.3) and then brightness(0.7), 0.9 becomes 1.17, is cut to 1 and
            // ends at 0.7, where unclamped it would end at 0.819.
            next[row] = std::clamp(v, 0.0, 1.0);
        }
        c = next;
    }
    // Rounds to nearest, because truncation would lose a step whenever a product lands just under
    // a whole number.
    const auto channel = [](double v) { return static_cast<int>(std::lround(v * 255.0)); };
    return qRgba(channel(c[0]), channel(c[1]), channel(c[2]), qAlpha(colour));
}

QColor ColorFilter::apply(const QColor &colour) const
{
    // Passes through 8 bits per channel, so any finer precision in the colour is lost.
    return QColor::fromRgba(apply(colour.rgba()));
}

bool operator==(const ColorFilter &a, const ColorFilter &b)
{
    // Compares matrices, not the text they came from: sepia(1) and sepia(2) are equal because both
    // are capped at 1.
    return a.m_count == b.m_count &&
           std::equal(a.m_matrices.begin(), a.m_matrices.begin() + a.m_count, b.m_matrices.begin());
}

} // namespace bk
