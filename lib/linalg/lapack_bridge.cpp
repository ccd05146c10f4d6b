// The LAPACK bridge: minimum workspaces, the free-area planner, the error
// handler and the status rules.
#include "lib/linalg/lapack_bridge.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/value.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx::lapack {

namespace {

// What the error handler last received; cleared before every call.
struct HandlerRecord {
    bool reached = false;
    char name[8] = {};
    int32_t parameter = 0;
};
thread_local HandlerRecord gHandler;

// Routines that take no WORK, RWORK or IWORK array, so all three counts stay zero.
WorkspaceNeed none(int64_t, int64_t, int64_t) { return {}; }
// With k = min(m, n) and m = 5, n = 3, nrhs = 2: k = 3, and 3*3 + max(6, 5, 2) gives 15 elements
// of WORK.
WorkspaceNeed dgelss(int64_t m, int64_t n, int64_t nrhs) {
    const int64_t k = std::min(m, n);
    return {std::max<int64_t>(1, 3 * k + std::max({2 * k, std::max(m, n), nrhs})), 0, 0};
}
// With m = 5, n = 3, nrhs = 2: WORK is 2*3 + 5 = 11 complex elements, and RWORK is 5*3 = 15
// doubles.
WorkspaceNeed zgelss(int64_t m, int64_t n, int64_t nrhs) {
    const int64_t k = std::min(m, n);
    return {std::max<int64_t>(1, 2 * k + std::max({m, n, nrhs})), std::max<int64_t>(1, 5 * k), 0};
}
// WORK is 4n doubles and IWORK is n integers, each raised to 1 so that n = 0 still passes arrays
// of one element.
WorkspaceNeed dgecon(int64_t, int64_t n, int64_t) { return {std::max<int64_t>(1, 4 * n), 0, std::max<int64_t>(1, n)}; }
WorkspaceNeed zgecon(int64_t, int64_t n, int64_t) {
    return {std::max<int64_t>(1, 2 * n), std::max<int64_t>(1, 2 * n), 0};
}

// Array arguments need at least one element even when a dimension is zero, so every count below
// passes through this clamp.
int64_t atLeastOne(int64_t x) { return std::max<int64_t>(1, x); }
// With m = 4, n = 2: k = 2, and max(3*2 + 4, 5*2) gives 10.
WorkspaceNeed dgesvd(int64_t m, int64_t n, int64_t) {
    const int64_t k = std::min(m, n);
    return {atLeastOne(std::max(3 * k + std::max(m, n), 5 * k)), 0, 0};
}
WorkspaceNeed zgesvd(int64_t m, int64_t n, int64_t) {
    const int64_t k = std::min(m, n);
    return {atLeastOne(2 * k + std::max(m, n)), atLeastOne(5 * k), 0};
}
// nrhs is read as a flag here: nonzero, for computed eigenvectors, asks 4n; zero asks 3n. For n =
// 5 that is 20 or 15.
WorkspaceNeed dgeev(int64_t, int64_t n, int64_t vectors) { return {atLeastOne((vectors ? 4 : 3) * n), 0, 0}; }
WorkspaceNeed zgeev(int64_t, int64_t n, int64_t) { return {atLeastOne(2 * n), atLeastOne(2 * n), 0}; }
WorkspaceNeed dgegv(int64_t, int64_t n, int64_t) { return {atLeastOne(8 * n), 0, 0}; }
WorkspaceNeed zgegv(int64_t, int64_t n, int64_t) { return {atLeastOne(2 * n), atLeastOne(8 * n), 0}; }
// The third count is BWORK, which the Schur routines take as LOGICAL integers and which is planned
// as IWORK.
WorkspaceNeed dgees(int64_t, int64_t n, int64_t) { return {atLeastOne(3 * n), 0, atLeastOne(n)}; }
WorkspaceNeed zgees(int64_t, int64_t n, int64_t) { return {atLeastOne(2 * n), atLeastOne(n), atLeastOne(n)}; }
// n = 0 yields 1 rather than the 16 the formula would give.
WorkspaceNeed dgges(int64_t, int64_t n, int64_t) { return {n > 0 ? 8 * n + 16 : 1, 0, atLeastOne(n)}; }
WorkspaceNeed zgges(int64_t, int64_t n, int64_t) { return {atLeastOne(2 * n), atLeastOne(8 * n), atLeastOne(n)}; }
// Shared by the QR, Q-forming and Hessenberg routines, each of which asks n elements of WORK.
WorkspaceNeed columns(int64_t, int64_t n, int64_t) { return {atLeastOne(n), 0, 0}; }
WorkspaceNeed dgeqpf(int64_t, int64_t n, int64_t) { return {atLeastOne(3 * n), 0, 0}; }
WorkspaceNeed zgeqpf(int64_t, int64_t n, int64_t) { return {atLeastOne(n), atLeastOne(2 * n), 0}; }
// n = 1 gives n - 1 = 0, which is raised to 1.
WorkspaceNeed orghr(int64_t, int64_t n, int64_t) { return {atLeastOne(n - 1), 0, 0}; }

// One row per Routine; rowOf indexes the table by the enum's value, so each row must sit at its
// enumerator's position.
struct RoutineRow {
    Routine routine;
    const char* name;
    bool complex;  // WORK in 16-byte elements
    // Maps the dimensions (and nrhs, or a flag) to the three minimum counts; every row supplies
    // one.
    WorkspaceNeed (*minimum)(int64_t m, int64_t n, int64_t nrhs);
};

// Minimum workspaces as LAPACK 3.11 documents them (xLANGE with NORM "1"
// needs none).
constexpr RoutineRow kRoutines[] = {
    {Routine::Dgemm, "DGEMM", false, none},   {Routine::Zgemm, "ZGEMM", true, none},
    {Routine::Dgetrf, "DGETRF", false, none}, {Routine::Zgetrf, "ZGETRF", true, none},
    {Routine::Dgesv, "DGESV", false, none},   {Routine::Zgesv, "ZGESV", true, none},
    {Routine::Dgelss, "DGELSS", false, dgelss}, {Routine::Zgelss, "ZGELSS", true, zgelss},
    {Routine::Dlange, "DLANGE", false, none}, {Routine::Zlange, "ZLANGE", true, none},
    {Routine::Dgecon, "DGECON", false, dgecon}, {Routine::Zgecon, "ZGECON", true, zgecon},
    {Routine::Dgesvd, "DGESVD", false, dgesvd}, {Routine::Zgesvd, "ZGESVD", true, zgesvd},
    {Routine::Dgeev, "DGEEV", false, dgeev},   {Routine::Zgeev, "ZGEEV", true, zgeev},
    {Routine::Dgegv, "DGEGV", false, dgegv},   {Routine::Zgegv, "ZGEGV", true, zgegv},
    {Routine::Dgees, "DGEES", false, dgees},   {Routine::Zgees, "ZGEES", true, zgees},
    {Routine::Dgges, "DGGES", false, dgges},   {Routine::Zgges, "ZGGES", true, zgges},
    {Routine::Dgeqrf, "DGEQRF", false, columns}, {Routine::Zgeqrf, "ZGEQRF", true, columns},
    {Routine::Dgeqpf, "DGEQPF", false, dgeqpf}, {Routine::Zgeqpf, "ZGEQPF", true, zgeqpf},
    {Routine::Dorgqr, "DORGQR", false, columns}, {Routine::Zung2r, "ZUNG2R", true, columns},
    {Routine::Dpotrf, "DPOTRF", false, none},  {Routine::Zpotrf, "ZPOTRF", true, none},
    {Routine::Dgehrd, "DGEHRD", false, columns}, {Routine::Zgehrd, "ZGEHRD", true, columns},
    {Routine::Dorghr, "DORGHR", false, orghr}, {Routine::Zunghr, "ZUNGHR", true, orghr},
    {Routine::Dgebal, "DGEBAL", false, none},  {Routine::Zgebal, "ZGEBAL", true, none},
};
// Only the row count is checked against the enum, not the order of the rows.
static_assert(std::size(kRoutines) == static_cast<size_t>(Routine::Zgebal) + 1);

// Nothing checks bounds, so r must be a valid enumerator.
const RoutineRow& rowOf(Routine r) { return kRoutines[static_cast<size_t>(r)]; }

}  // namespace

// Used for the element-wise maximum, so that one area serves two routines run one after the other
// on the same workspace.
WorkspaceNeed widest(WorkspaceNeed a, WorkspaceNeed b) {
    return {std::max(a.work, b.work), std::max(a.rwork, b.rwork), std::max(a.iwork, b.iwork)};
}

WorkspaceNeed minimumWorkspace(Routine r, int64_t m, int64_t n, int64_t nrhs) { return rowOf(r).minimum(m, n, nrhs); }
const char* routineName(Routine r) { return rowOf(r).name; }

// Start and end become byte pointers; the end is one past the data stack's last cell.
WorkspacePlanner::WorkspacePlanner(EngineContext* ctx, uint64_t* start)
    : cursor_(reinterpret_cast<char*>(start)),
      end_(reinterpret_cast<char*>(ctx->dataCells() + ctx->dataCapacity)) {
    // A start beyond the end, which workspaceStart returns when the results alone do not fit,
    // fails the plan at once.
    fits_ = cursor_ <= end_;
}

// On failure the cursor is returned unmoved, so this and every later request report no fit.
double* WorkspacePlanner::doubles(int64_t count) {
    double* p = reinterpret_cast<double*>(cursor_);
    // The room is divided by 8 instead of multiplying count by 8, so a huge count cannot overflow
    // the test.
    if (!fits_ || count < 0 || count > (end_ - cursor_) / 8) {
        fits_ = false;
        return p;
    }
    cursor_ += count * 8;
    return p;
}

// With count 5: (5 + 1) / 2 = 3 cells, which is 24 bytes for 20 bytes of integers.
int32_t* WorkspacePlanner::ints(int64_t count) {
    // Integers are kept in whole cells, so that every area stays 8-byte aligned.
    return reinterpret_cast<int32_t*>(doubles((count + 1) / 2));
}

void WorkspacePlanner::workspace(Routine r, int64_t m, int64_t n, int64_t nrhs) {
    const RoutineRow& row = rowOf(r);
    workspace(row.minimum(m, n, nrhs), row.complex);
}

// The layout is RWORK doubles, then IWORK, and then WORK from the cursor to the end.
void WorkspacePlanner::workspace(const WorkspaceNeed& need, bool complex) {
    rwork_ = doubles(need.rwork);
    iwork_ = ints(need.iwork);
    const int64_t element = complex ? 16 : 8;
    work_ = reinterpret_cast<double*>(cursor_);
    // After an earlier failure, rest is 0 and the area is not measured.
    const int64_t rest = fits_ ? (end_ - cursor_) / element : 0;
    if (rest < need.work) fits_ = false;
    // LWORK is a 32-bit INTEGER, so an area of more than INT32_MAX elements is offered as
    // INT32_MAX.
    lwork_ = static_cast<int32_t>(std::min<int64_t>(rest, INT32_MAX));
    // Taking the whole remainder makes any later request from this planner fail.
    if (fits_) cursor_ = end_;
}

uint64_t* valueStart(EngineContext* ctx, int32_t depth) { return valueData(ctx, depth); }

// With count = 1, the result starts where that value starts. If first + resultCells stays below
// the data top, the workspace starts at the top; otherwise it starts at the results' end.
uint64_t* workspaceStart(EngineContext* ctx, int32_t count, int64_t resultCells) {
    uint64_t* top = dataTop(ctx);
    uint64_t* first = count > 0 ? valueData(ctx, count - 1) : top;
    const int64_t room = ctx->dataCells() + ctx->dataCapacity - first;
    // One cell past the end makes the planner's constructor report no fit.
    if (resultCells > room) return ctx->dataCells() + ctx->dataCapacity + 1;  // nothing fits
    return std::max(top, first + resultCells);
}

// Must run before each call, so that a record left by an earlier call is not taken as this call's.
void beginCall() { gHandler = HandlerRecord{}; }

// Either pointer may be null to skip it. The name is copied with all 8 bytes, including its
// terminating zero.
bool errorHandlerReached(char name[8], int32_t* parameter) {
    if (name) std::memcpy(name, gHandler.name, sizeof gHandler.name);
    if (parameter) *parameter = gHandler.parameter;
    return gHandler.reached;
}

// A positive info is not an error here; callers map it themselves, for example to no convergence
// or not positive definite.
int32_t checkCall(EngineContext*, Routine, int32_t info) {
    // The handler's record (routine and parameter) is only inspected by the
    // bridge's own tests: nothing of it reaches the program's output, whose
    // error is "Bad argument" alone.
    if (!gHandler.reached && info >= 0) return kOk;
    // Clearing here means the next call starts clean even if beginCall is not run.
    gHandler = HandlerRecord{};
    return kBadArg;
}

// The work estimate is passed to the kernel's cancel poll.
bool lapackCancelled(int64_t work) { return kernelWork(work); }

}  // namespace kvx::lapack

// Replaces the handlers of the LAPACK and BLAS libraries, which print and
// may end the process: this one only records what it received.
extern "C" void xerbla_(const char* srname, const int32_t* info, size_t length) {
    using kvx::lapack::gHandler;
    gHandler.reached = true;
    // Zeroing the whole name keeps no bytes of a longer earlier name.
    std::memset(gHandler.name, 0, sizeof gHandler.name);
    // Some libraries count a terminating zero in the length.
    size_t n = srname != nullptr ? strnlen(srname, std::min(length, sizeof gHandler.name - 1)) : 0;
    while (n > 0 && srname[n - 1] == ' ') --n;
    // At most seven characters are kept, after trailing blanks are removed; for example, "DGEMM "
    // with length 6 is stored as "DGEMM".
    if (n > 0) std::memcpy(gHandler.name, srname, n);
    // A null info pointer is recorded as 0.
    gHandler.parameter = info ? *info : 0;
}
