#pragma once

#include <string_view>

#include <QString>

#include "chart_look.h"
#include "engine/core/model.h"
#include "engine/core/run_history.h"
#include "picture_api/picture_module.h"
#include "regional_numbers.h"

namespace modal::ui {

class LineChart;

/// The series of a step response's chart, by position.
/// The later lie over the earlier: the set point last, since where u stays within its limits
/// the axes put 1 and u0 on the same row.
enum ResponseSeries : int {
    kResponseX = 0,  ///< x(t), left axis
    kResponseU = 1,  ///< u(t) as held between updates, right axis
    kResponseUpperLimit = 2,
    kResponseLowerLimit = 3,
    kResponseSetPoint = 4,  ///< the set point 1, left axis
};

/// "Переходный процесс при alfa=…", alfa with `decimals` decimals and `separator`; by default
/// as the log writes it.
QString ResponseTitle(float alfa, int decimals = kLogAlfaDecimals,
                      std::string_view separator = ".");

/// The chart of a step response titled `title`: x(t) and the set point (dash-dotted, labelled)
/// against the left axis, u(t) and its limits ±u0 (dashed, labelled) against the right one.
ChartLook ResponseChartLook(const QString& title);

/// The chart of a step response titled as the log would write its alfa.
ChartLook ResponseChartLook(float alfa);

/// Draws the run's history on `chart`, which has the look of ResponseChartLook. u is drawn as
/// it acts, held between the updates: a vertical step at each update instant.
void ShowHistory(LineChart& chart, const RunHistory& history, const ModelSettings& settings);

/// Draws the run `response` describes on `chart` as ShowHistory draws it, the same pixels, with
/// x and u read from `response` whenever the chart is drawn rather than kept by it: a picture of
/// a million steps costs the memory of a few. `response` must outlive the drawing.
void ShowResponseSamples(LineChart& chart, const ModalResponse& response);

}  // namespace modal::ui
