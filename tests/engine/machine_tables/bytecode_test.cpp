// Tests of the bytecode format: the static tables against their expected
// contents (written below as opcode ranges and lists, independently of the
// row-per-opcode data), instruction lengths over every opcode and over
// truncated or hostile code, stack effects, jumps and jump chains, function
// headers and the names taken from the tables.
#include "engine/machine_tables/bytecode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/core/machine_layers.h"

namespace kx {
namespace {

// ---------------------------------------------------------------------------
// Expected table contents

struct ExpectedOperands {
  // Operand kind that the opcode's table row must carry; it decides how the words after the opcode
  // are read. The seven non-zero kinds here are exercised one by one in EmitPlausibleInstruction.
  int32_t kind;
  // Number of operands, not of words: a kind 4 opcode has count 1 although its 64-bit literal
  // fills four words.
  int32_t count;
  // Opcode numbers and inclusive ranges in the form ParseOpcodeList reads. An opcode may stand in
  // one row only; a second listing stops the test.
  const char* opcodes;
};
// Every opcode not listed has kind 0 and count 0.
constexpr ExpectedOperands kExpectedOperands[] = {
    {1, 1,
     "6-11, 13-16, 21-26, 29-30, 38, 44, 46-47, 49, 51-52, 55-57, 65, 67-69, 71, 73-75, "
     "80, 84-89, 92-94, 96-97, 99, 101-107, 117-118, 123-124, 141, 143-148, 190-207, "
     "210-211, 213, 217, 240, 245-246, 248, 263-265, 276, 285-286, 289-290, 299-301, "
     "306-307, 309, 317, 320, 322-323, 325, 328, 330, 333-340, 342-343, 349-352, 358"},
    {1, 2,
     "42-43, 45, 48, 50, 53-54, 59, 61, 77, 90, 95, 110, 112, 122, 125, 142, 208-209, "
     "252, 266, 287-288, 291, 316, 326-327, 346, 355-356"},
    {1, 3, "33, 109, 111, 113-116, 120, 344-345"},
    {3, 1, "27-28"},
    {4, 1, "31-32"},
    {5, 1, "17-20"},
    {6, 1, "34, 39"},
    {7, 1, "35, 40"},
    {8, 2, "36"},
};
// Expected stack word of a group of opcodes. The high four bits are the values taken and the low
// four the values given, so 0x31 means three in and one out. A digit of f means that count comes
// from the instruction's operands, and -2 marks an opcode whose effect is not described.
struct ExpectedStack {
  int32_t stack;
  const char* opcodes;
};
// There is no default row here, unlike the operand table: each opcode has to be listed exactly
// once, and a missing or doubled one fails through stackRowsSeen. A new opcode therefore needs an
// entry here even when its effect is undescribed.
constexpr ExpectedStack kExpectedStacks[] = {
    {-2, "15-40, 43, 95-97, 99, 101-107, 109-122, 333-356, 358-359"},
    {0x00, "0"},
    {0x01, "1-5, 12, 66, 126, 357"},
    {0x10, "41, 58, 60, 62"},
    {0x11,
     "63-64, 76, 78-79, 81, 91, 127-129, 131-139, 149-152, 154-178, 180-189, 212, "
     "215-216, 218-236, 239-244, 250-251, 271, 284, 292-298, 302-304, 308, 310, 315, 318, "
     "321, 324, 329-332"},
    {0x21,
     "70, 72, 82-83, 98, 108, 130, 140, 153, 179, 214, 237-238, 247, 253-262, 267-270, "
     "272-275, 277-283, 305, 311-312, 314, 319"},
    {0x31, "100, 249, 313"},
    {0x1f, "143, 320, 325"},
    {0x2f, "49, 94, 144-148, 265"},
    {0xf0, "44, 46, 65, 322-323"},
    {0xf1,
     "6-11, 13-14, 47, 51-52, 55-57, 67-69, 71, 73-75, 80, 84-89, 92-93, 123-124, 141, "
     "190-207, 210-211, 213, 217, 245-246, 248, 263-264, 276, 285-286, 289-290, 299-301, "
     "306-307, 309, 317, 328"},
    {0xff,
     "42, 45, 48, 50, 53-54, 59, 61, 77, 90, 125, 142, 208-209, 252, 266, 287-288, 291, "
     "316, 326-327"},
};
// Opcodes whose flags word is 0. The test gives every other opcode kNoSideEffect, so an opcode
// left out of this list is expected to be free of side effects.
constexpr const char* kExpectedSideEffects =
    "39-40, 44, 46-48, 50-53, 55, 58-65, 87-90, 95-96, 99, 101-106, 121-122, 322-323, "
    "325-327, 329-330, 333-339, 341-351, 355, 359";
// The test parses this text, so its form matters: opcodes ascend from 0 without a gap, one space
// separates number and entry, and a role in parentheses holds no closing parenthesis of its own. A
// leading minus, as in `-pushreal`, is part of the listing name and is compared too.
constexpr const char* kExpectedListingNames =
    "0 `nop`, 1 `push0`, 2 `push1`, 3 `pushj`, 4 `pushpi`, 5 `pushgoldenratio`, "
    "6 `pushinf`, 7 `pushnan`, 8 (`realmin`), 9 (`realmax`), 10 (`flintmax`), 11 `eps`, "
    "12 `null`, 13 `pushtrue`, 14 `pushfalse`, 15 `pushrealint`, 16 `pushintimag`, "
    "17 `-pushreal`, 18 `-pushimag`, 19 `-pushsinglereal`, 20 `-pushsingleimag`, "
    "21 `pushint8`, 22 `pushint16`, 23 `pushint32`, 24 `pushuint8`, 25 `pushuint16`, "
    "26 `pushuint32`, 27 (int32 literal, 32-bit operand), 28 (uint32 literal, "
    "32-bit operand), 29 (int64 literal, 16-bit operand), 30 (uint64 literal, "
    "16-bit operand), 31 (int64 literal, 64-bit operand), 32 (uint64 literal, "
    "64-bit operand), 33 `pushintrange`, 34 `-pushstring`, 35 `pushwstring`, "
    "36 `pushuint8array`, 37 `pushvoid`, 38 `pushkey`, 39 `-dispstring`, "
    "40 `-dispwstring`, 41 `pop`, 42 `pickn`, 43 `rolln`, 44 `show`, 45 (`rat`), "
    "46 `format`, 47 `sprintf`, 48 `fprintf`, 49 `sscanf`, 50 `fscanf`, 51 `fgetl`, "
    "52 `fgets`, 53 `fread`, 54 `sread`, 55 `fwrite`, 56 `swrite`, 57 `bwrite`, "
    "58 `fclose`, 59 `redirect`, 60 `fflush`, 61 `fseek`, 62 `frewind`, 63 `ftell`, "
    "64 `feof`, 65 `clc`, 66 `pushemptya`, 67 `horzcat`, 68 `vertcat`, 69 `cat`, "
    "70 `structmerge`, 71 `makelist`, 72 `addtolist`, 73 `prependtolist`, 74 `join`, "
    "75 `cell`, 76 `ndims`, 77 `size`, 78 `length`, 79 `numel`, 80 `reshape`, "
    "81 `squeeze`, 82 `permute`, 83 `ipermute`, 84 `zeros`, 85 `ones`, 86 `eye`, "
    "87 `rand`, 88 `randn`, 89 `randi`, 90 `rng`, 91 `magic`, 92 `colon`, 93 `sub2ind`, "
    "94 `ind2sub`, 95 `global`, 96 `clear`, 97 `getvar`, 98 `subsref`, 99 `setvar`, "
    "100 `subsasgn`, 101 `showvar`, 102 `setshowvar`, 103 `showwithvarname`, 104 `inc`, "
    "105 `dec`, 106 `clearop`, 107 `-extractfield`, 108 `extractindfield`, "
    "109 `extractmat`, 110 `extractlistel`, 111 `extractstructarrayel`, "
    "112 `extractstructarrayelind`, 113 `getexprbeg`, 114 `getexprend`, "
    "115 (`matrixrow` in an index), 116 (`matrixcol` in an index), 117 `pushvarrefget`, "
    "118 `pushvarrefset`, 119 `getvarfromref`, 120 `getvarindfromref`, "
    "121 `setvarfromref`, 122 `setvarindfromref`, 123 `nargin`, 124 `nargout`, "
    "125 `deal`, 126 `var2struct`, 127 `uplus`, 128 `uminus`, 129 `conj`, "
    "130 (`complex`), 131 `real`, 132 `imag`, 133 `abs`, 134 `angle`, 135 `sign`, "
    "136 `ctranspose`, 137 `transpose`, 138 `fliplr`, 139 `flipud`, 140 `flipdim`, "
    "141 `rot90`, 142 `sort`, 143 `unique`, 144 (`union`), 145 (`intersect`), "
    "146 (`setdiff`), 147 (`setxor`), 148 (`ismember`), 149 `fix`, 150 `floor`, "
    "151 `ceil`, 152 `round`, 153 `roundn`, 154 `exp`, 155 `expm1`, 156 `log`, "
    "157 `log10`, 158 `log1p`, 159 `log2`, 160 (`reallog`), 161 `sin`, 162 `cos`, "
    "163 `tan`, 164 (`sec`), 165 (`csc`), 166 (`cot`), 167 `sinh`, 168 `cosh`, "
    "169 `tanh`, 170 (`sech`), 171 (`csch`), 172 (`coth`), 173 `asin`, 174 `acos`, "
    "175 `atan`, 176 (`asec`), 177 (`acsc`), 178 (`acot`), 179 `atan2`, 180 `asinh`, "
    "181 `acosh`, 182 `atanh`, 183 (`asech`), 184 (`acsch`), 185 (`acoth`), 186 `sinc`, "
    "187 `sqrt`, 188 (`realsqrt`), 189 `det`, 190 `sum`, 191 `prod`, 192 `mean`, "
    "193 `median`, 194 `var`, 195 `std`, 196 `moment`, 197 `skewness`, 198 `kurtosis`, "
    "199 `cov`, 200 `cumsum`, 201 `cumprod`, 202 (`cummax`), 203 (`cummin`), 204 `diag`, "
    "205 `tril`, 206 `triu`, 207 `repmat`, 208 `ndgrid`, 209 `meshgrid`, 210 `linspace`, "
    "211 `logspace`, 212 `trace`, 213 `diff`, 214 `kron`, 215 `ischar`, 216 `setstr`, "
    "217 `char`, 218 `double`, 219 `single`, 220 `int8`, 221 `int16`, 222 `int32`, "
    "223 `uint8`, 224 `uint16`, 225 `uint32`, 226 `int64`, 227 `uint64`, "
    "228 `isnumeric`, 229 `isfloat`, 230 `isinteger`, 231 `isscalar`, 232 `isvector`, "
    "233 `iscolumn`, 234 `isrow`, 235 `ismatrix`, 236 (`swapbytes`), 237 (`cast`), "
    "238 (`typecast`), 239 `isletter`, 240 `isdefined`, 241 `isdigit`, 242 `isspace`, "
    "243 `upper`, 244 `lower`, 245 `strcmp`, 246 `strcmpi`, 247 `strfind`, "
    "248 `strmatch`, 249 `strrep`, 250 `deblank`, 251 `strtrim`, 252 (`strtok`), "
    "253 `plus`, 254 `minus`, 255 `mtimes`, 256 `mrdivide`, 257 `mldivide`, 258 `times`, "
    "259 `rdivide`, 260 `ldivide`, 261 `rem`, 262 `mod`, 263 `conv`, 264 `conv2`, "
    "265 `deconv`, 266 `filter`, 267 `addpol`, 268 `mpower`, 269 `power`, "
    "270 (`realpow`), 271 `inv`, 272 `eq`, 273 `ne`, 274 `same`, 275 `unsame`, "
    "276 (`isequal`), 277 `lt`, 278 `gt`, 279 `le`, 280 `ge`, 281 `and`, 282 `or`, "
    "283 `xor`, 284 `not`, 285 `any`, 286 `all`, 287 `min`, 288 `max`, 289 `cross`, "
    "290 `dot`, 291 `find`, 292 `nnz`, 293 `isempty`, 294 `islogical`, 295 `logical`, "
    "296 `isfinite`, 297 `isinf`, 298 `isnan`, 299 `exist`, 300 `num2list`, "
    "301 `num2cell`, 302 `list2num`, 303 `islist`, 304 `iscell`, 305 `replist`, "
    "306 `struct`, 307 `structarray`, 308 `struct2cell`, 309 `cell2struct`, "
    "310 `isstruct`, 311 `isfield`, 312 `getfield`, 313 `setfield`, 314 `rmfield`, "
    "315 `fieldname`, 316 `orderfields`, 317 `class`, 318 `isobject`, 319 `isa`, "
    "320 `methods`, 321 `superclasses`, 322 `inferiorto`, 323 `superiorto`, "
    "324 `isnull`, 325 `eval`, 326 `feval`, 327 (`builtin`), 328 `inline`, "
    "329 `str2fun`, 330 `str2funincontext`, 331 `fun2str`, 332 `isfun`, 333 `jump`, "
    "334 `jumpiftrue`, 335 `jumpiffalse`, 336 `donotjump`, 337 `jumpifdiff`, "
    "338 `getfor`, 339 `getcount`, 340 `makevec`, 341 `discardcount`, 342 `jumpor`, "
    "343 `jumpand`, 344 `-call`, 345 `-calllocal`, 346 `fevalfreelistargs`, 347 `ret`, "
    "348 `retexpr`, 349 `error`, 350 `warning`, 351 `rethrow`, 352 `lasterr`, "
    "353 `lasterror`, 354 (push the error caught by the enclosing `catch`), "
    "355 `setcatch`, 356 `stmtinfo`, 357 `info`, 358 (`assert`), 359 `abort`.";
// The order is that of the table, which is not strictly alphabetical: `disp` follows `diff` and
// `isfinite` follows `find`. It matters because entries are compared by index, and because the
// first of several names for one opcode (`i` before `j`, `inf` before `Inf`) is the one a lookup
// by opcode returns.
constexpr const char* kExpectedInlineNames =
    "`abs` 133, `acos` 174, `acosh` 181, `acot` 178, `acoth` 185, `acsc` 177, "
    "`acsch` 184, `addpol` 267, `all` 286, `and` 281, `angle` 134, `any` 285, "
    "`asec` 176, `asech` 183, `asin` 173, `asinh` 180, `assert` 358, `atan` 175, "
    "`atan2` 179, `atanh` 182, `builtin` 327, `bwrite` 57, `cast` 237, `cat` 69, "
    "`char` 217, `ceil` 151, `cell` 75, `cell2struct` 309, `class` 317, `clc` 65, "
    "`clear` 96, `colon` 92, `complex` 130, `conj` 129, `conv` 263, `conv2` 264, "
    "`cos` 162, `cosh` 168, `cot` 166, `coth` 172, `cov` 199, `cross` 289, `csc` 165, "
    "`csch` 171, `ctranspose` 136, `cummax` 202, `cummin` 203, `cumprod` 201, "
    "`cumsum` 200, `deblank` 250, `deconv` 265, `det` 189, `diag` 204, `diff` 213, "
    "`disp` 44, `dot` 290, `double` 218, `eps` 11, `eq` 272, `error` 349, `eval` 325, "
    "`exist` 299, `exp` 154, `expm1` 155, `eye` 86, `false` 14, `fclose` 58, `feof` 64, "
    "`feval` 326, `fflush` 60, `fgetl` 51, `fgets` 52, `fieldnames` 315, `filter` 266, "
    "`find` 291, `isfinite` 296, `fix` 149, `flintmax` 10, `flipdim` 140, `fliplr` 138, "
    "`flipud` 139, `floor` 150, `format` 46, `fprintf` 48, `fread` 53, `frewind` 62, "
    "`fscanf` 50, `fseek` 61, `ftell` 63, `fun2str` 331, `fwrite` 55, `ge` 280, "
    "`getfield` 312, `goldenratio` 5, `gt` 278, `horzcat` 67, `i` 3, `imag` 132, "
    "`ind2sub` 94, `inf` 6, `Inf` 6, `inferiorto` 322, `info` 357, `inline` 328, "
    "`inv` 271, `int16` 221, `int32` 222, `int64` 226, `int8` 220, `intersect` 145, "
    "`ipermute` 83, `isa` 319, `iscell` 304, `ischar` 215, `iscolumn` 233, "
    "`isdefined` 240, `isdigit` 241, `isempty` 293, `isequal` 276, `isfield` 311, "
    "`isfun` 332, `isinf` 297, `isletter` 239, `islist` 303, `islogical` 294, "
    "`ismember` 148, `isnan` 298, `isnull` 324, `isnumeric` 228, `isfloat` 229, "
    "`isinteger` 230, `ismatrix` 235, `isobject` 318, `isrow` 234, `isscalar` 231, "
    "`isspace` 242, `isstruct` 310, `isvector` 232, `j` 3, `join` 74, `kron` 214, "
    "`kurtosis` 198, `lasterr` 352, `lasterror` 353, `ldivide` 260, `le` 279, "
    "`length` 78, `linspace` 210, `list2num` 302, `log` 156, `log10` 157, `log1p` 158, "
    "`log2` 159, `logical` 295, `logspace` 211, `lower` 244, `lt` 277, `magic` 91, "
    "`max` 288, `mean` 192, `median` 193, `meshgrid` 209, `methods` 320, `min` 287, "
    "`minus` 254, `mldivide` 257, `mod` 262, `moment` 196, `mpower` 268, `mrdivide` 256, "
    "`mtimes` 255, `nan` 7, `NaN` 7, `nargin` 123, `nargout` 124, `ndgrid` 208, "
    "`deal` 125, `variables` 126, `ndims` 76, `ne` 273, `nnz` 292, `not` 284, `null` 12, "
    "`num2cell` 301, `num2list` 300, `numel` 79, `ones` 85, `or` 282, `orderfields` 316, "
    "`permute` 82, `plus` 253, `pi` 4, `power` 269, `prod` 191, `rand` 87, `randi` 89, "
    "`randn` 88, `rat` 45, `rdivide` 259, `real` 131, `reallog` 160, `realmax` 9, "
    "`realmin` 8, `realpow` 270, `realsqrt` 188, `redirect` 59, `rem` 261, "
    "`replist` 305, `repmat` 207, `reshape` 80, `rethrow` 351, `rmfield` 314, `rng` 90, "
    "`rot90` 141, `round` 152, `roundn` 153, `same` 274, `sec` 164, `sech` 170, "
    "`setdiff` 146, `setfield` 313, `setstr` 216, `setxor` 147, `sign` 135, `sin` 161, "
    "`sinc` 186, `single` 219, `sinh` 167, `size` 77, `skewness` 197, `sort` 142, "
    "`sprintf` 47, `sqrt` 187, `squeeze` 81, `sread` 54, `sscanf` 49, `std` 195, "
    "`str2fun` 329, `strcmp` 245, `strcmpi` 246, `strfind` 247, `strmatch` 248, "
    "`strrep` 249, `strtok` 252, `strtrim` 251, `struct` 306, `struct2cell` 308, "
    "`structarray` 307, `structmerge` 70, `sub2ind` 93, `subsasgn` 100, `subsref` 98, "
    "`sum` 190, `superclasses` 321, `superiorto` 323, `swapbytes` 236, `swrite` 56, "
    "`tan` 163, `tanh` 169, `times` 258, `trace` 212, `transpose` 137, `tril` 205, "
    "`triu` 206, `typecast` 238, `true` 13, `uint16` 224, `uint32` 225, `uint64` 227, "
    "`uint8` 223, `uminus` 128, `union` 144, `unique` 143, `unsame` 275, `uplus` 127, "
    "`upper` 243, `var` 194, `vertcat` 68, `warning` 350, `xor` 283, `zeros` 84.";
// Expected argument and result counts shared by a group of inline builtins. The counts are phrases
// for ParseCount, and the names are separated by exactly a comma and one space, as SplitNames
// requires.
struct ExpectedCounts {
  const char* inputs;
  const char* outputs;
  const char* names;
};
// A builtin belongs here when its opcode's stack word cannot give its counts, that is when a digit
// is f or the word is -2. Names left out are checked against the stack word instead, where an f
// digit would be taken as a count of 15 and fail.
constexpr ExpectedCounts kExpectedVariableCounts[] = {
    {"0", "1..2", "lasterr"},
    {"0..1", "0", "clc"},
    {"0..1", "1", "eps, flintmax, nargin, nargout"},
    {"0..16", "1", "false, rand, randn, true"},
    {"0..17", "1", "inf, Inf, nan, NaN, realmax, realmin"},
    {"0..2", "0", "format"},
    {"0..2", "0..1", "rng"},
    {"0..3", "0..1", "redirect"},
    {"0..any", "0", "clear, inferiorto, superiorto"},
    {"0..any", "0..any", "builtin, feval, deal"},
    {"0..any", "1", "char, horzcat, join, sub2ind, vertcat"},
    {"0..any, named", "0", "disp, error, rethrow"},
    {"0..any, named", "0..1", "fprintf"},
    {"0..any, named", "1", "sprintf, struct, structarray"},
    {"0..any, named", "1..2", "rat"},
    {"1", "0..1", "methods"},
    {"1", "0..any", "eval"},
    {"1", "1..3", "unique"},
    {"1..16", "1", "cell, ones, randi, zeros"},
    {"1..16", "1..16", "ndgrid"},
    {"1..17", "1", "reshape"},
    {"1..2", "1",
     "all, any, bwrite, cov, diag, exist, fgetl, fgets, kurtosis, mean, median, num2cell, "
     "num2list, prod, rot90, skewness, sum, swrite, tril, triu"},
    {"1..2", "1..16", "size"},
    {"1..2", "1..2", "fscanf, meshgrid, orderfields, strtok"},
    {"1..3", "0..2", "fread, sort, sread"},
    {"1..3", "1", "cummax, cummin, cumprod, cumsum, diff, eye, std, var"},
    {"1..3", "1..2", "max, min"},
    {"1..3", "1..3", "find"},
    {"1..any", "0", "assert, warning"},
    {"1..any", "1", "cat, class, inline, isequal"},
    {"2", "1..16", "ind2sub"},
    {"2", "1..2", "deconv, ismember"},
    {"2", "1..3", "intersect, setdiff, setxor, sscanf, union"},
    {"2..3", "0..1", "fseek"},
    {"2..3", "1",
     "cell2struct, colon, conv, conv2, cross, dot, fwrite, linspace, logspace, moment, "
     "repmat, strcmp, strcmpi, strmatch"},
    {"3..5", "1..2", "filter"},
};

// "6-11, 13, 20-21" -> 6 7 8 9 10 11 13 20 21
std::vector<int32_t> ParseOpcodeList(const std::string& text) {
  // Works from left to right with i as the read position. For "6-11, 13" it reads 6 and stops at
  // the minus, reads 11 as the end of the range, skips the comma and space, then reads 13 as a
  // range of one.
  std::vector<int32_t> opcodes;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    // Trailing separators can use up the text after the outer test has passed, and std::stoi
    // throws on an empty string.
    if (i >= text.size()) break;
    size_t used = 0;
    // used receives the number of characters consumed. Separators are already skipped, so it is
    // the number of digits, and i lands on whatever follows the number.
    const int32_t first = std::stoi(text.substr(i), &used);
    i += used;
    int32_t last = first;
    // A minus directly after a number marks a range. It has to be stepped over before the next
    // parse, or std::stoi would take it as a sign and return a negative end.
    if (i < text.size() && text[i] == '-') {
      ++i;
      last = std::stoi(text.substr(i), &used);
      i += used;
    }
    // Both ends are included. A single number has last equal to first and gives one entry; a range
    // written backwards gives none.
    for (int32_t op = first; op <= last; ++op) opcodes.push_back(op);
  }
  return opcodes;
}

// Cuts the text at each comma and space: "rand, randn" gives "rand" and "randn". An empty text
// gives no names.
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(", ", start);
    // The last name has no separator behind it, so the end of the text closes it. start then moves
    // two past the end, which ends the loop.
    if (comma == std::string::npos) comma = text.size();
    names.push_back(text.substr(start, comma - start));
    start = comma + 2;
  }
  return names;
}

// "1..3" / "0..any, named" / "2" -> the count word of the inline table.
int32_t ParseCount(const std::string& text) {
  // For "0..any, named" dots is 1 and the comma is at 6, so the maximum is the 6 - 1 - 2 = 3
  // characters from position 3, "any". Without a comma, as in "1..16", find returns npos, the
  // length becomes huge, and substr clips it to the end of the text, giving "16".
  const bool named = text.find(", named") != std::string::npos;
  const size_t dots = text.find("..");
  // A fixed count is encoded as the plain number itself, so "2" needs no further packing.
  if (dots == std::string::npos) return std::stoi(text);
  const int32_t minimum = std::stoi(text.substr(0, dots));
  const std::string maximum = text.substr(dots + 2, text.find(',') - dots - 2);
  const int32_t count =
      maximum == "any" ? CountAtLeast(minimum) : CountRange(minimum, std::stoi(maximum));
  // Accepting named arguments is a separate flag bit laid over the range, so it leaves minimum and
  // maximum as they are.
  return named ? count | kCountNamedArgs : count;
}

std::string EntryName(const InlineBuiltinEntry* entry) {
  // Building a std::string from a null pointer is undefined, so a failed lookup becomes a text
  // that matches no builtin name and shows up readably in the failure message.
  return entry == nullptr ? std::string("(none)") : std::string(entry->name);
}

// Pins the sizes of the tables and their end rows. Adding an inline builtin or an operator changes
// these numbers as well as the expected lists above.
TEST(OpcodeTables, CheckPassesOnTheStaticTables) {
  EXPECT_EQ(CheckOpcodeTables(), kOk);
  EXPECT_EQ(InlineBuiltinCount(), 281);
  EXPECT_EQ(kOperatorCount, 31);
  // No opcode is free between the machine's and the table builtins': the
  // cost of a new inline builtin in docs/design-dispatch.md rests on it.
  EXPECT_EQ(kFirstBuiltinOpcode - kOpcodeCount, 0);
  // Reading at the count itself is intended: the table carries one more row as a terminator, with
  // opcode -1 and an empty name. The operator table likewise ends with a row of kind -1.
  EXPECT_EQ(InlineBuiltinTable()[InlineBuiltinCount()].opcode, -1);
  EXPECT_EQ(InlineBuiltinTable()[InlineBuiltinCount()].name[0], 0);
  EXPECT_EQ(kOperatorTable[kOperatorCount].kind, -1);
}

TEST(OpcodeTables, EveryRowHasItsExpectedOperandsStackAndFlags) {
  // The empty braces zero the arrays, which is what gives unlisted opcodes their expected kind 0
  // and count 0. The kind array also serves as the record of opcodes already listed.
  std::array<int32_t, kOpcodeCount> kind{}, count{}, stack{}, flags{};
  std::array<int32_t, kOpcodeCount> stackRowsSeen{};
  for (const ExpectedOperands& row : kExpectedOperands) {
    for (int32_t op : ParseOpcodeList(row.opcodes)) {
      // Works as a duplicate check because every row of kExpectedOperands has a non-zero kind: a
      // kind already set means an earlier row, or the same one, listed the opcode.
      ASSERT_EQ(kind[op], 0) << "opcode " << op << " listed twice";
      kind[op] = row.kind;
      count[op] = row.count;
    }
  }
  for (const ExpectedStack& row : kExpectedStacks) {
    for (int32_t op : ParseOpcodeList(row.opcodes)) {
      stack[op] = row.stack;
      ++stackRowsSeen[op];
    }
  }
  // The list names the exceptions, so every opcode first gets the flag and the listed ones are
  // then cleared. The order cannot be swapped, since fill overwrites the whole array.
  flags.fill(kNoSideEffect);
  for (int32_t op : ParseOpcodeList(kExpectedSideEffects)) flags[op] = 0;

  for (int32_t op = 0; op < kOpcodeCount; ++op) {
    SCOPED_TRACE("opcode " + std::to_string(op));
    // A count of 0 means the opcode is missing from kExpectedStacks and 2 or more that it is
    // repeated. Without this a forgotten opcode would be compared with the array's initial 0,
    // which is also a valid stack word.
    ASSERT_EQ(stackRowsSeen[op], 1);
    const OpcodeInfo* info = FindOpcodeInfo(op);
    // Has to stop the test rather than just record a failure, because the next lines read through
    // the pointer.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->opcode, op);
    EXPECT_EQ(info->reserved, 0);
    EXPECT_EQ(info->operandKind, kind[op]);
    EXPECT_EQ(info->operandCount, count[op]);
    EXPECT_EQ(info->stack, stack[op]);
    EXPECT_EQ(info->flags, flags[op]);
  }
  // The first number on either side of the valid range must give null rather than a neighbouring
  // row.
  EXPECT_EQ(FindOpcodeInfo(-1), nullptr);
  EXPECT_EQ(FindOpcodeInfo(kOpcodeCount), nullptr);
}

TEST(OpcodeTables, ListingNamesAndTheEnumAgree) {
  // Entries are "N `name`" or "N (role)"; the latter have no listing name.
  const std::string text = kExpectedListingNames;
  // Counts the entries read and is at the same time the opcode the next entry must have, so one
  // variable checks order, gaps and, after the loop, completeness.
  int32_t checked = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '.')) ++i;
    if (i >= text.size()) break;
    size_t used = 0;
    const int32_t op = std::stoi(text.substr(i), &used);
    // Skips the digits and the one space after them. For "12 `null`" used is 2, so i moves on by 3
    // and lands on the backtick.
    i += used + 1;
    SCOPED_TRACE("opcode " + std::to_string(op));
    ASSERT_EQ(op, checked);
    // The first character alone tells the two forms apart. A role such as 115's may itself contain
    // backticks, so looking for a backtick anywhere in the entry would misread it.
    if (text[i] == '`') {
      const size_t close = text.find('`', i + 1);
      const std::string name = text.substr(i + 1, close - i - 1);
      ASSERT_NE(OpcodeListingName(op), nullptr);
      EXPECT_EQ(std::string(OpcodeListingName(op)), name);
      i = close + 1;
    } else {
      ASSERT_EQ(text[i], '(');
      EXPECT_EQ(OpcodeListingName(op), nullptr);
      // Jumps past the whole role. Digits and commas inside it, as in "(int32 literal, 32-bit
      // operand)", are thus not taken for the next entry.
      i = text.find(')', i) + 1;
    }
    ++checked;
  }
  EXPECT_EQ(checked, kOpcodeCount);
  EXPECT_EQ(OpcodeListingName(-1), nullptr);
  EXPECT_EQ(OpcodeListingName(kOpcodeCount), nullptr);

  // Pairs an enumerator with its literal number. The tables are indexed by number, so an
  // enumerator inserted or moved in the enum would shift later ones without any table row
  // changing.
  struct Named {
    int32_t value;
    int32_t opcode;
  };
  const Named named[] = {{kOpNop, 0},         {kOpPushReal, 17},   {kOpPushUint8Array, 36},
                         {kOpPop, 41},        {kOpShow, 44},       {kOpGetVar, 97},
                         {kOpPlus, 253},      {kOpIsDefined, 240}, {kOpJump, 333},
                         {kOpSetCatch, 355},  {kOpStmtInfo, 356},  {kOpAbort, 359},
                         {kOpPushCaughtError, 354}};
  for (const Named& n : named) EXPECT_EQ(n.value, n.opcode);
}

TEST(InlineBuiltins, NamesOpcodesAndCountsAreAsExpected) {
  // Names with their opcodes, in table order.
  const std::string text = kExpectedInlineNames;
  int32_t index = 0;
  // Each round must start searching behind the closing backtick of the previous name, which is why
  // the body moves open to close + 1. Starting from the closing backtick itself would pair it with
  // the next opening one and read the text between names as a name.
  for (size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open)) {
    const size_t close = text.find('`', open + 1);
    const std::string name = text.substr(open + 1, close - open - 1);
    // std::stoi skips the space after the name and stops at the comma or the final period, so
    // "`abs` 133, " yields 133.
    const int32_t opcode = std::stoi(text.substr(close + 1));
    // Guards the table accesses below when the expected list has more names than the table; the
    // check after the loop catches the opposite case.
    ASSERT_LT(index, InlineBuiltinCount());
    EXPECT_EQ(std::string(InlineBuiltinTable()[index].name), name) << "entry " << index;
    EXPECT_EQ(InlineBuiltinTable()[index].opcode, opcode) << name;
    EXPECT_EQ(InlineBuiltinTable()[index].reserved, 0) << name;
    ++index;
    open = close + 1;
  }
  EXPECT_EQ(index, InlineBuiltinCount());

  // Variable counts as listed; every other entry has the exact counts of its
  // operation's stack column, except the ones whose column says nothing.
  std::vector<std::string> variable;
  // Looks each name up through the same function the table's users call, so this also shows that
  // every listed name can be found. The names are remembered so that the next loop leaves them
  // out.
  for (const ExpectedCounts& row : kExpectedVariableCounts) {
    for (const std::string& name : SplitNames(row.names)) {
      const InlineBuiltinEntry* entry = FindInlineBuiltin(name.c_str(), name.size());
      ASSERT_NE(entry, nullptr) << name;
      EXPECT_EQ(entry->inputs, ParseCount(row.inputs)) << name;
      EXPECT_EQ(entry->outputs, ParseCount(row.outputs)) << name;
      variable.push_back(name);
    }
  }
  // Second half of the count check. A builtin without a row in kExpectedVariableCounts must have
  // fixed counts, which the stack word of its opcode already states.
  for (int32_t i = 0; i < InlineBuiltinCount(); ++i) {
    const InlineBuiltinEntry& entry = InlineBuiltinTable()[i];
    const std::string name = entry.name;
    bool isVariable = false;
    for (const std::string& v : variable) isVariable = isVariable || v == name;
    if (isVariable) continue;
    SCOPED_TRACE(name);
    const int32_t stack = FindOpcodeInfo(entry.opcode)->stack;
    // An undescribed stack word has no digits to compare with. The only fixed-count builtin in
    // that position is lasterror, so its counts are written out, and another name arriving here
    // fails on the name.
    if (stack == kStackUndescribed) {
      EXPECT_EQ(name, "lasterror");  // no input, one result
      EXPECT_EQ(entry.inputs, 0);
      EXPECT_EQ(entry.outputs, 1);
      continue;
    }
    // The shift and the mask split the stack word: strrep has 0x31, giving 3 inputs and 1 output,
    // and pi has 0x01, giving 0 inputs and 1 output.
    EXPECT_EQ(entry.inputs, stack >> 4);
    EXPECT_EQ(entry.outputs, stack & 15);
  }
}

// Covers the search in both directions. Names are passed with an explicit length, so the text need
// not end where the name ends.
TEST(InlineBuiltins, LookupByNameAndOpcode) {
  struct Case {
    const char* name;
    int32_t opcode;
  };
  const Case cases[] = {{"sin", 161},  {"size", 77},  {"Inf", 6},        {"disp", 44},
                        {"j", 3},      {"pi", 4},     {"superclasses", 321}, {"zeros", 84},
                        {"variables", 126}};
  for (const Case& c : cases) {
    const InlineBuiltinEntry* entry = FindInlineBuiltin(c.name, std::strlen(c.name));
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->opcode, c.opcode) << c.name;
  }
  // A name is matched whole: a prefix or an extension of a name is no match.
  EXPECT_EQ(FindInlineBuiltin("si", 2), nullptr);
  EXPECT_EQ(FindInlineBuiltin("sinx", 4), nullptr);
  // The length decides, not the terminator: the same text that failed with length 4 is the name
  // "sin" with length 3.
  EXPECT_EQ(FindInlineBuiltin("sinx", 3)->opcode, 161);
  // Longer than the longest name in the table, twelve characters, while its first twelve are a
  // real name. A comparison cut off at the stored width would wrongly accept it.
  EXPECT_EQ(FindInlineBuiltin("superclassesxyz", 15), nullptr);
  // The terminator row has an empty name, so a search that ran onto it would report a match for
  // empty input.
  EXPECT_EQ(FindInlineBuiltin("", 0), nullptr);

  // The first entry in table order wins.
  EXPECT_EQ(EntryName(FindInlineBuiltinByOpcode(6)), "inf");
  EXPECT_EQ(EntryName(FindInlineBuiltinByOpcode(7)), "nan");
  EXPECT_EQ(EntryName(FindInlineBuiltinByOpcode(3)), "i");
  // A jump has a listing name but cannot be called by name, so the reverse lookup finds nothing.
  EXPECT_EQ(FindInlineBuiltinByOpcode(kOpJump), nullptr);

  EXPECT_EQ(std::string(InlineBuiltinNameAt(0)), "abs");
  // 280 is the last index of the 281 entries. One further is the terminator row, which must come
  // back as null and not as an empty name.
  EXPECT_EQ(std::string(InlineBuiltinNameAt(280)), "zeros");
  EXPECT_EQ(InlineBuiltinNameAt(281), nullptr);
  EXPECT_EQ(InlineBuiltinNameAt(-1), nullptr);
  // The twelve-character name is a terminated string.
  const InlineBuiltinEntry* longest = FindInlineBuiltin("superclasses", 12);
  EXPECT_EQ(std::strlen(longest->name), 12u);
}

TEST(InlineBuiltins, CountWords) {
  // Takes its count words from real table entries, one for each form: a bounded range, an open
  // range with named arguments, an open range without them, and a fixed number.
  const int32_t size = FindInlineBuiltin("size", 4)->outputs;  // 1..16
  EXPECT_TRUE(IsVariableCount(size));
  EXPECT_EQ(CountMinimum(size), 1);
  EXPECT_EQ(CountMaximum(size), 16);
  // The values just outside and on the limits of 1..16 are tried, so a limit that is off by one
  // would show.
  EXPECT_FALSE(CountAdmits(size, 0));
  EXPECT_TRUE(CountAdmits(size, 16));
  EXPECT_FALSE(CountAdmits(size, 17));

  const int32_t disp = FindInlineBuiltin("disp", 4)->inputs;  // 0..any, named
  // The expected low half is 0xff80, the three parts joined. Masking to sixteen bits keeps the
  // upper half out of the comparison, so it does not matter how the word was widened to 32 bits.
  EXPECT_EQ(disp & 0xffff, 0xffff & (0x8000 | 0x4000 | 0x3f80));
  EXPECT_TRUE(CountAcceptsNamedArgs(disp));
  // -1 stands for no upper limit. A caller must not compare an argument count with it directly;
  // CountAdmits deals with it, as the 100000 below shows.
  EXPECT_EQ(CountMaximum(disp), -1);
  EXPECT_TRUE(CountAdmits(disp, 0));
  EXPECT_TRUE(CountAdmits(disp, 100000));

  const int32_t clear = FindInlineBuiltin("clear", 5)->inputs;  // 0..any
  EXPECT_FALSE(CountAcceptsNamedArgs(clear));
  EXPECT_EQ(CountMaximum(clear), -1);

  const int32_t exact = FindInlineBuiltin("atan2", 5)->inputs;  // 2
  EXPECT_FALSE(IsVariableCount(exact));
  EXPECT_TRUE(CountAdmits(exact, 2));
  EXPECT_FALSE(CountAdmits(exact, 1));
  EXPECT_FALSE(CountAdmits(exact, 3));
  EXPECT_FALSE(CountAcceptsNamedArgs(exact));
}

TEST(Operators, TableEntriesAndTheirFunctions) {
  struct Case {
    int32_t index;
    const char* token;
    // The codes in the cases are 1 for an operator before its operand, 2 for one between two
    // operands, 3 for one behind its operand, and 4 for a token with no function behind it, such
    // as "||".
    int32_t kindCode;
    const char* function;
    int32_t precedence;
  };
  // "-" appears here as a prefix operator with function uminus and precedence 22. Token text alone
  // does not identify a row, so cases are addressed by index.
  const Case cases[] = {
      {0, ";", 2, "vertcat", 8},   {3, "?", 4, nullptr, 12},     {4, "||", 4, nullptr, 13},
      {12, "===", 2, "same", 19},  {20, "\\", 2, "mldivide", 21}, {26, "~", 1, "not", 18},
      {27, "-", 1, "uminus", 22},  {29, "'", 3, "ctranspose", 24}, {30, ".'", 3, "transpose", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    int32_t kindCode = 0, precedence = 0;
    // Starts as a non-null text so that a null result proves the call stored null, and did not
    // just leave the variable alone.
    const char* function = "unset";
    const char* token = NextOperator(c.index, &kindCode, &function, &precedence);
    ASSERT_NE(token, nullptr);
    EXPECT_STREQ(token, c.token);
    EXPECT_EQ(kindCode, c.kindCode);
    EXPECT_EQ(precedence, c.precedence);
    if (c.function == nullptr) {
      EXPECT_EQ(function, nullptr);
    } else {
      EXPECT_STREQ(function, c.function);
    }
  }
  // Every output pointer may be null. An index outside 0..30 ends the enumeration with null, so a
  // caller can loop until null without knowing the count.
  EXPECT_EQ(NextOperator(31, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(NextOperator(-1, nullptr, nullptr, nullptr), nullptr);
  EXPECT_STREQ(NextOperator(1, nullptr, nullptr, nullptr), ",");

  // Every operator function compiles inline to an operation that takes the
  // operator's arguments and gives one result.
  for (int32_t i = 0; i < kOperatorCount; ++i) {
    const OperatorEntry& op = kOperatorTable[i];
    // Special operators such as "||" have a null function name, which neither the trace message
    // nor std::strlen below could take.
    if (op.kind == kOperatorSpecial) continue;
    SCOPED_TRACE(op.functionName);
    const InlineBuiltinEntry* entry =
        FindInlineBuiltin(op.functionName, std::strlen(op.functionName));
    ASSERT_NE(entry, nullptr);
    // An operator between two operands passes 2 arguments, and the prefix and postfix ones pass 1.
    // The count is tested with CountAdmits because the function itself may accept more: horzcat
    // and vertcat take any number.
    const int32_t arguments = op.kind == kOperatorBinary ? 2 : 1;
    EXPECT_TRUE(CountAdmits(entry->inputs, arguments));
    EXPECT_EQ(CountMinimum(entry->outputs), 1);
  }
}

// Stands in for the table of installed builtins. It receives a number counted from the first
// builtin opcode, so opcode 360 asks for 0 and gets "plot". A number beyond the two names gives
// null, which OpcodeFunctionName has to turn into an empty name.
const char* LookupTwoBuiltins(const void* data, int32_t number) {
  // data is the caller's own pointer, handed through OpcodeFunctionName as const void*. The cast
  // must match what FunctionName passes, an array of C strings.
  const char* const* names = static_cast<const char* const*>(data);
  return number >= 0 && number < 2 ? names[number] : nullptr;
}

std::string FunctionName(int32_t opcode, bool operatorForm) {
  static const char* const kNames[] = {"plot", "plus"};
  char buffer[kFunctionNameBufferBytes];
  // Fills the buffer with a non-zero pattern first, so a byte that OpcodeFunctionName does not
  // write stays visible. With a zeroed buffer the check below would pass even if nothing were
  // cleared.
  std::memset(buffer, 0x5a, sizeof buffer);
  OpcodeFunctionName(opcode, LookupTwoBuiltins, kNames, buffer, operatorForm);
  // The rest of the buffer is zero.
  const size_t length = strnlen(buffer, sizeof buffer);
  for (size_t i = length; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0) << opcode;
  return std::string(buffer, length);
}

TEST(OpcodeNames, FunctionNamesOfOperationsAndBuiltins) {
  // Together the cases cover each source of a name: the inline table, the operator table when the
  // operator form is wanted, and the callback for opcodes from 360 on. Opcode 361 goes through two
  // of them, first to "plus" and then to "+".
  EXPECT_EQ(FunctionName(6, false), "inf");
  EXPECT_EQ(FunctionName(8, false), "realmin");
  EXPECT_EQ(FunctionName(253, false), "plus");
  EXPECT_EQ(FunctionName(253, true), "+");
  EXPECT_EQ(FunctionName(128, true), "-");   // uminus: the first row naming it
  EXPECT_EQ(FunctionName(161, true), "sin");  // not an operator's function
  EXPECT_EQ(FunctionName(kOpJump, false), "");  // no inline builtin
  EXPECT_EQ(FunctionName(354, false), "");
  EXPECT_EQ(FunctionName(360, false), "plot");
  EXPECT_EQ(FunctionName(361, true), "+");
  EXPECT_EQ(FunctionName(362, false), "");  // beyond the installed records

  char buffer[kFunctionNameBufferBytes];
  std::memset(buffer, 0x5a, sizeof buffer);
  // Without a callback there is no way to name opcode 400. The buffer must still be cleared in
  // full, so a caller can print it without testing a status.
  OpcodeFunctionName(400, nullptr, nullptr, buffer, false);
  for (char c : buffer) EXPECT_EQ(c, 0);
}

// ---------------------------------------------------------------------------
// Instructions

// A code buffer whose first word lies on an 8-byte boundary.
struct CodeBuffer {
  // The alignment makes the word index decide the alignment of a double operand: an operand is on
  // an 8-byte boundary exactly when its index is a multiple of 4.
  alignas(8) uint16_t words[4096] = {};
  // Index of the first free word. Begin leaves it alone; Emit and Finish move it forward.
  int32_t used = 0;
  // Word index of each instruction in order, padding nops included. The walk test compares the
  // positions it reaches with this list.
  std::vector<int32_t> starts;

  // First half of a two-step write for instructions whose length the writer function returns. It
  // must be followed by Finish with that length, otherwise the next instruction would overwrite
  // this one.
  uint16_t* Begin(int32_t opcode) {
    starts.push_back(used);
    words[used] = ToCodeWord(opcode);
    return words + used;
  }
  // Writes an instruction made of plain operand words. used is moved on after the loop, so an
  // empty list gives a one-word instruction.
  void Emit(int32_t opcode, std::initializer_list<int32_t> operands) {
    Begin(opcode);
    int32_t k = used + 1;
    for (int32_t w : operands) words[k++] = ToCodeWord(w);
    used = k;
  }
  void Finish(int32_t length) { used += length; }
};

// Emits one instance of opcode with plausible operands.
void EmitPlausibleInstruction(CodeBuffer& code, int32_t opcode) {
  static const uint8_t kBytes[] = {'a', 'b', 'c', 'd', 'e'};
  static const char16_t kUnits[] = {u'h', u'\u00e9', u'!'};
  const OpcodeInfo& row = *FindOpcodeInfo(opcode);
  // One branch for each operand kind. It goes by the table row, so an opcode added with an
  // existing kind is covered without a change here, and a new kind is reported by the default
  // branch.
  switch (row.operandKind) {
    case kOperandNone: code.Emit(opcode, {}); break;
    case kOperandWords:
      if (row.operandCount == 1) code.Emit(opcode, {2});
      if (row.operandCount == 2) code.Emit(opcode, {3, 1});
      // The first operand is negative to show that the sign of an operand word has no influence on
      // the instruction's length.
      if (row.operandCount == 3) code.Emit(opcode, {-7, 2, 1});
      break;
    case kOperandInt32:
      // The value does not fit sixteen bits and is negative, so both literal words and the sign
      // matter when it is read back. Begin runs first, as its result is the writer's argument, and
      // Finish then adds the returned length.
      code.Finish(WriteInt32Instruction(code.Begin(opcode), opcode, -123456789));
      break;
    case kOperandInt64:
      // The magnitude is 2 to the power 53 plus 1, which a double cannot hold. A literal that
      // passed through a double on its way would read back changed.
      code.Finish(WriteInt64Instruction(code.Begin(opcode), opcode, INT64_C(-9007199254740993)));
      break;
    case kOperandDouble: {
      // The padding has to be found before Begin, since the nops come ahead of the opcode. They
      // are emitted as ordinary instructions and so enter starts, and the walk expects to stop at
      // each of them.
      const int32_t nops = NopsBeforeDoubleOperand(code.words + code.used);
      for (int32_t i = 0; i < nops; ++i) code.Emit(kOpNop, {});
      uint16_t* instr = code.Begin(opcode);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(instr + 1) % 8, 0u) << opcode;
      code.Finish(WriteDoubleInstruction(instr, opcode, -2.5e-300));
      break;
    }
    case kOperandByteString:
      // Three bytes is an odd count, so the last word is half filled and the walk also tests the
      // rounding up to whole words. The five bytes of the array case do the same.
      code.Finish(WriteByteStringInstruction(code.Begin(opcode), opcode, kBytes, 3));
      break;
    case kOperandWideString:
      code.Finish(WriteWideStringInstruction(code.Begin(opcode), opcode, kUnits, 3));
      break;
    case kOperandByteArray:
      code.Finish(WriteByteArrayInstruction(code.Begin(opcode), opcode, kBytes, 5));
      break;
    default: ADD_FAILURE() << "kind " << row.operandKind;
  }
}

TEST(InstructionLength, WalksOneInstanceOfEveryOpcodeToTheEnd) {
  CodeBuffer code;
  for (int32_t op = 0; op < kOpcodeCount; ++op) EmitPlausibleInstruction(code, op);
  // An opcode beyond the table is a builtin call, which has no row but is three words long: the
  // opcode and two operands.
  code.Emit(365, {3, 0});
  const uint16_t* end = code.words + code.used;

  size_t index = 0;
  int32_t pos = 0;
  while (pos < code.used) {
    ASSERT_LT(index, code.starts.size());
    // Comparing positions before measuring means a wrong length is reported at the instruction
    // right after the faulty one, not somewhere far down the buffer.
    ASSERT_EQ(pos, code.starts[index]) << "instruction " << index;
    // Measures each instruction with both functions. On well-formed code they must agree; they
    // differ only in what they do with truncated or malformed instructions.
    const int32_t length = InstructionLength(code.words + pos);
    EXPECT_EQ(InstructionLengthWithin(code.words + pos, end), length) << "at " << pos;
    // Nothing may follow the last instruction: its length is exactly what is left.
    if (index + 1 < code.starts.size()) {
      EXPECT_EQ(length, code.starts[index + 1] - pos);
    }
    pos += length;
    ++index;
  }
  EXPECT_EQ(pos, code.used);
  EXPECT_EQ(index, code.starts.size());

  // The multi-word operands read back as written.
  for (int32_t start : code.starts) {
    const uint16_t* instr = code.words + start;
    // Opcodes that share a kind with one listed here fall to the default branch. One opcode for
    // each multi-word form is enough to test its reader.
    switch (InstructionOpcode(instr)) {
      case kOpPushInt32Wide: EXPECT_EQ(Int32Operand(instr), -123456789); break;
      case kOpPushInt64Wide: EXPECT_EQ(Int64Operand(instr), INT64_C(-9007199254740993)); break;
      case kOpPushReal: EXPECT_EQ(DoubleOperand(instr), -2.5e-300); break;
      case kOpPushString: {
        uint8_t bytes[3];
        CopyByteStringOperand(instr, bytes);
        EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
        break;
      }
      case kOpPushWString: {
        char16_t units[3];
        CopyWideStringOperand(instr, units);
        EXPECT_EQ(units[1], u'\u00e9');
        break;
      }
      case kOpPushUint8Array: {
        uint8_t bytes[5];
        // The copy writes as many bytes as the stored length says, so the length is asserted
        // before anything goes into the five-byte buffer.
        ASSERT_EQ(ByteArrayOperandLength(instr), 5);
        CopyByteArrayOperand(instr, bytes);
        EXPECT_EQ(std::memcmp(bytes, "abcde", 5), 0);
        break;
      }
      default: break;
    }
  }
}

TEST(InstructionLength, StringAndJumpForms) {
  alignas(8) uint16_t code[64] = {};
  // [333][-2] is an endless loop of two words.
  code[0] = kOpJump;
  code[1] = ToCodeWord(-2);
  EXPECT_EQ(InstructionLength(code), 2);
  // A jump counts from the word after it: position 0 plus 2 words minus 2 is 0 again.
  EXPECT_EQ(JumpTarget(code, 0), 0);

  // Byte strings: 0 bytes take two words, 3 bytes four with one zero pad byte.
  const uint8_t xyz[] = {'x', 'y', 'z'};
  // Sets the words to all ones so that a pad byte has to be written to read as zero. It is
  // repeated before the next case to remove what the first one left.
  std::memset(code, 0xff, sizeof code);
  EXPECT_EQ(WriteByteStringInstruction(code, kOpPushString, xyz, 0), 2);
  EXPECT_EQ(InstructionLength(code), 2);
  std::memset(code, 0xff, sizeof code);
  EXPECT_EQ(WriteByteStringInstruction(code, kOpPushString, xyz, 3), 4);
  EXPECT_EQ(InstructionLength(code), 4);
  EXPECT_EQ(code[1], 3);
  EXPECT_EQ(code[2], 'x' | ('y' << 8));  // first byte in the low half
  EXPECT_EQ(code[3], 'z');               // and a zero pad byte

  // Wide strings: a word per unit.
  const char16_t units[] = {u'a', u'b'};
  EXPECT_EQ(WriteWideStringInstruction(code, kOpDispWString, units, 2), 4);
  EXPECT_EQ(InstructionLength(code), 4);
}

TEST(InstructionLength, ByteArrayLengthIsA32BitCount) {
  // 70000 bytes: length words 4464 and 1, 35003 words in all.
  std::vector<uint8_t> bytes(70000, 7);
  // 70000 is 1 * 65536 + 4464, which gives the two length words, low word first. The total is one
  // opcode word, two length words and 35000 data words.
  std::vector<uint16_t> code(ByteArrayInstructionLength(70000));
  ASSERT_EQ(code.size(), 35003u);
  EXPECT_EQ(WriteByteArrayInstruction(code.data(), kOpPushUint8Array, bytes.data(), 70000), 35003);
  EXPECT_EQ(code[1], 4464);
  EXPECT_EQ(code[2], 1);
  EXPECT_EQ(InstructionLength(code.data()), 35003);
  EXPECT_EQ(InstructionLengthWithin(code.data(), code.data() + code.size()), 35003);

  // 40000 bytes: the low length word has its top bit set and is still a count.
  const uint16_t header[] = {kOpPushUint8Array, 40000, 0};
  // The array ends after the length words, so measuring must not touch the data. Read as a signed
  // sixteen-bit number 40000 would be negative, hence the check that it still counts 20000 data
  // words.
  EXPECT_EQ(InstructionLength(header), 3 + 20000);
}

TEST(InstructionLength, CheckedLengthRefusesTruncatedAndHostileInstructions) {
  alignas(8) uint16_t code[16] = {};
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  const char16_t units[] = {u'a', u'b', u'c'};
  struct Sample {
    const char* what;
    int32_t length;
  };
  std::vector<std::vector<uint16_t>> samples;
  // Copies the instruction just built into a sample of its own and clears the scratch buffer, so
  // the next sample starts without leftovers. The writer calls below run as the argument of keep,
  // so the words are in place before they are copied.
  auto keep = [&](int32_t length) {
    samples.emplace_back(code, code + length);
    std::memset(code, 0, sizeof code);
  };
  code[0] = kOpPop;
  keep(1);
  code[0] = kOpPickN;
  code[1] = 1;
  code[2] = 1;
  keep(3);
  keep(WriteInt32Instruction(code, kOpPushInt32Wide, 5));
  keep(WriteInt64Instruction(code, kOpPushInt64Wide, 5));
  // The operand starts at word 1 here and is not 8-byte aligned. That is of no consequence for the
  // length, which is all this test looks at.
  keep(WriteDoubleInstruction(code, kOpPushReal, 5.0));
  keep(WriteByteStringInstruction(code, kOpPushString, bytes, 5));
  keep(WriteWideStringInstruction(code, kOpPushWString, units, 3));
  keep(WriteByteArrayInstruction(code, kOpPushUint8Array, bytes, 5));
  code[0] = 365;
  code[1] = 1;
  code[2] = 1;
  keep(3);

  for (const std::vector<uint16_t>& sample : samples) {
    const int32_t length = static_cast<int32_t>(sample.size());
    SCOPED_TRACE("opcode " + std::to_string(sample[0]));
    // Each sample sits at the end of a heap block, so reading past it is caught.
    for (int32_t cut = 0; cut <= length; ++cut) {
      std::vector<uint16_t> truncated(sample.begin(), sample.begin() + cut);
      // A cut at any point before the full length must give 0, including cuts inside the length
      // words themselves and the empty block at cut 0. Only the complete instruction is measured.
      const int32_t expected = cut == length ? length : 0;
      EXPECT_EQ(InstructionLengthWithin(truncated.data(), truncated.data() + cut), expected)
          << "cut at " << cut;
    }
  }

  // Negative counts and opcodes: refused when checked; the unchecked walk
  // still moves forward.
  const uint16_t negativeString[] = {kOpPushString, ToCodeWord(-5), 0, 0};
  EXPECT_EQ(InstructionLengthWithin(negativeString, negativeString + 4), 0);
  EXPECT_EQ(InstructionLength(negativeString), 2);
  const uint16_t negativeWide[] = {kOpPushWString, ToCodeWord(-1), 0};
  EXPECT_EQ(InstructionLengthWithin(negativeWide, negativeWide + 3), 0);
  EXPECT_EQ(InstructionLength(negativeWide), 2);
  // The two length words together are 0xffffffff, which is -1 as a signed 32-bit number. Three
  // words, opcode and length, remain for the unchecked walk.
  const uint16_t negativeArray[] = {kOpPushUint8Array, 0xffff, 0xffff, 0};
  EXPECT_EQ(InstructionLengthWithin(negativeArray, negativeArray + 4), 0);
  EXPECT_EQ(InstructionLength(negativeArray), 3);
  // A length of 0x7fffffff is positive, so a test for negative counts does not catch it. Adding
  // one to round up to whole words would overflow 32 bits, and the check has to refuse it without
  // that.
  const uint16_t hugeArray[] = {kOpPushUint8Array, 0xffff, 0x7fff, 0};
  EXPECT_EQ(InstructionLengthWithin(hugeArray, hugeArray + 4), 0);
  // As a signed word 0x8000 is -32768, below the first table row, so it must not be used as an
  // index.
  const uint16_t negativeOpcode[] = {0x8000, 0, 0};
  EXPECT_EQ(InstructionLengthWithin(negativeOpcode, negativeOpcode + 3), 0);
  EXPECT_EQ(InstructionLength(negativeOpcode), 1);
  // An empty range holds no opcode word, so nothing may be read. The same goes for a pair of null
  // pointers.
  EXPECT_EQ(InstructionLengthWithin(negativeOpcode, negativeOpcode), 0);
  EXPECT_EQ(InstructionLengthWithin(nullptr, nullptr), 0);
}

TEST(InstructionLength, CheckedWalkOfArbitraryWordsStaysInside) {
  // Words from a fixed linear congruential sequence, walked as code: every
  // step is positive and stays inside, or the walk stops with 0.
  uint32_t state = 12345;
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 1 to 97 words and repeat, which brings short blocks, where most multi-word
    // instructions are cut off, up again and again.
    std::vector<uint16_t> words(1 + round % 97);
    for (uint16_t& w : words) {
      state = state * 1664525u + 1013904223u;
      // Takes the upper half of the state, because the low bits of such a generator repeat after
      // very short periods.
      w = static_cast<uint16_t>(state >> 16);
      // Multiplier and increment are both odd, so the lowest bit flips at each step and every
      // second word is reduced to 0..399. That range covers the 360 table opcodes and some builtin
      // calls; the words between them remain arbitrary.
      if (state & 1) w %= 400;  // plenty of real opcodes
    }
    const uint16_t* end = words.data() + words.size();
    const uint16_t* pc = words.data();
    while (pc < end) {
      const int32_t length = InstructionLengthWithin(pc, end);
      // 0 is the refusal, and the walk cannot go on from there because the start of a next
      // instruction is unknown.
      if (length == 0) break;
      ASSERT_GT(length, 0);
      // The step may end exactly at end but not beyond it, which keeps pc a valid pointer for the
      // loop test.
      ASSERT_LE(length, end - pc);
      pc += length;
    }
    EXPECT_LE(pc, end);
  }
}

TEST(InstructionLength, DoubleOperandAlignment) {
  alignas(8) uint16_t code[16] = {};
  // An opcode word 6 modulo 8 needs no padding; one at 0 modulo 8 needs three nops.
  EXPECT_EQ(NopsBeforeDoubleOperand(code + 3), 0);
  EXPECT_EQ(NopsBeforeDoubleOperand(code + 0), 3);
  EXPECT_EQ(NopsBeforeDoubleOperand(code + 1), 2);
  // Word 2 is at byte 4, so one nop moves the opcode to byte 6 and the operand to byte 8.
  EXPECT_EQ(NopsBeforeDoubleOperand(code + 2), 1);
  EXPECT_EQ(NopsBeforeDoubleOperand(code + 7), 0);
  for (int32_t pos = 0; pos < 12; ++pos) {
    // The variant that takes an index must agree with the one that takes an address. This holds
    // because the buffer itself begins on an 8-byte boundary; code placed elsewhere would need its
    // real address.
    EXPECT_EQ(NopsBeforeDoubleOperandAt(pos), NopsBeforeDoubleOperand(code + pos)) << pos;
  }
}

TEST(InstructionStackEffect, CountsFromTheTableAndFromOperands) {
  struct Case {
    std::vector<uint16_t> code;
    // Expected status code, 0 for success. With status 108 no counts are delivered.
    int status;
    int32_t inputs;
    int32_t outputs;
  };
  const Case cases[] = {
      {{kOpSize, 2, 1}, 0, 2, 1},          // 0xff: both from operands
      {{365, 3, 0}, 0, 3, 0},              // builtin call
      {{kOpPushRealInt, 7}, 108, -1, -1},  // not described
      {{kOpPlus}, 0, 2, 1},
      {{kOpUnique, 3}, 0, 1, 3},           // 0x1f: outputs from the first operand
      {{kOpShow, 4}, 0, 4, 0},             // 0xf0
      {{kOpSetField}, 0, 3, 1},
      {{kOpPushPi}, 0, 0, 1},
      {{0x8000}, 108, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("opcode " + std::to_string(c.code[0]));
    // Both start at -1, so the rows expecting -1 show that a refused instruction reports no count
    // that could be mistaken for a real one.
    int32_t inputs = -1, outputs = -1;
    EXPECT_EQ(InstructionStackEffect(c.code.data(), &inputs, &outputs).code(), c.status);
    EXPECT_EQ(inputs, c.inputs);
    EXPECT_EQ(outputs, c.outputs);
  }
  const uint16_t size[] = {kOpSize, 2, 1};
  int32_t outputs = 0;
  // Either output may be null when the caller needs just the other, or only the status.
  EXPECT_EQ(InstructionStackEffect(size, nullptr, &outputs), kOk);
  EXPECT_EQ(outputs, 1);
  EXPECT_EQ(InstructionStackEffect(size, nullptr, nullptr), kOk);
}

// ---------------------------------------------------------------------------
// Jumps

TEST(Jumps, TargetsCountFromTheEndOfTheInstruction) {
  uint16_t code[32] = {};
  // The instruction occupies words 4 and 5, so distances count from 6: target 20 is stored as 20 -
  // 6 = 14.
  code[4] = kOpJumpIfFalse;
  ASSERT_EQ(SetJumpTarget(code, 4, 20), kOk);
  EXPECT_EQ(CodeWordValue(code[5]), 14);
  EXPECT_EQ(JumpTarget(code, 4), 20);

  code[10] = kOpSetCatch;  // three words: counts from after the third
  ASSERT_EQ(SetJumpTarget(code, 10, 2), kOk);
  // The instruction ends at 13, and 2 - 13 = -11. Counting from the word behind the distance, as
  // for a two-word jump, would give -10 and miss the target by one.
  EXPECT_EQ(CodeWordValue(code[11]), -11);
  EXPECT_EQ(JumpTarget(code, 10), 2);

  code[20] = kOpJump;
  ASSERT_EQ(SetJumpTarget(code, 20, 20), kOk);
  EXPECT_EQ(CodeWordValue(code[21]), -2);

  // The distance is a signed sixteen-bit word, so the reach is 32767 words forward and 32768 back.
  // One step further in either direction is refused instead of being wrapped round. The targets
  // lie outside the array, as just the distance is stored.
  EXPECT_EQ(SetJumpTarget(code, 4, 6 + 32767), kOk);
  EXPECT_EQ(SetJumpTarget(code, 4, 6 + 32768), kErrCompOutOfMemory);
  EXPECT_EQ(SetJumpTarget(code, 4, 6 - 32768), kOk);
  EXPECT_EQ(SetJumpTarget(code, 4, 6 - 32769), kErrCompOutOfMemory);

  const int32_t jumps[] = {333, 334, 335, 336, 337, 338, 339, 342, 343, 355};
  int32_t found = 0;
  // Runs ten numbers past the table so that builtin calls are shown not to count as jumps. A total
  // of ten together with the ten opcodes tested below proves the set exact; donotjump is in it,
  // while ret and abort are not.
  for (int32_t op = 0; op < kOpcodeCount + 10; ++op) found += IsJumpOpcode(op) ? 1 : 0;
  EXPECT_EQ(found, 10);
  for (int32_t op : jumps) EXPECT_TRUE(IsJumpOpcode(op)) << op;
}

TEST(Jumps, ChainsResolveEveryOperand) {
  std::vector<uint16_t> code(64, 0);
  // Holds the position of the operand added last, or kEmptyJumpChain. The earlier operands are
  // reached from it through links kept in the operand words until the target is known, so these
  // words must not be read as distances before the chain is resolved.
  int32_t chain = kEmptyJumpChain;
  code[0] = kOpJumpIfFalse;
  // The position passed is that of the operand, one past the opcode. The opcode must already be in
  // the code, because resolving looks at it to find where the instruction ends.
  ASSERT_EQ(AddToJumpChain(code.data(), 1, &chain), kOk);
  code[5] = kOpJump;
  ASSERT_EQ(AddToJumpChain(code.data(), 6, &chain), kOk);
  code[9] = kOpSetCatch;
  ASSERT_EQ(AddToJumpChain(code.data(), 10, &chain), kOk);
  EXPECT_EQ(chain, 10);
  // Walks back through 10, 6 and 1 and gives each jump its own distance to 30: 30 - 12 for
  // setcatch, 30 - 7 for the jump and 30 - 2 for the conditional one. The last argument goes into
  // the extra word of setcatch.
  ASSERT_EQ(ResolveJumpChain(code.data(), 64, chain, 30, 2), kOk);
  EXPECT_EQ(JumpTarget(code.data(), 0), 30);
  EXPECT_EQ(JumpTarget(code.data(), 5), 30);
  EXPECT_EQ(JumpTarget(code.data(), 9), 30);
  EXPECT_EQ(code[11], 2);  // setcatch's count of values held below the try block
  // A chain to which no jump was added resolves successfully without touching the code, so callers
  // need no test of their own.
  EXPECT_EQ(ResolveJumpChain(code.data(), 64, kEmptyJumpChain, 30, 0), kOk);

  // A link must point back to an earlier operand, and an operand must be a jump's.
  chain = 6;
  EXPECT_EQ(AddToJumpChain(code.data(), 6, &chain), kErrBadArg);
  // Position 3 lies in the code, but the word before it is a nop, so there is no distance to fill
  // in there.
  EXPECT_EQ(ResolveJumpChain(code.data(), 64, 3, 30, 0), kErrBadArg);
  EXPECT_EQ(ResolveJumpChain(code.data(), 64, 70, 30, 0), kErrBadArg);
  // The operand at 10 was valid with a length of 64. With length 10 it is the first word outside,
  // so the limit is the length passed in, not the size of the buffer.
  EXPECT_EQ(ResolveJumpChain(code.data(), 10, 10, 30, 0), kErrBadArg);
}

TEST(Jumps, ChainsWorkBeyondThe16BitPositionRange) {
  // The positions here exceed 32767, the largest value a signed operand word can hold. Links
  // therefore have to work as distances between operands, which are short here: 40001 - 39991 =
  // 10.
  std::vector<uint16_t> code(40100, 0);
  int32_t chain = kEmptyJumpChain;
  code[39990] = kOpJump;
  ASSERT_EQ(AddToJumpChain(code.data(), 39991, &chain), kOk);
  code[40000] = kOpJumpIfTrue;
  ASSERT_EQ(AddToJumpChain(code.data(), 40001, &chain), kOk);
  ASSERT_EQ(ResolveJumpChain(code.data(), 40100, chain, 40050, 0), kOk);
  EXPECT_EQ(JumpTarget(code.data(), 39990), 40050);
  EXPECT_EQ(JumpTarget(code.data(), 40000), 40050);

  // Two operands of one chain more than 32767 words apart can never both
  // reach a common target beyond them.
  chain = kEmptyJumpChain;
  code[0] = kOpJump;
  ASSERT_EQ(AddToJumpChain(code.data(), 1, &chain), kOk);
  // The link would have to span 39991 - 1 = 39990 words. The failure is reported when the operand
  // is added, before any target is known.
  EXPECT_EQ(AddToJumpChain(code.data(), 39991, &chain), kErrCompOutOfMemory);
  // Sets the head by hand, so the following check does not depend on what the refused call left in
  // chain. The link is fine in this case, but the distance 40000 - 2 = 39998 is too far.
  chain = 1;
  EXPECT_EQ(ResolveJumpChain(code.data(), 40100, chain, 40000, 0), kErrCompOutOfMemory);
}

// ---------------------------------------------------------------------------
// Compiled function header

TEST(FunctionHeader, FieldsInputsNamesAndCode) {
  // All words start as 0xffff, so the zero padding behind a short name is shown to be written and
  // not just found.
  std::vector<uint16_t> code(128, 0xffff);
  const CompiledFunctionHeaderFields fields = {kFnVarargin | kFnTrusted, 3, 2, 1, 12};
  // Must come before the names are written: they start behind the input words, and their place, 5
  // + 2 = word 7, follows from the input count stored here. The input words themselves are filled
  // in by hand.
  WriteCompiledFunctionHeader(code.data(), fields);
  code[5] = 1;
  code[6] = ToCodeWord(-1);  // an input declared as "~"
  // Exactly 32 characters, the full sixteen words of a name slot, so no room is left for a
  // terminator in the table. This is why the buffer for reading a name back has one byte more than
  // kVariableNameBytes.
  const std::string longName(32, 'q');
  WriteHeaderVariableName(code.data(), 0, "y", 1);
  WriteHeaderVariableName(code.data(), 1, "x", 1);
  WriteHeaderVariableName(code.data(), 2, longName.c_str(), longName.size());

  // Five fixed words, two input words and three names of sixteen words each make 55, which is also
  // where the code begins.
  EXPECT_EQ(HeaderLength(code.data()), 5 + 2 + 16 * 3);
  EXPECT_EQ(HeaderCode(code.data()), code.data() + 55);
  const CompiledFunctionHeaderFields back = ReadCompiledFunctionHeader(code.data());
  EXPECT_EQ(back.flags, kFnVarargin | kFnTrusted);
  EXPECT_EQ(back.variableCount, 3);
  EXPECT_EQ(back.inputWordCount, 2);
  EXPECT_EQ(back.outputCount, 1);
  EXPECT_EQ(back.sourceLine, 12);
  // Input words hold variable indexes, so the first input is variable 1, "x", although "y" comes
  // first in the name table.
  EXPECT_EQ(HeaderInputVariable(code.data(), 0), 1);
  EXPECT_EQ(HeaderInputVariable(code.data(), 1), -1);

  char name[kVariableNameBytes + 1];
  CopyHeaderVariableName(code.data(), 1, name);
  EXPECT_STREQ(name, "x");
  CopyHeaderVariableName(code.data(), 2, name);
  EXPECT_EQ(std::string(name), longName);
  // Names are zero-padded bytes in memory order.
  EXPECT_EQ(code[7], 'y');
  EXPECT_EQ(code[8], 0);

  // Sound needs the whole header inside the given length: 55 words just suffice, while with 54 the
  // last name is cut off.
  EXPECT_TRUE(IsCompiledFunctionHeaderSound(code.data(), 55));
  EXPECT_FALSE(IsCompiledFunctionHeaderSound(code.data(), 54));

  // Without the name table the header is 5 + I words: inline code carries
  // {0x10, 0, 0, results, line}.
  const uint16_t inlineHeader[] = {kFnNoVariableNames, 0, 0, 1, 3};
  EXPECT_EQ(HeaderLength(inlineHeader), 5);
  EXPECT_TRUE(IsCompiledFunctionHeaderSound(inlineHeader, 5));
  EXPECT_FALSE(IsCompiledFunctionHeaderSound(inlineHeader, 4));
}

TEST(FunctionHeader, UnsoundHeadersAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint16_t> words;
  };
  // The words are flags, variables, inputs, outputs and line, then the input indexes. Most cases
  // set kFnNoVariableNames so that missing names cannot be the cause of the refusal. The names
  // case has flags 0 and one variable and would need 5 + 16 = 21 words, but has 8.
  const Case cases[] = {
      {"input index is not a variable", {kFnNoVariableNames, 2, 1, 0, 1, 2}},
      {"input index below -1", {kFnNoVariableNames, 2, 1, 0, 1, ToCodeWord(-2)}},
      {"negative variable count", {kFnNoVariableNames, ToCodeWord(-1), 0, 0, 1}},
      {"negative input count", {kFnNoVariableNames, 1, ToCodeWord(-3), 0, 1}},
      {"negative output count", {kFnNoVariableNames, 1, 0, ToCodeWord(-1), 1}},
      {"negative flags", {0x8010, 0, 0, 0, 1}},
      {"inputs past the end", {kFnNoVariableNames, 4, 3, 0, 1, 0}},
      {"names past the end", {0, 1, 0, 0, 1, 0, 0, 0}},
      {"shorter than the fixed words", {kFnNoVariableNames, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(IsCompiledFunctionHeaderSound(c.words.data(),
                                               static_cast<int32_t>(c.words.size())))
        << c.what;
  }
  // A null pointer is refused even with a length that would be enough for the fixed words.
  EXPECT_FALSE(IsCompiledFunctionHeaderSound(nullptr, 10));
}

}  // namespace
}  // namespace kx
