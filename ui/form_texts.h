#pragma once

// The main window's own texts beyond those the engine shares, in UTF-8.
namespace modal::ui::form_texts {

// Added to the caption when the window was closed during a sweep.
inline constexpr const char* kClosingAfterSweep = " — окно закроется по окончании расчета";
inline constexpr const char* kClosingNow = " — расчет окончен, окно закрывается";

}  // namespace modal::ui::form_texts
