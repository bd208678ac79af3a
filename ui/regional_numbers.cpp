#include "regional_numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/settings/message_log.h"
#include "engine/sweep/rules.h"

namespace modal::ui {
namespace {

/// Beyond this many decimals a float alfa has no more digits to tell apart.
constexpr int kMostAlfaDecimals = 12;

/// A step that is a power of ten (0.001) is a float a little off it either way; a decimal of
/// that size still tells its points apart.
constexpr double kStepSlack = 1e-6;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

QLocale UserLocale() {
    return QLocale::system();
}

std::string UserDecimalSeparator() {
    return UserLocale().decimalPoint().toStdString();
}

QString WithDecimalSeparator(std::string_view text, std::string_view separator) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool decimal_point = text[i] == '.' && i > 0 && IsDigit(text[i - 1]) &&
                                   i + 1 < text.size() && IsDigit(text[i + 1]);
        if (decimal_point) {
            out += separator;
        } else {
            out += text[i];
        }
    }
    return QString::fromStdString(out);
}

int AlfaDecimals(float alfastep) {
    const auto step = static_cast<double>(alfastep);
    if (!(step > 0.0) || !std::isfinite(step)) {
        return kLogAlfaDecimals;
    }
    int decimals = kLogAlfaDecimals;
    while (decimals < kMostAlfaDecimals && std::pow(10.0, -decimals) > step * (1.0 + kStepSlack)) {
        ++decimals;
    }
    return decimals;
}

int AlfaDecimals(const ModelSettings& sweep, float alfa) {
    // The next point is the sweep's own step; the one before is the float whose step lands on
    // alfa, one of the few around alfa less the step.
    std::vector<float> neighbours;
    if (const std::optional<float> next = NextAlfa(sweep, alfa)) {
        neighbours.push_back(*next);
    }
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const auto guess = static_cast<float>(Lift(alfa) - Lift(sweep.alfastep));
    for (const float before :
         {std::nextafter(guess, -kInfinity), guess, std::nextafter(guess, kInfinity)}) {
        if (before != alfa && NextAlfa(sweep, before) == alfa) {
            neighbours.push_back(before);
        }
    }
    int decimals = AlfaDecimals(sweep.alfastep);
    const auto text = [&](float value) {
        return FormatLine("%.*f", decimals, static_cast<double>(value));
    };
    while (decimals < kMostAlfaDecimals &&
           std::any_of(neighbours.begin(), neighbours.end(),
                       [&](float neighbour) { return text(neighbour) == text(alfa); })) {
        ++decimals;
    }
    return decimals;
}

}  // namespace modal::ui
