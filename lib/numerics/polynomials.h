// Polynomial kernels: the coefficients of a list of roots, the
// characteristic polynomial of a square matrix, and the roots of a real or
// complex polynomial. Coefficients run highest power first (element 0
// leads); complex values are held as separate real and imaginary arrays;
// matrices are row-major. Every work area comes from the caller; nothing is
// allocated. Control design calls these kernels directly.
#pragma once
#include <cstdint>

namespace kvx {

// coef (n+1) receives prod(x - roots[i]), coef[0] = 1.
void buildPolyFromRealRoots(int32_t n, const double* roots, double* coef);

// coefRe/coefIm (n+1 each) receive prod(x - (re[i] + i im[i])). True when
// the roots pair as conjugates (the coefficients are then real): every root
// with a nonzero imaginary part has a later partner with the same real part
// and the negated imaginary part; a NaN imaginary part never pairs.
bool buildPolyFromComplexRoots(const double* re, const double* im, int32_t n, double* coefRe, double* coefIm);

// Characteristic polynomial (n+1 coefficients) of the real n-by-n matrix,
// which is destroyed, from its eigenvalues. work: 4n+1 cells. False when the
// eigenvalue iteration did not converge (coef is then not meaningful).
bool computeRealCharPoly(double* work, double* matrix, int32_t n, double* coef);

// Characteristic polynomial of the complex n-by-n matrix (re and im are
// destroyed) by a similarity reduction to companion form; perm receives the
// row and column order of the reduction. At an exactly zero pivot the
// polynomial is built from the eigenvalues of the complex Schur form
// instead, which needs work (2n cells). False when that iteration did not
// converge.
bool computeComplexCharPoly(int32_t n, double* re, double* im, double* coefRe, double* coefIm, int32_t* perm,
                            double* work);

// Roots of the real polynomial of degree n (coef[0] nonzero; coef is kept)
// from the eigenvalues of its companion matrix; zero roots come last.
// work: n*n + n cells. True when some root is complex.
bool computeRealPolyRoots(int32_t n, const double* coef, double* re, double* im, double* work);

// Roots of the complex polynomial of degree n (coefRe/coefIm kept) from the
// complex Schur form of its companion matrix; zero roots come last.
// work: 2n*n + 2n cells.
void computeComplexPolyRoots(int32_t n, const double* coefRe, const double* coefIm, double* re, double* im,
                             double* work);

// Roots of the real polynomial of degree n by Laguerre iteration for
// quadratic factors with deflation (coef is normalised and deflated in
// place). True when some root is complex.
bool computePolyRootsByQuadratics(int32_t n, double* coef, double* re, double* im);

// Roots of the complex polynomial of degree n by Laguerre iteration for one
// root at a time with deflation (coefRe/coefIm are overwritten). A root that
// fails 30 attempts is taken as the last start value.
void computeComplexPolyRootsByIteration(int32_t n, double* coefRe, double* coefIm, double* re, double* im);

}  // namespace kvx
