// The 8-point Gauss-Legendre rule on [0, 1]: log(I + X) = sum w_k X (I + x_k X)^-1
// is the [8/8] Pade approximant of the matrix logarithm, which both the
// engine's own logm and the one over LAPACK evaluate with these nodes.
#pragma once

namespace kvx {

inline constexpr double kPadeLogNodes[8] = {0.0198550717512318841, 0.1016667612931866303, 0.2372337950418355070,
                                            0.4082826787521750975, 0.5917173212478249025, 0.7627662049581644930,
                                            0.8983332387068133697, 0.9801449282487681159};
inline constexpr double kPadeLogWeights[8] = {0.0506142681451881296, 0.1111905172266872352, 0.1568533229389436437,
                                              0.1813418916891809915, 0.1813418916891809915, 0.1568533229389436437,
                                              0.1111905172266872352, 0.0506142681451881296};

}  // namespace kvx
