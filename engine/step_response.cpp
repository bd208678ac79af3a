#include "engine/step_response.h"

#include "engine/core/closed_loop.h"
#include "engine/settings/message_log.h"
#include "engine/settings/texts.h"

namespace modal {

bool StableButSlow(const StepResponse& response) {
    return response.ended && response.history.trace.status == RunStatus::kDiverged &&
           response.poles && response.poles->Stable();
}

std::string DivergedClause(const StepResponse& response) {
    const auto limit = AsDouble(kErrorIntegralLimit);
    return StableButSlow(response) ? FormatLine(texts::kStableButSlow, limit)
                                   : FormatLine(texts::kErrorIntegralExceeded, limit);
}

}  // namespace modal
