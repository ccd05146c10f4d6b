// Random variates of the named distributions, built from raw words of the
// context's current generator. The number and order of the words each
// variate takes is fixed (a variable number for the gamma-based rows), so a
// seeded generator repeats its arrays.
#pragma once

namespace kvx {

struct EngineContext;

bool normalVariate(EngineContext* ctx, double mu, double sigma, double* out);
bool uniformVariate(EngineContext* ctx, double a, double b, double* out);
bool chiSquareVariate(EngineContext* ctx, double k, double, double* out);
bool studentVariate(EngineContext* ctx, double k, double, double* out);
bool fVariate(EngineContext* ctx, double d1, double d2, double* out);
// mu is a rate here: the mean is 1/mu.
bool exponentialVariate(EngineContext* ctx, double mu, double, double* out);
bool betaVariate(EngineContext* ctx, double a, double b, double* out);
bool rayleighVariate(EngineContext* ctx, double b, double, double* out);
bool cauchyVariate(EngineContext* ctx, double a, double b, double* out);
bool chiVariate(EngineContext* ctx, double k, double, double* out);
// Joehnk's method below a = 1, one exponential word at a = 1, Best's
// rejection method XG above; false after 100 rejected attempts.
bool gammaVariate(EngineContext* ctx, double a, double b, double* out);
// theta scales a standard half-normal (mean theta sqrt(2/pi)).
bool halfNormalVariate(EngineContext* ctx, double theta, double, double* out);
bool laplaceVariate(EngineContext* ctx, double mu, double b, double* out);
bool logNormalVariate(EngineContext* ctx, double mu, double sigma, double* out);
bool nakagamiVariate(EngineContext* ctx, double m, double omega, double* out);
bool weibullVariate(EngineContext* ctx, double a, double b, double* out);

}  // namespace kvx
