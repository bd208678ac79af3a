#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/analysis/plant_loop.h"
#include "engine/analysis/sampled_loop.h"
#include "engine/analysis/schur_lanes.h"
#include "engine/core/model.h"

namespace modal {

/// The largest plant error the tolerance reports, as a fraction: beyond it the plant's
/// coefficients could change sign.
inline constexpr double kPlantErrorCap = 0.99;

/// The step of the plant error's search, as a fraction.
inline constexpr double kPlantErrorStep = 0.005;

/// How close to 1 the spectral radius of a worst plant found without following its pole must be
/// for the plant to be named.
inline constexpr double kWorstPlantTolerance = 1e-6;

/// The plant at the error `error` along `direction`: the settings' scales times
/// (1 + error direction).
inline PlantScale ScaleAlong(const PlantScale& direction, double error) {
    return {1.0 + error * direction.a2, 1.0 + error * direction.a1, 1.0 + error * direction.Ku};
}

/// How far the plant error may reach along Ku alone, from the gain margins: the loop gain's
/// first crossing above 1 less 1, and 1 less its first crossing below 1; the cap when none.
struct KuLimits {
    double up = kPlantErrorCap;
    double down = kPlantErrorCap;
};

/// One node of the plant error's search: the 16 rays' plants at one error along them, side by
/// side.
struct PlantSearchNode {
    LanePlants plants;
    std::uint32_t analysable = 0;  ///< bit per ray: its loop could be analysed
};

/// Where the box of plant errors around the settings' plant first fails under one controller.
struct BoxFailure {
    /// The largest error tolerated, as a fraction; kPlantErrorCap when the search found none.
    double error = kPlantErrorCap;
    /// The plant on the edge of the box at `error` where the loop fails, as the settings'
    /// coefficients' scales; empty at the cap, or where the failure is a plant whose loop
    /// cannot be analysed rather than a pole on the unit circle.
    std::optional<PlantScale> worst;
};

/// The search for the plant error a controller tolerates: the largest P up to kPlantErrorCap
/// such that the loop stays stable for every plant whose a2, a1 and Ku are the settings' times
/// (1 + P d), d on the grid {-1, -1/2, 0, 1/2, 1}^3 of the surface of the cube [-1, 1]^3: its
/// corners, the middles and quarters of its edges and the points of its faces, 98 directions.
///
/// What it guarantees: at every step of kPlantErrorStep below the figure, every one of the 98
/// plants is stable; each is judged by the Schur-Cohn test of its characteristic polynomial
/// where the poles are clearly off the unit circle (by 1e-4, or kPolynomialBand where the
/// nominal loop's own poles are as near), by its own map's eigenvalues otherwise. Along Ku alone
/// (the centres of two faces) the gain margins say where it fails. Within the first step where
/// some plant fails, each failing direction is followed to where its pole crosses the unit
/// circle; the least such error is the figure, the first direction of equals its worst plant,
/// whose spectral radius is 1. A window of instability narrower than a step can be missed. The
/// figure does not depend on the order in which the directions are tried, nor on how many
/// controllers the search served before.
///
/// Structure makes it cheap: the plants of the grid lie on 16 rays from the settings' plant in
/// the (a2, a1) plane, Ku only moving the loop gain, and a plant's polynomial is affine in the
/// controller (PlantPolynomials). So the plants' polynomials are worked out once for the
/// settings, on demand and for any number of controllers and threads, and each controller's
/// search is Schur-Cohn tests in SIMD lanes (StableInLanes) and a pole followed to the circle.
class PlantErrorSearch {
public:
    explicit PlantErrorSearch(const ModelSettings& settings);

    /// Where the box fails under `parameters`, for a loop stable at the settings' plant whose
    /// gain margins give `ku`. `near_the_circle`: that loop's own poles lie within
    /// kPolynomialBand of the unit circle, where its polynomial's roots are known too poorly for
    /// the scan's narrow band, as when it samples far faster than the plant moves and every pole
    /// crowds about z = 1: then the eigenvalues decide wherever a pole is within kPolynomialBand.
    /// Safe to call from several threads at once. Leaves the status flags as it found them.
    BoxFailure FailureOf(const ControllerParameters& parameters, const KuLimits& ku,
                         bool near_the_circle = false) const;

private:
    bool StableByPoles(const ControllerParameters& parameters, const PlantScale& plant) const;
    /// Where the spectral radius of the plants along `direction` reaches 1 between `stable` and
    /// `failing`, from their own maps, starting at `guess`; empty when it does not in between.
    std::optional<double> ExactCrossing(const ControllerParameters& parameters,
                                        const PlantScale& direction, double stable, double failing,
                                        double guess) const;
    bool StableOnPlant(const ControllerParameters& parameters, const LaneController& controller,
                       const PlantScale& plant, double band) const;

    /// The nodes up to `last`, working out those not yet known.
    void EnsureNodes(std::size_t last) const;
    void ComputeNode(std::size_t index) const;

    /// The nodes along the rays, every half step up to the cap, and how many a block holds.
    static constexpr std::size_t kNodes = 397;
    static constexpr std::size_t kBlock = 32;
    using Block = std::array<PlantSearchNode, kBlock>;

    /// A node known to be there.
    const PlantSearchNode& NodeAt(std::size_t index) const {
        return (*blocks_[index / kBlock])[index % kBlock];
    }

    ModelSettings settings_;
    mutable std::mutex fill_;
    mutable std::atomic<std::size_t> ready_{0};  ///< nodes [0, ready_) are known
    /// Allocated as the searches first reach them: a loop that fails early, or a single
    /// point's search, keeps few.
    mutable std::array<std::unique_ptr<Block>, (kNodes + kBlock - 1) / kBlock> blocks_;
};

}  // namespace modal
