#pragma once

#include <cfenv>  // feholdexcept, fesetenv and fenv_t

namespace modal {

/// Keeps the floating-point status flags raised inside its scope from leaking out of it.
///
/// The engine reports a fault from the sticky status flags it finds after its own arithmetic,
/// and those flags are shared by everything on the thread. The analysis works in double beside
/// the defined numbers and may raise flags that mean nothing there: a power of the period's
/// map that overflows (the answer is then "unavailable"), an invalid comparison inside the
/// eigenvalue iteration. Left set, the next check of the engine would report them as a fault
/// of a run. So the environment is saved on entry and restored on exit: flags pending before
/// stay pending, none raised inside survives. Saving with feholdexcept rather than fegetenv
/// also clears the flags and masks any enabled trap inside the scope, so a front end that
/// enabled traps is not interrupted by the analysis either.
class FloatEnvironmentGuard {
public:
    FloatEnvironmentGuard() noexcept { std::feholdexcept(&saved_); }

    ~FloatEnvironmentGuard() { std::fesetenv(&saved_); }

    FloatEnvironmentGuard(const FloatEnvironmentGuard&) = delete;
    FloatEnvironmentGuard& operator=(const FloatEnvironmentGuard&) = delete;

private:
    std::fenv_t saved_{};
};

}  // namespace modal
