/* An old-style test extension: functions described by descriptors that
 * reach the engine only through the callback block of each call. */
#include <stdio.h>
#include <string.h>

#include "engine/services/extension_api.h"

#define CB (&b->callbacks)

/* oldobj(v): an object of the library's class holding v. */
static int32_t oldObj(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    double re = 0, im = 0;
    void* data = 0;
    (void)nargin, (void)nargout;
    if (!CB->getScalar(b, 1, &re, &im)) return 0;
    if (!CB->pushObject(b, (int32_t)sizeof re, &data)) return 0;
    memcpy(data, &re, sizeof re);
    return 1;
}

static int32_t objectValue(KvxCallbackBlock* b, int32_t input, double* value) {
    int32_t bytes = 0;
    void* data = 0;
    if (!CB->getObject(b, input, &bytes, &data)) return 0;
    if (bytes != (int32_t)sizeof *value) return 0;
    memcpy(value, data, sizeof *value);
    return 1;
}

/* Method plus: object + x or x + object. */
static int32_t oldPlus(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    double v = 0, x = 0, im = 0;
    void* data = 0;
    const int32_t objectInput = objectValue(b, 1, &v) ? 1 : 2;
    (void)nargin, (void)nargout;
    if (objectInput == 2 && !objectValue(b, 2, &v)) return 0;
    if (!CB->getScalar(b, 3 - objectInput, &x, &im)) return 0;
    if (!CB->pushObject(b, (int32_t)sizeof v, &data)) return 0;
    v += x;
    memcpy(data, &v, sizeof v);
    return 1;
}

/* oldval(o): the object's value. */
static int32_t oldVal(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    double v = 0;
    (void)nargin, (void)nargout;
    if (!objectValue(b, 1, &v)) return 0;
    return CB->pushScalar(b, v, 0);
}

/* oldtwo(): pushes 1 then 2. */
static int32_t oldTwo(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    (void)nargin, (void)nargout;
    return CB->pushScalar(b, 1, 0) && CB->pushScalar(b, 2, 0);
}

/* oldfail(): fails without a code. */
static int32_t oldFail(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    (void)b, (void)nargin, (void)nargout;
    return 0;
}

/* olderr(): raises its own identifier. */
static int32_t oldErr(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    (void)nargin, (void)nargout;
    return CB->raiseError(b, "oldext:bad", "Old extension refused");
}

/* oldnamed(x, NAME=VALUE, ...): a struct of x and of each named scalar
 * doubled, read through value handles. */
static int32_t oldNamed(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    KvxValueHandle options, field;
    int32_t count = 0, i, ndims = 0, dims[32], size = 0, kind = 0;
    double re = 0, im = 0;
    void* data = 0;
    char name[32];
    (void)nargout;
    if (!CB->getHandle(b, nargin, &options)) return 0;
    if (!CB->handleCount(b, &options, &count)) return 0;
    if (!CB->getScalar(b, 1, &re, &im)) return 0;
    if (!CB->pushEmptyStruct(b) || !CB->pushScalar(b, re, 0) || !CB->appendField(b, "x")) return 0;
    for (i = 1; i <= count; ++i) {
        if (!CB->fieldName(b, &options, i, name)) return 0;
        if (!CB->field(b, &options, name, &field)) return 0;
        if (!CB->handleArray(b, &field, &ndims, dims, &size, &kind, &data)) return 0;
        if (kind != KVX_KIND_REAL || size != 8) return 0;
        if (!CB->pushScalar(b, 2 * ((double*)data)[0], 0) || !CB->appendField(b, name)) return 0;
    }
    return 1;
}

/* oldask(prompt): asks for two lines; returns "prompt:line1|line2" and
 * the number of times it was called. */
static char gFirstLine[128];
static int32_t gCalls = 0;

static int32_t oldAsk(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    char *prompt = 0, *line = 0, *out = 0;
    int32_t promptLength = 0, lineLength = 0, size;
    (void)nargout;
    ++gCalls;
    if (nargin == 1) {
        gFirstLine[0] = '\0';
        return 2;
    }
    if (!CB->getString(b, 2, &line, &lineLength)) return 0;
    while (lineLength > 0 && (line[lineLength - 1] == '\n' || line[lineLength - 1] == '\r')) --lineLength;
    if (gFirstLine[0] == '\0') {
        if (lineLength > 120) lineLength = 120;
        memcpy(gFirstLine + 1, line, (size_t)lineLength);
        gFirstLine[0] = 1;
        gFirstLine[lineLength + 1] = '\0';
        return 2;
    }
    if (!CB->getString(b, 1, &prompt, &promptLength)) return 0;
    size = promptLength + 1 + (int32_t)strlen(gFirstLine + 1) + 1 + lineLength;
    if (!CB->openTextBuffer(b, size, &out)) return 0;
    sprintf(out, "%.*s:%s|%.*s", (int)promptLength, prompt, gFirstLine + 1, (int)lineLength, line);
    if (!CB->closeTextBuffer(b)) return 0;
    if (!CB->pushScalar(b, gCalls, 0)) return 0;
    gCalls = 0;
    return CB->reverseOutputs(b); /* the text is the first output */
}

/* oldsize(): pushArray with two unknown dimensions, then with one; returns
 * [error code, values pushed after the first, fitted dimension > 0]. */
static int32_t oldSize(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    int32_t dims[2] = {-1, -1}, code, pushed;
    void* data = 0;
    double* out = 0;
    double* im = 0;
    (void)nargin, (void)nargout;
    if (CB->pushArray(b, 2, dims, 8, KVX_KIND_REAL, &data)) return 0;
    code = b->lastError;
    pushed = b->outputsPushed;
    dims[0] = 3;
    if (!CB->pushArray(b, 2, dims, 8, KVX_KIND_REAL, &data)) return 0;
    if (b->outputsPushed != pushed) return 0;
    if (!CB->pushMatrix(b, 1, 3, &out, 0)) return 0;
    (void)im;
    out[0] = code;
    out[1] = pushed;
    out[2] = dims[1] > 0;
    return 1;
}

/* oldscalar(x): the scalar read by callback 24. */
static int32_t oldScalar(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    double re = 0, im = 0;
    (void)nargin, (void)nargout;
    return CB->getScalar(b, 1, &re, &im) && CB->pushScalar(b, re, im);
}

/* oldarr(x): a copy of an array made through callbacks 7 and 8. */
static int32_t oldArr(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    int32_t ndims = 0, dims[32], size = 0, kind = 0, i;
    int64_t numel = 1;
    void *data = 0, *out = 0;
    (void)nargin, (void)nargout;
    if (!CB->getArray(b, 1, &ndims, dims, &size, &kind, &data)) return 0;
    if (!CB->pushArray(b, ndims, dims, size, kind, &out)) return 0;
    for (i = 0; i < ndims; ++i) numel *= dims[i];
    if (kind != KVX_KIND_NULL) memcpy(out, data, (size_t)(numel * size * (kind == KVX_KIND_COMPLEX ? 2 : 1)));
    return 1;
}

/* oldsay(text): writes the text through callback 22 in line mode. */
static int32_t oldSay(KvxCallbackBlock* b, int32_t nargin, int32_t nargout) {
    char* text = 0;
    int32_t length = 0;
    (void)nargin, (void)nargout;
    if (!CB->getString(b, 1, &text, &length)) return 0;
    return CB->writeStream(b, 1, text, length, 1) && CB->writeStream(b, 1, "\n", -1, 1);
}

static const KvxDescriptor kDescriptors[] = {
    {"oldobj", oldObj, 1, 1, 1, 1},
    {"<plus", oldPlus, 2, 2, 1, 1},
    {"oldval", oldVal, 1, 1, 1, 1},
    {"oldtwo", oldTwo, 0, 0, 0, 2},
    {"oldfail", oldFail, 0, 0, 0, 1},
    {"olderr", oldErr, 0, 0, 0, 1},
    {"oldnamed", oldNamed, 1, 65, 1, 1},
    {"oldask", oldAsk, 1, 1, 0, 2},
    {"oldsize", oldSize, 0, 0, 1, 1},
    {"oldscalar", oldScalar, 1, 1, 1, 1},
    {"oldarr", oldArr, 1, 1, 1, 1},
    {"oldsay", oldSay, 1, 1, 0, 0},
};

int32_t InstallFn(KvxCallbackBlock* block, const KvxDescriptor** descriptors) {
    if (block->head[0] != 62 || block->head[1] != 63) return 0;
    *descriptors = kDescriptors;
    return (int32_t)(sizeof kDescriptors / sizeof kDescriptors[0]);
}

void ShutdownFn(void) {}
