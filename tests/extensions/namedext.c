/* A small new-style extension built under several file names; its one
 * function is named after the build (EXT_FUNCTION). */
#include "engine/services/extension_api.h"

static int32_t whoAmI(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    (void)nargin, (void)nargout, (void)data;
    return kvx_api(ctx)->pushString(ctx, -1, EXT_FUNCTION);
}

static const KvxFunctionTableEntry kTable[] = {
    {whoAmI, 0, 0, EXT_FUNCTION, 0, 0, 0, 1},
    {0, 0, 0, "", 0, 0, 0, 0},
};

int32_t GetKVXExtensionsVersion(void) { return KVX_EXTENSIONS_VERSION; }

void InstallKVXExtensions(KvxContext* ctx, int32_t magic, const KvxFunctionTableEntry** table) {
    (void)ctx, (void)magic;
    *table = kTable;
}
