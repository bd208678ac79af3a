#include "engine/analysis/plant_error.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "engine/analysis/loop_polynomial.h"
#include "engine/analysis/pole_crossing.h"
#include "float_environment.h"

namespace modal {
namespace {

/// The plants' polynomials are known at every half step along each ray: a plant of the grid at
/// error P lies at P on its ray, or at P / 2 for the points halfway out on the cube's faces.
constexpr double kNodeSpacing = kPlantErrorStep / 2.0;
constexpr std::size_t kSteps = 198;  ///< kSteps steps reach kPlantErrorCap
constexpr std::size_t kNodeCount = 2 * kSteps + 1;
/// How many nodes are worked out at once, so that the threads seldom queue for them.
constexpr std::size_t kNodeChunk = 8;

/// How close to the unit circle the scan does not trust a polynomial's roots, but the
/// eigenvalues of the plant's own map. The polynomials' coefficients carry some 1e-13 of
/// rounding, which moves a simple root by about as much, and the roots of the three poles the
/// design places together by its cube root, some 5e-5; off the nominal plant the plant error
/// itself parts them far more.
constexpr double kScanBand = 1e-4;

/// How far a followed pole's crossing may be trusted without the eigenvalues: where the root's
/// sensitivity to the coefficients' rounding (PoleCrossing::Found's conditioning) times that
/// rounding exceeds this, the crossing is checked on the plant's own map.
constexpr double kTrustedRootError = 1e-8;
constexpr double kCoefficientRounding = 1e-11;

/// A ray in the (a2, a1) plane: a2 and a1 are the settings' times (1 + t a2), (1 + t a1).
struct Ray {
    double a2;
    double a1;
};

/// The rays through the grid's points on the square's edge: first those through its corners
/// and the middles of its sides, whose halfway points are the grid's inner points too.
constexpr std::array<Ray, kPlantLanes> kRays = {{
    {-1.0, -1.0},
    {-1.0, 0.0},
    {-1.0, 1.0},
    {0.0, -1.0},
    {0.0, 1.0},
    {1.0, -1.0},
    {1.0, 0.0},
    {1.0, 1.0},
    {-1.0, -0.5},
    {-1.0, 0.5},
    {1.0, -0.5},
    {1.0, 0.5},
    {-0.5, -1.0},
    {0.5, -1.0},
    {-0.5, 1.0},
    {0.5, 1.0},
}};
constexpr std::size_t kInnerRays = 8;

/// The loop gains the grid's Ku takes at error P, relative to P: on the cube's edges and faces
/// through the square's edge every fifth of the range, on the faces through its inside only
/// the faces' own.
constexpr std::array<double, 5> kOuterKu = {-1.0, -0.5, 0.0, 0.5, 1.0};
constexpr std::array<double, 2> kInnerKu = {-1.0, 1.0};

/// Where a direction of the grid lies among the blocks the lanes test.
struct Placement {
    enum class Block { kOuter, kInner, kCentre } block = Block::kCentre;
    std::size_t lane = 0;  ///< the ray, or 0 for the centre
    std::size_t gain = 0;  ///< the index into kOuterKu or kInnerKu
    double along = 0.0;    ///< how far along its ray the plant lies, as a part of P
    PlantScale direction;
};

std::size_t IndexOf(std::span<const double> values, double value) {
    return static_cast<std::size_t>(std::find(values.begin(), values.end(), value) -
                                    values.begin());
}

/// The 98 directions of the grid, corners first, each where the lanes test it.
std::vector<Placement> GridDirections() {
    std::vector<Placement> corners;
    std::vector<Placement> rest;
    constexpr std::array<double, 5> kSteps5 = {-1.0, -0.5, 0.0, 0.5, 1.0};
    for (const double a2 : kSteps5) {
        for (const double a1 : kSteps5) {
            for (const double ku : kSteps5) {
                const int on_faces =
                    (std::fabs(a2) == 1.0) + (std::fabs(a1) == 1.0) + (std::fabs(ku) == 1.0);
                if (on_faces == 0) {
                    continue;
                }
                Placement placement;
                placement.direction = {a2, a1, ku};
                const double reach = std::max(std::fabs(a2), std::fabs(a1));
                if (reach == 0.0) {
                    placement.block = Placement::Block::kCentre;
                    placement.gain = IndexOf(kInnerKu, ku);
                } else {
                    const double scale = 1.0 / reach;
                    const Ray ray{a2 * scale, a1 * scale};
                    placement.lane = static_cast<std::size_t>(
                        std::find_if(
                            kRays.begin(), kRays.end(),
                            [&](const Ray& r) { return r.a2 == ray.a2 && r.a1 == ray.a1; }) -
                        kRays.begin());
                    placement.along = reach;
                    if (reach == 1.0) {
                        placement.block = Placement::Block::kOuter;
                        placement.gain = IndexOf(kOuterKu, ku);
                    } else {
                        placement.block = Placement::Block::kInner;
                        placement.gain = IndexOf(kInnerKu, ku);
                    }
                }
                (on_faces == 3 ? corners : rest).push_back(placement);
            }
        }
    }
    corners.insert(corners.end(), rest.begin(), rest.end());
    return corners;
}

const std::vector<Placement>& Directions() {
    static const std::vector<Placement> directions = GridDirections();
    return directions;
}

double ErrorAtStep(std::size_t step) {
    return std::min(static_cast<double>(step) * kPlantErrorStep, kPlantErrorCap);
}

double NodeDistance(std::size_t node) {
    return std::min(static_cast<double>(node) * kNodeSpacing, kPlantErrorCap);
}

/// The first node a crossing along `placement`'s ray needs within the step that ends at
/// `failing`: the step lies between the stencil's middle two.
std::size_t FirstNode(const Placement& placement, double failing) {
    const double x = failing * placement.along / kNodeSpacing;
    return std::min(static_cast<std::size_t>(std::max(0.0, std::ceil(x) - 3.0)),
                    kNodeCount - PoleCrossing::kStencil);
}

}  // namespace

PlantErrorSearch::PlantErrorSearch(const ModelSettings& settings) : settings_(settings) {
    static_assert(kNodes == kNodeCount);
}

void PlantErrorSearch::ComputeNode(std::size_t index) const {
    std::unique_ptr<Block>& block = blocks_[index / kBlock];
    if (!block) {
        block = std::make_unique<Block>();
    }
    PlantSearchNode& node = (*block)[index % kBlock];
    const double distance = NodeDistance(index);
    node.analysable = 0;
    for (std::size_t lane = 0; lane < kPlantLanes; ++lane) {
        const Ray& ray = kRays[lane];
        const std::optional<PlantPolynomials> plant =
            PlantPolynomialsOf(settings_, {1.0 + distance * ray.a2, 1.0 + distance * ray.a1, 1.0});
        if (!plant) {
            continue;
        }
        node.analysable |= 1u << lane;
        const ReducedParts parts = PartsOf(*plant);
        for (std::size_t part = 0; part < parts.size(); ++part) {
            for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
                node.plants.coefficients[part][i][lane] = parts[part][i];
            }
        }
    }
}

void PlantErrorSearch::EnsureNodes(std::size_t last) const {
    if (ready_.load(std::memory_order_acquire) > last) {
        return;
    }
    const std::lock_guard lock(fill_);
    std::size_t ready = ready_.load(std::memory_order_relaxed);
    const std::size_t wanted = std::min(kNodeCount, std::max(last + 1, ready + kNodeChunk));
    while (ready < wanted) {
        ComputeNode(ready);
        ++ready;
        ready_.store(ready, std::memory_order_release);
    }
}

bool PlantErrorSearch::StableByPoles(const ControllerParameters& parameters,
                                     const PlantScale& plant) const {
    const std::optional<LoopPoles> poles = AnalyseSampledLoop(settings_, parameters, plant);
    return poles && poles->Stable();
}

bool PlantErrorSearch::StableOnPlant(const ControllerParameters& parameters,
                                     const LaneController& controller, const PlantScale& plant,
                                     double band) const {
    const std::optional<PlantPolynomials> polynomials =
        PlantPolynomialsOf(settings_, {plant.a2, plant.a1, 1.0});
    if (!polynomials) {
        return false;
    }
    const ReducedParts parts = PartsOf(*polynomials);
    if (ReducedSchurStable(Combined(parts, controller, plant.Ku, 1.0 - band))) {
        return true;
    }
    if (!ReducedSchurStable(Combined(parts, controller, plant.Ku, 1.0 + band))) {
        return false;
    }
    return StableByPoles(parameters, plant);
}

std::optional<double> PlantErrorSearch::ExactCrossing(const ControllerParameters& parameters,
                                                      const PlantScale& direction, double stable,
                                                      double failing, double guess) const {
    const auto excess = [&](double error) -> std::optional<double> {
        const std::optional<LoopPoles> poles =
            AnalyseSampledLoop(settings_, parameters, ScaleAlong(direction, error));
        if (!poles) {
            return std::nullopt;
        }
        return poles->spectral_radius - 1.0;
    };
    double low = stable;
    double high = failing;
    std::optional<double> at_low = excess(low);
    std::optional<double> at_high = excess(high);
    if (!at_low || !at_high || !(*at_low < 0.0) || !(*at_high >= 0.0)) {
        return std::nullopt;
    }
    double error = std::clamp(guess, low, high);
    // Regula falsi from the polynomial's guess, halving where it stalls, to the tolerance of a
    // worst plant.
    constexpr int kIterations = 60;
    for (int i = 0; i < kIterations; ++i) {
        const std::optional<double> f = excess(error);
        if (!f) {
            return std::nullopt;
        }
        if (*f < 0.0) {
            low = error;
            at_low = f;
        } else {
            high = error;
            at_high = f;
        }
        if (std::fabs(*f) <= kWorstPlantTolerance / 4.0 && *f < 0.0) {
            return low;
        }
        double next = (low * *at_high - high * *at_low) / (*at_high - *at_low);
        if (!(next > low && next < high) || i % 3 == 2) {
            next = low + (high - low) / 2.0;
        }
        if (!(next > low && next < high)) {
            break;
        }
        error = next;
    }
    return *at_low >= -kWorstPlantTolerance ? std::optional<double>(low) : std::nullopt;
}

BoxFailure PlantErrorSearch::FailureOf(const ControllerParameters& parameters, const KuLimits& ku,
                                       bool near_the_circle) const {
    const FloatEnvironmentGuard guard;
    LaneController controller;
    controller.Ke = static_cast<double>(parameters.Ke);
    controller.b1 = static_cast<double>(parameters.b1);
    controller.b2 = static_cast<double>(parameters.b2);
    const std::vector<Placement>& directions = Directions();
    const double band = near_the_circle ? kPolynomialBand : kScanBand;
    const double inside = 1.0 - band;
    const double outside = 1.0 + band;
    const double centre_limit = std::min(ku.up, ku.down);
    EnsureNodes(0);
    // No box around an unstable loop is stable. Near the circle the polynomial cannot tell, and
    // the caller's eigenvalues have said it is stable.
    if ((NodeAt(0).analysable & 1u) == 0 ||
        !ReducedSchurStable(Combined(PartsOf(NodeAt(0).plants, 0), controller, 1.0, outside))) {
        return {0.0, std::nullopt};
    }

    for (std::size_t step = 1; step <= kSteps; ++step) {
        const double error = ErrorAtStep(step);
        EnsureNodes(2 * step);
        std::array<double, kOuterKu.size()> outer_gains{};
        for (std::size_t g = 0; g < kOuterKu.size(); ++g) {
            outer_gains[g] = 1.0 + error * kOuterKu[g];
        }
        std::array<double, kInnerKu.size()> inner_gains{};
        for (std::size_t g = 0; g < kInnerKu.size(); ++g) {
            inner_gains[g] = 1.0 + error * kInnerKu[g];
        }
        const PlantSearchNode& outer = NodeAt(2 * step);
        const PlantSearchNode& inner = NodeAt(step);
        std::array<std::uint32_t, kOuterKu.size()> outer_clear{};
        std::array<std::uint32_t, kInnerKu.size()> inner_clear{};
        StableInLanes(outer.plants, kPlantLanes, controller, outer_gains, inside, outer_clear);
        StableInLanes(inner.plants, kInnerRays, controller, inner_gains, inside, inner_clear);
        // Nearly every step is clear in every direction: one look at the bits says so.
        constexpr std::uint32_t kOuterLanes = (1u << kPlantLanes) - 1u;
        constexpr std::uint32_t kInnerLanes = (1u << kInnerRays) - 1u;
        bool all_clear = error < centre_limit;
        for (const std::uint32_t bits : outer_clear) {
            all_clear = all_clear && (bits & outer.analysable & kOuterLanes) == kOuterLanes;
        }
        for (const std::uint32_t bits : inner_clear) {
            all_clear = all_clear && (bits & inner.analysable & kInnerLanes) == kInnerLanes;
        }
        if (all_clear) {
            continue;
        }

        const double previous = ErrorAtStep(step - 1);
        BoxFailure failure;
        std::optional<std::size_t> failed;
        const auto take = [&](std::size_t index, double last_stable, bool names_plant) {
            if (!failed || last_stable < failure.error) {
                failure.error = last_stable;
                failure.worst.reset();
                if (names_plant) {
                    failure.worst = ScaleAlong(directions[index].direction, last_stable);
                }
                failed = index;
            }
        };
        for (std::size_t index = 0; index < directions.size(); ++index) {
            const Placement& placement = directions[index];
            if (placement.block == Placement::Block::kCentre) {
                // The Ku line alone: the gain margins say where it fails.
                const double limit = placement.direction.Ku > 0.0 ? ku.up : ku.down;
                if (error >= limit) {
                    take(index, limit, limit < kPlantErrorCap);
                }
                continue;
            }
            const bool outer_block = placement.block == Placement::Block::kOuter;
            const PlantSearchNode& node = outer_block ? outer : inner;
            const std::uint32_t clear =
                outer_block ? outer_clear[placement.gain] : inner_clear[placement.gain];
            const bool analysable = ((node.analysable >> placement.lane) & 1u) != 0;
            if (analysable && ((clear >> placement.lane) & 1u) != 0) {
                continue;
            }
            const PlantScale plant = ScaleAlong(placement.direction, error);
            const double gain = 1.0 + error * placement.direction.Ku;
            bool fails = !analysable;
            if (analysable) {
                // Near the circle the plant's own map decides.
                fails = !ReducedSchurStable(Combined(PartsOf(node.plants, placement.lane),
                                                     controller, gain, outside)) ||
                        !StableByPoles(parameters, plant);
            }
            if (!fails) {
                continue;
            }
            if (analysable) {
                const std::size_t first = FirstNode(placement, error);
                EnsureNodes(first + PoleCrossing::kStencil - 1);
                std::array<ReducedParts, PoleCrossing::kStencil> stencil{};
                for (std::size_t m = 0; m < stencil.size(); ++m) {
                    stencil[m] = PartsOf(NodeAt(first + m).plants, placement.lane);
                }
                const PoleCrossing crossing(stencil, first, placement.along, kNodeSpacing,
                                            placement.direction.Ku, controller, previous, error);
                const std::optional<PoleCrossing::Found> found = crossing.Find();
                if (found && found->conditioning * kCoefficientRounding <= kTrustedRootError) {
                    take(index, found->error, true);
                    continue;
                }
                // Clustered poles, or a pole the polynomials cannot follow: they only guess
                // where the plant's own map crosses.
                const double guess = found ? found->error : crossing.Bisected();
                if (const std::optional<double> exact =
                        ExactCrossing(parameters, placement.direction, previous, error, guess)) {
                    take(index, *exact, true);
                    continue;
                }
            }
            // No pole to follow: halve the step, each plant judged by its own loop.
            const double low = LastStable(previous, error, [&](double middle) {
                return StableOnPlant(parameters, controller,
                                     ScaleAlong(placement.direction, middle), band);
            });
            const std::optional<LoopPoles> poles =
                AnalyseSampledLoop(settings_, parameters, ScaleAlong(placement.direction, low));
            // A failure that is the map's range, not a pole on the circle, names no plant.
            take(index, low,
                 poles && std::fabs(poles->spectral_radius - 1.0) <= kWorstPlantTolerance);
        }
        if (failed) {
            return failure;
        }
    }
    return {};
}

}  // namespace modal
