// Every row of every built-in table this project registers, in order.
//
// Order rules: the tables in registration order; within a table its
// libraries and groups in their fixed order; within a group the functions in
// the order their subsystem lists them. Adding, removing or moving a row
// shifts the global indices of compiled calls: update the checked-in list
// (tests/engine/builtin_manifest.list) in the same change.
#include "app/runtime/builtin_manifest.h"

#include "app/model/embedded_files.h"
#include "app/model/hx_errors.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/file_table.h"
#include "app/runtime/handler_context_builtins.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/host_core.h"
#include "app/runtime/instance_builtins.h"
#include "app/runtime/library_reader.h"
#include "engine/compiler/bytecode.h"
#include "engine/context/errors.h"
#include "engine/core/functional.h"
#include "engine/core/text_to_data.h"
#include "engine/core/trig_degrees.h"
#include "engine/services/host_builtins.h"
#include "engine/services/info_builtins.h"
#include "engine/services/sandbox.h"
#include "engine/services/tables.h"
#include "engine/textio/dump.h"
#include "engine/textio/streams.h"
#include "engine/values/options.h"
#include "graphics/figures/camera_builtins.h"
#include "graphics/figures/contours.h"
#include "graphics/figures/controls.h"
#include "graphics/figures/figure_builtins.h"
#include "graphics/figures/image_builtins.h"
#include "graphics/figures/control_entries.h"
#include "graphics/figures/hybrid_step.h"
#include "graphics/figures/initial_response.h"
#include "graphics/figures/simulated_response.h"
#include "graphics/figures/subplot_builtins.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot3d.h"
#include "graphics/figures/style_builtins.h"
#include "graphics/figures/roots_grids_entries.h"
#include "graphics/figures/scale_builtins.h"
#include "graphics/figures/text_builtins.h"
#include "lib/control/control_builtins.h"
#include "lib/control/conversions.h"
#include "lib/control/discretize.h"
#include "lib/control/margins.h"
#include "lib/linalg/lapack_decomp.h"
#include "lib/linalg/lapack_eigen.h"
#include "lib/linalg/lapack_matfun.h"
#include "lib/linalg/lapack_solve.h"
#include "lib/linalg/linalg_builtins.h"
#include "lib/numerics/numerics_builtins.h"
#include "lib/numerics/quaternion.h"
#include "lib/text/base64_builtins.h"
#include "lib/text/bit_ops.h"
#include "lib/text/calendar.h"
#include "lib/text/digest_builtins.h"
#include "lib/text/mathml_builtins.h"
#include "lib/text/regexp_builtin.h"
#include "lib/text/source_charset.h"
#include "lib/text/unicode_builtins.h"
#include "lib/text/xml_builtins.h"

namespace kvx {

namespace {

// Alias used in the maxIn slot of rows. The optionSet rows pair it with a minimum of 0 as "any
// inputs, name=value accepted", and the same value appears across the tables wherever a call takes
// an open-ended list of options. It is declared int8_t so it fits the maxIn field without a
// narrowing conversion.
constexpr int8_t kAnyNamed = kNamedArgumentsAccepted;

// Every helper below builds its row through this one function, so a change to the entry layout is
// made here only. The argument order (data, then classField, then the four counts) differs from
// the helpers' order, so raw row calls in the tables must follow this order.
FunctionTableEntry row(const char* name, TableFunction function, intptr_t data, int32_t classField, int8_t minIn,
                       int8_t maxIn, int8_t minOut, int8_t maxOut) {
    // Value-initialisation zeroes every byte, including the whole name buffer. The copy loop below
    // writes no terminator of its own and relies on this zero fill for it.
    FunctionTableEntry entry{};
    // Null for markers and class-name markers. Host-table stream hooks are also built with null
    // here, and the host's registration completes them.
    entry.function = function;
    // The data word is the per-row selector the shared function reads. It is a letter ('s' for
    // sind, 'c' for cosd), an enum (kSelectErf), or a pointer cast to intptr_t, as optionSet and
    // the file table's "+readlib" do.
    entry.data = data;
    // Zero for plain functions. Positive for a class-name marker or a method of that native class.
    // Negative for a plain function tied to the class, such as -1 for quaternion or -2 for
    // xmlread.
    entry.classField = classField;
    // Copies at most sizeof(name) - 1 characters and stops at the source's NUL, so the last byte
    // always stays zero. A longer name is cut without any error. With a 16-byte field, for
    // example, a 20-character name keeps its first 15 characters. `name` must be a non-null
    // NUL-terminated string.
    for (size_t i = 0; i + 1 < sizeof entry.name && name[i] != '\0'; ++i) entry.name[i] = name[i];
    // Argument-count limits checked for calls: minimum and maximum inputs, then minimum and
    // maximum outputs. Hook rows reuse the slots. "+write" rows put 1 in minIn, and the file
    // table's "+read" puts kReadModeLines there.
    entry.minIn = minIn;
    entry.maxIn = maxIn;
    entry.minOut = minOut;
    entry.maxOut = maxOut;
    return entry;
}

// A library ("!"), group ("@") or feature ("=") marker.
FunctionTableEntry marker(const char* name) { return row(name, nullptr, 0, 0, 0, 0, 0, 0); }
// A class-name marker naming native class `classNumber` of its table.
FunctionTableEntry className(const char* name, int32_t classNumber) {
    // A class-name marker carries no function and all counts zero. Only the positive classField
    // sets it apart from a plain marker, e.g. className("^DOMNode", 2) opens native class 2 of the
    // main table.
    return row(name, nullptr, 0, classNumber, 0, 0, 0, 0);
}
// The plain-function helper: classField is always 0 and data defaults to 0. Rows that share one
// implementation pass their selector as the last argument, e.g. function("bitand",
// builtinBitLogic, 2, 2, 1, 1, '&').
FunctionTableEntry function(const char* name, TableFunction f, int8_t minIn, int8_t maxIn, int8_t minOut,
                            int8_t maxOut, intptr_t data = 0) {
    // Reorders the helper's arguments into row's order: data and classField come before the
    // counts.
    return row(name, f, data, 0, minIn, maxIn, minOut, maxOut);
}
// Builds a "+errmsgtable" row. The function slot holds the error table's address, converted by
// entryFunctionFromAddress, and no function pointer. The main table places one at the start of the
// "!KVX" library (kvxErrorTable) and one at the start of the "!Halvexon" library (hxErrorTable).
FunctionTableEntry errorTableHook(const ErrorTableEntry* table) {
    // All counts, data and classField are zero. Only the name and the stored address carry meaning
    // for this row.
    return row("+errmsgtable", entryFunctionFromAddress(table), 0, 0, 0, 0, 0, 0);
}
// A hook entry ("+" and the hook's name) with the hook's own signature.
template <typename Hook>
FunctionTableEntry hook(const char* name, Hook h) {
    // Casts through void (*)() so that a hook of any signature fits the TableFunction slot.
    // Whoever calls the stored pointer must cast it back to the hook's real type. All counts, data
    // and classField stay zero, unlike rows built directly with row() such as "+write".
    return row(name, reinterpret_cast<TableFunction>(reinterpret_cast<void (*)()>(h)), 0, 0, 0, 0, 0, 0);
}
// A row of native class `classNumber` of its table: a method (reached only
// through the object fallback) or, negated, a plain function tied to it.
FunctionTableEntry method(const char* name, TableFunction f, int8_t minIn, int8_t maxIn, int8_t minOut, int8_t maxOut,
                          intptr_t data = 0, int32_t classNumber = 1) {
    // classNumber defaults to 1, the quaternion class, and comes after data. So rows of classes 2
    // to 4 must pass data explicitly, as in method("disp", builtinDomNodeDisp, 1, 1, 0, 0, 0, 2):
    // one input, no outputs, data 0, class 2.
    return row(name, f, data, classNumber, minIn, maxIn, minOut, maxOut);
}
// The data word is always 0 here, so a tied function cannot share an implementation through a
// selector. Each tied row in the tables has a function of its own.
FunctionTableEntry tiedFunction(const char* name, TableFunction f, int8_t minIn, int8_t maxIn, int8_t minOut,
                                int8_t maxOut, int32_t classNumber = 1) {
    // Negating the class number is the only thing that sets a tied function apart from a method of
    // the same class. For example, tiedFunction("saxnew", ..., 4) stores -4 and method(..., 4)
    // stores 4.
    return row(name, f, 0, -classNumber, minIn, maxIn, minOut, maxOut);
}
// An option-set built-in: any inputs, name=value accepted, one output.
FunctionTableEntry optionSet(const char* name, const OptionList* list) {
    // The OptionList's address travels in the data word as an intptr_t, so builtinOptionSet must
    // cast it back. Every option-set row has a minimum of 0 inputs, kAnyNamed as the maximum, and
    // exactly one output.
    return function(name, builtinOptionSet, 0, kAnyNamed, 1, 1, reinterpret_cast<intptr_t>(list));
}
// A value-initialised row. Each of the four tables ends with it. registerFunctionTable receives
// only a pointer to the first row, so this row is how the end of a table is found, and a table
// without it would be read past its end.
const FunctionTableEntry kEndOfTable{};

// Rows are grouped under "!" library and "@" group markers; "!KVX" and "!Halvexon" each appear
// twice around their rows. Native classes here are numbered 1 to 4: quaternion 1, DOMNode 2,
// DOMAttributes 3, SAXParser 4. Names such as "disp", "subsref" and "length" repeat across classes
// and are told apart by classField. "+read" appears twice, once for instance input and once for
// embedded files. Its dense linear-algebra names also appear in the host table, which is
// registered later.
const FunctionTableEntry kMainTable[] = {
    marker("@KVX"),  // engine information, sandbox, stream probes
    function("info", builtinInfo, 0, kAnyNamed, 0, 1, 'i'),
    function("inmem", builtinInfo, 0, kAnyNamed, 0, 1, 'm'),
    function("memory", builtinInfo, 0, kAnyNamed, 0, 1, 'M'),
    // The platform answers of this build (Linux, "/" paths): 't' is true.
    function("ispc", builtinPlatform, 0, 0, 1, 1, 'f'),
    function("isunix", builtinPlatform, 0, 0, 1, 1, 't'),
    function("ismac", builtinPlatform, 0, 0, 1, 1, 'f'),
    function("which", builtinWhich, 1, 1, 1, 1),
    function("isglobal", builtinIsglobal, 1, 1, 1, 1),
    function("iskeyword", builtinIskeyword, 0, 1, 1, 1),
    function("sandbox", builtinSandbox, 1, 2, 0, 1),
    function("sandboxtrust", builtinSandboxtrust, 1, 1, 0, 0),
    function("fionread", builtinFionread, 1, 1, 1, 1),
    marker("!KVX"),  // the core library of table functions
    errorTableHook(kvxErrorTable()),
    optionSet("optimset", kOptimisationOptions),
    optionSet("odeset", kOdeOptions),
    optionSet("responseset", kResponseOptions),
    // Value dump as source text: any inputs with name=value, 0 or 1 output.
    function("dumpvar", builtinDumpvar, 1, kAnyNamed, 0, 1),
    // Trigonometry in degrees: the selector letter is the data word.
    function("sind", tableTrigDegreesDirect, 1, 1, 1, 1, 's'),
    function("cosd", tableTrigDegreesDirect, 1, 1, 1, 1, 'c'),
    function("tand", tableTrigDegreesDirect, 1, 1, 1, 1, 't'),
    function("cscd", tableTrigDegreesDirect, 1, 1, 1, 1, 'S'),
    function("secd", tableTrigDegreesDirect, 1, 1, 1, 1, 'C'),
    function("cotd", tableTrigDegreesDirect, 1, 1, 1, 1, 'T'),
    function("asind", tableTrigDegreesInverse, 1, 1, 1, 1, 's'),
    function("acosd", tableTrigDegreesInverse, 1, 1, 1, 1, 'c'),
    function("atand", tableTrigDegreesInverse, 1, 1, 1, 1, 't'),
    function("acscd", tableTrigDegreesInverse, 1, 1, 1, 1, 'S'),
    function("asecd", tableTrigDegreesInverse, 1, 1, 1, 1, 'C'),
    function("acotd", tableTrigDegreesInverse, 1, 1, 1, 1, 'T'),
    function("atan2d", tableAtan2d, 2, 2, 1, 1),
    // Calls of function arguments (re-entered when each call returns).
    function("apply", builtinApply, 2, 4, 1, 1),
    function("map", builtinMapCellfun, 2, kUnlimitedCount, 0, kUnlimitedCount, 'm'),
    function("cellfun", builtinMapCellfun, 2, kUnlimitedCount, 1, 1, 'c'),
    function("arrayfun", builtinArrayfun, 2, kUnlimitedCount, 0, kUnlimitedCount),
    function("fevalx", builtinFevalx, 2, 6, 0, 5),
    // Text to data.
    function("str2obj", builtinStr2obj, 1, 1, 1, kUnlimitedCount),
    function("split", builtinSplit, 2, 2, 1, 1),
    // Unicode text; lower and upper shadow the core ASCII versions.
    function("utf8encode", builtinUtf8encode, 1, 1, 1, 1),
    function("utf8decode", builtinUtf8decode, 1, 1, 1, 1),
    function("utf32encode", builtinUtf32encode, 1, 1, 1, 1),
    function("utf32decode", builtinUtf32decode, 1, 1, 1, 1),
    function("unicodeclass", builtinUnicodeclass, 1, 1, 1, 1),
    function("lower", builtinUnicodeCase, 1, 1, 1, 1, 'l'),
    function("upper", builtinUnicodeCase, 1, 1, 1, 1, 'u'),
    // Codecs, bit operations and calendar dates.
    function("base64encode", builtinBase64, 1, 1, 1, 1, 'e'),
    function("base64decode", builtinBase64, 1, 1, 1, 1, 'd'),
    function("base32encode", builtinBase64, 1, 1, 1, 1, 'E'),
    function("base32decode", builtinBase64, 1, 1, 1, 1, 'D'),
    function("bitget", builtinBitget, 2, 2, 1, 1),
    function("bitset", builtinBitset, 2, 3, 1, 1),
    function("bitand", builtinBitLogic, 2, 2, 1, 1, '&'),
    function("bitor", builtinBitLogic, 2, 2, 1, 1, '|'),
    function("bitxor", builtinBitLogic, 2, 2, 1, 1, '^'),
    function("bitcmp", builtinBitcmp, 1, 2, 1, 1),
    function("bitshift", builtinBitshift, 2, 3, 1, 1),
    function("bitall", builtinBitReduce, 1, 2, 1, 1, '&'),
    function("bitany", builtinBitReduce, 1, 2, 1, 1, '|'),
    function("graycode", builtinGraycode, 1, 1, 1, 1, 'g'),
    function("igraycode", builtinGraycode, 1, 1, 1, 1, 'i'),
    function("cal2julian", builtinCal2julian, 1, 6, 1, 1),
    function("julian2cal", builtinJulian2cal, 1, 1, 1, 6),
    // Regular expressions.
    function("regexp", builtinRegexp, 2, 2, 1, 3, 'r'),
    function("regexpi", builtinRegexp, 2, 2, 1, 3, 'i'),
    // Message digests and HMAC, with the named type (and sha2's variant).
    function("md5", builtinDigest, 1, kAnyNamed, 1, 1, 'm'),
    function("sha1", builtinDigest, 1, kAnyNamed, 1, 1, '1'),
    function("sha2", builtinDigest, 1, kAnyNamed, 1, 1, '2'),
    function("hmac", builtinDigest, 3, kAnyNamed, 1, 1, 'h'),
    // MathML text of numbers, matrices, polynomials and TeX formulas.
    function("mathml", builtinMathml, 1, kAnyNamed, 1, 1),
    function("mathmlpoly", builtinMathmlpoly, 1, kAnyNamed, 1, 1),
    function("latex2mathml", builtinLatex2mathml, 1, kAnyNamed, 1, 1),
    // The system's own dense linear algebra (a LAPACK group registered later
    // takes over the names it shares).
    function("householder", builtinHouseholder, 1, 1, 1, 2),
    function("householderapply", builtinHouseholderApply, 3, 4, 1, 1),
    function("qr", builtinQr, 1, 2, 1, 3),
    function("expm", builtinExpm, 1, 1, 1, 1),
    function("sqrtm", builtinMatrixFunction, 1, 1, 1, 2, kMatrixFunctionSqrt),
    function("logm", builtinMatrixFunction, 1, 1, 1, 2, kMatrixFunctionLog),
    function("funm", builtinMatrixFunction, 2, 2, 1, 2, kMatrixFunctionFunm),
    function("hess", builtinHess, 1, 1, 1, 2),
    function("schur", builtinSchur, 1, 2, 1, 2),
    function("balance", builtinBalance, 1, 1, 1, 2),
    function("lu", builtinLu, 1, 1, 1, 3),
    function("eig", builtinEig, 1, 1, 1, 2),
    function("svd", builtinSvd, 1, 2, 1, 3),
    function("rank", builtinRank, 1, kAnyNamed, 1, 1),
    function("cond", builtinCond, 1, 1, 1, 1),
    function("pinv", builtinPinv, 1, kAnyNamed, 1, 1),
    function("orth", builtinOrth, 1, kAnyNamed, 1, 1),
    function("null", builtinNull, 0, kAnyNamed, 1, 1),
    function("norm", builtinNorm, 1, 2, 1, 1),
    function("chol", builtinChol, 1, 1, 1, 1),
    // Distributions, special functions, integer functions, random variates.
    function("pdf", builtinDistribution, 2, 4, 1, 1, 'p'),
    function("cdf", builtinDistribution, 2, 4, 1, 1, 'c'),
    function("icdf", builtinDistribution, 2, 4, 1, 1, 'i'),
    function("erf", builtinErrorFunction, 1, 1, 1, 1, kSelectErf),
    function("erfc", builtinErrorFunction, 1, 1, 1, 1, kSelectErfc),
    function("erfcx", builtinErrorFunction, 1, 1, 1, 1, kSelectErfcx),
    function("erfinv", builtinErrorFunction, 1, 1, 1, 1, kSelectErfinv),
    function("erfcinv", builtinErrorFunction, 1, 1, 1, 1, kSelectErfcinv),
    function("gamma", builtinGammaFamily, 1, 1, 1, 1, kSelectGamma),
    function("gammaln", builtinGammaFamily, 1, 1, 1, 1, kSelectGammaln),
    function("factorial", builtinGammaFamily, 1, 1, 1, 1, kSelectFactorial),
    function("gammainc", builtinGammainc, 2, 2, 1, 1),
    function("beta", builtinBetaFamily, 2, 2, 1, 1, kSelectBeta),
    function("betaln", builtinBetaFamily, 2, 2, 1, 1, kSelectBetaln),
    function("betainc", builtinBetainc, 3, 3, 1, 1, betaincKernelWord()),
    function("ellipke", builtinEllipke, 1, 2, 1, 2),
    function("ellipf", builtinEllipticFE, 2, 2, 1, 1, 'f'),
    function("ellipe", builtinEllipticFE, 2, 2, 1, 1, 'e'),
    function("ellipam", builtinJacobi, 2, 3, 1, 1, 'a'),
    function("ellipj", builtinJacobi, 2, 3, 1, 3, 'j'),
    function("diln", builtinDiln, 1, 1, 1, 1),
    function("nchoosek", builtinNchoosek, 2, 2, 1, 1),
    function("factor", builtinFactor, 1, 1, 1, 1),
    function("isprime", builtinIsprime, 1, 1, 1, 1),
    function("gcd", builtinGcdLcm, 2, 2, 1, 1, 'd'),
    function("lcm", builtinGcdLcm, 2, 2, 1, 1, 'm'),
    function("hypot", builtinHypot, 2, 2, 1, 1),
    function("nthroot", builtinNthroot, 2, 2, 1, 1),
    function("cart2pol", builtinCoordinates, 2, 3, 1, 3, 'p'),
    function("pol2cart", builtinCoordinates, 2, 3, 1, 3, 'P'),
    function("cart2sph", builtinCoordinates, 3, 3, 1, 3, 's'),
    function("sph2cart", builtinCoordinates, 3, 3, 1, 3, 'S'),
    function("random", builtinRandom, 1, 20, 1, 1),
    // Polynomials and Fourier transforms.
    function("polyval", builtinPolyval, 2, 2, 1, 1),
    function("roots", builtinRoots, 1, 2, 1, 1),
    function("poly", builtinPoly, 1, 1, 1, 1),
    function("polyder", builtinPolyder, 1, 2, 1, 2),
    function("polyint", builtinPolyint, 1, 2, 1, 1),
    function("fft", builtinFft, 1, 3, 1, 1, kFftForward),
    function("ifft", builtinFft, 1, 3, 1, 1, kFftInverse),
    function("fft2", builtinFftMulti, 1, 3, 1, 1, kFft2Forward),
    function("ifft2", builtinFftMulti, 1, 3, 1, 1, kFft2Inverse),
    function("fftn", builtinFftMulti, 1, 2, 1, 1, kFftForward),
    function("ifftn", builtinFftMulti, 1, 2, 1, 1, kFftInverse),
    // Interpolation, integer helpers and computational geometry.
    function("interp1", builtinInterp1, 2, 5, 1, 1),
    function("interpn", builtinInterpn, 3, 34, 1, 1),
    function("unwrap", builtinUnwrap, 1, 3, 1, 1),
    function("map2int", builtinMap2int, 1, 4, 1, 1),
    function("intmax", builtinIntLimit, 0, 1, 1, 1, kIntLimitMax),
    function("intmin", builtinIntLimit, 0, 1, 1, 1, kIntLimitMin),
    function("inthist", builtinInthist, 2, 2, 1, 1),
    function("delaunayn", builtinDelaunayn, 1, 1, 1, 2),
    function("delaunay", builtinDelaunay, 2, 2, 1, 2),
    function("voronoin", builtinVoronoin, 1, 1, 1, 2),
    function("voronoi", builtinVoronoi, 2, 2, 1, 2),
    function("tsearchn", builtinTsearchn, 3, 3, 1, 2),
    function("tsearch", builtinPlanarSearch, 5, 5, 1, 1, kSelectTsearch),
    function("griddatan", builtinGriddatan, 3, 4, 1, 1),
    function("griddata", builtinPlanarSearch, 5, 6, 1, 1, kSelectGriddata),
    // Matrix equations of control design; linear programs.
    function("lyap", builtinLyap, 2, 3, 1, 1),
    function("dlyap", builtinDlyap, 2, 2, 1, 1),
    function("care", builtinRiccati, 3, 5, 1, 3, 'c'),
    function("dare", builtinRiccati, 3, 4, 1, 3, 'd'),
    function("linprog", builtinLinprog, 3, 5, 1, 1),
    // ODE solvers (re-entrant): the data word is the tableau, or the stiff marker.
    function("ode45", builtinOde, 3, kAnyNamed, 0, 5, odeTableauWord(true)),
    function("ode23", builtinOde, 3, kAnyNamed, 0, 5, odeTableauWord(false)),
    function("ode23s", builtinOde, 3, kAnyNamed, 0, 2, kOdeStiffWord),
    // Minimisation, root finding and quadrature (re-entrant); the simplex
    // family's data word is its selector letter.
    function("fminsearch", builtinSimplex, 2, kAnyNamed, 1, 3, kSelectFminsearch),
    function("fsolve", builtinSimplex, 2, kAnyNamed, 1, 3, kSelectFsolve),
    function("lsqnonlin", builtinSimplex, 2, kAnyNamed, 1, 3, kSelectLsqnonlin),
    function("lsqcurvefit", builtinSimplex, 4, kAnyNamed, 1, 3, kSelectLsqcurvefit),
    function("fmincon", builtinSimplex, 2, kAnyNamed, 1, 3, kSelectFmincon),
    function("fminbnd", builtinFminbnd, 2, kAnyNamed, 1, 3),
    function("fzero", builtinFzero, 2, kAnyNamed, 1, 1),
    function("quad", builtinQuad, 3, kUnlimitedCount, 1, 1),
    function("integral", builtinIntegral, 3, kAnyNamed, 1, 1),
    marker("!KVX"),
    marker("!quaternion"),  // native class 1
    tiedFunction("quaternion", builtinQuaternion, 0, 4, 1, 1),
    tiedFunction("isquaternion", builtinIsquaternion, 1, 1, 1, 1),
    method("disp", builtinQuaternionDisp, 1, 1, 0, 0),
    method("q2str", builtinQ2str, 1, 1, 1, 1),
    method("+dump", asTableFunction(quaternionDumpHook), 0, 0, 0, 0),
    method("size", builtinQuaternionSize, 1, 2, 1, 2),
    method("length", builtinQuaternionShape, 1, 1, 1, 1, 'l'),
    method("ndims", builtinQuaternionShape, 1, 1, 1, 1, 'd'),
    method("numel", builtinQuaternionShape, 1, 1, 1, 1, 'e'),
    method("isempty", builtinQuaternionIsempty, 1, 1, 1, 1),
    method("plus", builtinQuaternionPlus, 2, 2, 1, 1),
    method("minus", builtinQuaternionMinus, 2, 2, 1, 1),
    method("uminus", builtinQuaternionUminus, 1, 1, 1, 1),
    method("uplus", builtinQuaternionUplus, 1, 1, 1, 1),
    method("times", builtinQuaternionProduct, 2, 2, 1, 1, 't'),
    method("mtimes", builtinQuaternionProduct, 2, 2, 1, 1, 'T'),
    method("rdivide", builtinQuaternionProduct, 2, 2, 1, 1, 'r'),
    method("mrdivide", builtinQuaternionProduct, 2, 2, 1, 1, 'R'),
    method("ldivide", builtinQuaternionProduct, 2, 2, 1, 1, 'l'),
    method("mldivide", builtinQuaternionProduct, 2, 2, 1, 1, 'L'),
    method("eq", builtinQuaternionCompare, 2, 2, 1, 1, 'e'),
    method("ne", builtinQuaternionCompare, 2, 2, 1, 1, 'n'),
    method("double", builtinQuaternionDouble, 1, 1, 1, 1),
    method("abs", builtinQuaternionNorm, 1, 1, 1, 1, 'a'),
    method("qnorm", builtinQuaternionNorm, 1, 1, 1, 1, 'n'),
    method("real", builtinQuaternionNorm, 1, 1, 1, 1, 'r'),
    method("conj", builtinQuaternionElement, 1, 1, 1, 1, 'c'),
    method("cos", builtinQuaternionElement, 1, 1, 1, 1, 'C'),
    method("exp", builtinQuaternionElement, 1, 1, 1, 1, 'e'),
    method("log", builtinQuaternionElement, 1, 1, 1, 1, 'l'),
    method("qimag", builtinQuaternionElement, 1, 1, 1, 1, 'i'),
    method("qinv", builtinQuaternionElement, 1, 1, 1, 1, 'v'),
    method("sign", builtinQuaternionElement, 1, 1, 1, 1, 's'),
    method("sin", builtinQuaternionElement, 1, 1, 1, 1, 'S'),
    method("sqrt", builtinQuaternionElement, 1, 1, 1, 1, 'q'),
    method("transpose", builtinQuaternionArray, 1, 1, 1, 1, 't'),
    method("ctranspose", builtinQuaternionArray, 1, 1, 1, 1, 'T'),
    method("fliplr", builtinQuaternionArray, 1, 1, 1, 1, 'g'),
    method("flipud", builtinQuaternionArray, 1, 1, 1, 1, 'f'),
    method("squeeze", builtinQuaternionArray, 1, 1, 1, 1, 's'),
    method("cumsum", builtinQuaternionArray, 1, 2, 1, 1, 'U'),
    method("mean", builtinQuaternionArray, 1, 2, 1, 1, 'm'),
    method("rot90", builtinQuaternionArray, 1, 2, 1, 1, '9'),
    method("sum", builtinQuaternionArray, 1, 2, 1, 1, 'u'),
    method("diff", builtinQuaternionArray, 1, 3, 1, 1, 'd'),
    method("flipdim", builtinQuaternionArray, 2, 2, 1, 1, 'F'),
    method("permute", builtinQuaternionArray, 2, 2, 1, 1, 'p'),
    method("ipermute", builtinQuaternionArray, 2, 2, 1, 1, 'P'),
    method("repmat", builtinQuaternionArray, 2, 3, 1, 1, 'R'),
    method("reshape", builtinQuaternionArray, 1, 17, 1, 1, 'r'),
    method("cat", builtinQuaternionConcat, 1, kUnlimitedCount, 1, 1, 'c'),
    method("horzcat", builtinQuaternionConcat, 1, kUnlimitedCount, 1, 1, 'h'),
    method("vertcat", builtinQuaternionConcat, 2, 2, 1, 1, 'v'),
    method("power", builtinQuaternionPower, 2, 2, 1, 1, 'p'),
    method("mpower", builtinQuaternionPower, 2, 2, 1, 1, 'm'),
    tiedFunction("rpy2q", builtinRpy2q, 3, 3, 1, 1),
    method("q2rpy", builtinQ2rpy, 1, 1, 1, 3),
    method("q2mat", builtinQ2mat, 1, 1, 1, 1),
    method("qslerp", builtinQslerp, 3, 3, 1, 1),
    method("subsref", builtinQuaternionSubsref, 2, 2, 1, 1),
    method("subsasgn", builtinQuaternionSubsasgn, 3, 3, 1, 1),
    method("beginning", builtinQuaternionBounds, 3, 3, 1, 1, 'b'),
    method("end", builtinQuaternionBounds, 3, 3, 1, 1, 'e'),
    marker("!xml"),
    marker("=xml"),
    className("^DOMNode", 2),
    tiedFunction("xmlreadstring", builtinXmlreadstring, 1, 1, 1, 1, 2),
    tiedFunction("xmlread", builtinXmlread, 1, 1, 1, 1, 2),
    method("disp", builtinDomNodeDisp, 1, 1, 0, 0, 0, 2),
    method("fieldnames", builtinDomNodeFieldnames, 1, 1, 1, 1, 0, 2),
    method("getElementById", builtinDomGetElementById, 2, 2, 1, 1, 0, 2),
    method("getElementsByTagName", builtinDomGetElementsByTagName, 2, 2, 1, 1, 0, 2),
    method("subsref", builtinDomNodeSubsref, 2, 2, 1, 1, 0, 2),
    method("xmlrelease", builtinXmlrelease, 1, 1, 0, 0, 0, 2),
    className("^DOMAttributes", 3),
    method("disp", builtinDomAttributesDisp, 1, 1, 0, 0, 0, 3),
    method("fieldnames", builtinDomAttributesFieldnames, 1, 1, 1, 1, 0, 3),
    method("length", builtinDomAttributesLength, 1, 1, 1, 1, 0, 3),
    method("subsref", builtinDomAttributesSubsref, 2, 2, 1, 1, 0, 3),
    className("^SAXParser", 4),
    tiedFunction("saxnew", builtinSaxnew, 1, kAnyNamed, 1, 1, 4),
    method("disp", builtinSaxDisp, 1, 1, 0, 0, 0, 4),
    method("saxnext", builtinSaxnext, 1, 1, 1, 1, 0, 4),
    method("saxcurrentline", builtinSaxcurrentline, 1, 1, 1, 1, 0, 4),
    method("saxcurrentpos", builtinSaxcurrentpos, 1, 1, 1, 1, 0, 4),
    method("saxrelease", builtinSaxrelease, 1, 1, 0, 0, 0, 4),
    function("xmlimport", builtinXmlimport, 1, kAnyNamed, 1, 1),
    marker("!Halvexon"),  // the HX library: plot and application built-ins
    errorTableHook(hxErrorTable()),
    optionSet("fontset", kFontOptions),
    optionSet("plotset", kPlotOptions),
    // Handler context: the event, the key, the data, the figure size.
    function("_z", builtinStandardVariable, 0, 0, 1, 1, kStdZ),
    function("_z0", builtinStandardVariable, 0, 0, 1, 1, kStdZ0),
    function("_z1", builtinStandardVariable, 0, 0, 1, 1, kStdZ1),
    function("_x", builtinStandardVariable, 0, 0, 1, 1, kStdX),
    function("_x0", builtinStandardVariable, 0, 0, 1, 1, kStdX0),
    function("_x1", builtinStandardVariable, 0, 0, 1, 1, kStdX1),
    function("_y", builtinStandardVariable, 0, 0, 1, 1, kStdY),
    function("_y0", builtinStandardVariable, 0, 0, 1, 1, kStdY0),
    function("_y1", builtinStandardVariable, 0, 0, 1, 1, kStdY1),
    function("_theta", builtinStandardVariable, 0, 0, 1, 1, kStdTheta),
    function("_theta0", builtinStandardVariable, 0, 0, 1, 1, kStdTheta0),
    function("_theta1", builtinStandardVariable, 0, 0, 1, 1, kStdTheta1),
    function("_rho", builtinStandardVariable, 0, 0, 1, 1, kStdRho),
    function("_rho0", builtinStandardVariable, 0, 0, 1, 1, kStdRho0),
    function("_rho1", builtinStandardVariable, 0, 0, 1, 1, kStdRho1),
    function("_p0", builtinStandardVariable, 0, 0, 1, 1, kStdP0),
    function("_p1", builtinStandardVariable, 0, 0, 1, 1, kStdP1),
    function("_kx", builtinStandardVariable, 0, 0, 1, 1, kStdKx),
    function("_ky", builtinStandardVariable, 0, 0, 1, 1, kStdKy),
    function("_kz", builtinStandardVariable, 0, 0, 1, 1, kStdKz),
    function("_dx", builtinStandardVariable, 0, 0, 1, 1, kStdDx),
    function("_dy", builtinStandardVariable, 0, 0, 1, 1, kStdDy),
    function("_dz", builtinStandardVariable, 0, 0, 1, 1, kStdDz),
    function("_q", builtinStandardVariable, 0, 0, 1, 1, kStdQ),
    function("_v", builtinStandardVariable, 0, 0, 1, 1, kStdV),
    function("_str1", builtinStandardVariable, 0, 0, 1, 1, kStdStr1),
    function("_m", builtinStandardVariable, 0, 0, 1, 1, kStdM),
    function("_id", builtinStandardVariable, 0, 0, 1, 1, kStdId),
    function("_nb", builtinStandardVariable, 0, 0, 1, 1, kStdNb),
    function("_ix", builtinStandardVariable, 0, 0, 1, 1, kStdIx),
    function("_param", builtinStandardVariable, 0, 0, 1, 1, kStdParam),
    function("firstrun", builtinFirstrun, 0, 0, 1, 1),
    function("_event", builtinEvent, 0, 0, 1, 1),
    function("_key", builtinKey, 0, 0, 1, 1),
    function("_fd", builtinFd, 0, 0, 1, 1),
    function("_width", builtinFigureExtent, 0, 0, 1, 1, 'w'),
    function("_height", builtinFigureExtent, 0, 0, 1, 1, 'h'),
    function("_xdata", builtinXdata, 0, 0, 1, 1, kOutXdata),
    function("_xdatatype", builtinXdata, 0, 0, 1, 1, kOutXdataType),
    function("_cursor", builtinCursor, 1, 1, 0, 0),
    function("_msg", builtinMsg, 1, 1, 0, 0),
    function("_idletime", builtinIdle, 1, 1, 0, 0, 1),
    function("_idleprop", builtinIdle, 1, 1, 0, 0, 2),
    function("_auto", builtinAuto, 0, 0, 1, 1),
    // Figures, the busy indication, cancelling and the application's texts.
    function("clf", builtinClf, 0, 0, 0, 0),
    function("redraw", builtinRedraw, 0, 0, 0, 0),
    function("progress", builtinProgress, 1, 1, 0, 0),
    function("cancel", builtinCancel, 0, 1, 0, 0),
    function("hxtitle", builtinInstanceText, 0, 1, 0, 1, 't'),
    function("hxversion", builtinInstanceText, 0, 1, 0, 1, 'v'),
    function("hxhelp", builtinInstanceText, 0, 1, 0, 1, 'h'),
    function("hxwindowsize", builtinHxwindowsize, 0, 1, 0, 1),
    function("idlestate", builtinIdlestate, 0, 1, 0, 1),
    function("hxcurrentlanguage", builtinHxcurrentlanguage, 0, 1, 0, 2),
    // Two-dimensional plots.
    function("plot", builtinPlot, 1, kAnyNamed, 0, 0),
    function("area", builtinArea, 1, kAnyNamed, 0, 0),
    function("polar", builtinPolar, 2, kAnyNamed, 0, 0),
    function("fplot", builtinFplot, 1, kAnyNamed, 0, 0),
    function("line", builtinLine, 2, kAnyNamed, 0, 0),
    function("circle", builtinCircle, 3, kAnyNamed, 0, 0),
    function("activeregion", builtinActiveregion, 2, kAnyNamed, 0, 0),
    function("bar", builtinBar, 1, kAnyNamed, 0, 0, 0),
    function("barh", builtinBar, 1, kAnyNamed, 0, 0, 1),
    function("quiver", builtinQuiver, 2, 6, 0, 0),
    // Images, pseudocolour cells and the colour map.
    function("image", builtinImage, 1, kAnyNamed, 0, 0),
    function("pcolor", builtinPcolor, 1, kAnyNamed, 0, 0),
    function("colormap", builtinColormap, 0, 1, 0, 1),
    // Texts and formulas; scales, labels, ticks, legends, plot options and
    // the subplot of a plain figure.
    function("text", builtinText, 1, kAnyNamed, 0, 0),
    function("math", builtinMath, 3, kAnyNamed, 0, 0),
    function("scale", builtinScale, 0, 3, 0, 2),
    function("altscale", builtinAltscale, 1, 1, 0, 0),
    function("daspect", builtinDaspect, 0, 1, 0, 1),
    function("scalefactor", builtinScalefactor, 0, 1, 0, 1),
    function("label", builtinLabel, 1, 3, 0, 0),
    function("title", builtinTitle, 1, 1, 0, 0),
    function("ticks", builtinTicks, 2, 4, 0, 0),
    function("tickformat", builtinTickformat, 2, 2, 0, 0),
    function("legend", builtinLegend, 1, 2, 0, 0),
    function("plotoption", builtinPlotoption, 0, kUnlimitedCount, 0, 0),
    function("subplot", builtinSubplot, 1, 3, 0, 0),
    // Contour plots.
    function("contour", builtinContour, 1, 4, 0, 0, 0),
    function("contour3", builtinContour, 1, 4, 0, 0, 1),
    // Three-dimensional plots; the camera, lights, material and 3-D sensors.
    function("plot3", builtinPlot, 3, kAnyNamed, 0, 0, 1),
    function("line3", builtinLine, 2, kAnyNamed, 0, 0, 1),
    function("plotpoly", builtinPlotpoly, 4, kAnyNamed, 0, 0),
    function("mesh", builtinMesh, 1, kAnyNamed, 0, 0, 0),
    function("surf", builtinMesh, 1, kAnyNamed, 0, 0, 1),
    function("campos", builtinCamvector, 0, 1, 0, 1, 0),
    function("camtarget", builtinCamvector, 0, 1, 0, 1, 1),
    function("camup", builtinCamvector, 0, 1, 0, 1, 2),
    function("camdolly", builtinCamdolly, 1, 1, 0, 0),
    function("camorbit", builtinCamorbit, 1, 2, 0, 0),
    function("campan", builtinCampan, 2, 2, 0, 0),
    function("camroll", builtinCamroll, 1, 1, 0, 0),
    function("camzoom", builtinCamzoom, 1, 1, 0, 0),
    function("camva", builtinCamva, 0, 1, 0, 1),
    function("camproj", builtinCamproj, 0, 1, 0, 1),
    function("lightangle", builtinLightangle, 2, 3, 0, 0),
    function("material", builtinMaterial, 1, 1, 0, 0),
    function("sensor3", builtinSensor3, 3, 5, 0, 0),
    // Figure appearance: the default, the figure's and the subplot's styles.
    function("defaultstyle", builtinDefaultstyle, 1, kAnyNamed, 0, 1),
    function("figurestyle", builtinFigurestyle, 1, kAnyNamed, 0, 1),
    function("subplotstyle", builtinSubplotstyle, 1, kAnyNamed, 0, 1),
    // Figure controls.
    function("slider", builtinSlider, 3, kAnyNamed, 0, 0),
    function("button", builtinButton, 2, kAnyNamed, 0, 0),
    function("pushbutton", builtinPushbutton, 1, kAnyNamed, 0, 0),
    function("popupmenu", builtinPopupmenu, 3, kAnyNamed, 0, 0),
    function("textfield", builtinTextfield, 3, kAnyNamed, 0, 0),
    function("settabs", builtinSettabs, 1, 1, 0, 0),
    function("vertcontrols", builtinVertcontrols, 1, 1, 0, 0),
    // Control design: response plots, grids, erlocus, model conversions and
    // margins (a response whose evaluator has not landed answers 1000).
    function("bodemag", builtinLtiResponse<kLtiBodemag>, 2, kAnyNamed, 0, 2),
    function("bodephase", builtinLtiResponse<kLtiBodephase>, 2, kAnyNamed, 0, 2),
    function("nyquist", builtinLtiResponse<kLtiNyquist>, 2, kAnyNamed, 0, 3),
    function("nichols", builtinLtiResponse<kLtiNichols>, 2, kAnyNamed, 0, 3),
    function("sigma", builtinLtiResponse<kLtiSigma>, 4, kAnyNamed, 0, 2),
    function("dbodemag", builtinLtiResponse<kLtiDbodemag>, 3, kAnyNamed, 0, 2),
    function("dbodephase", builtinLtiResponse<kLtiDbodephase>, 3, kAnyNamed, 0, 2),
    function("dnyquist", builtinLtiResponse<kLtiDnyquist>, 2, kAnyNamed, 0, 3),
    function("dnichols", builtinLtiResponse<kLtiDnichols>, 2, kAnyNamed, 0, 3),
    function("dsigma", builtinLtiResponse<kLtiDsigma>, 5, kAnyNamed, 0, 2),
    function("step", builtinLtiResponse<kLtiStep>, 2, kAnyNamed, 0, 2),
    function("dstep", builtinLtiResponse<kLtiDstep>, 3, kAnyNamed, 0, 2),
    function("impulse", builtinLtiResponse<kLtiImpulse>, 2, kAnyNamed, 0, 2),
    function("dimpulse", builtinLtiResponse<kLtiDimpulse>, 3, kAnyNamed, 0, 2),
    function("rlocus", builtinLtiResponse<kLtiRlocus>, 2, kAnyNamed, 0, 1),
    function("hstep", builtinHstep, 5, kAnyNamed, 0, 0),
    function("lsim", builtinLsim, 4, kAnyNamed, 0, 2),
    function("dlsim", builtinDlsim, 4, kAnyNamed, 0, 2),
    function("initial", builtinInitial, 3, kAnyNamed, 0, 2),
    function("dinitial", builtinDinitial, 4, kAnyNamed, 0, 2),
    function("plotroots", builtinPlotroots, 1, kAnyNamed, 0, 0),
    function("erlocus", builtinErlocus, 2, 4, 0, 0),
    function("zgrid", builtinControlGrid<kChartZ>, 0, kAnyNamed, 0, 0),
    function("sgrid", builtinControlGrid<kChartS>, 0, kAnyNamed, 0, 0),
    function("hgrid", builtinControlGrid<kChartHall>, 0, kAnyNamed, 0, 0),
    function("ngrid", builtinControlGrid<kChartNichols>, 0, kAnyNamed, 0, 0),
    function("movezero", builtinMovezero, 3, 3, 1, 2),
    function("ss2tf", builtinSs2tf, 4, 5, 1, 2),
    function("tf2ss", builtinTf2ss, 2, 2, 1, 4),
    function("zp2ss", builtinZp2ss, 3, 3, 1, 4),
    function("c2dm", builtinC2dm, 3, 6, 1, 4),
    function("d2cm", builtinD2cm, 3, 6, 1, 4),
    function("margin", builtinMargin, 2, 3, 1, 4),
    function("dmargin", builtinDmargin, 2, 4, 1, 4),
    // An instance's declared variables by their bare names.
    row("+genericFun0", reinterpret_cast<TableFunction>(reinterpret_cast<void (*)()>(instanceVariableHook)), 0, 0, 1, 1,
        1, 1),
    // The data of an application's input handler, on the block's input descriptor.
    row("+read", reinterpret_cast<TableFunction>(reinterpret_cast<void (*)()>(instanceInputHook)), 0, 0, 1, 0, 0, 0),
    marker("!Halvexon"),
    // Instances seeing and calling each other; the source of "_HX_<name>" libraries.
    function("hxcall", builtinHxcall, 2, 3, 0, 1),
    function("hxcurrentinstance", builtinHxcurrentinstance, 0, 0, 1, 1),
    function("hxinstances", builtinHxinstances, 0, 0, 1, 1),
    function("hxinstancetitle", builtinHxinstancetitle, 1, 1, 1, 1),
    function("hxguicmd", builtinHxguicmd, 1, 3, 0, 2),
    function("hxselect", builtinHxselect, 0, 1, 0, 1),
    function("findstr", builtinFindstr, 2, 2, 0, 1),
    row("+readlib", asTableFunction(instanceLibraryHook), 0, 0, 0, 0, 0, 0),
    // The figure state of an instance: subplots, their views, sync, layout and parameters.
    function("subplots", builtinSubplots, 0, 1, 0, 1),
    function("subplotprops", builtinSubplotprops, 0, 2, 0, 2),
    function("subplotsync", builtinSubplotsync, 0, 1, 0, 1),
    function("subplotpos", builtinSubplotpos, 0, 1, 0, 1),
    function("subplotspring", builtinSubplotspring, 0, 1, 0, 1),
    function("subplotsize", builtinSubplotsize, 0, 2, 0, 2),
    function("subplotparam", builtinSubplotparam, 0, 1, 0, 1),
    function("scalesync", builtinScalesync, 1, 2, 0, 0),
    function("scaleoverview", builtinScaleoverview, 1, 2, 0, 0),
    // Embedded data files, read through the stream hooks.
    function("efopen", builtinEfopen, 1, 2, 1, 1),
    row("+write", asTableFunction(embeddedFileWriteHook), 0, 0, 1, 0, 0, 0),
    row("+read", asTableFunction(embeddedFileReadHook), 0, 0, 0, 0, 0, 0),
    row("+fclose", asTableFunction(embeddedFileCloseHook), 0, 0, 0, 0, 0, 0),
    row("+iocontrol", asTableFunction(embeddedFileControlHook), 0, 0, 0, 0, 0, 0),
    marker("@HXdlg"),  // dialogs
    function("dialog", builtinDialog, 1, kAnyNamed, 0, kUnlimitedCount),
    optionSet("dialogset", kDialogOptions),
    kEndOfTable,
};

// Registered second, after the main table. Its "!lapack" rows share names such as balance, chol,
// eig, svd, qr and mtimes with the main table's own linear algebra, which they take over. The
// three stream hooks have null functions for the host to complete. setenv and unsetenv share
// builtinSetenv with the same data word and differ only in their input counts, 2 and 1.
const FunctionTableEntry kHostTable[] = {
    marker("!KVX"),  // stream hooks: the host completes them at registration
    row("+write", nullptr, 0, 0, 1, 0, 0, 0),  // line ends LF
    row("+iocbuffering", nullptr, 0, 0, 0, 0, 0, 0),
    row("+iocontrol", nullptr, 0, 0, 0, 0, 0, 0),
    marker("@KVX"),
    marker("@Halvexon"),  // quit, application file path, hasfeature
    function("quit", builtinQuitWithoutWindow, 0, 0, 0, 0),
    function("hxfilepath", builtinHxfilepath, 0, 0, 1, 1),
    function("hasfeature", builtinHasfeature, 1, 1, 1, 1),
    marker("@KVX"),  // file names, clock, tic/toc
    function("fileparts", builtinFileparts, 1, 1, 1, 3),
    function("filesep", builtinFilesep, 0, 0, 1, 1),
    function("fullfile", builtinFullfile, 1, kUnlimitedCount, 1, 1),
    function("clock", builtinClock, 0, 0, 1, 1),
    function("posixtime", builtinPosixtime, 0, 0, 1, 1),
    function("tic", builtinTic, 0, kAnyNamed, 0, 1),
    function("toc", builtinToc, 0, kAnyNamed, 1, 1),
    marker("@HXdlg"),  // file dialogs
    function("getfile", builtinGetfile, 0, 2, 1, 1),
    function("putfile", builtinPutfile, 0, 2, 1, 1),
    marker("!lapack"),
    marker("=lapack"),
    function("balance", lapackBalance, 1, 1, 1, 2),
    function("chol", lapackChol, 1, 1, 1, 1),
    function("cond", lapackCondRank, 1, 1, 1, 1, kLapackCond),
    function("det", lapackDet, 1, 1, 1, 1),
    function("eig", lapackEig, 1, 2, 1, 2),
    function("hess", lapackHess, 1, 1, 1, 2),
    function("inv", lapackInv, 1, 1, 1, 1),
    function("logm", lapackMatrixFunction, 1, 1, 1, 2, kLapackLogm),
    function("lu", lapackLu, 1, 1, 1, 3),
    function("mldivide", lapackMldivide, 2, 2, 1, 1),
    function("mrdivide", lapackMrdivide, 2, 2, 1, 1),
    function("mtimes", lapackMtimes, 2, 2, 1, 1),
    function("null", lapackNull, 0, 1, 1, 1),
    function("orth", lapackOrth, 1, 1, 1, 1),
    function("pinv", lapackPinv, 1, 2, 1, 1),
    function("qr", lapackQr, 1, 2, 1, 3),
    function("qz", lapackQz, 2, 2, 1, 4),
    function("rank", lapackCondRank, 1, 2, 1, 1, kLapackRank),
    function("rcond", lapackRcond, 1, 1, 1, 1),
    function("schur", lapackSchur, 1, 1, 1, 2),
    function("sqrtm", lapackMatrixFunction, 1, 1, 1, 2, kLapackSqrtm),
    function("svd", lapackSvd, 1, 2, 1, 3),
    marker("@KVX"),
    marker("@lnchurl"),
    function("launchurl", builtinLaunchurl, 1, 1, 0, 1),
    marker("@unix"),
    function("getenv", builtinGetenv, 1, 1, 1, 1),
    function("setenv", builtinSetenv, 2, 2, 0, 0),
    function("unsetenv", builtinSetenv, 1, 1, 0, 0),
    kEndOfTable,
};

// Registered third. It holds fopen and the file stream hooks. "+read" puts kReadModeLines in its
// minIn slot. "+readlib" passes the address of readLibraryData in its data word, as the row
// comment allows a host to replace that reader. The remaining hooks go through hook(), so their
// counts are all zero.
const FunctionTableEntry kFileTable[] = {
    marker("@KVX"),
    marker("=fileio"),
    function("fopen", builtinFopen, 1, 2, 1, 1),
    row("+read", asTableFunction(fileTableRead), 0, 0, kReadModeLines, 0, 0, 0),  // reads lines itself
    row("+write", asTableFunction(fileTableWrite), 0, 0, 1, 0, 0, 0),  // line ends LF
    hook("+fclose", fileTableClose),
    hook("+iocontrol", fileTableControl),
    // Folders and URLs; a host may complete the row with a reader of its own.
    row("+readlib", asTableFunction(fileTableReadLibrary), reinterpret_cast<intptr_t>(&readLibraryData), 0, 0, 0, 0,
        0),
    hook("+convertcharset", convertCharsetHook),
    kEndOfTable,
};

// Registered last. It holds only the figure-window and loading built-ins, all under a single
// "!Halvexon" marker with no closing marker before the end row.
const FunctionTableEntry kDialogTable[] = {
    marker("!Halvexon"),  // figure, drawnow, currentfigure, figuretitle, hxload, hxvariables
    function("figure", builtinFigure, 0, 1, 0, 1),
    function("drawnow", builtinDrawnow, 0, 1, 0, 0),
    function("currentfigure", builtinCurrentfigure, 0, 1, 0, 1),
    function("figuretitle", builtinFiguretitle, 1, 1, 0, 0),
    function("hxload", builtinHxload, 1, 2, 0, 1),
    function("hxvariables", builtinHxvariables, 1, 1, 1, 1),
    kEndOfTable,
};

// The order of this array is the registration order. Reordering it shifts every later table's
// global indices and changes which table's row wins a shared name. For example, the host table's
// LAPACK rows take over the main table's names only because "host" comes after "main".
const ManifestTable kManifest[] = {
    {"main", kMainTable},
    {"host", kHostTable},
    {"file", kFileTable},
    {"dialog", kDialogTable},
};

// The rows of the host table that compute scalar arithmetic exactly.
int32_t linearAlgebraScalarOpcode(TableFunction function) {
    // Matches by function-pointer identity, not by name. So the main table's own mtimes-like rows,
    // or any other function, fall through to -1 even though they share names with these rows.
    if (function == lapackMtimes) return kOpMtimes;
    if (function == lapackMrdivide) return kOpMrdivide;
    if (function == lapackMldivide) return kOpMldivide;
    // -1 tells the query's caller that the row is not one of the three exact scalar operators.
    return -1;
}

// Tells the interpreter which rows compute scalar arithmetic, once, before
// any table is handed out.
void announceScalarArithmetic() {
    // A function-local static initialised with a comma expression. installScalarArithmeticQuery
    // runs only on the first call and evaluates to true. The language guarantees this
    // initialisation happens once, even with concurrent first calls, and every later call just
    // skips it. The bool exists only to carry that one-time initialisation.
    static const bool installed = (installScalarArithmeticQuery(linearAlgebraScalarOpcode), true);
    (void)installed;
}

}  // namespace

// Installs the scalar-arithmetic query before returning anything, then writes the number of
// tables, four, through `count`. `count` must not be null. The returned array is static, so the
// pointer stays valid for the life of the program, and the caller must not free it.
const ManifestTable* builtinManifest(int32_t* count) {
    announceScalarArithmetic();
    *count = static_cast<int32_t>(sizeof kManifest / sizeof kManifest[0]);
    // The entries follow kManifest's order: main, host, file, dialog.
    return kManifest;
}

// Each single-table accessor runs announceScalarArithmetic through the comma operator before
// yielding its table. So whichever entry point a caller reaches first, the query is in place
// before any row can be registered or called.
const FunctionTableEntry* mainBuiltinTable() { return announceScalarArithmetic(), kMainTable; }
// Same pattern as above; the once-only static keeps the repeated calls cheap.
const FunctionTableEntry* hostBuiltinTable() { return announceScalarArithmetic(), kHostTable; }
const FunctionTableEntry* fileBuiltinTable() { return announceScalarArithmetic(), kFileTable; }
const FunctionTableEntry* dialogBuiltinTable() { return announceScalarArithmetic(), kDialogTable; }

// Registers the four tables in kManifest order and stops at the first status other than kOk,
// returning it unchanged. Tables registered before the failure stay registered. For example, if
// the file table fails, main and host are registered and dialog is never attempted.
int32_t registerManifestTables(EngineContext* ctx) {
    announceScalarArithmetic();
    for (const ManifestTable& table : kManifest) {
        // Only the entries pointer is passed, with no count, so the table's end row marks where
        // the rows stop.
        const int32_t status = registerFunctionTable(ctx, table.entries);
        if (status != kOk) return status;
    }
    // Reached only after all four tables have registered with kOk.
    return kOk;
}

}  // namespace kvx
