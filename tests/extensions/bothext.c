/* A test extension offering both interfaces: it must load as new style. */
#include "engine/services/extension_api.h"

static int32_t bothNew(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    (void)nargin, (void)nargout, (void)data;
    /* The new-style function answers with a string, which lets a test see which interface was
       loaded. */
    return kvx_api(ctx)->pushString(ctx, -1, "new style");
}

static int32_t bothOld(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    (void)nargin, (void)nargout;
    /* The old-style function pushes the real scalar 1 instead. */
    return b->callbacks.pushScalar(b, 1, 0);
}

/* An entry with no function and an empty name ends the table. */
static const KvxFunctionTableEntry kTable[] = {
    {bothNew, 0, 0, "both_style", 0, 0, 0, 1},
    {0, 0, 0, "", 0, 0, 0, 0},
};

static const KvxDescriptor kDescriptors[] = {{"both_old", bothOld, 0, 0, 0, 1}};

int32_t GetKVXExtensionsVersion(void) { return KVX_EXTENSIONS_VERSION; }

void InstallKVXExtensions(KvxContext* ctx, int32_t magic, const KvxFunctionTableEntry** table) {
    (void)ctx, (void)magic;
    *table = kTable;
}

int32_t InstallFn(KvxCallbackBlock* block, const KvxDescriptor** descriptors) {
    (void)block;
    *descriptors = kDescriptors;
    /* The count of descriptors offered, here the single entry in kDescriptors. */
    return 1;
}
