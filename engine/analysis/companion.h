#pragma once

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <complex>

namespace modal {

/// The eigenvalues of the companion matrix of the monic polynomial
/// z^kN + monic[kN-1] z^(kN-1) + ... + monic[0], its roots, into eigenvalues[0] to [kN-1]; false
/// when they cannot be had. The matrix has its size fixed at compile time, so that nothing is
/// allocated.
template <int kN>
bool CompanionEigenvalues(const double* monic, std::complex<double>* eigenvalues) {
    Eigen::Matrix<double, kN, kN> companion = Eigen::Matrix<double, kN, kN>::Zero();
    for (int i = 0; i < kN; ++i) {
        companion(i, kN - 1) = -monic[i];
        if (i + 1 < kN) {
            companion(i + 1, i) = 1.0;
        }
    }
    if (!companion.allFinite()) {
        return false;
    }
    const Eigen::EigenSolver<Eigen::Matrix<double, kN, kN>> solver(companion,
                                                                   /*computeEigenvectors=*/false);
    if (solver.info() != Eigen::Success) {
        return false;
    }
    for (int i = 0; i < kN; ++i) {
        eigenvalues[i] = solver.eigenvalues()(i);
    }
    return true;
}

}  // namespace modal
