// The variable-name table and the standard variable names.
#include "app/model/variable_names.h"

#include <algorithm>
#include <cstring>

#include "app/model/hx_errors.h"

namespace kvx {

namespace {


// The name's length: the one given, or up to its terminator.
int32_t nameLength(const char* name, int32_t length) {
    // Only a length of 1 or more is taken as given; 0 and -1 both fall back to strlen.
    if (length >= 1) return length;
    return static_cast<int32_t>(std::strlen(name));
}

// Stored names are zero-padded, but a 28-character name fills the array with no terminator, so the
// search stops at 28.
int32_t entryLength(const VariableNameEntry& e) {
    return static_cast<int32_t>(std::find(e.name, e.name + kVariableNameChars, '\0') - e.name);
}

// Equal over the first 28 characters; a name shorter than 28 must end where
// the entry's name ends.
bool sameName(const VariableNameEntry& e, const char* name, int32_t length) {
    // A longer name is cut to 28 characters before comparing, so names that differ only after
    // character 28 count as the same. A shorter name must match the stored length exactly, so "ab"
    // does not match a stored "abc".
    const int32_t stored = entryLength(e);
    const int32_t compared = std::min(length, kVariableNameChars);
    if (compared != stored) return false;
    return std::memcmp(e.name, name, static_cast<size_t>(compared)) == 0;
}

const VariableNameEntry* findName(const VariableNameTable* table, const char* name, int32_t length) {
    const VariableNameEntry* e = table->entries();
    for (int32_t i = 0; i < table->count; ++i)
        if (sameName(e[i], name, length)) return e + i;
    return nullptr;
}

// Callers check count < capacity first. The name is cut to 28 characters and the rest of the array
// is zeroed.
void append(VariableNameTable* table, const char* name, int32_t length, int32_t id) {
    VariableNameEntry& e = table->entries()[table->count++];
    e.id = id;
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, name, static_cast<size_t>(std::min(length, kVariableNameChars)));
}

}  // namespace

const StandardVariable kStandardVariables[] = {
    {2, "_z"},        {3, "_z0"},          {4, "_z1"},      {5, "_x"},       {6, "_x0"},        {7, "_x1"},
    {8, "_y"},        {9, "_y0"},          {10, "_y1"},     {11, "_theta"},  {12, "_theta0"},   {13, "_theta1"},
    {14, "_rho"},     {15, "_rho0"},       {16, "_rho1"},   {17, "_p0"},     {18, "_p1"},       {19, "_kx"},
    {20, "_ky"},      {21, "_kz"},         {22, "_dx"},     {23, "_dy"},     {24, "_dz"},       {25, "_q"},
    {26, "_v"},       {30, "_id"},         {31, "_nb"},     {32, "_ix"},     {28, "_m"},        {29, "_event"},
    {33, "_param"},   {34, "_key"},        {35, "_fd"},     {36, "_path"},   {37, "_width"},    {38, "_height"},
    {39, "_xdata"},   {40, "_xdatatype"},  {41, "_msg"},    {42, "_cursor"}, {43, "_idlerate"}, {44, "_idleamount"},
    {100, "_pl"},     {102, "_ssync"},     {101, "_ppl"},   {103, "_3d"},    {104, "_title"},   {105, "_version"},
    {106, "_help"},   {107, "_hxpath"},    {108, "_hxdpath"},
};
const int32_t kStandardVariableCount = static_cast<int32_t>(sizeof kStandardVariables / sizeof kStandardVariables[0]);

// Only the two counts are set; entries are written as names are added. Example: a 1000-byte region
// holds (960 / 32) + 1 = 31 entries.
void initVariableNameTable(VariableNameTable* table, int32_t bytes) {
    table->capacity = nameTableCapacity(bytes);
    table->count = 0;
}

// Stops at the first failure, and names already entered stay in the table.
int32_t addStandardNames(VariableNameTable* table) {
    for (int32_t i = 0; i < kStandardVariableCount; ++i)
        if (int32_t code = addStandardName(table, kStandardVariables[i].name, kStandardVariables[i].id)) return code;
    return 0;
}

int32_t addStandardName(VariableNameTable* table, const char* name, int32_t id) {
    // Fullness is tested first, so a full table reports kHxNoMoreNameSlot even for an id out of
    // range. A duplicate id is tested before a duplicate name.
    if (table->count >= table->capacity) return kHxNoMoreNameSlot;
    if (id < kMinVariableId || id > kMaxVariableId) return kHxVarDuplicate;
    const int32_t length = nameLength(name, -1);
    const VariableNameEntry* e = table->entries();
    for (int32_t i = 0; i < table->count; ++i)
        if (e[i].id == id) return kHxVarDuplicate;
    if (findName(table, name, length)) return kHxVarDuplicate;
    append(table, name, length, id);
    return 0;
}

int32_t addVariableName(const char* name, VariableNameTable* table, int32_t length, int32_t* id) {
    length = nameLength(name, length);
    // A known name is reported before fullness is tested, so its id is still returned from a full
    // table.
    if (const VariableNameEntry* e = findName(table, name, length)) {
        *id = e->id;
        return kHxVarDuplicate;
    }
    if (table->count >= table->capacity) return kHxNoMoreNameSlot;
    // largest starts at 0, so an empty table, or one holding only negative ids, hands out id 1.
    // After the standard names, whose largest id is 108, the first new name gets 109.
    int32_t largest = 0;
    const VariableNameEntry* e = table->entries();
    for (int32_t i = 0; i < table->count; ++i) largest = std::max(largest, e[i].id);
    // Refuses when largest + 1 would pass kMaxVariableId.
    if (largest >= kMaxVariableId) return kHxNoMoreNameSlot;
    *id = largest + 1;
    append(table, name, length, *id);
    return 0;
}

int32_t findVariableId(const char* name, const VariableNameTable* table, int32_t length, int32_t* id) {
    const VariableNameEntry* e = findName(table, name, nameLength(name, length));
    if (!e) return kHxVarNotFound;
    *id = e->id;
    return 0;
}

int32_t getVariableName(const char** name, int32_t* length, const VariableNameTable* table, int32_t id) {
    const VariableNameEntry* e = table->entries();
    for (int32_t i = 0; i < table->count; ++i) {
        // The returned pointer aims into the table entry itself.
        if (e[i].id == id) {
            *name = e[i].name;
            *length = entryLength(e[i]);
            return 0;
        }
    }
    return kHxVarNotFound;
}

}  // namespace kvx
