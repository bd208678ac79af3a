#pragma once

#include <cfenv>  // fetestexcept, feclearexcept and the FE_* flags
#include <stdexcept>

#include "engine/core/model.h"

namespace modal {

/// An invalid operation, a division by zero or an overflow in the engine's arithmetic.
/// Its message is the text the user sees in the error box.
class FloatingPointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The messages of the three faults, as the error box shows them. The texts catalogue lists
/// them with the program's other texts.
inline constexpr const char* kInvalidOperationMessage = "Invalid floating point operation";
inline constexpr const char* kDivisionByZeroMessage = "Floating point division by zero";
inline constexpr const char* kOverflowMessage = "Floating point overflow";

/// The status flags that end a command; underflow and inexact results pass.
inline constexpr int kFaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

inline bool FloatFaultPending() noexcept {
    return std::fetestexcept(kFaultFlags) != 0;
}

/// Forgets flags raised outside the engine's own arithmetic (library and toolkit code).
inline void ClearFloatFaults() noexcept {
    std::feclearexcept(FE_ALL_EXCEPT);
}

/// Throws FloatingPointError for a pending fault and clears the flags; does nothing otherwise.
void CheckFloatFaults();

/// Rounds an extended-precision result to the float it is stored as; an overflow there, or any
/// fault pending from the expression that produced the value, throws before anything is stored.
inline float StoreFloat(Wide value) {
    const auto stored = static_cast<float>(value);
    CheckFloatFaults();
    return stored;
}

}  // namespace modal
