// The bridge between the engine and the system's LAPACK and BLAS: the
// routines called (LP64: 32-bit INTEGER; gfortran's hidden lengths of the
// character arguments at the end), the planner that lays out copies and
// workspace in the data stack's free area, and the rules that turn LAPACK's
// status into engine errors.
//
// The programs do not link the libraries: they are opened with dlopen at the
// first call of a routine (`resolveRoutine`), so a run without linear algebra
// never maps them. The prototypes below only give the routines' types.
//
// Nothing here allocates: copies and workspace live above the top of the
// data stack, and the whole rest of the free area is offered to LAPACK as
// workspace. A LAPACK call cannot be interrupted: a cancel request is seen
// just before and just after each call (`lapackCancelled`).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/context/context.h"

extern "C" {
void dgemm_(const char* transa, const char* transb, const int32_t* m, const int32_t* n, const int32_t* k,
            const double* alpha, const double* a, const int32_t* lda, const double* b, const int32_t* ldb,
            const double* beta, double* c, const int32_t* ldc, size_t, size_t);
void zgemm_(const char* transa, const char* transb, const int32_t* m, const int32_t* n, const int32_t* k,
            const double* alpha, const double* a, const int32_t* lda, const double* b, const int32_t* ldb,
            const double* beta, double* c, const int32_t* ldc, size_t, size_t);
void dgetrf_(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* ipiv, int32_t* info);
void zgetrf_(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* ipiv, int32_t* info);
void dgesv_(const int32_t* n, const int32_t* nrhs, double* a, const int32_t* lda, int32_t* ipiv, double* b,
            const int32_t* ldb, int32_t* info);
void zgesv_(const int32_t* n, const int32_t* nrhs, double* a, const int32_t* lda, int32_t* ipiv, double* b,
            const int32_t* ldb, int32_t* info);
void dgelss_(const int32_t* m, const int32_t* n, const int32_t* nrhs, double* a, const int32_t* lda, double* b,
             const int32_t* ldb, double* s, const double* rcond, int32_t* rank, double* work, const int32_t* lwork,
             int32_t* info);
void zgelss_(const int32_t* m, const int32_t* n, const int32_t* nrhs, double* a, const int32_t* lda, double* b,
             const int32_t* ldb, double* s, const double* rcond, int32_t* rank, double* work, const int32_t* lwork,
             double* rwork, int32_t* info);
double dlange_(const char* norm, const int32_t* m, const int32_t* n, const double* a, const int32_t* lda,
               double* work, size_t);
double zlange_(const char* norm, const int32_t* m, const int32_t* n, const double* a, const int32_t* lda,
               double* work, size_t);
void dgecon_(const char* norm, const int32_t* n, const double* a, const int32_t* lda, const double* anorm,
             double* rcond, double* work, int32_t* iwork, int32_t* info, size_t);
void zgecon_(const char* norm, const int32_t* n, const double* a, const int32_t* lda, const double* anorm,
             double* rcond, double* work, double* rwork, int32_t* info, size_t);

void dgesvd_(const char* jobu, const char* jobvt, const int32_t* m, const int32_t* n, double* a, const int32_t* lda,
             double* s, double* u, const int32_t* ldu, double* vt, const int32_t* ldvt, double* work,
             const int32_t* lwork, int32_t* info, size_t, size_t);
void zgesvd_(const char* jobu, const char* jobvt, const int32_t* m, const int32_t* n, double* a, const int32_t* lda,
             double* s, double* u, const int32_t* ldu, double* vt, const int32_t* ldvt, double* work,
             const int32_t* lwork, double* rwork, int32_t* info, size_t, size_t);
void dgeev_(const char* jobvl, const char* jobvr, const int32_t* n, double* a, const int32_t* lda, double* wr,
            double* wi, double* vl, const int32_t* ldvl, double* vr, const int32_t* ldvr, double* work,
            const int32_t* lwork, int32_t* info, size_t, size_t);
void zgeev_(const char* jobvl, const char* jobvr, const int32_t* n, double* a, const int32_t* lda, double* w,
            double* vl, const int32_t* ldvl, double* vr, const int32_t* ldvr, double* work, const int32_t* lwork,
            double* rwork, int32_t* info, size_t, size_t);
void dgegv_(const char* jobvl, const char* jobvr, const int32_t* n, double* a, const int32_t* lda, double* b,
            const int32_t* ldb, double* alphar, double* alphai, double* beta, double* vl, const int32_t* ldvl,
            double* vr, const int32_t* ldvr, double* work, const int32_t* lwork, int32_t* info, size_t, size_t);
void zgegv_(const char* jobvl, const char* jobvr, const int32_t* n, double* a, const int32_t* lda, double* b,
            const int32_t* ldb, double* alpha, double* beta, double* vl, const int32_t* ldvl, double* vr,
            const int32_t* ldvr, double* work, const int32_t* lwork, double* rwork, int32_t* info, size_t, size_t);
// SELECT and SELCTG are not referenced with SORT "N"; BWORK is a LOGICAL array.
void dgees_(const char* jobvs, const char* sort, void* select, const int32_t* n, double* a, const int32_t* lda,
            int32_t* sdim, double* wr, double* wi, double* vs, const int32_t* ldvs, double* work,
            const int32_t* lwork, int32_t* bwork, int32_t* info, size_t, size_t);
void zgees_(const char* jobvs, const char* sort, void* select, const int32_t* n, double* a, const int32_t* lda,
            int32_t* sdim, double* w, double* vs, const int32_t* ldvs, double* work, const int32_t* lwork,
            double* rwork, int32_t* bwork, int32_t* info, size_t, size_t);
void dgges_(const char* jobvsl, const char* jobvsr, const char* sort, void* selctg, const int32_t* n, double* a,
            const int32_t* lda, double* b, const int32_t* ldb, int32_t* sdim, double* alphar, double* alphai,
            double* beta, double* vsl, const int32_t* ldvsl, double* vsr, const int32_t* ldvsr, double* work,
            const int32_t* lwork, int32_t* bwork, int32_t* info, size_t, size_t, size_t);
void zgges_(const char* jobvsl, const char* jobvsr, const char* sort, void* selctg, const int32_t* n, double* a,
            const int32_t* lda, double* b, const int32_t* ldb, int32_t* sdim, double* alpha, double* beta,
            double* vsl, const int32_t* ldvsl, double* vsr, const int32_t* ldvsr, double* work, const int32_t* lwork,
            double* rwork, int32_t* bwork, int32_t* info, size_t, size_t, size_t);
void dgeqrf_(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, double* tau, double* work,
             const int32_t* lwork, int32_t* info);
void zgeqrf_(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, double* tau, double* work,
             const int32_t* lwork, int32_t* info);
void dgeqpf_(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* jpvt, double* tau,
             double* work, int32_t* info);
void zgeqpf_(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* jpvt, double* tau,
             double* work, double* rwork, int32_t* info);
void dorgqr_(const int32_t* m, const int32_t* n, const int32_t* k, double* a, const int32_t* lda, const double* tau,
             double* work, const int32_t* lwork, int32_t* info);
void zung2r_(const int32_t* m, const int32_t* n, const int32_t* k, double* a, const int32_t* lda, const double* tau,
             double* work, int32_t* info);
void dpotrf_(const char* uplo, const int32_t* n, double* a, const int32_t* lda, int32_t* info, size_t);
void zpotrf_(const char* uplo, const int32_t* n, double* a, const int32_t* lda, int32_t* info, size_t);
void dgehrd_(const int32_t* n, const int32_t* ilo, const int32_t* ihi, double* a, const int32_t* lda, double* tau,
             double* work, const int32_t* lwork, int32_t* info);
void zgehrd_(const int32_t* n, const int32_t* ilo, const int32_t* ihi, double* a, const int32_t* lda, double* tau,
             double* work, const int32_t* lwork, int32_t* info);
void dorghr_(const int32_t* n, const int32_t* ilo, const int32_t* ihi, double* a, const int32_t* lda,
             const double* tau, double* work, const int32_t* lwork, int32_t* info);
void zunghr_(const int32_t* n, const int32_t* ilo, const int32_t* ihi, double* a, const int32_t* lda,
             const double* tau, double* work, const int32_t* lwork, int32_t* info);
void dgebal_(const char* job, const int32_t* n, double* a, const int32_t* lda, int32_t* ilo, int32_t* ihi,
             double* scale, int32_t* info, size_t);
void zgebal_(const char* job, const int32_t* n, double* a, const int32_t* lda, int32_t* ilo, int32_t* ihi,
             double* scale, int32_t* info, size_t);

// The error handler LAPACK and BLAS call on an illegal argument: it records
// the routine and the parameter and returns (the process goes on).
void xerbla_(const char* srname, const int32_t* info, size_t length);
}

namespace kvx::lapack {

// The routines called, as (Routine, symbol) pairs.
#define KVX_LAPACK_ROUTINES(X)                                                                                       \
    X(Dgemm, dgemm_) X(Zgemm, zgemm_) X(Dgetrf, dgetrf_) X(Zgetrf, zgetrf_) X(Dgesv, dgesv_) X(Zgesv, zgesv_)        \
    X(Dgelss, dgelss_) X(Zgelss, zgelss_) X(Dlange, dlange_) X(Zlange, zlange_) X(Dgecon, dgecon_)                   \
    X(Zgecon, zgecon_) X(Dgesvd, dgesvd_) X(Zgesvd, zgesvd_) X(Dgeev, dgeev_) X(Zgeev, zgeev_) X(Dgegv, dgegv_)      \
    X(Zgegv, zgegv_) X(Dgees, dgees_) X(Zgees, zgees_) X(Dgges, dgges_) X(Zgges, zgges_) X(Dgeqrf, dgeqrf_)          \
    X(Zgeqrf, zgeqrf_) X(Dgeqpf, dgeqpf_) X(Zgeqpf, zgeqpf_) X(Dorgqr, dorgqr_) X(Zung2r, zung2r_)                   \
    X(Dpotrf, dpotrf_) X(Zpotrf, zpotrf_) X(Dgehrd, dgehrd_) X(Zgehrd, zgehrd_) X(Dorghr, dorghr_)                   \
    X(Zunghr, zunghr_) X(Dgebal, dgebal_) X(Zgebal, zgebal_)

// The addresses of the routines in the opened libraries, one member per
// routine under the routine's symbol; null until resolved or when missing.
struct Routines {
#define KVX_LAPACK_SLOT(routine, symbol) decltype(&::symbol) symbol = nullptr;
    KVX_LAPACK_ROUTINES(KVX_LAPACK_SLOT)
#undef KVX_LAPACK_SLOT
};

// The tolerance of the group.
constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// The routines called, with their documented minimum workspace.
enum class Routine : uint8_t {
#define KVX_LAPACK_ENUM(routine, symbol) routine,
    KVX_LAPACK_ROUTINES(KVX_LAPACK_ENUM)
#undef KVX_LAPACK_ENUM
};

// Minimum workspace of a routine for an m-by-n matrix and nrhs right-hand
// sides (xGEEV: nrhs 1 when the eigenvectors are computed; the Schur
// routines count their LOGICAL BWORK as IWORK): WORK in elements of the routine's work type (8 bytes for D, 16 for
// Z), RWORK in doubles, IWORK in integers.
struct WorkspaceNeed {
    int64_t work = 0;
    int64_t rwork = 0;
    int64_t iwork = 0;
};
WorkspaceNeed minimumWorkspace(Routine r, int64_t m, int64_t n, int64_t nrhs);
// Each array as large as the larger of the two (one area serving two routines).
WorkspaceNeed widest(WorkspaceNeed a, WorkspaceNeed b);
const char* routineName(Routine r);

// Lays out the free area from `start` (a cell at or above the data top) to
// the end of the data stack: fixed arrays first, in the order asked for,
// then the variable workspace, which takes all of the rest. Pointers are
// handed out before the check; none may be used unless `fits()`.
class WorkspacePlanner {
public:
    WorkspacePlanner(EngineContext* ctx, uint64_t* start);

    double* doubles(int64_t count);
    double* complexes(int64_t count) { return doubles(2 * count); }
    int32_t* ints(int64_t count);
    // The routine's RWORK and IWORK among the fixed arrays and its WORK as
    // the rest of the area (at least the minimum); LWORK in work elements,
    // clamped to INT32_MAX.
    void workspace(Routine r, int64_t m, int64_t n, int64_t nrhs);
    // The same for a need that serves several routines, WORK in 16-byte
    // elements when `complex`.
    void workspace(const WorkspaceNeed& need, bool complex);
    double* work() const { return work_; }
    int32_t lwork() const { return lwork_; }
    double* rwork() const { return rwork_; }
    int32_t* iwork() const { return iwork_; }

    // The copies, arrays and minimum workspace fit in the free area.
    bool fits() const { return fits_; }

private:
    char* cursor_;
    char* end_;
    bool fits_ = true;
    double* work_ = nullptr;
    int32_t lwork_ = 0;
    double* rwork_ = nullptr;
    int32_t* iwork_ = nullptr;
};

// The data cell where the value at depth begins.
uint64_t* valueStart(EngineContext* ctx, int32_t depth);
// Where a built-in's workspace begins when its results replace the `count`
// values on top and take `resultCells` cells from the first one's start: at
// the data top, or beyond the results' end when they are larger.
uint64_t* workspaceStart(EngineContext* ctx, int32_t count, int64_t resultCells);

// Opens the libraries on the first call (the process keeps them) and finds
// routine r in them; *routines then holds its address. When the libraries
// cannot be opened or lack the routine: 224 "Library not found", with
// "** LAPACK: <routine>: <reason>\n" written on stream 2.
int32_t resolveRoutine(EngineContext* ctx, Routine r, const Routines** routines);

// Before a call: clears the record of the error handler. After a call:
// 108 "Bad argument" when the error handler was reached or `info` < 0
// (nothing is written: the libraries' messages never reach the output);
// else 0.
void beginCall();
int32_t checkCall(EngineContext* ctx, Routine r, int32_t info);
// Whether the error handler was reached since beginCall, and what it got.
bool errorHandlerReached(char name[8], int32_t* parameter);

// Polls for a cancel request around a LAPACK call of about `work`
// multiply-adds; true when the built-in must stop (status 501). Only
// meaningful inside a kernel cancel scope.
bool lapackCancelled(int64_t work);

}  // namespace kvx::lapack
