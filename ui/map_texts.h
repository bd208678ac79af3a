#pragma once

// The texts of the design map's dialog and window, in UTF-8. The formats take printf
// conversions.
namespace modal::ui::map_texts {

// The chart menu's item that opens the dialog.
inline constexpr const char* kBuildMap = "Построить карту…";

// The dialog.
inline constexpr const char* kDialogTitle = "Карта e(alfa, параметр)";
// %s: the user's decimal separator.
inline constexpr const char* kDialogIntro =
    "Каждая строка карты — развертка alfa из файла настроек при своем значении параметра. "
    "Десятичный разделитель: «%s».";
inline constexpr const char* kKeyLabel = "Параметр:";
inline constexpr const char* kFromLabel = "От:";
inline constexpr const char* kToLabel = "До:";
inline constexpr const char* kStepLabel = "Шаг:";
inline constexpr const char* kBuild = "Построить";
inline constexpr const char* kCancel = "Отмена";
inline constexpr const char* kRowCount = "Строк: %lld";

// Why the dialog does not start the map. %s: the field's name (kFromName, ...).
inline constexpr const char* kFromName = "От";
inline constexpr const char* kToName = "До";
inline constexpr const char* kStepName = "Шаг";
inline constexpr const char* kEmptyNumber = "Поле «%s» не заполнено";
inline constexpr const char* kNotANumber = "В поле «%s» не число: «%s»";
inline constexpr const char* kNotWhole = "%s принимает только целые значения, а в поле «%s» «%s»";
inline constexpr const char* kZeroStep = "Шаг не может быть равен нулю";
inline constexpr const char* kStepAway =
    "С этим шагом от «От» не дойти до «До»: для убывающих значений шаг отрицателен";
inline constexpr const char* kTooManyRows = "Строк больше 100 000: возьмите шаг крупнее";
inline constexpr const char* kBeyond32Bits = "Значения %s не укладываются в 32-разрядное целое";
inline constexpr const char* kTooManyPoints =
    "Карта из %lld строк по %lld точек больше 10 000 000 точек: окно ее не вмещает, ее строит "
    "modal-synth-cli map";

// The window.
// A map that grew beyond them on the way: its settings file changed under it.
inline constexpr const char* kMapOutgrew =
    "карта больше 10 000 000 точек: окно ее не вмещает, ее строит modal-synth-cli map";
inline constexpr const char* kWindowTitle = "Карта e(alfa, %s)";
inline constexpr const char* kCopyMap = "Скопировать карту в буфер";
inline constexpr const char* kRowsDone = "Рассчитано строк: %lld из %lld";
inline constexpr const char* kMapDone = "Карта построена: строк %lld";
inline constexpr const char* kRowsFailed =
    ", из них без оптимума %lld (причина — в подсказке строки)";
inline constexpr const char* kMapStopped = "Карта прервана: %s";

// The tool tip of a cell and of a row without one there.
inline constexpr const char* kRowPending = "строка еще не рассчитана";
inline constexpr const char* kNotRunHere = "при этом alfa расчета нет";
inline constexpr const char* kRequirementsFail = "запасы ниже требуемых";

}  // namespace modal::ui::map_texts
