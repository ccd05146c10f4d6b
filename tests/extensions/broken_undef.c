/* Broken fixture: refers to a symbol that nothing defines, so it cannot be
 * loaded. */
extern int kvx_test_symbol_nobody_defines(void);
int GetKVXExtensionsVersion(void) { return kvx_test_symbol_nobody_defines(); }
