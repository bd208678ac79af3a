#include "engine/core/float_faults.h"

namespace modal {

void CheckFloatFaults() {
    const int raised = std::fetestexcept(kFaultFlags);
    if (raised == 0) {
        return;
    }
    ClearFloatFaults();
    // Flags are sticky, so several may be set when they are tested. Between two checks an
    // overflow can only be followed by an invalid operation on its infinity, and a division by
    // zero likewise; neither invalid operation nor division by zero is ever followed by an
    // overflow. This order therefore names the fault that arose first.
    if ((raised & FE_OVERFLOW) != 0) {
        throw FloatingPointError(kOverflowMessage);
    }
    if ((raised & FE_DIVBYZERO) != 0) {
        throw FloatingPointError(kDivisionByZeroMessage);
    }
    throw FloatingPointError(kInvalidOperationMessage);
}

}  // namespace modal
