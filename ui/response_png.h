#pragma once

#include <filesystem>
#include <string>

#include "engine/core/model.h"
#include "engine/core/run_history.h"
#include "picture_api/picture_module.h"

namespace modal::ui {

/// Draws the step response of one run the way its window shows it, 742 x 337 pixels: x(t) and
/// the set point against the left axis, u(t) as steps and the limits ±u0 against the right.
/// Writes the picture to `file` as PNG. Needs no display. Returns an error text, empty on
/// success.
std::string WriteResponsePng(const RunHistory& history, const ModelSettings& settings,
                             const std::filesystem::path& file);

/// The same for the run `response` describes, read from it as the picture is drawn.
std::string WriteResponsePng(const ModalResponse& response, const std::filesystem::path& file);

struct BodePlotData;

/// Draws the open loop's Bode plot of `data` as the step-response window shows it,
/// BodeChart::kPictureWidth x kPictureHeight pixels, and writes the picture to `file` as PNG.
/// Needs no display. Returns an error text, empty on success.
std::string WriteBodePng(const BodePlotData& data, const std::filesystem::path& file);

/// The same for the plot `bode` describes.
std::string WriteBodePng(const ModalBode& bode, const std::filesystem::path& file);

}  // namespace modal::ui
