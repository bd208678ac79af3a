#include "engine/analysis/plant_error.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <span>

#include "engine/analysis/loop_polynomial.h"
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
/// sensitivity to the coefficients' rounding (Crossing::Conditioning) times that rounding
/// exceeds this, the crossing is checked on the plant's own map.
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

PlantScale ScaleAlong(const PlantScale& direction, double error) {
    return {1.0 + error * direction.a2, 1.0 + error * direction.a1, 1.0 + error * direction.Ku};
}

/// The last point between `low` (stable) and `high` (not) that `stable` says is stable, by
/// halving to adjacent doubles.
template <class Stable>
double LastStable(double low, double high, Stable stable) {
    constexpr int kHalvings = 200;
    for (int i = 0; i < kHalvings; ++i) {
        const double middle = low + (high - low) / 2.0;
        if (!(middle > low && middle < high)) {
            break;
        }
        (stable(middle) ? low : high) = middle;
    }
    return low;
}

using Reduced = std::array<double, kReducedCoefficients>;

/// One lane's polynomials out of a block.
std::array<Reduced, 4> PartsOf(const LanePlants& plants, std::size_t lane) {
    std::array<Reduced, 4> parts{};
    for (std::size_t part = 0; part < 4; ++part) {
        for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
            parts[part][i] = plants.coefficients[part][i][lane];
        }
    }
    return parts;
}

/// The reduced polynomial of a plant's loop under `controller` with the loop gain `gain`, its
/// roots divided by `radius`: the lanes' arithmetic, operation for operation.
Reduced Combined(const std::array<Reduced, 4>& parts, const LaneController& controller, double gain,
                 double radius) {
    const std::array<double, kReducedCoefficients> scale = MonicScales(radius);
    Reduced q{};
    for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
        const double share = controller.Ke * ((parts[1][i] + controller.b1 * parts[2][i]) +
                                              controller.b2 * parts[3][i]);
        q[i] = parts[0][i] * scale[i] + gain * (share * scale[i]);
    }
    return q;
}

std::complex<double> Evaluate(const Reduced& q, std::complex<double> z,
                              std::complex<double>* derivative) {
    std::complex<double> value = q[kReducedDegree];
    std::complex<double> slope = 0.0;
    for (std::size_t i = kReducedDegree; i-- > 0;) {
        slope = slope * z + value;
        value = value * z + q[i];
    }
    *derivative = slope;
    return value;
}

/// The root of `q` that Newton's iteration reaches from `start`; empty when it does not settle.
std::optional<std::complex<double>> NewtonRoot(const Reduced& q, std::complex<double> start) {
    constexpr int kIterations = 40;
    std::complex<double> z = start;
    for (int i = 0; i < kIterations; ++i) {
        std::complex<double> slope;
        const std::complex<double> value = Evaluate(q, z, &slope);
        if (value == 0.0) {
            return z;
        }
        if (!(std::norm(slope) > 0.0)) {
            return std::nullopt;
        }
        const std::complex<double> step = value / slope;
        z -= step;
        if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) {
            return std::nullopt;
        }
        constexpr double kSettled =
            16.0 * std::numeric_limits<double>::epsilon() * std::numeric_limits<double>::epsilon();
        if (std::norm(step) <= kSettled * std::norm(z)) {
            return z;
        }
    }
    return z;
}

/// The root of `q` of the largest modulus, from the eigenvalues of its companion matrix; empty
/// when they cannot be had.
std::optional<std::complex<double>> LargestRoot(const Reduced& q) {
    constexpr auto kDegree = static_cast<Eigen::Index>(kReducedDegree);
    const double lead = q[kReducedDegree];
    if (!(std::fabs(lead) > 0.0) || !std::isfinite(lead)) {
        return std::nullopt;
    }
    Eigen::Matrix<double, kDegree, kDegree> companion =
        Eigen::Matrix<double, kDegree, kDegree>::Zero();
    for (Eigen::Index i = 1; i < kDegree; ++i) {
        companion(i, i - 1) = 1.0;
    }
    for (Eigen::Index i = 0; i < kDegree; ++i) {
        companion(i, kDegree - 1) = -q[static_cast<std::size_t>(i)] / lead;
    }
    if (!companion.allFinite()) {
        return std::nullopt;
    }
    const Eigen::EigenSolver<Eigen::Matrix<double, kDegree, kDegree>> solver(
        companion, /*computeEigenvectors=*/false);
    if (solver.info() != Eigen::Success) {
        return std::nullopt;
    }
    std::complex<double> largest = 0.0;
    for (Eigen::Index i = 0; i < kDegree; ++i) {
        const std::complex<double> root = solver.eigenvalues()(i);
        if (std::norm(root) > std::norm(largest)) {
            largest = root;
        }
    }
    // Polished on the polynomial itself, which the companion matrix's rounding only
    // approximates.
    return NewtonRoot(q, largest);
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
        for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
            auto& c = node.plants.coefficients;
            c[0][i][lane] = plant->opened[i + 1];
            for (std::size_t unit = 0; unit < 3; ++unit) {
                c[unit + 1][i][lane] = plant->per_unit[unit][i + 1];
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

namespace {

/// Where one direction's pole crosses the unit circle within one step of the search: its
/// plants' polynomials interpolated between the nodes of its ray around the step, and the pole
/// followed by Newton's iteration in the error, the pole itself tracked by Newton's iteration
/// in z.
class Crossing {
public:
    template <class Nodes>
    Crossing(const Nodes& node_at, const Placement& placement, const LaneController& controller,
             double stable, double failing)
        : placement_(placement), stable_(stable), failing_(failing) {
        const bool centre = placement.block == Placement::Block::kCentre;
        first_ = FirstNode(placement, failing);
        for (std::size_t m = 0; m < kStencil; ++m) {
            const std::array<Reduced, 4> parts =
                PartsOf(node_at(centre ? 0 : first_ + m).plants, centre ? 0 : placement.lane);
            for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
                opened_[m][i] = parts[0][i];
                share_[m][i] = controller.Ke * ((parts[1][i] + controller.b1 * parts[2][i]) +
                                                controller.b2 * parts[3][i]);
            }
        }
    }

    /// How many nodes the interpolation takes: quintic, so that its error (some h^6 times the
    /// plants' sixth derivative) stays below the crossing's own rounding even where a2 nears 0.
    static constexpr std::size_t kStencil = 6;

    /// The first node the interpolation needs: the step lies between its middle two.
    static std::size_t FirstNode(const Placement& placement, double failing) {
        if (placement.block == Placement::Block::kCentre) {
            return 0;
        }
        const double x = failing * placement.along / kNodeSpacing;
        return std::min(static_cast<std::size_t>(std::max(0.0, std::ceil(x) - 3.0)),
                        kNodeCount - kStencil);
    }

    /// The polynomial at `error`, and its derivative in the error.
    Reduced At(double error, Reduced* slope) const {
        const double gain = 1.0 + error * placement_.direction.Ku;
        std::array<double, kStencil> weight{};
        std::array<double, kStencil> weight_slope{};
        if (placement_.block == Placement::Block::kCentre) {
            weight[0] = 1.0;
        } else {
            const double u = error * placement_.along / kNodeSpacing - static_cast<double>(first_);
            const double per_error = placement_.along / kNodeSpacing;
            for (std::size_t m = 0; m < kStencil; ++m) {
                double w = 1.0;
                double dw = 0.0;
                for (std::size_t n = 0; n < kStencil; ++n) {
                    if (n == m) {
                        continue;
                    }
                    const double denominator = static_cast<double>(m) - static_cast<double>(n);
                    const double factor = (u - static_cast<double>(n)) / denominator;
                    dw = dw * factor + w / denominator;
                    w *= factor;
                }
                weight[m] = w;
                weight_slope[m] = dw * per_error;
            }
        }
        Reduced q{};
        for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
            double opened = 0.0;
            double share = 0.0;
            double opened_slope = 0.0;
            double share_slope = 0.0;
            for (std::size_t m = 0; m < kStencil; ++m) {
                opened += weight[m] * opened_[m][i];
                share += weight[m] * share_[m][i];
                opened_slope += weight_slope[m] * opened_[m][i];
                share_slope += weight_slope[m] * share_[m][i];
            }
            q[i] = opened + gain * share;
            (*slope)[i] = opened_slope + gain * share_slope + placement_.direction.Ku * share;
        }
        return q;
    }

    /// Where a followed pole reaches the circle.
    struct Found {
        double error = 0.0;
        /// How much the root moves, relative to its size, per relative rounding of the
        /// polynomial's coefficients: large where poles cluster.
        double conditioning = 0.0;
    };

    /// The error where the pole reaches the circle, or empty when it could not be followed.
    std::optional<Found> Find() const {
        Reduced slope{};
        const std::optional<std::complex<double>> outside = LargestRoot(At(failing_, &slope));
        if (!outside || !(std::norm(*outside) >= 1.0)) {
            return std::nullopt;
        }
        double low = stable_;
        double high = failing_;
        double error = failing_;
        std::complex<double> root = *outside;
        constexpr int kIterations = 40;
        for (int i = 0; i < kIterations; ++i) {
            const Reduced q = At(error, &slope);
            const std::optional<std::complex<double>> next = NewtonRoot(q, root);
            if (!next) {
                return std::nullopt;
            }
            root = *next;
            const double f = std::norm(root) - 1.0;
            (f < 0.0 ? low : high) = error;
            std::complex<double> derivative;
            Evaluate(q, root, &derivative);
            if (std::fabs(f) <= kSettledRadius) {
                return Checked(error, q, root, derivative);
            }
            // dz/dP from q(z(P), P) = 0, and d|z|^2 / dP.
            std::complex<double> unused;
            const std::complex<double> moved = Evaluate(slope, root, &unused);
            const std::complex<double> dz = -moved / derivative;
            const double df = 2.0 * (std::conj(root) * dz).real();
            double next_error = error - f / df;
            if (!(next_error > low && next_error < high)) {
                next_error = low + (high - low) / 2.0;
            }
            if (!(std::fabs(next_error - error) > kSettledError * error)) {
                return Checked(next_error, q, root, derivative);
            }
            error = next_error;
        }
        return std::nullopt;
    }

    /// Whether the polynomial at `error` is stable, by the lanes' test.
    bool StableAt(double error) const {
        Reduced slope{};
        return ReducedSchurStable(At(error, &slope));
    }

    /// The error where the polynomials' own test turns from stable to not, by halving the step:
    /// for a pole that cannot be followed.
    double Bisected() const {
        return LastStable(stable_, failing_, [this](double error) { return StableAt(error); });
    }

private:
    /// |z|^2 - 1 this close to 0 is on the circle, as far as the polynomial's rounding tells.
    static constexpr double kSettledRadius = 1e-14;
    /// A step of Newton's iteration this small, relative to the error, ends it.
    static constexpr double kSettledError = 1e-14;

    /// The crossing at `error` when no other pole has left the circle before the one followed:
    /// the polynomial is stable just below it. `q` is the polynomial there, `root` the pole,
    /// `derivative` q' at it.
    std::optional<Found> Checked(double error, const Reduced& q, std::complex<double> root,
                                 std::complex<double> derivative) const {
        const double below = std::max(stable_, error * (1.0 - 1e-9));
        if (below > stable_ && !StableAt(below)) {
            return std::nullopt;
        }
        double size = 0.0;
        double power = 1.0;
        const double modulus = std::abs(root);
        for (const double coefficient : q) {
            size += std::fabs(coefficient) * power;
            power *= modulus;
        }
        const double sensitivity = size / (modulus * std::abs(derivative));
        return Found{error, std::isfinite(sensitivity) ? sensitivity
                                                       : std::numeric_limits<double>::infinity()};
    }

    const Placement& placement_;
    double stable_;
    double failing_;
    std::size_t first_ = 0;
    std::array<Reduced, kStencil> opened_{};
    std::array<Reduced, kStencil> share_{};
};

}  // namespace

bool PlantErrorSearch::StableByPoles(const ControllerParameters& parameters,
                                     const PlantScale& plant) const {
    const std::optional<LoopMap> map = SampledLoopMap(settings_, parameters, plant);
    if (!map) {
        return false;
    }
    const std::optional<LoopPoles> poles = PolesOf(*map);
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
    std::array<Reduced, 4> parts{};
    for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
        parts[0][i] = polynomials->opened[i + 1];
        for (std::size_t unit = 0; unit < 3; ++unit) {
            parts[unit + 1][i] = polynomials->per_unit[unit][i + 1];
        }
    }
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
        const std::optional<LoopMap> map =
            SampledLoopMap(settings_, parameters, ScaleAlong(direction, error));
        const std::optional<LoopPoles> poles = map ? PolesOf(*map) : std::nullopt;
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
                const std::array<Reduced, 4> parts = PartsOf(node.plants, placement.lane);
                // Near the circle the plant's own map decides.
                fails = !ReducedSchurStable(Combined(parts, controller, gain, outside)) ||
                        !StableByPoles(parameters, plant);
            }
            if (!fails) {
                continue;
            }
            if (analysable) {
                EnsureNodes(Crossing::FirstNode(placement, error) + Crossing::kStencil - 1);
                const Crossing crossing(
                    [this](std::size_t i) -> const PlantSearchNode& { return NodeAt(i); },
                    placement, controller, previous, error);
                const std::optional<Crossing::Found> found = crossing.Find();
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
            const std::optional<LoopMap> map =
                SampledLoopMap(settings_, parameters, ScaleAlong(placement.direction, low));
            const std::optional<LoopPoles> poles = map ? PolesOf(*map) : std::nullopt;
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
