// The static tables of the bytecode format, as data: one row per machine
// operation (operand layout, stack effect, side-effect flag, listing name)
// under a line that says what the operation takes, leaves and does,
// and the operators with their precedences and functions. The builtins that
// compile straight to operations are named by their doors (operation_door.h).
//
// Changing a row changes the meaning of compiled code and of saved context
// images. CheckFormatTables (bytecode.cpp) verifies that the tables agree.
#include "engine/machine_tables/bytecode.h"

namespace kx {

// {{opcode, reserved, operand kind, operand count, stack, flags}, listing name}
//
// The line above each row says what the operation does when the machine runs it (the loop
// in vm.cpp, ops_loops.cpp and the operations bound in ops_table.cpp):
//   [a][b]       its operand words after the opcode word, in order;
//   x y -> r     the values it takes from the value stack, the top one last, and what it
//                leaves in their place ("->" alone: it takes and leaves nothing);
//   f(x [, y])   a builtin compiled to the operation: it takes the call's arguments, the
//                first deepest, and leaves its results, the first on top; [nargin] and
//                [nargout] are its count words (a 15 in the stack column).
// A jump's distance d counts in words from the end of its instruction.
const OpcodeTableRow kOpcodeTable[kOpcodeCount] = {
    // nothing; also the filler that aligns a double operand (NopsBeforeDoubleOperand).
    {{kOpNop, 0, kOperandNone, 0, 0x00, kNoSideEffect}, "nop"},
    // -> 0, a real double.
    {{kOpPush0, 0, kOperandNone, 0, 0x01, kNoSideEffect}, "push0"},
    // -> 1, a real double.
    {{kOpPush1, 0, kOperandNone, 0, 0x01, kNoSideEffect}, "push1"},
    // -> 0 + 1i (the constants i and j).
    {{kOpPushJ, 0, kOperandNone, 0, 0x01, kNoSideEffect}, "pushj"},
    // -> pi.
    {{kOpPushPi, 0, kOperandNone, 0, 0x01, kNoSideEffect}, "pushpi"},
    // -> (sqrt(5) + 1) / 2.
    {{kOpPushGoldenRatio, 0, kOperandNone, 0, 0x01, kNoSideEffect}, "pushgoldenratio"},
    // inf([sizes...] [, class]) [nargin]: an array of Inf; a double scalar without arguments.
    {{kOpPushInf, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "pushinf"},
    // nan([sizes...] [, class]) [nargin]: an array of NaN; a double scalar without arguments.
    {{kOpPushNan, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "pushnan"},
    // realmin([sizes...] [, class]) [nargin]: the smallest normal number, or an array of it.
    {{kOpRealmin, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, nullptr},
    // realmax([sizes...] [, class]) [nargin]: the largest finite number, or an array of it.
    {{kOpRealmax, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, nullptr},
    // flintmax([class]) [nargin]: 2^53 (single: 2^24), the last of the exact integers.
    {{kOpFlintmax, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, nullptr},
    // eps([x or class]) [nargin]: 2^-52, the spacing of the numbers at x, or the class's eps.
    {{kOpEps, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "eps"},
    // -> the null value (the one isnull recognises).
    {{kOpNull, 0, kOperandNone, 0, 0x01, kNoSideEffect}, "null"},
    // true([sizes...]) [nargin]: a logical array of true; a logical scalar without arguments.
    {{kOpPushTrue, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "pushtrue"},
    // false([sizes...]) [nargin]: a logical array of false; a logical scalar without arguments.
    {{kOpPushFalse, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "pushfalse"},
    // [v] -> v as a real double.
    {{kOpPushRealInt, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "pushrealint"},
    // [v] -> v times i, a complex double with real part 0.
    {{kOpPushIntImag, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "pushintimag"},
    // [double] -> the 8-byte double operand.
    {{kOpPushReal, 0, kOperandDouble, 1, kStackUndescribed, kNoSideEffect}, "-pushreal"},
    // [double] -> the double operand times i, a complex double with real part 0.
    {{kOpPushImag, 0, kOperandDouble, 1, kStackUndescribed, kNoSideEffect}, "-pushimag"},
    // [double] -> the operand as a 1x1 single.
    {{kOpPushSingleReal, 0, kOperandDouble, 1, kStackUndescribed, kNoSideEffect},
     "-pushsinglereal"},
    // [double] -> the operand times i as a 1x1 complex single.
    {{kOpPushSingleImag, 0, kOperandDouble, 1, kStackUndescribed, kNoSideEffect},
     "-pushsingleimag"},
    // [v] -> a 1x1 int8 of the operand's low byte.
    {{kOpPushInt8, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "pushint8"},
    // [v] -> a 1x1 int16 of the operand word.
    {{kOpPushInt16, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "pushint16"},
    // [v] -> a 1x1 int32 of the sign-extended operand word.
    {{kOpPushInt32, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "pushint32"},
    // [v] -> a 1x1 uint8 of the operand's low byte.
    {{kOpPushUint8, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "pushuint8"},
    // [v] -> a 1x1 uint16 of the operand word.
    {{kOpPushUint16, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "pushuint16"},
    // [v] -> a 1x1 uint32 of the sign-extended operand word (-1 gives 4294967295).
    {{kOpPushUint32, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "pushuint32"},
    // [32-bit v] -> a 1x1 int32.
    {{kOpPushInt32Wide, 0, kOperandInt32, 1, kStackUndescribed, kNoSideEffect}, nullptr},
    // [32-bit v] -> a 1x1 uint32.
    {{kOpPushUint32Wide, 0, kOperandInt32, 1, kStackUndescribed, kNoSideEffect}, nullptr},
    // [v] -> a 1x1 int64 of the sign-extended operand word.
    {{kOpPushInt64Short, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, nullptr},
    // [v] -> a 1x1 uint64 of the sign-extended operand word.
    {{kOpPushUint64Short, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, nullptr},
    // [64-bit v] -> a 1x1 int64.
    {{kOpPushInt64Wide, 0, kOperandInt64, 1, kStackUndescribed, kNoSideEffect}, nullptr},
    // [64-bit v] -> a 1x1 uint64.
    {{kOpPushUint64Wide, 0, kOperandInt64, 1, kStackUndescribed, kNoSideEffect}, nullptr},
    // [start][end][step] -> the double row start:step:end.
    {{kOpPushIntRange, 0, kOperandWords, 3, kStackUndescribed, kNoSideEffect}, "pushintrange"},
    // [n] bytes -> a 1 x n char row, one unit per byte.
    {{kOpPushString, 0, kOperandByteString, 1, kStackUndescribed, kNoSideEffect}, "-pushstring"},
    // [n] units -> a 1 x n char row of the 16-bit units.
    {{kOpPushWString, 0, kOperandWideString, 1, kStackUndescribed, kNoSideEffect}, "pushwstring"},
    // [n low][n high] bytes -> a 1 x n uint8 row of the bytes (0x0 when n is 0).
    {{kOpPushUint8Array, 0, kOperandByteArray, 2, kStackUndescribed, kNoSideEffect},
     "pushuint8array"},
    // -> the void value, a call's missing result (setvar and setshowvar drop it).
    {{kOpPushVoid, 0, kOperandNone, 0, kStackUndescribed, kNoSideEffect}, "pushvoid"},
    // [key] -> the named-argument key of a name=value argument.
    {{kOpPushKey, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "pushkey"},
    // [n] bytes -> : writes the bytes on standard output (descriptor 1).
    {{kOpDispString, 0, kOperandByteString, 1, kStackUndescribed, 0}, "-dispstring"},
    // [n] units -> : writes the units on standard output (descriptor 1).
    {{kOpDispWString, 0, kOperandWideString, 1, kStackUndescribed, 0}, "-dispwstring"},
    // x -> : drops the top value.
    {{kOpPop, 0, kOperandNone, 0, 0x10, kNoSideEffect}, "pop"},
    // [a][b] -> copies of the b values at depths a - 1 down to a - b (0 the top), in order.
    {{kOpPickN, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "pickn"},
    // [n][k] rotates the top n values so that the k deepest of them come to the top.
    {{kOpRollN, 0, kOperandWords, 2, kStackUndescribed, kNoSideEffect}, "rolln"},
    // disp(x [, fd=...]) [nargin]: writes x, on standard output by default.
    {{kOpShow, 0, kOperandWords, 1, 0xf0, 0}, "show"},
    // rat(x [, tol]) [nargin][nargout]: x as fractions in text, or numerators, denominators.
    {{kOpRat, 0, kOperandWords, 2, 0xff, kNoSideEffect}, nullptr},
    // format([keyword [, qualifier]]) [nargin]: sets how values are displayed.
    {{kOpFormat, 0, kOperandWords, 1, 0xf0, 0}, "format"},
    // sprintf(format, values...) [nargin]: the formatted text as a char row.
    {{kOpSprintf, 0, kOperandWords, 1, 0xf1, 0}, "sprintf"},
    // fprintf([fd,] format, values...) [nargin][nargout]: writes it; [the bytes written].
    {{kOpFprintf, 0, kOperandWords, 2, 0xff, 0}, "fprintf"},
    // sscanf(text, format) [nargout]: the values read [, their count [, the units used]].
    {{kOpSscanf, 0, kOperandWords, 1, 0x2f, kNoSideEffect}, "sscanf"},
    // fscanf([fd,] format) [nargin][nargout]: sscanf of the next line of fd (standard input).
    {{kOpFscanf, 0, kOperandWords, 2, 0xff, 0}, "fscanf"},
    // fgetl(fd [, max]) [nargin]: the next line without its line end; waits for it.
    {{kOpFgetl, 0, kOperandWords, 1, 0xf1, 0}, "fgetl"},
    // fgets(fd [, max]) [nargin]: the next line with its line end; waits for it.
    {{kOpFgets, 0, kOperandWords, 1, 0xf1, 0}, "fgets"},
    // fread(fd [, size [, precision]]) [nargin][nargout]: the data read [, its count].
    {{kOpFread, 0, kOperandWords, 2, 0xff, 0}, "fread"},
    // sread(source [, size [, precision]]) [nargin][nargout]: fread from source's bytes.
    {{kOpSread, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "sread"},
    // fwrite(fd, data [, precision]) [nargin]: writes the data; the number of elements.
    {{kOpFwrite, 0, kOperandWords, 1, 0xf1, 0}, "fwrite"},
    // swrite(data [, precision]) [nargin]: the data's bytes as a char row.
    {{kOpSwrite, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "swrite"},
    // bwrite(data [, precision]) [nargin]: the data's bytes as a uint8 row.
    {{kOpBwrite, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "bwrite"},
    // fclose(fd or 'all'): closes the stream(s).
    {{kOpFclose, 0, kOperandNone, 0, 0x10, 0}, "fclose"},
    // redirect([fd [, target [, copy]]]) [nargin][nargout]: moves stdout/stderr; [the setting].
    {{kOpRedirect, 0, kOperandWords, 2, 0xff, 0}, "redirect"},
    // fflush(fd): writes out what the stream holds.
    {{kOpFflush, 0, kOperandNone, 0, 0x10, 0}, "fflush"},
    // fseek(fd [, offset [, origin]]) [nargin][nargout]: moves the position; [0, or -1].
    {{kOpFseek, 0, kOperandWords, 2, 0xff, 0}, "fseek"},
    // frewind(fd): moves the position to the start.
    {{kOpFrewind, 0, kOperandNone, 0, 0x10, 0}, "frewind"},
    // ftell(fd): the position, or -1.
    {{kOpFtell, 0, kOperandNone, 0, 0x11, 0}, "ftell"},
    // feof(fd): whether the stream is at its end, a logical scalar.
    {{kOpFeof, 0, kOperandNone, 0, 0x11, 0}, "feof"},
    // clc([fd]) [nargin]: clears the descriptor's text (standard output by default).
    {{kOpClc, 0, kOperandWords, 1, 0xf0, 0}, "clc"},
    // -> [], the 0x0 double.
    {{kOpPushEmptyA, 0, kOperandNone, 0, 0x01, kNoSideEffect}, "pushemptya"},
    // [n] a1 ... an -> [a1, ..., an]; value sequences among them are spread first.
    {{kOpHorzCat, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "horzcat"},
    // vertcat(a1, ...) [nargin]: [a1; ...; an].
    {{kOpVertCat, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "vertcat"},
    // cat(dim, a1, ...) [nargin]: the values joined along dim.
    {{kOpCat, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "cat"},
    // structmerge(s1, s2): the fields of s1 then the others of s2, s2's values winning.
    {{kOpStructMerge, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "structmerge"},
    // [n] a1 ... an -> their list (key/value pairs: a structure); sequences spread first.
    {{kOpMakeList, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "makelist"},
    // L x -> L with x appended.
    {{kOpAddToList, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "addtolist"},
    // [n] a1 ... ak L -> the list of a1 ... ak followed by L's elements (k = n - 1).
    {{kOpPrependToList, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "prependtolist"},
    // join(L1, ...) [nargin]: one list of the elements of the lists and cells (none: empty).
    {{kOpJoin, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "join"},
    // cell(sizes...) [nargin]: a cell array of that size, every element [].
    {{kOpCell, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "cell"},
    // ndims(x): the number of dimensions.
    {{kOpNDims, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "ndims"},
    // size(x [, dim]) [nargin][nargout]: the size row, or one dimension per result.
    {{kOpSize, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "size"},
    // length(x): the largest dimension.
    {{kOpLength, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "length"},
    // numel(x): the number of elements.
    {{kOpNumel, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "numel"},
    // reshape(x, sizes...) [nargin]: x with that size; reshape(x) is one column.
    {{kOpReshape, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "reshape"},
    // squeeze(x): x without its singleton dimensions.
    {{kOpSqueeze, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "squeeze"},
    // permute(x, order): x with its dimensions in that order.
    {{kOpPermute, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "permute"},
    // ipermute(x, order): undoes permute(x, order).
    {{kOpIPermute, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "ipermute"},
    // zeros(sizes... [, class]) [nargin]: an array of zeros.
    {{kOpZeros, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "zeros"},
    // ones(sizes... [, class]) [nargin]: an array of ones.
    {{kOpOnes, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "ones"},
    // eye(sizes... [, class]) [nargin]: ones on the diagonal, zeros elsewhere.
    {{kOpEye, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "eye"},
    // rand([sizes...] [, class]) [nargin]: uniform draws in [0, 1]; rand(name, seed) reseeds.
    {{kOpRand, 0, kOperandWords, 1, 0xf1, 0}, "rand"},
    // randn([sizes...] [, class]) [nargin]: normal draws; randn(name, seed) reseeds.
    {{kOpRandn, 0, kOperandWords, 1, 0xf1, 0}, "randn"},
    // randi(imax or [imin imax] [, sizes...] [, class]) [nargin]: random integers.
    {{kOpRandi, 0, kOperandWords, 1, 0xf1, 0}, "randi"},
    // rng([seed or settings] [, method]) [nargin][nargout]: seeds the generator; [its settings].
    {{kOpRng, 0, kOperandWords, 2, 0xff, 0}, "rng"},
    // magic(n): the magic square of order n.
    {{kOpMagic, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "magic"},
    // colon(a, b) or colon(a, step, b) [nargin]: the row a:b or a:step:b.
    {{kOpColon, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "colon"},
    // sub2ind(dims, i1, ...) [nargin]: the linear indices of the subscripts.
    {{kOpSub2Ind, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "sub2ind"},
    // ind2sub(dims, index) [nargout]: one subscript array per result.
    {{kOpInd2Sub, 0, kOperandWords, 1, 0x2f, kNoSideEffect}, "ind2sub"},
    // [v][p] declares variable v global (p 0) or persistent in the running function.
    {{kOpGlobal, 0, kOperandWords, 2, kStackUndescribed, 0}, "global"},
    // clear(names...) [nargin]: unsets those variables, or all; clear('-f') drops compiled code.
    {{kOpClear, 0, kOperandWords, 1, kStackUndescribed, 0}, "clear"},
    // [v] -> a copy of variable v (kErrUndefVar when unset, kErrUndefArgin for an input argument).
    {{kOpGetVar, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "getvar"},
    // subsref(a, s): a indexed by the subscript structure s.
    {{kOpSubsRef, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "subsref"},
    // [v] x -> : stores x in variable v (void stores nothing; a one-value sequence its value).
    {{kOpSetVar, 0, kOperandWords, 1, kStackUndescribed, 0}, "setvar"},
    // subsasgn(a, s, x): a with x assigned at the subscript structure s.
    {{kOpSubsAsgn, 0, kOperandNone, 0, 0x31, kNoSideEffect}, "subsasgn"},
    // [v] -> : displays variable v as "name = value".
    {{kOpShowVar, 0, kOperandWords, 1, kStackUndescribed, 0}, "showvar"},
    // [v] x -> : stores x in v and displays it; of a value sequence shows all, stores the last.
    {{kOpSetShowVar, 0, kOperandWords, 1, kStackUndescribed, 0}, "setshowvar"},
    // [v] -> : displays variable v as "name = value" (the code of a statement `v`).
    {{kOpShowWithVarName, 0, kOperandWords, 1, kStackUndescribed, 0}, "showwithvarname"},
    // [v] adds 1 to every element (real part) of variable v, a double array, in place.
    {{kOpInc, 0, kOperandWords, 1, kStackUndescribed, 0}, "inc"},
    // [v] subtracts 1 from every element (real part) of variable v, a double array, in place.
    {{kOpDec, 0, kOperandWords, 1, kStackUndescribed, 0}, "dec"},
    // [v] unsets variable v.
    {{kOpClearOp, 0, kOperandWords, 1, kStackUndescribed, 0}, "clearop"},
    // [key] x -> x.key; a variable reference moves into the field instead.
    {{kOpExtractField, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "-extractfield"},
    // x name -> x.(name); a variable reference moves into the field instead.
    {{kOpExtractIndField, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "extractindfield"},
    // [n][colons][nargout] x i1 ... -> x(i1, ...); a function value x is called with them.
    {{kOpExtractMat, 0, kOperandWords, 3, kStackUndescribed, kNoSideEffect}, "extractmat"},
    // [n][colons] c i1 ... -> c{i1, ...}, one element or a value sequence.
    {{kOpExtractListEl, 0, kOperandWords, 2, kStackUndescribed, kNoSideEffect}, "extractlistel"},
    // [n][colons][key] s i1 ... -> s(i1, ...).key.
    {{kOpExtractStructArrayEl, 0, kOperandWords, 3, kStackUndescribed, kNoSideEffect},
     "extractstructarrayel"},
    // [n][colons] s i1 ... name -> s(i1, ...).(name).
    {{kOpExtractStructArrayElInd, 0, kOperandWords, 2, kStackUndescribed, kNoSideEffect},
     "extractstructarrayelind"},
    // [depth][position][count] -> 1, the keyword beginning in an index of the value at depth.
    {{kOpGetExprBeg, 0, kOperandWords, 3, kStackUndescribed, kNoSideEffect}, "getexprbeg"},
    // [depth][position][count] -> end: the size of the value at depth along that subscript.
    {{kOpGetExprEnd, 0, kOperandWords, 3, kStackUndescribed, kNoSideEffect}, "getexprend"},
    // [depth][position][count] -> matrixrow: row numbers for the value at depth.
    {{kOpMatrixRow, 0, kOperandWords, 3, kStackUndescribed, kNoSideEffect}, nullptr},
    // [depth][position][count] -> matrixcol: column numbers for the value at depth.
    {{kOpMatrixCol, 0, kOperandWords, 3, kStackUndescribed, kNoSideEffect}, nullptr},
    // [v] -> a read reference to variable v (kErrUndefVar when unset, kErrUndefArgin for an input
    // argument).
    {{kOpPushVarRefGet, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "pushvarrefget"},
    // [v] -> a write reference to variable v, which it creates when unset.
    {{kOpPushVarRefSet, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "pushvarrefset"},
    // ref -> the value the reference designates (a named member is called).
    {{kOpGetVarFromRef, 0, kOperandNone, 0, kStackUndescribed, kNoSideEffect}, "getvarfromref"},
    // [n][colons][nargout] ref i1 ... -> the designated value indexed by i1, ...
    {{kOpGetVarIndFromRef, 0, kOperandWords, 3, kStackUndescribed, kNoSideEffect},
     "getvarindfromref"},
    // x ref -> : stores x where the reference designates (void stores nothing).
    {{kOpSetVarFromRef, 0, kOperandNone, 0, kStackUndescribed, 0}, "setvarfromref"},
    // [n][colons] x ref i1 ... -> : assigns x at (i1, ...); skips a setvarfromref after.
    {{kOpSetVarIndFromRef, 0, kOperandWords, 2, kStackUndescribed, 0}, "setvarindfromref"},
    // nargin([f]) [flag]: the input count of the running function, or declared by f.
    {{kOpNargin, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "nargin"},
    // nargout([f]) [flag]: the output count asked of the running function, or declared by f.
    {{kOpNargout, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "nargout"},
    // deal(a1, ...) [nargin][nargout]: the values as results, or nargout copies of one value.
    {{kOpDeal, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "deal"},
    // variables(): a structure of the scope's variables that are set.
    {{kOpVar2Struct, 0, kOperandNone, 0, 0x01, kNoSideEffect}, "var2struct"},
    // uplus(x): x.
    {{kOpUPlus, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "uplus"},
    // uminus(x): -x.
    {{kOpUMinus, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "uminus"},
    // conj(x): the complex conjugate.
    {{kOpConj, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "conj"},
    // complex(a, b): a + b i, kept complex.
    {{kOpComplex, 0, kOperandNone, 0, 0x21, kNoSideEffect}, nullptr},
    // real(x): the real part (refused: 47).
    {{kOpReal, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "real"},
    // imag(x): the imaginary part.
    {{kOpImag, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "imag"},
    // abs(x): the absolute value.
    {{kOpAbs, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "abs"},
    // angle(x): the phase angle.
    {{kOpAngle, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "angle"},
    // sign(x): the sign of each element.
    {{kOpSign, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "sign"},
    // ctranspose(x): x', transposed and, for numbers, conjugated.
    {{kOpCTranspose, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "ctranspose"},
    // transpose(x): x.', transposed.
    {{kOpTranspose, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "transpose"},
    // fliplr(x): the columns in reverse order.
    {{kOpFlipLr, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "fliplr"},
    // flipud(x): the rows in reverse order.
    {{kOpFlipUd, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "flipud"},
    // flipdim(x, dim): the order along dim reversed.
    {{kOpFlipDim, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "flipdim"},
    // rot90(x [, k]) [nargin]: x turned k times 90 degrees counterclockwise.
    {{kOpRot90, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "rot90"},
    // sort(x [, dim] [, mode]) [nargin][nargout]: sorted x [, the indices]; lists of texts too.
    {{kOpSort, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "sort"},
    // unique(x) [nargout]: the sorted distinct elements [, index vectors].
    {{kOpUnique, 0, kOperandWords, 1, 0x1f, kNoSideEffect}, "unique"},
    // union(a, b) [nargout]: the sorted elements of a or b [, index vectors].
    {{kOpUnion, 0, kOperandWords, 1, 0x2f, kNoSideEffect}, nullptr},
    // intersect(a, b) [nargout]: the sorted elements of a and b [, index vectors].
    {{kOpIntersect, 0, kOperandWords, 1, 0x2f, kNoSideEffect}, nullptr},
    // setdiff(a, b) [nargout]: the sorted elements of a not in b [, index vector].
    {{kOpSetDiff, 0, kOperandWords, 1, 0x2f, kNoSideEffect}, nullptr},
    // setxor(a, b) [nargout]: the sorted elements in only one of a and b [, index vectors].
    {{kOpSetXor, 0, kOperandWords, 1, 0x2f, kNoSideEffect}, nullptr},
    // ismember(a, s) [nargout]: whether each element of a is in s [, its index in s].
    {{kOpIsMember, 0, kOperandWords, 1, 0x2f, kNoSideEffect}, nullptr},
    // fix(x): rounded toward zero.
    {{kOpFix, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "fix"},
    // floor(x): rounded toward -Inf.
    {{kOpFloor, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "floor"},
    // ceil(x): rounded toward +Inf.
    {{kOpCeil, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "ceil"},
    // round(x): rounded to the nearest integer.
    {{kOpRound, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "round"},
    // roundn(x, n): x rounded to a multiple of 10^n.
    {{kOpRoundN, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "roundn"},
    // exp(x): e to the power of each element.
    {{kOpExp, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "exp"},
    // expm1(x): exp(x) - 1.
    {{kOpExpm1, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "expm1"},
    // log(x): the natural logarithms, complex for negative elements.
    {{kOpLog, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "log"},
    // log10(x): the base-10 logarithms, complex for negative elements.
    {{kOpLog10, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "log10"},
    // log1p(x): log(1 + x).
    {{kOpLog1p, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "log1p"},
    // log2(x): the base-2 logarithms, complex for negative elements.
    {{kOpLog2, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "log2"},
    // reallog(x): the real logarithm, NaN outside its domain.
    {{kOpRealLog, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // sin(x): the sine of each element.
    {{kOpSin, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "sin"},
    // cos(x): the cosine of each element.
    {{kOpCos, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "cos"},
    // tan(x): the tangent of each element.
    {{kOpTan, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "tan"},
    // sec(x): 1 / cos(x).
    {{kOpSec, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // csc(x): 1 / sin(x).
    {{kOpCsc, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // cot(x): 1 / tan(x).
    {{kOpCot, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // sinh(x): the hyperbolic sine of each element.
    {{kOpSinh, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "sinh"},
    // cosh(x): the hyperbolic cosine of each element.
    {{kOpCosh, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "cosh"},
    // tanh(x): the hyperbolic tangent of each element.
    {{kOpTanh, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "tanh"},
    // sech(x): 1 / cosh(x).
    {{kOpSech, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // csch(x): 1 / sinh(x).
    {{kOpCsch, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // coth(x): 1 / tanh(x).
    {{kOpCoth, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // asin(x): the inverse sine of each element (complex outside [-1, 1]).
    {{kOpAsin, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "asin"},
    // acos(x): the inverse cosine of each element (complex outside [-1, 1]).
    {{kOpAcos, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "acos"},
    // atan(x): the inverse tangent of each element.
    {{kOpAtan, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "atan"},
    // asec(x): acos(1 / x).
    {{kOpAsec, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // acsc(x): asin(1 / x).
    {{kOpAcsc, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // acot(x): atan(1 / x).
    {{kOpAcot, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // atan2(y, x): the four-quadrant angle of (x, y).
    {{kOpAtan2, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "atan2"},
    // asinh(x): the inverse hyperbolic sine of each element.
    {{kOpAsinh, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "asinh"},
    // acosh(x): the inverse hyperbolic cosine of each element.
    {{kOpAcosh, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "acosh"},
    // atanh(x): the inverse hyperbolic tangent of each element.
    {{kOpAtanh, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "atanh"},
    // asech(x): acosh(1 / x).
    {{kOpAsech, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // acsch(x): asinh(1 / x).
    {{kOpAcsch, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // acoth(x): atanh(1 / x).
    {{kOpAcoth, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // sinc(x): sin(pi x) / (pi x), 1 at 0.
    {{kOpSinc, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "sinc"},
    // sqrt(x): the square roots, complex for negative elements.
    {{kOpSqrt, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "sqrt"},
    // realsqrt(x): the real square root, NaN outside its domain.
    {{kOpRealSqrt, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // det(x): the determinant.
    {{kOpDet, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "det"},
    // sum(x [, dim]) [nargin]: the sums along dim (the first non-singleton one).
    {{kOpSum, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "sum"},
    // prod(x [, dim]) [nargin]: the products along dim.
    {{kOpProd, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "prod"},
    // mean(x [, dim]) [nargin]: the means along dim.
    {{kOpMean, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "mean"},
    // median(x [, dim]) [nargin]: the medians along dim.
    {{kOpMedian, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "median"},
    // var(x [, byN [, dim]]) [nargin]: the variances along dim (byN: divided by n).
    {{kOpVar, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "var"},
    // std(x [, byN [, dim]]) [nargin]: the standard deviations along dim.
    {{kOpStd, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "std"},
    // moment(x, order [, dim]) [nargin]: the central moments along dim.
    {{kOpMoment, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "moment"},
    // skewness(x [, dim]) [nargin]: the skewness along dim.
    {{kOpSkewness, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "skewness"},
    // kurtosis(x [, dim]) [nargin]: the kurtosis along dim.
    {{kOpKurtosis, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "kurtosis"},
    // cov(x [, byN]) [nargin]: the covariance matrix of x's columns (byN: divided by n).
    {{kOpCov, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "cov"},
    // cumsum(x [, dim] [, direction]) [nargin]: the running sums along dim.
    {{kOpCumSum, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "cumsum"},
    // cumprod(x [, dim] [, direction]) [nargin]: the running products along dim.
    {{kOpCumProd, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "cumprod"},
    // cummax(x [, dim] [, direction]) [nargin]: the running maxima along dim.
    {{kOpCumMax, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, nullptr},
    // cummin(x [, dim] [, direction]) [nargin]: the running minima along dim.
    {{kOpCumMin, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, nullptr},
    // diag(x [, k]) [nargin]: diagonal k of a matrix, or the matrix of a vector on it.
    {{kOpDiag, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "diag"},
    // tril(x [, k]) [nargin]: x with the elements above diagonal k zeroed.
    {{kOpTril, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "tril"},
    // triu(x [, k]) [nargin]: x with the elements below diagonal k zeroed.
    {{kOpTriu, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "triu"},
    // repmat(x, counts) or repmat(x, m, n) [nargin]: x tiled.
    {{kOpRepMat, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "repmat"},
    // ndgrid(v1, ...) [nargin][nargout]: one grid array per result.
    {{kOpNdGrid, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "ndgrid"},
    // meshgrid(x [, y]) [nargin][nargout]: the grid arrays X [, Y].
    {{kOpMeshGrid, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "meshgrid"},
    // linspace(a, b [, n]) [nargin]: n points (50) from a to b evenly spaced.
    {{kOpLinSpace, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "linspace"},
    // logspace(a, b [, n]) [nargin]: n points (50) from 10^a to 10^b.
    {{kOpLogSpace, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "logspace"},
    // trace(x): the sum of the diagonal.
    {{kOpTrace, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "trace"},
    // diff(x [, order [, dim]]) [nargin]: the differences along dim.
    {{kOpDiff, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "diff"},
    // kron(a, b): the Kronecker product.
    {{kOpKron, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "kron"},
    // ischar(x): whether x is a char array.
    {{kOpIsChar, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "ischar"},
    // setstr(x): x as char.
    {{kOpSetStr, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "setstr"},
    // char(a1, ...) [nargin]: the values as char, several stacked as padded rows.
    {{kOpChar, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "char"},
    // double(x): x as double (refused: 47, so that a class method may take it).
    {{kOpDouble, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "double"},
    // single(x): x as single (refused: 47).
    {{kOpSingle, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "single"},
    // int8(x): x as int8 (refused: 47).
    {{kOpInt8, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "int8"},
    // int16(x): x as int16 (refused: 47).
    {{kOpInt16, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "int16"},
    // int32(x): x as int32 (refused: 47).
    {{kOpInt32, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "int32"},
    // uint8(x): x as uint8 (refused: 47).
    {{kOpUint8, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "uint8"},
    // uint16(x): x as uint16 (refused: 47).
    {{kOpUint16, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "uint16"},
    // uint32(x): x as uint32 (refused: 47).
    {{kOpUint32, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "uint32"},
    // int64(x): x as int64 (refused: 47).
    {{kOpInt64, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "int64"},
    // uint64(x): x as uint64 (refused: 47).
    {{kOpUint64, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "uint64"},
    // isnumeric(x): whether x is a double or numeric array (not char or logical).
    {{kOpIsNumeric, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isnumeric"},
    // isfloat(x): whether x is a double or single array.
    {{kOpIsFloat, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isfloat"},
    // isinteger(x): whether x is an integer, char or logical array.
    {{kOpIsInteger, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isinteger"},
    // isscalar(x): whether x has one element.
    {{kOpIsScalar, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isscalar"},
    // isvector(x): whether x is two-dimensional with at most one row or one column.
    {{kOpIsVector, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isvector"},
    // iscolumn(x): whether x is two-dimensional with at most one column.
    {{kOpIsColumn, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "iscolumn"},
    // isrow(x): whether x is two-dimensional with at most one row.
    {{kOpIsRow, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isrow"},
    // ismatrix(x): whether x has two dimensions.
    {{kOpIsMatrix, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "ismatrix"},
    // swapbytes(x): the bytes of each element in reverse order.
    {{kOpSwapBytes, 0, kOperandNone, 0, 0x11, kNoSideEffect}, nullptr},
    // cast(x, class): x converted to the class.
    {{kOpCast, 0, kOperandNone, 0, 0x21, kNoSideEffect}, nullptr},
    // typecast(x, class): the bytes of x read as the class.
    {{kOpTypeCast, 0, kOperandNone, 0, 0x21, kNoSideEffect}, nullptr},
    // isletter(s): whether each unit is a letter.
    {{kOpIsLetter, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isletter"},
    // [v] isdefined(v): whether variable v is set (the operand names it; no stack input).
    {{kOpIsDefined, 0, kOperandWords, 1, 0x11, kNoSideEffect}, "isdefined"},
    // isdigit(s): whether each unit is a digit.
    {{kOpIsDigit, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isdigit"},
    // isspace(s): whether each unit is white space.
    {{kOpIsSpace, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isspace"},
    // upper(s): letters in upper case.
    {{kOpUpper, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "upper"},
    // lower(s): letters in lower case.
    {{kOpLower, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "lower"},
    // strcmp(a, b [, n]) [nargin]: whether the texts (their first n units) are equal.
    {{kOpStrCmp, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "strcmp"},
    // strcmpi(a, b [, n]) [nargin]: strcmp ignoring the case of letters.
    {{kOpStrCmpI, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "strcmpi"},
    // strfind(s, pattern): the start indices of pattern in s.
    {{kOpStrFind, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "strfind"},
    // strmatch(s, list [, 'exact']) [nargin]: the index of the first entry that begins with s.
    {{kOpStrMatch, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "strmatch"},
    // strrep(s, from, to): s with every from replaced by to.
    {{kOpStrRep, 0, kOperandNone, 0, 0x31, kNoSideEffect}, "strrep"},
    // deblank(s): s without its trailing blanks.
    {{kOpDeBlank, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "deblank"},
    // strtrim(s): s without its leading and trailing white space.
    {{kOpStrTrim, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "strtrim"},
    // strtok(s [, delimiters]) [nargin][nargout]: the first token [, the rest].
    {{kOpStrTok, 0, kOperandWords, 2, 0xff, kNoSideEffect}, nullptr},
    // plus(a, b): a + b.
    {{kOpPlus, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "plus"},
    // minus(a, b): a - b.
    {{kOpMinus, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "minus"},
    // mtimes(a, b): a * b, the matrix product.
    {{kOpMTimes, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "mtimes"},
    // mrdivide(a, b): a / b.
    {{kOpMRDivide, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "mrdivide"},
    // mldivide(a, b): a \ b, the solution of a x = b.
    {{kOpMLDivide, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "mldivide"},
    // times(a, b): a .* b.
    {{kOpTimes, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "times"},
    // rdivide(a, b): a ./ b.
    {{kOpRDivide, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "rdivide"},
    // ldivide(a, b): a .\ b, that is b ./ a.
    {{kOpLDivide, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "ldivide"},
    // rem(a, b): the remainder after a division rounded toward zero.
    {{kOpRem, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "rem"},
    // mod(a, b): the remainder after a division rounded toward -Inf.
    {{kOpMod, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "mod"},
    // conv(a, b [, shape]) [nargin]: the convolution of two vectors.
    {{kOpConv, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "conv"},
    // conv2(a, b [, shape]) [nargin]: the two-dimensional convolution.
    {{kOpConv2, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "conv2"},
    // deconv(b, a) [nargout]: the quotient of the polynomial division [, the remainder].
    {{kOpDeconv, 0, kOperandWords, 1, 0x2f, kNoSideEffect}, "deconv"},
    // filter(b, a, x [, zi [, dim]]) [nargin][nargout]: x filtered [, the final state].
    {{kOpFilter, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "filter"},
    // addpol(p, q): the sum of two polynomials aligned on their last coefficients.
    {{kOpAddPol, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "addpol"},
    // mpower(a, b): a ^ b.
    {{kOpMPower, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "mpower"},
    // power(a, b): a .^ b.
    {{kOpPower, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "power"},
    // realpow(a, b): a .^ b on the real parts, NaN where the power is not real.
    {{kOpRealPow, 0, kOperandNone, 0, 0x21, kNoSideEffect}, nullptr},
    // inv(x): the inverse matrix.
    {{kOpInv, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "inv"},
    // eq(a, b): a == b, elementwise.
    {{kOpEq, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "eq"},
    // ne(a, b): a ~= b, elementwise.
    {{kOpNe, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "ne"},
    // same(a, b): a === b, whether the two values are identical cell for cell.
    {{kOpSame, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "same"},
    // unsame(a, b): a ~== b, the negation of same.
    {{kOpUnSame, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "unsame"},
    // isequal(a1, ...) [nargin]: whether all the values are equal.
    {{kOpIsEqual, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, nullptr},
    // lt(a, b): a < b, elementwise.
    {{kOpLt, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "lt"},
    // gt(a, b): a > b, elementwise.
    {{kOpGt, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "gt"},
    // le(a, b): a <= b, elementwise.
    {{kOpLe, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "le"},
    // ge(a, b): a >= b, elementwise.
    {{kOpGe, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "ge"},
    // and(a, b): a & b, elementwise.
    {{kOpAnd, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "and"},
    // or(a, b): a | b, elementwise.
    {{kOpOr, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "or"},
    // xor(a, b): elementwise exclusive or.
    {{kOpXor, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "xor"},
    // not(x): ~x, elementwise.
    {{kOpNot, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "not"},
    // any(x [, dim]) [nargin]: whether any element along dim is nonzero.
    {{kOpAny, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "any"},
    // all(x [, dim]) [nargin]: whether every element along dim is nonzero.
    {{kOpAll, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "all"},
    // min(x), min(x, y), min(x, [], dim) [nargin][nargout]: the minima [, their indices].
    {{kOpMin, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "min"},
    // max(x), max(x, y), max(x, [], dim) [nargin][nargout]: the maxima [, their indices].
    {{kOpMax, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "max"},
    // cross(a, b [, dim]) [nargin]: the cross product.
    {{kOpCross, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "cross"},
    // dot(a, b [, dim]) [nargin]: the dot product.
    {{kOpDot, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "dot"},
    // find(x [, n [, direction]]) [nargin][nargout]: linear indices, or rows, columns [, values].
    {{kOpFind, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "find"},
    // nnz(x): the number of nonzero elements.
    {{kOpNnz, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "nnz"},
    // isempty(x): whether x has no element.
    {{kOpIsEmpty, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isempty"},
    // islogical(x): whether x is a logical array.
    {{kOpIsLogical, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "islogical"},
    // logical(x): x as logical (refused: 47).
    {{kOpLogical, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "logical"},
    // isfinite(x): whether each element is finite.
    {{kOpIsFinite, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isfinite"},
    // isinf(x): whether each element is infinite.
    {{kOpIsInf, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isinf"},
    // isnan(x): whether each element is NaN.
    {{kOpIsNan, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isnan"},
    // exist(name [, kind]) [nargin]: whether a variable, function or builtin of that name exists.
    {{kOpExist, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "exist"},
    // num2list(a [, dim]) [nargin]: a list of a's elements, or of its slices along dim.
    {{kOpNum2List, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "num2list"},
    // num2cell(a [, dims]) [nargin]: a cell array of a's elements, or slices.
    {{kOpNum2Cell, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "num2cell"},
    // list2num(L): the elements of a list or cell joined horizontally.
    {{kOpList2Num, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "list2num"},
    // islist(x): whether x is a list.
    {{kOpIsList, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "islist"},
    // iscell(x): whether x is a list or a cell array.
    {{kOpIsCell, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "iscell"},
    // replist(L, n): the elements of list L repeated n times.
    {{kOpRepList, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "replist"},
    // struct(name1, value1, ...) [nargin]: a structure; struct(object) strips its class.
    {{kOpStruct, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "struct"},
    // structarray(name1, values1, ...) [nargin]: a structure array of the values' size.
    {{kOpStructArray, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "structarray"},
    // struct2cell(s): a cell of the structure's values.
    {{kOpStruct2Cell, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "struct2cell"},
    // cell2struct(c, names [, dim]) [nargin]: a structure array of c's values.
    {{kOpCell2Struct, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "cell2struct"},
    // isstruct(x): whether x is a structure or a structure array.
    {{kOpIsStruct, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isstruct"},
    // isfield(s, name): whether structure s has the field.
    {{kOpIsField, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "isfield"},
    // getfield(s, name): the field's value.
    {{kOpGetField, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "getfield"},
    // setfield(s, name, x): s with the field set to x.
    {{kOpSetField, 0, kOperandNone, 0, 0x31, kNoSideEffect}, "setfield"},
    // rmfield(s, names): s without those fields.
    {{kOpRmField, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "rmfield"},
    // fieldnames(s): the list of the field names.
    {{kOpFieldName, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "fieldname"},
    // orderfields(s [, order]) [nargin][nargout]: s with its fields sorted [, permutation].
    {{kOpOrderFields, 0, kOperandWords, 2, 0xff, kNoSideEffect}, "orderfields"},
    // class(x) [nargin]: the class name; class(s, name, parents...) makes an object.
    {{kOpClass, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "class"},
    // isobject(x): whether x is an object of a user class.
    {{kOpIsObject, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isobject"},
    // isa(x, name): whether x is of the class, an ancestor, or the class group named.
    {{kOpIsA, 0, kOperandNone, 0, 0x21, kNoSideEffect}, "isa"},
    // methods(name) [nargout]: a list of the class's method names, or writes them.
    {{kOpMethods, 0, kOperandWords, 1, 0x1f, kNoSideEffect}, "methods"},
    // superclasses(obj): a list of the classes of its direct parents.
    {{kOpSuperClasses, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "superclasses"},
    // inferiorto(names...) [nargin]: in a method, the class gives way to those classes.
    {{kOpInferiorTo, 0, kOperandWords, 1, 0xf0, 0}, "inferiorto"},
    // superiorto(names...) [nargin]: in a method, the class goes before those classes.
    {{kOpSuperiorTo, 0, kOperandWords, 1, 0xf0, 0}, "superiorto"},
    // isnull(x): whether x is the null value.
    {{kOpIsNull, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isnull"},
    // eval(text) [nargout]: runs the text in the caller's variables; its results.
    {{kOpEval, 0, kOperandWords, 1, 0x1f, 0}, "eval"},
    // feval(f, args...) [nargin][nargout]: calls function value f (nargin counts f).
    {{kOpFeval, 0, kOperandWords, 2, 0xff, 0}, "feval"},
    // builtin(f, args...) [nargin][nargout]: feval that calls builtins only.
    {{kOpBuiltin, 0, kOperandWords, 2, 0xff, 0}, nullptr},
    // inline(text, names...) [nargin]: an inline function compiled in the frame's scope.
    {{kOpInline, 0, kOperandWords, 1, 0xf1, kNoSideEffect}, "inline"},
    // str2fun(name): a function reference in the running frame's library scope.
    {{kOpStr2Fun, 0, kOperandNone, 0, 0x11, 0}, "str2fun"},
    // [library] name -> a function reference in that library scope.
    {{kOpStr2FunInContext, 0, kOperandWords, 1, 0x11, 0}, "str2funincontext"},
    // fun2str(f): the text of an inline function or a function reference.
    {{kOpFun2Str, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "fun2str"},
    // isfun(x): whether x is an inline function or a function reference.
    {{kOpIsFun, 0, kOperandNone, 0, 0x11, kNoSideEffect}, "isfun"},
    // [d] jumps by d (backward: the loop head polls; an interruptible run suspends).
    {{kOpJump, 0, kOperandWords, 1, kStackUndescribed, 0}, "jump"},
    // [d] x -> : jumps by d when x is true (not empty, every element nonzero).
    {{kOpJumpIfTrue, 0, kOperandWords, 1, kStackUndescribed, 0}, "jumpiftrue"},
    // [d] x -> : jumps by d when x is false (backward in an interruptible run: suspends).
    {{kOpJumpIfFalse, 0, kOperandWords, 1, kStackUndescribed, 0}, "jumpiffalse"},
    // [d] nothing: goes on after the instruction.
    {{kOpDoNotJump, 0, kOperandWords, 1, kStackUndescribed, 0}, "donotjump"},
    // [d] s c -> s: a switch case: drops case c, jumps by d when c does not match s.
    {{kOpJumpIfDiff, 0, kOperandWords, 1, kStackUndescribed, 0}, "jumpifdiff"},
    // [d] a -> a x: the next column or element x of a; after the last, jumps by d.
    {{kOpGetFor, 0, kOperandWords, 1, kStackUndescribed, 0}, "getfor"},
    // [d] state -> state x: the next value x of a counted loop; after the last, jumps by d.
    {{kOpGetCount, 0, kOperandWords, 1, kStackUndescribed, 0}, "getcount"},
    // [n] start [step] end -> the state of the counted loop over start:step:end.
    {{kOpMakeVec, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "makevec"},
    // state -> the last value of the counted loop's range.
    {{kOpDiscardCount, 0, kOperandNone, 0, kStackUndescribed, 0}, "discardcount"},
    // [d] x -> x: when x is true keeps it and jumps by d, else drops it (a || b).
    {{kOpJumpOr, 0, kOperandWords, 1, kStackUndescribed, 0}, "jumpor"},
    // [d] x -> x: when x is false keeps it and jumps by d, else drops it (a && b).
    {{kOpJumpAnd, 0, kOperandWords, 1, kStackUndescribed, 0}, "jumpand"},
    // [key][nargin][nargout] args... -> results: calls the function named by key.
    {{kOpCall, 0, kOperandWords, 3, kStackUndescribed, 0}, "-call"},
    // [a][b][c] never run: the machine refuses it with kErrNotSupported (not supported).
    {{kOpCallLocal, 0, kOperandWords, 3, kStackUndescribed, 0}, "-calllocal"},
    // [nargin][nargout] args... f -> results: f(args...), sequences spread ([] f: feval).
    {{kOpFevalFreeListArgs, 0, kOperandWords, 2, kStackUndescribed, 0}, "fevalfreelistargs"},
    // leaves the function: its outputs, as many as asked, in place of its frame.
    {{kOpRet, 0, kOperandNone, 0, kStackUndescribed, 0}, "ret"},
    // leaves an expression frame (eval text, code fragments) keeping the values asked.
    {{kOpRetExpr, 0, kOperandNone, 0, kStackUndescribed, 0}, "retexpr"},
    // error(args...) [nargin]: raises the error they describe.
    {{kOpError, 0, kOperandWords, 1, kStackUndescribed, 0}, "error"},
    // warning(args...) [nargin]: writes the warning they describe.
    {{kOpWarning, 0, kOperandWords, 1, kStackUndescribed, 0}, "warning"},
    // rethrow(err) [nargin]: raises the error of structure err (message, identifier).
    {{kOpRethrow, 0, kOperandWords, 1, kStackUndescribed, 0}, "rethrow"},
    // lasterr() [nargout]: the last error's message [, identifier].
    {{kOpLastErr, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, "lasterr"},
    // lasterror(): the structure (message, identifier) of the last error.
    {{kOpLastError, 0, kOperandNone, 0, kStackUndescribed, kNoSideEffect}, "lasterror"},
    // -> the structure (message, identifier) of the error the catch took.
    {{kOpPushCaughtError, 0, kOperandNone, 0, kStackUndescribed, kNoSideEffect}, nullptr},
    // [d][k] arms the frame's catch d words ahead, keeping k values (d <= 0: disarms it).
    {{kOpSetCatch, 0, kOperandWords, 2, kStackUndescribed, 0}, "setcatch"},
    // [function][line] records the statement in the frame; the debugger may stop here.
    {{kOpStmtInfo, 0, kOperandWords, 2, kStackUndescribed, kNoSideEffect}, "stmtinfo"},
    // info(): the version text "ZPA 7.1".
    {{kOpInfo, 0, kOperandNone, 0, 0x01, kNoSideEffect}, "info"},
    // assert(cond [, message, values...]) [nargin]: nothing when true, else an error.
    {{kOpAssert, 0, kOperandWords, 1, kStackUndescribed, kNoSideEffect}, nullptr},
    // ends the run, frames left as they are (a thread: removed, the main state goes on).
    {{kOpAbort, 0, kOperandNone, 0, kStackUndescribed, 0}, "abort"},
};

// Tokens are matched in table order, the first match winning, so longer
// tokens come before their prefixes. The ";", "," and ":" rows only name the
// functions; the compiler handles those characters by rules of its own.
// {kind, reserved, precedence, token, function}
const OperatorEntry kOperatorTable[] = {
    {kOperatorBinary, 0, 8, ";", "vertcat"},
    {kOperatorBinary, 0, 10, ",", "horzcat"},
    {kOperatorBinary, 0, 12, ":", "colon"},
    {kOperatorSpecial, 0, 12, "?", ""},
    {kOperatorSpecial, 0, 13, "||", ""},
    {kOperatorSpecial, 0, 14, "&&", ""},
    {kOperatorBinary, 0, 15, "|", "or"},
    {kOperatorBinary, 0, 17, "&", "and"},
    {kOperatorBinary, 0, 19, "<=", "le"},
    {kOperatorBinary, 0, 19, "<", "lt"},
    {kOperatorBinary, 0, 19, ">=", "ge"},
    {kOperatorBinary, 0, 19, ">", "gt"},
    {kOperatorBinary, 0, 19, "===", "same"},
    {kOperatorBinary, 0, 19, "==", "eq"},
    {kOperatorBinary, 0, 19, "~==", "unsame"},
    {kOperatorBinary, 0, 19, "~=", "ne"},
    {kOperatorBinary, 0, 20, "+", "plus"},
    {kOperatorBinary, 0, 20, "-", "minus"},
    {kOperatorBinary, 0, 21, "*", "mtimes"},
    {kOperatorBinary, 0, 21, "/", "mrdivide"},
    {kOperatorBinary, 0, 21, "\\", "mldivide"},
    {kOperatorBinary, 0, 21, ".*", "times"},
    {kOperatorBinary, 0, 21, "./", "rdivide"},
    {kOperatorBinary, 0, 21, ".\\", "ldivide"},
    {kOperatorBinary, 0, 23, "^", "mpower"},
    {kOperatorBinary, 0, 23, ".^", "power"},
    {kOperatorPrefix, 0, 18, "~", "not"},
    {kOperatorPrefix, 0, 22, "-", "uminus"},
    {kOperatorPrefix, 0, 22, "+", "uplus"},
    {kOperatorPostfix, 0, 24, "'", "ctranspose"},
    {kOperatorPostfix, 0, 24, ".'", "transpose"},
    {-1, 0, 0, "", ""},
};

const int32_t kOperatorCount =
    static_cast<int32_t>(sizeof kOperatorTable / sizeof kOperatorTable[0]) - 1;

}  // namespace kx
