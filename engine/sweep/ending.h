#pragma once

namespace modal {

/// How a command ended: what the front ends report beside the log.
enum class Ending {
    kCompleted,       ///< the command did all it was asked
    kNoRunCompleted,  ///< a sweep without one completed run: no optimum
    kRefused,         ///< settings refused before anything ran; a log line says why
    kAlfaStepLost,    ///< a sweep whose alfa stopped growing; a log line says so
    kFault,           ///< an arithmetic fault ended it
    kNotANumber,      ///< the typed degree of stability was no number
};

}  // namespace modal
