#pragma once

#include <string_view>

namespace modal::bench {

/// W2: about 6000 runs of 200,000 steps each, the sweep a user with a fine step would start.
inline constexpr std::string_view kHeavySettings =
    "[Data]\nx1=1\nf0=0.1\nKu=1\nKf=0.1\npart=0.005\nu0=1000\n[L1P]\na2=0.1\na1=0.5\n"
    "[alfa]\nalfa1=0.5\nalfa2=6.5\nalfastep=0.001\n[Model]\nfactor=100\ntfinite=10\n";

}  // namespace modal::bench
