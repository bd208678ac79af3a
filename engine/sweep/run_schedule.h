#pragma once

#include <cstddef>

namespace modal {

/// How a sweep spreads its runs over threads; 0 anywhere means the default.
struct RunSchedule {
    unsigned jobs = 0;           ///< worker threads; default one per hardware thread
    std::size_t batch_size = 0;  ///< consecutive runs a worker takes at once
    std::size_t lookahead = 0;   ///< runs computed ahead of the consumer, at most
    /// No workers at all: the sweep makes every run itself, one after another.
    bool on_sweep_thread = false;
};

/// The worker threads a sweep takes by default: one per processor this process may run on, so
/// that a sweep confined to a few of them (`taskset`, a container's CPU set) starts no more
/// threads than it has processors.
unsigned DefaultJobs();

}  // namespace modal
