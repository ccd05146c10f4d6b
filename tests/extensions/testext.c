/* A new-style test extension: built-ins that reach the engine only through
 * the service table. */
#include <string.h>

#include "engine/services/extension_api.h"

/* Every engine call in this file goes through the service table that kvx_api returns for the
   context, so the extension never links against engine symbols. */
#define API kvx_api(ctx)
/* The same code is returned by extFail and keys the one row of kErrors, which is where its
   identifier and message come from. */
#define TEST_ERROR 7001

/* ext_echo(v): v rebuilt from what the extension reads of it. */
static int32_t copyArray(KvxContext* ctx) {
    int32_t ndims = 0, dims[32], numel = 0, bytes = 0;
    uint8_t isUnsigned = 0;
    double *re = 0, *im = 0, *outRe = 0, *outIm = 0;
    float *sre = 0, *sim = 0, *osre = 0, *osim = 0;
    void *data = 0, *out = 0;
    int32_t st;
    /* A null argument is answered with a null result before any type test, so the getters below
       never see it. */
    if (API->isNullValue(ctx, 0)) return API->pushNull(ctx);
    /* Char and logical values are read with the integer getter, which hands back raw elements and
       their byte width, so one byte-for-byte copy of numel * bytes serves both kinds. */
    if (API->isCharValue(ctx, 0) || API->isLogicalValue(ctx, 0)) {
        const int32_t isChar = API->isCharValue(ctx, 0);
        st = API->getIntegerArray(ctx, 0, &ndims, dims, &numel, &bytes, &isUnsigned, &data);
        if (st) return st;
        if (isChar) st = API->pushCharArray(ctx, ndims, dims, (KvxChar16**)&out);
        else st = API->pushLogicalArray(ctx, ndims, dims, (uint8_t**)&out);
        if (st) return st;
        memcpy(out, data, (size_t)numel * (size_t)bytes);
        return 0;
    }
    /* The getters are tried in turn, and a nonzero status just moves on to the next kind; the
       imaginary output is requested only when the input has one, so a real input stays real. */
    if (API->getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im) == 0) {
        st = API->pushDoubleArray(ctx, ndims, dims, &outRe, im ? &outIm : 0);
        if (st) return st;
        memcpy(outRe, re, sizeof(double) * (size_t)numel);
        if (im) memcpy(outIm, im, sizeof(double) * (size_t)numel);
        return 0;
    }
    if (API->getSingleArray(ctx, 0, &ndims, dims, &numel, &sre, &sim) == 0) {
        st = API->pushSingleArray(ctx, ndims, dims, &osre, sim ? &osim : 0);
        if (st) return st;
        memcpy(osre, sre, sizeof(float) * (size_t)numel);
        if (sim) memcpy(osim, sim, sizeof(float) * (size_t)numel);
        return 0;
    }
    if (API->getIntegerArray(ctx, 0, &ndims, dims, &numel, &bytes, &isUnsigned, &data) == 0) {
        st = API->pushIntegerArray(ctx, ndims, dims, bytes, isUnsigned, &out);
        if (st) return st;
        memcpy(out, data, (size_t)numel * (size_t)bytes);
        return 0;
    }
    /* Status 47 means that none of the getters accepted the value. */
    return 47;
}

/* Pushes a copy of the value at depth 0 and leaves the original below it, recursing into struct
   fields and cell elements; each loop step starts and ends with the stack as [original, new
   container]. */
static int32_t copyValue(KvxContext* ctx) {
    int32_t st, n = 0, i;
    /* Values that also test as list or cell are sent to the list branch instead. */
    if (API->isStructValue(ctx, 0) && !API->isListOrCellValue(ctx, 0)) {
        int32_t ndims = 0, dims[32], numel = 0, id = 0;
        KvxRecord* first = 0;
        if (API->getContainerElements(ctx, 0, &n, &first)) return 47;
        if ((st = API->pushEmptyStruct(ctx))) return st;
        /* Within one step the stack grows to [original, new struct, field, field copy]; dropping
           at depth 1 removes the field, and appendNamedField then moves the copy into the struct
           under the same name id. */
        for (i = 1; i <= n; ++i) {
            if ((st = API->getFieldNameId(ctx, 1, i, &id))) return st;
            if ((st = API->pushStructField(ctx, 1, id))) return st;
            if ((st = copyValue(ctx))) return st;
            if ((st = API->dropValues(ctx, 1, 1))) return st;
            if ((st = API->appendNamedField(ctx, id))) return st;
        }
        (void)ndims, (void)dims, (void)numel;
        return 0;
    }
    /* Elements are numbered from 1; each copy goes through the same push, recurse, drop, append
       order as the struct fields. */
    if (API->isListOrCellValue(ctx, 0)) {
        int32_t ndims = 0, dims[32], numel = 0;
        KvxRecord* first = 0;
        if ((st = API->getCellArgument(ctx, 0, &ndims, dims, &numel, &first))) return st;
        if ((st = API->pushEmptyList(ctx))) return st;
        for (i = 1; i <= numel; ++i) {
            if ((st = API->pushContainerElement(ctx, 1, i))) return st;
            if ((st = copyValue(ctx))) return st;
            if ((st = API->dropValues(ctx, 1, 1))) return st;
            if ((st = API->appendToList(ctx))) return st;
        }
        /* A list (one dimension) stays a list. */
        return ndims < 2 ? 0 : API->reshapeContainer(ctx, ndims, dims);
    }
    /* Anything that is neither a struct nor a list or cell is copied as a plain array. */
    return copyArray(ctx);
}

/* copyValue leaves [argument, copy], and dropping at depth 1 removes the argument, so only the
   copy is left as the result. */
static int32_t extEcho(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    int32_t st;
    (void)nargin, (void)nargout, (void)data;
    if ((st = copyValue(ctx))) return st;
    return API->dropValues(ctx, 1, 1);
}

/* ext_fail(): fails with the extension's own error. */
static int32_t extFail(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    (void)ctx, (void)nargin, (void)nargout, (void)data;
    /* Returns the code without touching the stack. */
    return TEST_ERROR;
}

/* counter(v): an object of the native class "Counter" holding v. */
static int32_t pushCounter(KvxContext* ctx, double value) {
    void* block = 0;
    /* The object is a raw block exactly one double wide, and memcpy fills it without assuming any
       alignment of the block. */
    const int32_t st = API->pushClassBlock(ctx, (int32_t)sizeof(double), &block);
    if (st) return st;
    memcpy(block, &value, sizeof value);
    return 0;
}

static int32_t extCounter(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    double v = 0;
    int32_t st;
    (void)nargin, (void)nargout, (void)data;
    if ((st = API->popRealScalar(ctx, &v))) return st;
    return pushCounter(ctx, v);
}

/* The counter's value, from an object at depth. */
static int32_t counterValue(KvxContext* ctx, int32_t depth, double* value) {
    int32_t bytes = 0;
    void* block = 0;
    const int32_t st = API->getClassBlock(ctx, depth, &bytes, &block);
    if (st) return st;
    /* A block shorter than a double is rejected with 46, so the memcpy below never reads past its
       end. */
    if (bytes < (int32_t)sizeof(double)) return 46;
    memcpy(value, block, sizeof *value);
    return 0;
}

/* counter + x, x + counter: a new counter. */
static int32_t counterPlus(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    double v = 0, x = 0;
    /* The counter may be either operand: if depth 1 does not hold one, it must be at depth 0, and
       1 - objectDepth then picks the scalar from the other slot. */
    const int32_t objectDepth = counterValue(ctx, 1, &v) == 0 ? 1 : 0;
    int32_t st;
    (void)nargin, (void)nargout, (void)data;
    if ((st = counterValue(ctx, objectDepth, &v))) return st;
    if ((st = API->getRealScalar(ctx, 1 - objectDepth, &x))) return st;
    /* Both operands are dropped before the new counter is pushed, so exactly one value is left. */
    if ((st = API->dropValues(ctx, 0, 2))) return st;
    return pushCounter(ctx, v + x);
}

/* counter_value(c): the value as a double. */
static int32_t counterGet(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    double v = 0;
    int32_t st;
    (void)nargin, (void)nargout, (void)data;
    if ((st = counterValue(ctx, 0, &v))) return st;
    if ((st = API->dropValues(ctx, 0, 1))) return st;
    return API->pushDouble(ctx, v);
}

/* ext_callf(f, x): f(x) + 1000, f called by the engine between two calls of
 * this function. */
static int32_t extCallf(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    double v = 0;
    int32_t st;
    (void)nargout, (void)data;
    /* A negative nargin marks the re-entry after the engine has made the call, and ~nargin is the
       number of values it returned; for example nargin -2 gives ~(-2) = 1, and anything other than
       one value fails with 126. */
    if (nargin < 0) {
        if (~nargin != 1) return 126;
        /* The top value is f(x): for example, f doubling and x = 3 give 6, and the result is 1006. */
        if ((st = API->popRealScalar(ctx, &v))) return st;
        if ((st = API->dropValues(ctx, 0, 1))) return st; /* the function */
        return API->pushDouble(ctx, v + 1000);
    }
    /* The positive-nargin path only schedules the call and returns; the sum is formed on the
       negative path above. */
    return API->scheduleFunctionArgCall(ctx, 1, 1, 1, 0);
}

/* ext_say(text): writes the text and a newline to standard output. */
static int32_t extSay(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    char buffer[256];
    int32_t length = 0, st;
    (void)nargin, (void)data;
    /* The length reported by the pop is passed on to writeText, so the text is written without
       looking for a terminator. */
    if ((st = API->popStringToBuffer(ctx, buffer, (int32_t)sizeof buffer, &length))) return st;
    if ((st = API->writeText(ctx, 1, buffer, length))) return st;
    if ((st = API->writeNewline(ctx, 1))) return st;
    /* A negative nargout is answered by pushing a void value; otherwise nothing is pushed. */
    return nargout < 0 ? API->pushVoid(ctx) : 0;
}

/* ext_opts(Gain=g, Verbose=b, Scale=s): [gain, verbose, scale] with their
 * defaults 1, false and 2. ext_optset(name, value, ...): the options
 * struct. */
static const KvxOption kOptions[] = {
    {"Gain", 0, 0, {0, 0, 0}, {1, 0, 0, 0}},
    {"Verbose", 4, 0, {0, 0, 0}, {0, 0, 0, 0}},
    {"Scale", 0, 0, {0, 0, 0}, {2, 0, 0, 0}},
    {0, 13, 0, {0, 0, 0}, {0, 0, 0, 0}},
};

static int32_t extOpts(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    int32_t n = nargin, st;
    double gain = 0, scale = 0, *out = 0;
    uint8_t verbose = 0;
    (void)nargout, (void)data;
    /* n starts as nargin and is updated by the collector; the drop below uses the updated count. */
    if ((st = API->collectOptionArguments(ctx, &n, -4, 0, kOptions))) return st;
    if ((st = API->getRealOption(ctx, 0, "Gain", kOptions, 1.0, &gain))) return st;
    if ((st = API->getBooleanOption(ctx, 0, "Verbose", kOptions, 0, &verbose))) return st;
    /* Scale is pushed as a value and then popped, with 2.0 used when it yields no real scalar. */
    if ((st = API->pushOption(ctx, 0, "Scale", kOptions))) return st;
    if ((st = API->popRealScalarOrDefault(ctx, 2.0, &scale))) return st;
    if ((st = API->dropValues(ctx, 0, n))) return st;
    if ((st = API->pushMatrix(ctx, 1, 3, &out, 0))) return st;
    out[0] = gain;
    /* The boolean is stored as a double. */
    out[1] = verbose;
    out[2] = scale;
    return 0;
}

static int32_t extOptset(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    (void)nargout, (void)data;
    /* All arguments are passed to buildOptions, which builds the struct from them against the same
       kOptions table. */
    return API->buildOptions(ctx, nargin, kOptions);
}

/* The row with code 0 ends the table. */
static const KvxErrorTableEntry kErrors[] = {
    {TEST_ERROR, "testext:failed", "Test extension failed"},
    {0, 0, 0},
};

/* Reorders the arguments into the struct's field order; the second field is always 0. */
#define ROW(name, fn, cls, a, b, c, d) {fn, 0, cls, name, a, b, c, d}

/* The row with an empty name ends the table; rows without a function pointer carry only a name,
   and row 1 has its function slot filled at install time, so it must stay at index 1. */
static KvxFunctionTableEntry gTable[] = {
    ROW("@testext", 0, 0, 0, 0, 0, 0),
    ROW("+errmsgtable", 0, 0, 0, 0, 0, 0),
    ROW("ext_echo", extEcho, 0, 1, 1, 1, 1),
    ROW("ext_fail", extFail, 0, 0, 0, 0, 1),
    ROW("ext_callf", extCallf, 0, 2, 2, 1, 1),
    ROW("ext_say", extSay, 0, 1, 1, 0, 0),
    ROW("ext_opts", extOpts, 0, 0, 65, 1, 1),
    ROW("ext_optset", extOptset, 0, 0, 64, 1, 1),
    ROW("^Counter", 0, 1, 0, 0, 0, 0),
    ROW("counter", extCounter, -1, 1, 1, 1, 1),
    ROW("counter_value", counterGet, 1, 1, 1, 1, 1),
    ROW("plus", counterPlus, 1, 2, 2, 1, 1),
    ROW("", 0, 0, 0, 0, 0, 0),
};

int32_t GetKVXExtensionsVersion(void) { return KVX_EXTENSIONS_VERSION; }

void InstallKVXExtensions(KvxContext* ctx, int32_t magic, const KvxFunctionTableEntry** table) {
    (void)ctx;
    /* With the wrong magic, *table is left unset. */
    if (magic != KVX_INSTALL_MAGIC) return;
    /* The error table's address is stored in the function slot of the "+errmsgtable" row through
       an integer cast. */
    gTable[1].function = (KvxTableFunction)(uintptr_t)kErrors;
    *table = gTable;
}

/* There is nothing to release: both tables are static. */
void ShutdownKVXExtensions(void) {}
