/* The interface of KVX extension libraries: the only header an extension
 * includes. It needs no engine library to link against: an extension
 * reaches the engine through the service table whose address is the first
 * word of the context it is handed (new style), or through the callback
 * block built for each call (old style).
 *
 * Compiles as C99 and as C++. All structures use the natural 64-bit layout
 * of this platform; the assertions below pin every size and offset.
 *
 * New style: export
 *   int32_t GetKVXExtensionsVersion(void);          returns KVX_EXTENSIONS_VERSION
 *   void InstallKVXExtensions(KvxContext* ctx, int32_t magic,
 *                             const KvxFunctionTableEntry** table);
 *                                                   magic is KVX_INSTALL_MAGIC
 * Old style: export
 *   int32_t InstallFn(KvxCallbackBlock* block, const KvxDescriptor** descriptors);
 *                                                   returns the descriptor count
 */
#ifndef KVX_EXTENSION_API_H
#define KVX_EXTENSION_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
/* C++ and C11 have a built-in static assertion; only older C needs the typedef form below. */
#define KVX_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
/* _Static_assert is the C11 keyword form, chosen when __STDC_VERSION__ reports C11 or later. */
#define KVX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
/* C99: an array type of negative size when the condition fails. */
#define KVX_ASSERT_NAME2(line) kvx_layout_check_##line
/* Two levels of macro make __LINE__ expand to its number before ## pastes it, so each assertion
   gets its own typedef name; two assertions on one line would clash. */
#define KVX_ASSERT_NAME(line) KVX_ASSERT_NAME2(line)
/* A true condition declares a harmless one-char array type; a false one asks for size -1, which a
   C compiler must reject. */
#define KVX_STATIC_ASSERT(c, m) typedef char KVX_ASSERT_NAME(__LINE__)[(c) ? 1 : -1]
#endif

#define KVX_EXTENSIONS_VERSION 63000
#define KVX_INSTALL_MAGIC 97
/* The number of slots in KvxEngineApi; the size assertion at the end multiplies it by the pointer
   size, 132 * 8 = 1056 bytes. */
#define KVX_API_SLOTS 132

/* 16-bit text units. */
#ifdef __cplusplus
typedef char16_t KvxChar16;
#else
/* C has no char16_t, so C code sees the same 16-bit units as uint16_t; both are two bytes, keeping
   every layout the same in both languages. */
typedef uint16_t KvxChar16;
#endif

/* Declared but never defined here, so extensions can only hold and pass the pointer; kvx_api reads
   its first word. */
typedef struct KvxContext KvxContext;   /* the engine context (opaque) */
/* Opaque like KvxContext: slots 91 and 99 hand out pointers of this type, which an extension
   cannot dereference since the type has no definition here. */
typedef struct KvxRecord KvxRecord;     /* a value record inside a container (opaque) */

/* A built-in function: (context, nargin, nargout, data word) -> status.
 * A negative nargin -(k + 1) means the function is called again after a
 * call it scheduled through scheduleFunctionArgCall returned k values. */
typedef int32_t (*KvxTableFunction)(KvxContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

/* One row of a built-in table; a table ends with a row whose name is empty.
 * Names: a letter or "_" starts a function; "!" a library marker, "@" a
 * group marker, "^" a class name, "=" a feature, "+" a hook. classField:
 * 0 plain, -k a function tied to native class k of the table (its
 * constructor), +k a method of class k reached through objects only. */
typedef struct KvxFunctionTableEntry {
    KvxTableFunction function; /* "+errmsgtable": the address of a KvxErrorTableEntry array */
    /* A pointer-sized word kept with the row, at offset 8 as pinned at the end. */
    intptr_t data;
    int32_t classField;
    /* A fixed 32-byte field: it runs from offset 20 to 52, where minIn begins. */
    char name[32];
    /* The four counts are signed bytes holding -128 to 127, so the 64-and-above conventions fit
       inside that range. */
    int8_t minIn;
    int8_t maxIn;  /* 64 and above: unlimited; 65: also name=value arguments */
    int8_t minOut;
    int8_t maxOut; /* 64 and above: unlimited */
} KvxFunctionTableEntry;

/* One row of an error table ("+errmsgtable"); the table ends with a row
 * whose message is null. */
typedef struct KvxErrorTableEntry {
    int32_t code;
    const char* identifier;
    const char* message;
} KvxErrorTableEntry;

/* One row of an option list (slots 111-116); the list ends with a row of
 * kind 13. Kinds: 0 real, 1-3 real rows of 2-4, 4 logical, 5 [], 6 {},
 * 7 '', 8-11 text of 1-4 characters, 12 null. */
typedef struct KvxOption {
    /* Each row is 48 bytes, so an extension's static array of these is read directly by the engine
       through a cast, without conversion. */
    const char* name;
    uint32_t kind;
    uint8_t hidden;
    /* Three padding bytes after hidden bring the fixed part to 8 + 4 + 1 + 3 = 16 bytes, so
       defaults start 8-byte aligned at offset 16. */
    uint8_t pad[3];
    /* Four doubles, enough for a real row of 4 (kind 3); 16 + 4 * 8 = 48 is the row size asserted
       at the end. */
    double defaults[4];
} KvxOption;

/* How to post events to the engine later (slots 129, 131). */
typedef struct KvxEventPoster {
    /* Four untyped words, 4 * 8 = 32 bytes; the engine's EventPoster must keep the same size,
       since slots 129 and 131 cast between the two. */
    void* mapper;
    void* post;
    void* postValue;
    void* cookie;
} KvxEventPoster;

/* ---- the engine service table (slot order is the binary interface) ----
 * The first argument of every service is the context, except slot 0's. A
 * service returns 0 for success or a KVX error code; the "is..." services
 * and slots 8, 13 and 14 return nonzero for true. Values on the stack are
 * named by depth, 0 being the top. An out pointer given as null is skipped
 * where the engine's service allows it. Slot 75 has no service (it answers
 * 1000, "not supported"). */
typedef struct KvxEngineApi {
    /* Slot 0 is the only service without a context argument; the engine answers with a constant
       text. */
    const char* (*getEngineVersion)(void);                                                      /* 0 */
    /* useLists is read as a boolean, nonzero meaning true; each of the five out pointers may be
       null and is then skipped. */
    int32_t (*getFunctionSignature)(KvxContext*, const char* name, const char* library, int32_t libraryIndex,
                                    int32_t useLists, int32_t* maxIn, int32_t* maxOut, uint8_t* variableIn,
                                    uint8_t* namedIn, uint8_t* variableOut);                    /* 1 */
    int32_t (*scheduleFunctionArgCall)(KvxContext*, int32_t depth, int32_t nargin, int32_t nargout,
                                       uint8_t flag);                                           /* 2 */
    /* after and the result are rows of the engine's own tables seen through the C layout; a null
       result passes back unchanged. */
    const KvxFunctionTableEntry* (*findTableEntry)(KvxContext*, const char* name,
                                                   const KvxFunctionTableEntry* after, int32_t classId,
                                                   int32_t* globalIndex);                       /* 3 */
    const KvxFunctionTableEntry* (*getTableEntryByIndex)(KvxContext*, int32_t index);          /* 4 */
    /* function is handed on to the engine as its own function type, with the context address
       unchanged. */
    int32_t (*callBuiltinByPointer)(KvxContext*, KvxTableFunction function, int32_t nargin,
                                    int32_t nargout);                                           /* 5 */
    /* flags: 1 user functions only, 2 built-ins only, 4 the current code
     * location becomes the return location */
    int32_t (*callFunctionByName)(KvxContext*, const char* name, int32_t length, int32_t nargin, int32_t nargout,
                                  int32_t library, int32_t flags);                              /* 6 */
    int32_t (*compileTextInFrame)(KvxContext*, const char* text, int32_t length, int32_t* line); /* 7 */
    int32_t (*isDataExpression)(KvxContext*);                                                   /* 8 */
    int32_t (*discardCompiledExpression)(KvxContext*);                                          /* 9 */
    /* Always answers 0: the engine call behind it reports no status. */
    int32_t (*clearErrorLocation)(KvxContext*);                                                 /* 10 */
    int32_t (*runInterpreter)(KvxContext*, uint8_t yieldMode);                                  /* 11 */
    int32_t (*raiseErrorById)(KvxContext*, const char* identifier, int32_t identifierLength, const char* message,
                              int32_t messageLength);                                           /* 12 */
    int32_t (*isInFunctionWorkspace)(KvxContext*);                                              /* 13 */
    int32_t (*pollUserBreak)(KvxContext*);                                                      /* 14 */
    /* The status is always success; index, when not null, receives the top, or 0 if the engine
       wrote none. */
    int32_t (*getDescriptorTop)(KvxContext*, int32_t* index);                                   /* 15 */
    int32_t (*unwindCallFrames)(KvxContext*, int32_t stop);                                     /* 16 */
    /* Slots 17 and 18 always answer success; the words array is passed to the engine as given. */
    int32_t (*getCodeLocation)(KvxContext*, int32_t* words);                                    /* 17 */
    int32_t (*setCodeLocation)(KvxContext*, const int32_t* words);                              /* 18 */
    int32_t (*findSymbol)(KvxContext*, const char* name, int32_t length);                       /* 19 */
    int32_t (*internSymbol)(KvxContext*, const char* name, int32_t length, int32_t maxLength,
                            int32_t* id);                                                       /* 20 */
    int32_t (*getSymbolName)(KvxContext*, int32_t id, const char** text, int32_t* length);      /* 21 */
    int32_t (*checkArgumentSignature)(KvxContext*, int32_t n, const char* signature);           /* 22 */
    int32_t (*pushDouble)(KvxContext*, double x);                                               /* 23 */
    int32_t (*pushInf)(KvxContext*);                                                            /* 24 */
    int32_t (*pushNaN)(KvxContext*);                                                            /* 25 */
    int32_t (*pushLogical)(KvxContext*, int32_t b);                                             /* 26 */
    int32_t (*pushComplex)(KvxContext*, double re, double im);                                  /* 27 */
    int32_t (*pushEmpty)(KvxContext*);                                                          /* 28 */
    int32_t (*pushVoid)(KvxContext*);                                                           /* 29 */
    int32_t (*pushKey)(KvxContext*, int32_t nameId);                                            /* 30 */
    int32_t (*pushResumeMarker)(KvxContext*, int32_t value);                                    /* 31 */
    int32_t (*getResumeMarker)(KvxContext*, int32_t depth, int32_t* value);                     /* 32 */
    int32_t (*pushMatrix)(KvxContext*, int32_t rows, int32_t cols, double** re, double** im);   /* 33 */
    int32_t (*pushDoubleArray)(KvxContext*, int32_t ndims, const int32_t* dims, double** re,
                               double** im);                                                    /* 34 */
    int32_t (*pushSingleArray)(KvxContext*, int32_t ndims, const int32_t* dims, float** re,
                               float** im);                                                     /* 35 */
    int32_t (*pushIntegerArray)(KvxContext*, int32_t ndims, const int32_t* dims, int32_t bytes,
                                uint8_t isUnsigned, void** data);                               /* 36 */
    int32_t (*pushCharArray)(KvxContext*, int32_t ndims, const int32_t* dims, KvxChar16** data); /* 37 */
    /* builtinGetenv uses the engine's form of this slot by asking for n units and copying its
       16-bit text into data. */
    int32_t (*pushStringBuffer)(KvxContext*, int32_t n, KvxChar16** data);                      /* 38 */
    int32_t (*pushLogicalArray)(KvxContext*, int32_t ndims, const int32_t* dims, uint8_t** data); /* 39 */
    int32_t (*popMatrix)(KvxContext*, int32_t* rows, int32_t* cols, double** re, double** im);  /* 40 */
    int32_t (*popRealScalar)(KvxContext*, double* value);                                       /* 41 */
    int32_t (*popComplexScalar)(KvxContext*, double* re, double* im);                           /* 42 */
    int32_t (*getIntegerScalar)(KvxContext*, int32_t depth, uint8_t nonNegative, int32_t* value); /* 43 */
    int32_t (*popIntegerScalar)(KvxContext*, uint8_t nonNegative, int32_t* value);              /* 44 */
    int32_t (*popBooleanScalar)(KvxContext*, uint8_t* value);                                   /* 45 */
    int32_t (*popCondition)(KvxContext*, uint8_t* value);                                       /* 46 */
    int32_t (*getMatrix)(KvxContext*, int32_t depth, int32_t* rows, int32_t* cols, double** re,
                         double** im);                                                          /* 47 */
    int32_t (*getRealScalar)(KvxContext*, int32_t depth, double* value);                        /* 48 */
    int32_t (*getBooleanScalar)(KvxContext*, int32_t depth, uint8_t* value);                    /* 49 */
    int32_t (*getDimensions)(KvxContext*, int32_t depth, int32_t* ndims, int32_t* dims,
                             int32_t* numel);                                                   /* 50 */
    int32_t (*getDoubleArray)(KvxContext*, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                              double** re, double** im);                                        /* 51 */
    int32_t (*getSingleArray)(KvxContext*, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                              float** re, float** im);                                          /* 52 */
    int32_t (*getIntegerArray)(KvxContext*, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                               int32_t* bytes, uint8_t* isUnsigned, void** data);               /* 53 */
    int32_t (*convertToCommonClass)(KvxContext*, int32_t n);                                    /* 54 */
    int32_t (*prepareElementwise)(KvxContext*, int32_t n, int32_t* ndims, int32_t* dims, int32_t* numel,
                                  double** re, double** im, float** singleRe, float** singleIm, void** intData,
                                  int32_t* intBytes, uint8_t* intUnsigned, uint8_t* nonScalar); /* 55 */
    int32_t (*real)(KvxContext*);                                                               /* 56 */
    int32_t (*makeTopComplex)(KvxContext*, void** imaginary);                                   /* 57 */
    int32_t (*isCharValue)(KvxContext*, int32_t depth);                                         /* 58 */
    int32_t (*isLogicalValue)(KvxContext*, int32_t depth);                                      /* 59 */
    int32_t (*isNullValue)(KvxContext*, int32_t depth);                                         /* 60 */
    /* Named double_ because double is a C keyword; the note gives the service's name. */
    int32_t (*double_)(KvxContext*, int32_t depth, uint8_t toSingle, uint8_t* changed); /* 61 ("double") */
    int32_t (*int8)(KvxContext*, int32_t depth, int32_t bytes, uint8_t isUnsigned, uint8_t strict); /* 62 */
    int32_t (*logical)(KvxContext*, int32_t depth);                                             /* 63 */
    int32_t (*pushString)(KvxContext*, int32_t length, const char* text);                       /* 64 */
    int32_t (*pushWideString)(KvxContext*, int32_t length, const KvxChar16* text);              /* 65 */
    int32_t (*pushTextBuffer)(KvxContext*, int32_t* length, KvxChar16** data);                  /* 66 */
    int32_t (*widenTextBuffer)(KvxContext*, int32_t n);                                         /* 67 */
    int32_t (*pushTextBufferAlias)(KvxContext*, int32_t* length, KvxChar16** data);             /* 68 */
    int32_t (*trimTextBuffer)(KvxContext*, int32_t n);                                          /* 69 */
    int32_t (*pushByteTextBuffer)(KvxContext*, int32_t* length, char** data);                   /* 70 */
    int32_t (*decodeUtf8TextBuffer)(KvxContext*, int32_t n);                                    /* 71 */
    int32_t (*pushUtf8String)(KvxContext*, int32_t length, const char* text);                   /* 72 */
    int32_t (*popStringToBuffer)(KvxContext*, char* buffer, int32_t size, int32_t* length);     /* 73 */
    int32_t (*copyStringArgument)(KvxContext*, int32_t depth, char* buffer, int32_t size,
                                  int32_t* length);                                             /* 74 */
    int32_t (*reserved)(KvxContext*);                                  /* 75: no service, answers 1000 */
    int32_t (*getNarrowString)(KvxContext*, int32_t depth, char** text, int32_t* length);       /* 76 */
    int32_t (*encodeStringArgument)(KvxContext*, int32_t depth, uint8_t addNul, uint8_t** bytes,
                                    int32_t* length);                                           /* 77 */
    int32_t (*reserveScratch)(KvxContext*, int32_t cells, void** pointer);                      /* 78 */
    /* bytes is the only 64-bit integer parameter in the whole table. */
    int32_t (*getFreeDataSpace)(KvxContext*, int64_t* bytes, void** pointer);                   /* 79 */
    /* The engine's own builtins call this service as (0, nargin) before pushing a result and as
       (1, nargin) after pushing one. */
    int32_t (*dropValues)(KvxContext*, int32_t keep, int32_t drop);                             /* 80 */
    int32_t (*rotateValues)(KvxContext*, int32_t n, int32_t k);                                 /* 81 */
    int32_t (*reverseValues)(KvxContext*, int32_t n);                                           /* 82 */
    int32_t (*duplicateValues)(KvxContext*, int32_t depth, int32_t n);                          /* 83 */
    int32_t (*transposeMatrix)(KvxContext*);                                                    /* 84 */
    int32_t (*packValues)(KvxContext*, int32_t n, uint8_t append, const char* name,
                          int32_t nameLength);                                                  /* 85 */
    int32_t (*pushNull)(KvxContext*);                                                           /* 86 */
    int32_t (*pushEmptyList)(KvxContext*);                                                      /* 87 */
    int32_t (*appendToList)(KvxContext*);                                                       /* 88 */
    int32_t (*pushEmptyStruct)(KvxContext*);                                                    /* 89 */
    int32_t (*appendNamedField)(KvxContext*, int32_t nameId);                                   /* 90 */
    /* The engine's ElementRecord pointer is handed out under the opaque KvxRecord name. */
    int32_t (*getContainerElements)(KvxContext*, int32_t depth, int32_t* count, KvxRecord** first); /* 91 */
    int32_t (*pushCellArray)(KvxContext*, int32_t ndims, const int32_t* dims);                  /* 92 */
    int32_t (*reshapeValue)(KvxContext*, int32_t ndims, const int32_t* dims);                   /* 93 */
    int32_t (*reshapeContainer)(KvxContext*, int32_t ndims, const int32_t* dims);               /* 94 */
    int32_t (*listToStructArray)(KvxContext*);                                                  /* 95 */
    int32_t (*isListOrCellValue)(KvxContext*, int32_t depth);                                   /* 96 */
    int32_t (*isStructValue)(KvxContext*, int32_t depth);                                       /* 97 */
    int32_t (*isObjectValue)(KvxContext*, int32_t depth);                                       /* 98 */
    int32_t (*getCellArgument)(KvxContext*, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                               KvxRecord** first);                                              /* 99 */
    int32_t (*pushContainerElement)(KvxContext*, int32_t depth, int32_t n);                     /* 100 */
    int32_t (*pushStructField)(KvxContext*, int32_t depth, int32_t nameId);                     /* 101 */
    int32_t (*expandList)(KvxContext*, int32_t* count);                                         /* 102 */
    int32_t (*getFieldNameId)(KvxContext*, int32_t depth, int32_t n, int32_t* nameId);          /* 103 */
    int32_t (*countNamedArguments)(KvxContext*, int32_t n);                                     /* 104 */
    int32_t (*findNamedArgument)(KvxContext*, int32_t n, int32_t nameId);                       /* 105 */
    int32_t (*takeNamedRealScalar)(KvxContext*, int32_t* n, int32_t nameId, double* value);     /* 106 */
    int32_t (*takeNamedInteger)(KvxContext*, int32_t* n, int32_t nameId, uint8_t nonNegative,
                                int32_t* value);                                                /* 107 */
    int32_t (*getStoredSize)(KvxContext*, int32_t depth, int32_t* cells);                       /* 108 */
    int32_t (*copyValueToRecord)(KvxContext*, int32_t depth, void* record);                     /* 109 */
    int32_t (*pushValueFromRecord)(KvxContext*, const void* record);                            /* 110 */
    /* Slots 111, 112, 113, 115 and 116 read a KvxOption list ending in a kind 13 row; slot 114
       takes none. */
    int32_t (*buildOptions)(KvxContext*, int32_t n, const KvxOption* list);                     /* 111 */
    int32_t (*collectOptionArguments)(KvxContext*, int32_t* n, int32_t where, uint8_t noCreate,
                                      const KvxOption* list);                                   /* 112 */
    int32_t (*pushOption)(KvxContext*, int32_t depth, const char* name, const KvxOption* list);  /* 113 */
    int32_t (*popRealScalarOrDefault)(KvxContext*, double defaultValue, double* value);         /* 114 */
    int32_t (*getRealOption)(KvxContext*, int32_t depth, const char* name, const KvxOption* list,
                             double defaultValue, double* value);                               /* 115 */
    int32_t (*getBooleanOption)(KvxContext*, int32_t depth, const char* name, const KvxOption* list,
                                uint8_t defaultValue, uint8_t* value);                          /* 116 */
    /* Slots 117 to 123 take a stream number fd as their second argument and forward unchanged to
       the engine's stream services. */
    int32_t (*writeText)(KvxContext*, int32_t fd, const char* text, int32_t length);            /* 117 */
    int32_t (*writeWideText)(KvxContext*, int32_t fd, const KvxChar16* text, int32_t units);    /* 118 */
    int32_t (*writeNumber)(KvxContext*, int32_t fd, double x);                                  /* 119 */
    int32_t (*writeNewline)(KvxContext*, int32_t fd);                                           /* 120 */
    int32_t (*setStreamBuffering)(KvxContext*, int32_t fd, int32_t on);                         /* 121 */
    int32_t (*controlStream)(KvxContext*, int32_t fd, int32_t op, int32_t value, int32_t* result,
                             uint8_t* flag);                                                    /* 122 */
    int32_t (*readStream)(KvxContext*, int32_t fd, char* buffer, int32_t size, uint8_t lineMode,
                          int32_t* count);                                                      /* 123 */
    int32_t (*reserveFileIds)(KvxContext*, int32_t n);                                          /* 124 */
    int32_t (*pushClassBlock)(KvxContext*, int32_t bytes, void** data);                         /* 125 */
    int32_t (*getClassBlock)(KvxContext*, int32_t depth, int32_t* bytes, void** data);          /* 126 */
    int32_t (*callHook)(KvxContext*, const char* name, int32_t classField, void* argument);     /* 127 */
    int32_t (*getNamedDataBlock)(KvxContext*, const char* name, int32_t bytes, void** data);    /* 128 */
    /* poster is filled in place: the engine writes its own EventPoster over these 32 bytes. */
    int32_t (*getEventPoster)(KvxContext*, KvxEventPoster* poster);                             /* 129 */
    int32_t (*measureCallbackArguments)(KvxContext*, int32_t depth, int32_t n, int32_t* size);  /* 130 */
    int32_t (*packCallbackMessage)(KvxContext*, int32_t depth, int32_t n, KvxEventPoster* poster,
                                   void* buffer);                                               /* 131 */
} KvxEngineApi;

/* The service table of a context: the context's first word. */
static inline const KvxEngineApi* kvx_api(KvxContext* ctx) { return *(const KvxEngineApi* const*)(void*)ctx; }

/* ---- old-style extensions ---- */

/* Old-style function: (block, nargin, nargout) -> 0 failure (code in the
 * block's lastError, 0 meaning "unknown"), 1 success (outputs pushed),
 * 2 one more line of standard input wanted (it comes as an extra input). */
typedef struct KvxCallbackBlock KvxCallbackBlock;
/* Old-style functions get the block, not a context, and answer with the 0, 1 or 2 code above
   rather than a KVX error code. */
typedef int32_t (*KvxOldFunction)(KvxCallbackBlock* block, int32_t nargin, int32_t nargout);

typedef struct KvxDescriptor {
    char name[32];            /* a leading "<" marks a method of the library's class */
    KvxOldFunction function;
    int32_t minIn;            /* low bytes of the four counts are used */
    int32_t maxIn;
    int32_t minOut;
    int32_t maxOut;
} KvxDescriptor;

/* Value handle (callbacks 9-15). kind: 0 other, 1 array, 2 list, 3 struct,
 * 4 struct array. */
typedef struct KvxValueHandle {
    int32_t kind;
    /* Padding that puts descriptor at offset 8, aligned for a pointer. */
    int32_t pad;
    const void* descriptor;
    void* data;
} KvxValueHandle;

/* Element kinds (callbacks 7, 8, 10). */
enum {
    /* The signed and unsigned kinds give only the sign; the byte width travels separately in
       elementSize of callbacks 7, 8 and 10. */
    KVX_KIND_SIGNED = 0,
    KVX_KIND_UNSIGNED = 1,
    KVX_KIND_REAL = 2,
    KVX_KIND_COMPLEX = 3,
    KVX_KIND_CHAR = 4,
    KVX_KIND_LOGICAL = 5,
    KVX_KIND_NULL = 6
};

/* The 35 callbacks; each returns 1 on success and 0 on failure (the code
 * in lastError), except where noted. Inputs are numbered from 1. */
typedef struct KvxCallbacks {
    /* Inputs are counted from 1 here, unlike the service table, where values on the stack are
       named by depth with 0 at the top. */
    int32_t (*getMatrix)(KvxCallbackBlock*, int32_t input, int32_t* rows, int32_t* cols, double** re,
                         double** im);                                                          /* 0 */
    int32_t (*getString)(KvxCallbackBlock*, int32_t input, char** text, int32_t* length);       /* 1 */
    /* Takes the same rows, cols and pointer outputs as service slot 33, with the block in place of
       the context. */
    int32_t (*pushMatrix)(KvxCallbackBlock*, int32_t rows, int32_t cols, double** re, double** im); /* 2 */
    int32_t (*openTextBuffer)(KvxCallbackBlock*, int32_t size, char** buffer);                  /* 3 */
    int32_t (*closeTextBuffer)(KvxCallbackBlock*);                                              /* 4 */
    void* (*scratch)(KvxCallbackBlock*, int32_t bytes);                     /* 5: address or null */
    int32_t (*printLine)(KvxCallbackBlock*, const char* text);              /* 6: 0 when written */
    int32_t (*getArray)(KvxCallbackBlock*, int32_t input, int32_t* ndims, int32_t* dims, int32_t* elementSize,
                        int32_t* kind, void** data);                                            /* 7 */
    int32_t (*pushArray)(KvxCallbackBlock*, int32_t ndims, int32_t* dims, int32_t elementSize, int32_t kind,
                         void** data);                                                          /* 8 */
    int32_t (*getHandle)(KvxCallbackBlock*, int32_t input, KvxValueHandle* handle);             /* 9 */
    int32_t (*handleArray)(KvxCallbackBlock*, const KvxValueHandle* handle, int32_t* ndims, int32_t* dims,
                           int32_t* elementSize, int32_t* kind, void** data);                   /* 10 */
    int32_t (*handleCount)(KvxCallbackBlock*, const KvxValueHandle* handle, int32_t* count);    /* 11 */
    int32_t (*listElement)(KvxCallbackBlock*, const KvxValueHandle* list, int32_t index,
                           KvxValueHandle* element);                                            /* 12 */
    int32_t (*fieldName)(KvxCallbackBlock*, const KvxValueHandle* structure, int32_t index,
                         char* name);                                                           /* 13 */
    int32_t (*field)(KvxCallbackBlock*, const KvxValueHandle* structure, const char* name,
                     KvxValueHandle* value);                                                    /* 14 */
    int32_t (*arrayField)(KvxCallbackBlock*, const KvxValueHandle* array, int32_t element, const char* name,
                          KvxValueHandle* value);                                               /* 15 */
    /* Callbacks 16 to 19 mirror service slots 86 to 89, taking the block in place of the context. */
    int32_t (*pushNull)(KvxCallbackBlock*);                                                     /* 16 */
    int32_t (*pushEmptyList)(KvxCallbackBlock*);                                                /* 17 */
    int32_t (*appendToList)(KvxCallbackBlock*);                                                 /* 18 */
    int32_t (*pushEmptyStruct)(KvxCallbackBlock*);                                              /* 19 */
    /* appendField takes the field's name as text, where service slot 90 takes a name id. */
    int32_t (*appendField)(KvxCallbackBlock*, const char* name);                                /* 20 */
    int32_t (*toStructArray)(KvxCallbackBlock*, int32_t ndims, const int32_t* dims);            /* 21 */
    int32_t (*writeStream)(KvxCallbackBlock*, int32_t stream, const char* text, int32_t length,
                           int32_t lineMode);                                                   /* 22 */
    int32_t (*raiseError)(KvxCallbackBlock*, const char* identifier, const char* message);      /* 23: always 0 */
    int32_t (*getScalar)(KvxCallbackBlock*, int32_t input, double* re, double* im);             /* 24 */
    int32_t (*pushObject)(KvxCallbackBlock*, int32_t bytes, void** data);                       /* 25 */
    int32_t (*getObject)(KvxCallbackBlock*, int32_t input, int32_t* bytes, void** data);        /* 26 */
    int32_t (*setOptions)(KvxCallbackBlock*, int32_t count);                                    /* 27 */
    int32_t (*pushScalar)(KvxCallbackBlock*, double re, double im);                             /* 28 */
    int32_t (*pushLogical)(KvxCallbackBlock*, uint8_t value);                                   /* 29 */
    int32_t (*checkBreak)(KvxCallbackBlock*);                                                   /* 30 */
    int32_t (*messageSize)(KvxCallbackBlock*, int32_t first, int32_t last, int32_t* size);      /* 31 */
    int32_t (*packMessage)(KvxCallbackBlock*, int32_t first, int32_t last, void* message);      /* 32 */
    int32_t (*reverseOutputs)(KvxCallbackBlock*);                                               /* 33 */
    /* namedBlock has the same arguments as service slot 128, getNamedDataBlock, after the block. */
    int32_t (*namedBlock)(KvxCallbackBlock*, const char* name, int32_t bytes, void** data);     /* 34 */
} KvxCallbacks;

/* Extensions read this block's fields by offset, so every offset is pinned by the assertions at
   the end. */
struct KvxCallbackBlock {
    /* Two 32-bit words put callbacks at offset 8, aligned for its pointers. */
    int32_t head[2];          /* 62, 63 */
    /* 35 function pointers, 35 * 8 = 280 bytes, ending at offset 288 where context starts. */
    KvxCallbacks callbacks;
    /* The engine context of the call; kvx_api works on it, so an old-style function can also reach
       the service table. */
    KvxContext* context;
    int32_t nargin;
    int32_t nargout;          /* 0 when the caller's nargout was negative */
    int32_t outputsPushed;
    int32_t lastError;
    int32_t textBufferSize;   /* -1: no text buffer open */
    /* Pads 312 + 4 up to 320, so the scratch pointer is 8-byte aligned. */
    int32_t pad;
    char* scratch;            /* free scratch area */
    /* Paired with scratch; a 64-bit count at offset 328, the block's last field. */
    int64_t scratchBytes;
};

/* 8 (function) + 8 (data) + 4 (classField) + 32 (name) + 4 count bytes = 56, a multiple of 8, so
   no tail padding is added. */
KVX_STATIC_ASSERT(sizeof(KvxFunctionTableEntry) == 56, "table entry size");
KVX_STATIC_ASSERT(offsetof(KvxFunctionTableEntry, data) == 8, "table entry data");
KVX_STATIC_ASSERT(offsetof(KvxFunctionTableEntry, classField) == 16, "table entry class field");
/* 20 = 8 + 8 + 4: name follows classField directly, with no padding since char needs none. */
KVX_STATIC_ASSERT(offsetof(KvxFunctionTableEntry, name) == 20, "table entry name");
/* 52 = 20 + 32, and the four one-byte counts end at 55 + 1 = 56. */
KVX_STATIC_ASSERT(offsetof(KvxFunctionTableEntry, minIn) == 52, "table entry counts");
KVX_STATIC_ASSERT(offsetof(KvxFunctionTableEntry, maxOut) == 55, "table entry counts");
/* int32_t code at 0, then four padding bytes so both pointers sit at 8 and 16: 24 bytes in all. */
KVX_STATIC_ASSERT(sizeof(KvxErrorTableEntry) == 24, "error table row size");
KVX_STATIC_ASSERT(offsetof(KvxErrorTableEntry, identifier) == 8, "error table row identifier");
KVX_STATIC_ASSERT(offsetof(KvxErrorTableEntry, message) == 16, "error table row message");
KVX_STATIC_ASSERT(sizeof(KvxOption) == 48, "option row size");
KVX_STATIC_ASSERT(offsetof(KvxOption, defaults) == 16, "option row defaults");
KVX_STATIC_ASSERT(sizeof(KvxEventPoster) == 32, "event poster size");
/* Pins the slot count: any added or removed function pointer changes the size from 132 * 8 = 1056
   bytes. */
KVX_STATIC_ASSERT(sizeof(KvxEngineApi) == KVX_API_SLOTS * sizeof(void*), "service table size");
/* Slot 75 must stay at byte 600 even without a service, or every later slot would shift by one. */
KVX_STATIC_ASSERT(offsetof(KvxEngineApi, reserved) == 75 * 8, "service table slot 75");
/* 131 * 8 = 1048 is the last slot's offset, fixing the end of the table. */
KVX_STATIC_ASSERT(offsetof(KvxEngineApi, packCallbackMessage) == 131 * 8, "service table last slot");
/* A 32-byte name, an 8-byte function pointer at 32, and four int32_t counts from 40 to 56. */
KVX_STATIC_ASSERT(sizeof(KvxDescriptor) == 56, "descriptor size");
KVX_STATIC_ASSERT(offsetof(KvxDescriptor, function) == 32, "descriptor function");
KVX_STATIC_ASSERT(offsetof(KvxDescriptor, minIn) == 40, "descriptor counts");
KVX_STATIC_ASSERT(offsetof(KvxDescriptor, maxOut) == 52, "descriptor counts");
/* int32_t kind and pad fill the first 8 bytes, then two pointers at 8 and 16. */
KVX_STATIC_ASSERT(sizeof(KvxValueHandle) == 24, "value handle size");
KVX_STATIC_ASSERT(offsetof(KvxValueHandle, descriptor) == 8, "value handle descriptor");
KVX_STATIC_ASSERT(offsetof(KvxValueHandle, data) == 16, "value handle data");
/* Checks the count of 35 given in the comment above KvxCallbacks. */
KVX_STATIC_ASSERT(sizeof(KvxCallbacks) == 35 * sizeof(void*), "callback count");
KVX_STATIC_ASSERT(offsetof(KvxCallbackBlock, callbacks) == 8, "callback block callbacks");
/* 8 + 35 * 8 = 288: callbacks start at 8 and take 280 bytes. */
KVX_STATIC_ASSERT(offsetof(KvxCallbackBlock, context) == 288, "callback block context");
KVX_STATIC_ASSERT(offsetof(KvxCallbackBlock, nargin) == 296, "callback block nargin");
/* nargin at 296, nargout at 300, then outputsPushed at 304: four-byte fields packed with no
   padding. */
KVX_STATIC_ASSERT(offsetof(KvxCallbackBlock, outputsPushed) == 304, "callback block outputs");
KVX_STATIC_ASSERT(offsetof(KvxCallbackBlock, lastError) == 308, "callback block error");
KVX_STATIC_ASSERT(offsetof(KvxCallbackBlock, textBufferSize) == 312, "callback block text buffer");
/* textBufferSize at 312 and pad at 316 bring scratch to 320. */
KVX_STATIC_ASSERT(offsetof(KvxCallbackBlock, scratch) == 320, "callback block scratch");
KVX_STATIC_ASSERT(offsetof(KvxCallbackBlock, scratchBytes) == 328, "callback block scratch size");
/* 328 + 8 = 336: scratchBytes is the last field and no tail padding follows. */
KVX_STATIC_ASSERT(sizeof(KvxCallbackBlock) == 336, "callback block size");

#undef KVX_STATIC_ASSERT
#undef KVX_ASSERT_NAME
#undef KVX_ASSERT_NAME2

#ifdef __cplusplus
}
#endif

#endif /* KVX_EXTENSION_API_H */
