#include <optional>

#include "engine.h"
#include "float_faults.h"
#include "number_text.h"
#include "texts.h"

namespace modal {

TypedAlfaOutcome Engine::CalculateForTypedAlfa(std::string_view text) {
    // The data are echoed even when the text turns out not to be a number.
    LoadSettings();
    const std::optional<Wide> value = ParseReal(text, decimal_separator_);
    if (!value) {
        return TypedAlfaOutcome::kNotANumber;
    }
    alfa = StoreFloat(*value);  // a number beyond single precision overflows here
    ComputeParameters(alfa);
    PrintMessage(log_, texts::kGivenParameters, static_cast<double>(alfa),
                 static_cast<double>(parameters.Ke), static_cast<double>(parameters.b2),
                 static_cast<double>(parameters.b1));
    return TypedAlfaOutcome::kCalculated;
}

}  // namespace modal
