/*
 * Ties format names to HDF5's native types in one static table, each row a name and a function
 * giving the type's id. The same rows are offered in two orders: as listed, for turning a name
 * into a type, and through an array of pointers, for naming a type by the first row that equals
 * it.
 */
#include "access/format_table.h"

namespace qv {

namespace {
// H5T_NATIVE_* expands to code that opens the library before reading the id, so the id is fetched
// at each call and not during static initialisation.
#define QV_NATIVE(fn, id) \
  hid_t fn() { return id; }
QV_NATIVE(nativeSchar, H5T_NATIVE_SCHAR)
QV_NATIVE(nativeUchar, H5T_NATIVE_UCHAR)
QV_NATIVE(nativeShort, H5T_NATIVE_SHORT)
QV_NATIVE(nativeUshort, H5T_NATIVE_USHORT)
QV_NATIVE(nativeInt, H5T_NATIVE_INT)
QV_NATIVE(nativeUint, H5T_NATIVE_UINT)
QV_NATIVE(nativeLong, H5T_NATIVE_LONG)
QV_NATIVE(nativeUlong, H5T_NATIVE_ULONG)
QV_NATIVE(nativeLlong, H5T_NATIVE_LLONG)
QV_NATIVE(nativeUllong, H5T_NATIVE_ULLONG)
QV_NATIVE(nativeFloat, H5T_NATIVE_FLOAT)
QV_NATIVE(nativeDouble, H5T_NATIVE_DOUBLE)
QV_NATIVE(nativeLdouble, H5T_NATIVE_LDOUBLE)
QV_NATIVE(nativeHsize, H5T_NATIVE_HSIZE)
QV_NATIVE(nativeHssize, H5T_NATIVE_HSSIZE)
QV_NATIVE(nativeHerr, H5T_NATIVE_HERR)
QV_NATIVE(nativeHbool, H5T_NATIVE_HBOOL)
#undef QV_NATIVE

const FormatEntry kTable[] = {
    {"char", nativeSchar},     {"schar", nativeSchar},   {"uchar", nativeUchar},
    {"short", nativeShort},    {"ushort", nativeUshort}, {"int", nativeInt},
    {"uint", nativeUint},      {"long", nativeLong},     {"ulong", nativeUlong},
    {"llong", nativeLlong},    {"ullong", nativeUllong}, {"float", nativeFloat},
    {"double", nativeDouble},  {"ldouble", nativeLdouble}, {"hsize", nativeHsize},
    {"hssize", nativeHssize},  {"herr", nativeHerr},     {"hbool", nativeHbool},
};
constexpr std::size_t kRows = sizeof kTable / sizeof kTable[0];

// "schar" and "uchar" come before "char", so a one-byte integer is never
// called "char".
const FormatEntry* const kComparison[] = {
    &kTable[1],  &kTable[2],  &kTable[0],  &kTable[3],  &kTable[4],  &kTable[5],
    &kTable[6],  &kTable[7],  &kTable[8],  &kTable[9],  &kTable[10], &kTable[11],
    &kTable[12], &kTable[13], &kTable[14], &kTable[15], &kTable[16], &kTable[17],
};
// Both orders are read up to kRows, so a row added to the table alone must not compile. Only the
// lengths are compared: a row listed twice would pass.
static_assert(sizeof kComparison / sizeof kComparison[0] == kRows, "every row compared");
}  // namespace

const FormatEntry* formatTable(std::size_t* count) {
  *count = kRows;
  return kTable;
}

const FormatEntry* const* formatComparisonOrder(std::size_t* count) {
  *count = kRows;
  return kComparison;
}

}  // namespace qv
