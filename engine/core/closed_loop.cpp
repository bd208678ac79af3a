/*
 * Runs the loop template with an observer that never stops it, so kCancelled cannot result.
 */
#include "engine/core/closed_loop.h"

namespace modal {

RunTrace IntegrateClosedLoop(const ModelSettings& settings,
                             const ControllerParameters& parameters) {
    NoObserver nobody;
    return IntegrateClosedLoop(settings, parameters, nobody);
}

}  // namespace modal
