#pragma once

#include <string>
#include <string_view>

#include <QLocale>
#include <QString>

#include "engine/core/model.h"

namespace modal::ui {

// The window reads typed numbers with the user's regional settings and writes what it adds
// beside the log (tool tips, titles, the response's figures, the axes' labels) with the same
// decimal separator. The log, and everything of the command line, keeps its point.

/// The user's regional settings, followed when they change.
QLocale UserLocale();

/// The decimal separator of the user's regional settings.
std::string UserDecimalSeparator();

/// `text`, whose numbers are written with a point as the log writes them, with `separator` in
/// place of each point that stands between two digits.
QString WithDecimalSeparator(std::string_view text, std::string_view separator);

/// The decimals of alfa in the log's lines.
inline constexpr int kLogAlfaDecimals = 3;

/// How many decimals alfa takes in the window's own texts for a sweep stepping by `alfastep`:
/// the first that tells apart numbers a step apart, and never fewer than the log's.
int AlfaDecimals(float alfastep);

/// The decimals of `alfa`, a point of a sweep of `sweep`: those of its step, and more where its
/// neighbours, a step less a rounding away, would read the same.
int AlfaDecimals(const ModelSettings& sweep, float alfa);

}  // namespace modal::ui
