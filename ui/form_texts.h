#pragma once

// The main window's own texts beyond those the engine shares, in UTF-8.
namespace modal::ui::form_texts {

// Added to the caption when the window was closed during a sweep.
inline constexpr const char* kClosingAfterSweep = " — окно закроется по окончании расчета";
inline constexpr const char* kClosingNow = " — расчет окончен, окно закрывается";

// Added to the caption while a long sweep runs: the share done and the time left.
inline constexpr const char* kProgress = " — выполнено %.0f%%";
inline constexpr const char* kProgressWithTimeLeft = " — выполнено %.0f%%, осталось %.0f сек";

// The second line of the box that asks for a degree of stability, when the text typed is a
// number written with the other decimal separator.
inline constexpr const char* kSeparatorHint = "Десятичный разделитель на этом компьютере: «%s»";

// The tool tip's analysis line: the sampled loop's spectral radius, and the verdict where the
// loop does not settle.
inline constexpr const char* kPointToolTipRadius = "ρ=%.4f";
inline constexpr const char* kPointToolTipUnstable = " (неустойчива)";

inline constexpr const char* kEdit1Placeholder = "alfa";
inline constexpr const char* kResetZoom = "Исходный масштаб";

// The line that names the settings file, and its menu.
inline constexpr const char* kSettingsFile = "Файл настроек: ";
inline constexpr const char* kSettingsFileHint =
    "Правая кнопка мыши: открыть папку с файлом настроек";
inline constexpr const char* kOpenSettingsFolder = "Открыть папку с файлом настроек";

}  // namespace modal::ui::form_texts
