#pragma once

#include <filesystem>
#include <string>

#include <QImage>

#include "picture_api/picture_module.h"

namespace modal::ui {

/// Draws the design map `source` describes into a picture of `width` x `height` pixels: e as
/// colour on a log scale with its colour bar, each cell its own colour (no smoothing), a hatch
/// where nothing ran, the lines where ρ = 1 and where max|u| reaches u0, each row's optimum
/// joined as a path, the axes' titles and a legend. `failure` gets a text when the cells could
/// not be read back.
QImage DrawMap(const ModalMapSource& source, int width, int height, std::string& failure);

/// Draws the map as DrawMap does and writes it to `file` as PNG. Returns an error text, empty on
/// success.
std::string WriteMapPng(const ModalMapSource& source, int width, int height,
                        const std::filesystem::path& file);

}  // namespace modal::ui
