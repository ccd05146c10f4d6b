// The core functions bound to their opcodes by core-table name.
#include "app/runtime/core_bindings.h"

#include <string>

#include "engine/compiler/bytecode.h"
#include "engine/core/arith.h"
#include "engine/core/classes.h"
#include "engine/core/concat.h"
#include "engine/core/construct.h"
#include "engine/core/conversion_builtins.h"
#include "engine/core/convolution.h"
#include "engine/core/elementwise_math.h"
#include "engine/core/eval_deal.h"
#include "engine/core/find_logical.h"
#include "engine/core/flips.h"
#include "engine/core/function_values.h"
#include "engine/core/minmax.h"
#include "engine/core/negate_transpose.h"
#include "engine/core/random_builtins.h"
#include "engine/core/ranges.h"
#include "engine/core/relational.h"
#include "engine/core/reshape.h"
#include "engine/core/set_builtins.h"
#include "engine/core/shape_queries.h"
#include "engine/core/sort_builtin.h"
#include "engine/core/string_builtins.h"
#include "engine/core/structs_cells.h"
#include "engine/core/sums_stats.h"
#include "engine/core/transpose_builtins.h"
#include "engine/core/types.h"
#include "engine/core/unique_builtin.h"
#include "engine/core/vector_products.h"
#include "engine/textio/display.h"
#include "engine/textio/printf.h"
#include "engine/textio/scan.h"
#include "engine/textio/streams.h"
#include "engine/values/objects.h"
#include "engine/values/stack.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/varref.h"
#include "engine/vm/vm.h"
#include "lib/linalg/matrix_ops.h"

namespace kvx {


namespace {

// Table functions that serve core opcodes, called without a data word.
template <int32_t (*F)(EngineContext*, int32_t, int32_t, intptr_t)>
int32_t withoutData(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    // Adapts a table function that takes a trailing data word to the three-argument core signature
    // by passing zero as that word. Each wrapped function gets its own template instance, so it
    // can sit in the list as a plain CoreOpcodeFunction.
    return F(ctx, nargin, nargout, 0);
}

// null (no inputs): the null value.
int32_t null(EngineContext* ctx, int32_t, int32_t) { return pushNull(ctx); }

}  // namespace

// Returns the same function-local static array on every call, built once on first use, and writes
// its row count to *count; the caller must not free or modify it. Each row pairs a core-table name
// with the function that runs that name's opcode. The names are matched only later, in
// bindKvxCoreFunctions, so a row whose name the core table lacks costs nothing here but is never
// bound.
const NamedCoreFunction* kvxCoreFunctionList(int32_t* count) {
    // Row order is binding order: if two rows resolve to the same opcode, the function of the
    // later row is the one left installed. Functions such as core::true_, core::and_, core::char_,
    // core::double_ or core::class_ end in an underscore because the plain names are C++ keywords
    // or alternative operator tokens; the row's string keeps the language name.
    static const NamedCoreFunction list[] = {
        {"plus", core::plus}, {"minus", core::minus}, {"times", core::times}, {"rdivide", core::rdivide},
        {"ldivide", core::ldivide}, {"rem", core::rem}, {"mod", core::mod}, {"power", core::power},
        {"realpow", core::realpow},
        {"horzcat", core::horzcat}, {"vertcat", core::vertcat}, {"cat", core::cat},
        {"structmerge", core::structmerge}, {"join", core::join}, {"list2num", core::list2num},
        {"zeros", core::zeros}, {"ones", core::ones}, {"eye", core::eye}, {"true", core::true_},
        {"false", core::false_}, {"cell", core::cell}, {"inf", core::inf}, {"nan", core::nan},
        {"realmin", core::realmin}, {"realmax", core::realmax}, {"flintmax", core::flintmax}, {"eps", core::eps},
        {"magic", core::magic}, {"complex", core::complex}, {"imag", core::imag},
        {"conv", core::conv}, {"conv2", core::conv2}, {"deconv", core::deconv}, {"filter", core::filter},
        {"addpol", core::addpol},
        {"abs", builtinAbs}, {"angle", builtinAngle}, {"sign", builtinSign}, {"fix", builtinFix},
        {"floor", builtinFloor}, {"ceil", builtinCeil}, {"round", builtinRound}, {"roundn", builtinRoundn},
        {"exp", builtinExp}, {"expm1", builtinExpm1}, {"log", builtinLog}, {"log10", builtinLog10},
        {"log1p", builtinLog1p}, {"log2", builtinLog2}, {"sqrt", builtinSqrt}, {"reallog", builtinReallog},
        {"realsqrt", builtinRealsqrt}, {"sin", builtinSin}, {"cos", builtinCos}, {"tan", builtinTan},
        {"sec", builtinSec}, {"csc", builtinCsc}, {"cot", builtinCot}, {"asin", builtinAsin}, {"acos", builtinAcos},
        {"atan", builtinAtan}, {"asec", builtinAsec}, {"acsc", builtinAcsc}, {"acot", builtinAcot},
        {"sinc", builtinSinc}, {"sinh", builtinSinh}, {"cosh", builtinCosh}, {"tanh", builtinTanh},
        {"sech", builtinSech}, {"csch", builtinCsch}, {"coth", builtinCoth}, {"asinh", builtinAsinh},
        {"acosh", builtinAcosh}, {"atanh", builtinAtanh}, {"asech", builtinAsech}, {"acsch", builtinAcsch},
        {"acoth", builtinAcoth}, {"atan2", builtinAtan2},
        {"any", builtinAny}, {"all", builtinAll}, {"find", builtinFind}, {"nnz", builtinNnz},
        {"mtimes", core::mtimes}, {"mrdivide", core::mrdivide}, {"mldivide", core::mldivide},
        {"mpower", core::mpower}, {"inv", core::inv}, {"det", core::det},
        {"min", builtinMin}, {"max", builtinMax}, {"cumsum", builtinCumsum}, {"cumprod", builtinCumprod},
        {"cummax", builtinCummax}, {"cummin", builtinCummin},
        {"uminus", core::uminus}, {"conj", core::conj},
        {"rand", builtinRand}, {"randn", builtinRandn}, {"randi", builtinRandi}, {"rng", builtinRng},
        {"colon", core::colon}, {"linspace", core::linspace}, {"logspace", core::logspace},
        {"eq", core::eq}, {"ne", core::ne}, {"lt", core::lt}, {"gt", core::gt}, {"le", core::le}, {"ge", core::ge},
        {"and", core::and_}, {"or", core::or_}, {"xor", core::xor_}, {"not", core::not_}, {"same", core::same},
        {"unsame", core::unsame}, {"isequal", core::isequal}, {"isfinite", core::isfinite},
        {"isinf", core::isinf}, {"isnan", core::isnan},
        {"reshape", core::reshape}, {"squeeze", core::squeeze}, {"permute", core::permute},
        {"ipermute", core::ipermute}, {"repmat", core::repmat}, {"ndgrid", core::ndgrid},
        {"meshgrid", core::meshgrid}, {"sub2ind", core::sub2ind}, {"ind2sub", core::ind2sub},
        {"ndims", core::ndims}, {"size", core::size}, {"length", core::length}, {"numel", core::numel},
        {"isempty", core::isempty},
        {"num2list", builtinNum2list}, {"num2cell", builtinNum2cell}, {"islist", builtinIslist},
        {"iscell", builtinIscell}, {"replist", builtinReplist}, {"struct", builtinStruct},
        {"structarray", builtinStructarray}, {"struct2cell", builtinStruct2cell},
        {"cell2struct", builtinCell2struct}, {"isstruct", builtinIsstruct}, {"isfield", builtinIsfield},
        {"getfield", builtinGetfield}, {"setfield", builtinSetfield}, {"rmfield", builtinRmfield},
        {"fieldnames", builtinFieldnames}, {"orderfields", builtinOrderfields},
        {"sum", builtinSum}, {"prod", builtinProd}, {"mean", builtinMean}, {"median", builtinMedian},
        {"var", builtinVar}, {"std", builtinStd}, {"moment", builtinMoment}, {"skewness", builtinSkewness},
        {"kurtosis", builtinKurtosis}, {"cov", builtinCov}, {"trace", builtinTrace},
        {"ischar", core::ischar}, {"islogical", core::islogical}, {"isnumeric", core::isnumeric},
        {"isfloat", core::isfloat}, {"isinteger", core::isinteger}, {"isscalar", core::isscalar},
        {"isvector", core::isvector}, {"iscolumn", core::iscolumn}, {"isrow", core::isrow},
        {"ismatrix", core::ismatrix}, {"uplus", core::uplus}, {"swapbytes", core::swapbytes},
        {"cast", core::cast}, {"typecast", core::typecast}, {"setstr", core::setstr}, {"char", core::char_},
        {"disp", withoutData<builtinDisp>}, {"format", withoutData<builtinFormat>},
        {"rat", withoutData<builtinRat>}, {"sprintf", withoutData<builtinSprintf>},
        {"fprintf", withoutData<builtinFprintf>},
        {"sscanf", core::sscanf}, {"fscanf", core::fscanf}, {"fgetl", core::fgetl}, {"fgets", core::fgets},
        {"fread", core::fread}, {"sread", core::sread}, {"fwrite", core::fwrite}, {"swrite", core::swrite},
        {"bwrite", core::bwrite},
        {"fclose", withoutData<builtinFclose>}, {"redirect", withoutData<builtinRedirect>},
        {"fflush", withoutData<builtinFflush>}, {"fseek", withoutData<builtinFseek>},
        {"frewind", withoutData<builtinFrewind>}, {"ftell", withoutData<builtinFtell>},
        {"feof", withoutData<builtinFeof>}, {"clc", withoutData<builtinClc>},
        {"double", core::double_}, {"single", core::single}, {"int8", core::int8}, {"int16", core::int16},
        {"int32", core::int32}, {"int64", core::int64}, {"uint8", core::uint8}, {"uint16", core::uint16},
        {"uint32", core::uint32}, {"uint64", core::uint64}, {"logical", core::logical}, {"real", core::real},
        {"transpose", core::transpose}, {"ctranspose", core::ctranspose},
        {"null", null}, {"exist", builtinExist}, {"deal", core::deal}, {"sort", builtinSort},
        {"str2fun", core::str2fun}, {"fun2str", core::fun2str}, {"isfun", core::isfun},
        {"inline", core::inlineFunction},
        {"fliplr", core::fliplr}, {"flipud", core::flipud}, {"flipdim", core::flipdim}, {"rot90", core::rot90},
        {"diag", core::diag}, {"tril", core::tril}, {"triu", core::triu},
        {"isletter", core::isletter}, {"isdigit", core::isdigit}, {"isspace", core::isspace},
        {"upper", core::upper}, {"lower", core::lower}, {"strcmp", core::strcmp}, {"strcmpi", core::strcmpi},
        {"strfind", core::strfind}, {"strmatch", core::strmatch}, {"strrep", core::strrep},
        {"deblank", core::deblank}, {"strtrim", core::strtrim}, {"strtok", core::strtok},
        {"unique", core::unique}, {"union", core::union_}, {"intersect", core::intersect},
        {"setdiff", core::setdiff}, {"setxor", core::setxor}, {"ismember", core::ismember},
        {"cross", core::cross}, {"dot", core::dot}, {"kron", core::kron}, {"diff", core::diff},
        {"class", core::class_}, {"isobject", core::isobject}, {"isa", core::isa}, {"methods", core::methods},
        {"superclasses", core::superclasses}, {"inferiorto", core::inferiorto},
        {"superiorto", core::superiorto}, {"isnull", core::isnull},
    };
    *count = static_cast<int32_t>(sizeof list / sizeof list[0]);
    // The count comes from the array size, so adding or removing a row needs no other change here.
    return list;
}

// Installs every core opcode handler in one pass and reports how many came from the lists. The
// result starts at 2 for the two list builders and adds one for each named row that both resolves
// in the core table and is accepted by bindCoreOpcodes. For example, 298 found and accepted names
// give 300. It must run before any code that uses these opcodes executes.
int32_t bindKvxCoreFunctions() {
    // Core functions run as instructions with operand words (feval, builtin,
    // eval, str2funincontext) and the indexing instructions. Installed first
    // so that the list below has the last word on every core opcode.
    bindCallByNameInstructions();
    core::bindEvalDeal();
    core::bindFunctionValues();
    // Indexing and object instructions are also installed ahead of the named list, so a core-table
    // name that resolves to one of their opcodes would replace that handler.
    bindIndexingInstructions();
    bindObjectInstructions();
    // Making a list and prepending to one have opcodes but no core-table name, so they are bound
    // directly by opcode and not through the named list.
    static const CoreOpcodeBinding unnamed[] = {{kOpMakelist, core::makelist}, {kOpPrependtolist, core::prependtolist}};
    bindCoreOpcodes(unnamed, 2);
    int32_t count = 0;
    const NamedCoreFunction* list = kvxCoreFunctionList(&count);
    // Starts at the two list builders bound above; each named row accepted below adds one.
    int32_t bound = 2;
    for (int32_t i = 0; i < count; ++i) {
        // Names are looked up by pointer and length; char_traits::length scans to the terminating
        // null, as strlen does.
        const CoreFunctionEntry* entry =
            findCoreFunction(list[i].name, static_cast<int32_t>(std::char_traits<char>::length(list[i].name)));
        // A row whose name has no core-table entry is skipped silently, leaving that opcode with
        // whatever handler was installed earlier, if any.
        if (entry == nullptr) continue;
        const CoreOpcodeBinding binding{entry->opcode, list[i].function};
        // Binding one row at a time lets each acceptance be counted separately.
        if (bindCoreOpcodes(&binding, 1)) ++bound;
    }
    // The result never exceeds count + 2; a smaller value means some listed names were not found
    // or not accepted.
    return bound;
}

}  // namespace kvx
