/* Broken fixture: a library without any extension entry point. */
int broken_noentry_value(void) { return 1; }
