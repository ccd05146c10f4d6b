/* Broken fixture: another interface version and no old-style entry point. */
#include "engine/services/extension_api.h"

int32_t GetKVXExtensionsVersion(void) { return 62999; }

void InstallKVXExtensions(KvxContext* ctx, int32_t magic, const KvxFunctionTableEntry** table) {
    (void)ctx, (void)magic, (void)table;
}
