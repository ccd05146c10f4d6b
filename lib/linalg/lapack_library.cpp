// The system's LAPACK and BLAS, opened at the first routine the bridge
// calls. The names opened are the libraries' sonames found when the build
// was configured, so that the loader's search path (and LD_LIBRARY_PATH)
// chooses the provider as it would for a linked program. LAPACK's references
// to xerbla_ still reach the bridge's handler: the programs export it, and
// the program comes first in every lookup.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/context/status.h"
#include "engine/textio/streams.h"
#include "lib/linalg/lapack_bridge.h"

#ifndef HX_LAPACK_SONAME
#define HX_LAPACK_SONAME "liblapack.so.3"
#endif
#ifndef HX_BLAS_SONAME
#define HX_BLAS_SONAME "libblas.so.3"
#endif

namespace kvx::lapack {

namespace {

// Every routine looked up once; the first failure to open is kept as the
// reason given for each missing routine.
struct Library {
    Routines routines;
    char reason[200] = {};
};

void noteReason(Library* library, const char* soname) {
    if (library->reason[0] != '\0') return;
    const char* error = dlerror();
    std::snprintf(library->reason, sizeof library->reason, "%s", error != nullptr ? error : soname);
}

// Looks the symbol up in LAPACK (and what it depends on), then in BLAS,
// which is opened only when LAPACK lacks a routine.
void* findSymbol(Library* library, void* lapack, void** blas, bool* blasTried, const char* symbol) {
    if (lapack != nullptr)
        if (void* address = dlsym(lapack, symbol)) return address;
    if (!*blasTried) {
        *blasTried = true;
        *blas = dlopen(HX_BLAS_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (*blas == nullptr) noteReason(library, HX_BLAS_SONAME);
    }
    return *blas != nullptr ? dlsym(*blas, symbol) : nullptr;
}

Library openLibrary() {
    Library library;
    void* lapack = dlopen(HX_LAPACK_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (lapack == nullptr) noteReason(&library, HX_LAPACK_SONAME);
    void* blas = nullptr;
    bool blasTried = false;
#define KVX_LAPACK_FIND(routine, symbol)                                                              \
    library.routines.symbol =                                                                          \
        reinterpret_cast<decltype(library.routines.symbol)>(findSymbol(&library, lapack, &blas, &blasTried, #symbol));
    KVX_LAPACK_ROUTINES(KVX_LAPACK_FIND)
#undef KVX_LAPACK_FIND
    return library;
}

// Whether routine r was found.
bool present(const Routines& routines, Routine r) {
    const void* addresses[] = {
#define KVX_LAPACK_ADDRESS(routine, symbol) reinterpret_cast<const void*>(routines.symbol),
        KVX_LAPACK_ROUTINES(KVX_LAPACK_ADDRESS)
#undef KVX_LAPACK_ADDRESS
    };
    static_assert(std::size(addresses) == static_cast<size_t>(Routine::Zgebal) + 1);
    return addresses[static_cast<size_t>(r)] != nullptr;
}

}  // namespace

int32_t resolveRoutine(EngineContext* ctx, Routine r, const Routines** routines) {
    static const Library library = openLibrary();
    *routines = &library.routines;
    if (present(library.routines, r)) return kOk;
    char message[320];
    const char* reason = library.reason[0] != '\0' ? library.reason : "not in " HX_LAPACK_SONAME " nor in " HX_BLAS_SONAME;
    const int length = std::snprintf(message, sizeof message, "** LAPACK: %s: %s\n", routineName(r), reason);
    writeText(ctx, 2, message, std::min<int32_t>(length, int32_t(sizeof message) - 1));
    return kLibNotFound;
}

}  // namespace kvx::lapack
