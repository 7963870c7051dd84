// The compiler test fixture: a context with a small builtin library, the
// function table, and the code listing.
#include "engine/status/status.h"
#include "tests/engine/compiler/compiler_fixture.h"

#include <cstdio>
#include <cstring>

#include "engine/machine/builtins.h"
#include "engine/machine_tables/error_table.h"
#include "engine/values/keys.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/compiler/compiler.h"
#include "engine/compiler/compiler_hooks.h"
#include "engine/compiler/expr.h"
#include "engine/machine/calls/functable.h"

namespace kx::testing {

namespace {

// Handler for the entries of gTestLibrary that only have to be found by name. It reads none of its
// arguments and reports success.
Status NoopBuiltin(InterpreterContext*, int, int, void*) { return kOk; }

// Claims every name that begins with "zz".
int ClaimZzNames(InterpreterContext*, const char* name, int length, int32_t, int, int, int,
                 void*) {
  // Zero claims the name and 1 declines it. The length is tested first, so a one-character name
  // never has its second character read.
  return length >= 2 && name[0] == 'z' && name[1] == 'z' ? 0 : 1;
}

// The step through void (*)() is the generic function pointer type that compilers accept without a
// mismatched-cast warning. The pointer must be cast back to GenericFunctionHook before it is
// called.
BuiltinHandler AsHandler(GenericFunctionHook hook) {
  return reinterpret_cast<BuiltinHandler>(reinterpret_cast<void (*)()>(hook));
}

// The installer is given no count, so the last record, with its empty name and null handler, marks
// the end. New entries go before it.
BuiltinRecord gTestLibrary[] = {
    {{NoopBuiltin}, nullptr, 0, "libf", 1, 2, 0, 1},
    {{NoopBuiltin}, nullptr, 0, "withnames", 0, kNamedArgsAccepted, 0, 1},
    {{NoopBuiltin}, nullptr, 1, "methonly", 1, 1, 1, 1},
    {{NoopBuiltin}, nullptr, 0, "twoout", 1, 1, 2, 2},
    {{AsHandler(ClaimZzNames)}, nullptr, 0, "+genericFun", 1, kUnboundedArgs, 0, 1},
    {{NoopBuiltin}, nullptr, 0, "?up", 1, 1, 0, 0},
    {{nullptr}, nullptr, 0, "", 0, 0, 0, 0},
};

// The interpreter's messages, without the core tables (whose records could
// shadow the inline builtins these tests compile).
BuiltinRecord MessagesRecord() {
  BuiltinRecord r{};
  std::strcpy(r.name, "+errmsgtable");
  // The handler field holds a table pointer here, where the records of gTestLibrary hold a
  // function.
  r.handler.errorTable = kInterpreterErrorTable;
  return r;
}
BuiltinRecord gMessageLibrary[] = {MessagesRecord(), BuiltinRecord{}};

// A key whose name can't be looked up is shown by number, so key 12 prints as "key12" and the
// listing still comes out.
std::string KeyText(InterpreterContext* ctx, int32_t key) {
  const char* name = nullptr;
  int length = 0;
  if (KeyName(ctx, key, &name, &length) != 0) return "key" + std::to_string(key);
  return std::string(name, static_cast<size_t>(length));
}

// Tells which word operands are keys, by opcode and operand index k. An opcode missing here still
// lists correctly, but its keys appear as bare numbers.
bool IsKeyOperand(int32_t op, int32_t k) {
  return (op == kOpPushKey && k == 0) || (op == kOpExtractField && k == 0) ||
         (op == kOpExtractStructArrayEl && k == 2) || (op == kOpCall && k == 0);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string UnitsText(const uint16_t* units, int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) {
    if (units[i] >= 32 && units[i] < 127) {
      out += static_cast<char>(units[i]);
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", units[i]);
      out += buffer;
    }
  }
  return out;
}

// The byte counterpart of UnitsText, with two hex digits: byte 200 prints as \xc8.
std::string BytesText(const uint8_t* bytes, int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) {
    if (bytes[i] >= 32 && bytes[i] < 127) {
      out += static_cast<char>(bytes[i]);
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", bytes[i]);
      out += buffer;
    }
  }
  return out;
}

std::string InstructionText(InterpreterContext* ctx, const uint16_t* instr) {
  const int32_t op = InstructionOpcode(instr);
  std::string out;
  // Opcodes from kFirstBuiltinOpcode up carry the builtin's number as their offset, so
  // kFirstBuiltinOpcode + 3 is record 3. They are handled first and print as the name in angle
  // brackets, then two word operands.
  if (op >= kFirstBuiltinOpcode) {
    const BuiltinRecord* record = BuiltinRecordByNumber(ctx, op - kFirstBuiltinOpcode);
    out = "<" + std::string(record != nullptr ? record->name : "?") + ">";
    return out + " " + std::to_string(WordOperand(instr, 0)) + " " +
           std::to_string(WordOperand(instr, 1));
  }
  // The name comes from the listing table, then from the inline builtins, and failing both is "op"
  // with the number.
  const char* name = OpcodeListingName(op);
  if (name == nullptr) {
    const InlineBuiltinEntry* entry = FindInlineBuiltinByOpcode(op);
    name = entry != nullptr ? entry->name : nullptr;
  }
  out = name != nullptr ? name : "op" + std::to_string(op);
  const OpcodeInfo* info = FindOpcodeInfo(op);
  if (info == nullptr) return out;
  switch (info->operandKind) {
    case kOperandWords:
      for (int32_t k = 0; k < info->operandCount; ++k) {
        const int32_t v = WordOperand(instr, k);
        // A zero in a key position is printed as 0 and not looked up.
        out += " " + (IsKeyOperand(op, k) && v != 0 ? KeyText(ctx, v) : std::to_string(v));
      }
      break;
    case kOperandInt32: out += " " + std::to_string(Int32Operand(instr)); break;
    case kOperandInt64: out += " " + std::to_string(Int64Operand(instr)); break;
    case kOperandDouble: {
      char buffer[40];
      // Seventeen significant digits tell any two different doubles apart, so 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, " %.17g", DoubleOperand(instr));
      out += buffer;
      break;
    }
    case kOperandByteString: {
      const int32_t n = StringOperandLength(instr);
      // The text starts after two words and is packed two bytes to a word, hence the cast. Byte
      // arrays below start one word later.
      out += " " + Quoted(BytesText(reinterpret_cast<const uint8_t*>(instr + 2), n));
      break;
    }
    case kOperandWideString:
      out += " " + Quoted(UnitsText(instr + 2, StringOperandLength(instr)));
      break;
    case kOperandByteArray: {
      const int32_t n = ByteArrayOperandLength(instr);
      out += " " + Quoted(BytesText(reinterpret_cast<const uint8_t*>(instr + 3), n));
      break;
    }
    default: break;
  }
  return out;
}

}  // namespace

// Joins the instructions with single spaces. The step is in the loop header, so a skipped nop
// still advances p. The code must begin on an instruction boundary, since each length is read from
// the instruction itself.
std::string ListCode(InterpreterContext* ctx, const uint16_t* code, int32_t length,
                     bool withNops) {
  std::string out;
  for (int32_t p = 0; p < length; p += InstructionLength(code + p)) {
    if (InstructionOpcode(code + p) == kOpNop && !withNops) continue;
    if (!out.empty()) out += " ";
    out += InstructionText(ctx, code + p);
  }
  return out;
}

// Four code words share one storage element and the division rounds up, so 5 words take 2
// elements.
CodeWords::CodeWords(size_t words) : storage((words + 3) / 4, 0) {}

void CompilerTest::SetUp() {
  ContextTest::SetUp();
  // A failed install is fatal in SetUp, so gtest skips the test body.
  ASSERT_EQ(InstallBuiltinLibrary(ctx, gMessageLibrary), kOk);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, gTestLibrary), kOk);
}

void CompilerTest::TearDown() {}

void CompilerTest::SetVariables(std::initializer_list<const char*> names) {
  // Room for 64 names in slots of 32 bytes. Each call clears the old names, so indices start again
  // from 0.
  names_.assign(64 * 32, 0);
  nameCount_ = 0;
  for (const char* name : names) {
    // strncpy pads a short name with zeros, but one of 32 characters or more fills its slot with
    // no terminator. Readers must stop at 32, as Variable does.
    std::strncpy(names_.data() + 32 * nameCount_, name, 32);
    ++nameCount_;
  }
}

int32_t CompilerTest::Variable(const char* name) const {
  for (int32_t i = 0; i < nameCount_; ++i) {
    if (std::strncmp(names_.data() + 32 * i, name, 32) == 0) return i;
  }
  return -1;
}

Status CompilerTest::Expr(const std::string& text, std::string* listing, int32_t wanted,
                          int32_t flags, int32_t* values, int32_t* targetBase) {
  // The compiler is handed this table even when a test declares no variables, so the empty slots
  // are made on first use.
  if (names_.empty()) SetVariables({});
  CodeBuffer code{code_.data(), 0, 8000};
  int32_t position = 0;
  int32_t valueCount = 0;
  int32_t base = -1;
  std::vector<int32_t> stack(7 * 64);
  ExpressionRequest request{};
  request.code = &code;
  request.text = text.data();
  request.position = &position;
  request.end = static_cast<int32_t>(text.size());
  request.variableNames = names_.data();
  request.variableCount = nameCount_;
  request.resultsWanted = wanted;
  request.flags = flags;
  request.valueCount = &valueCount;
  request.targetBase = &base;
  request.operatorStack = stack.data();
  request.operatorStackInts = static_cast<int32_t>(stack.size());
  const Status status = CompileExpression(ctx, request);
  // The listing and the counts are filled in even when compilation fails, showing whatever was
  // emitted up to then. Statements gives an empty listing instead.
  if (listing != nullptr) *listing = ListCode(ctx, code.words, code.position);
  if (values != nullptr) *values = valueCount;
  if (targetBase != nullptr) *targetBase = base;
  return status;
}

Status CompilerTest::Statements(const std::string& text, std::string* listing, int32_t maxNew,
                                bool ans, bool forward) {
  if (names_.empty()) SetVariables({});
  int32_t words = 0;
  CompileSourceRequest request{};
  request.output = code_.data();
  request.text = text.data();
  request.length = static_cast<int32_t>(text.size());
  request.outputSpace = 8000;
  request.wordsWritten = &words;
  request.callerNames = names_.data();
  request.callerCount = &nameCount_;
  // With 3 names and maxNew 2 the limit is 5, while maxNew 0 passes 0, not the present count. The
  // sum must stay within the 64 slots of names_.
  request.callerMaxCount = maxNew == 0 ? 0 : nameCount_ + maxNew;
  request.mode = kModeStatements;
  request.startLine = 1;
  request.ansVariable = ans;
  request.forwardReferences = forward;
  const Status status = CompileSource(ctx, request);
  if (listing != nullptr) {
    *listing = status == 0 ? ListCode(ctx, code_.data(), words) : "";
    // Drops the closing retexpr so tests needn't repeat it: "a b retexpr" becomes "a b". The
    // leading space keeps a longer name with that ending whole, so a listing of retexpr alone
    // needs its own case below.
    const std::string end = " retexpr";
    if (listing->size() >= end.size() &&
        listing->compare(listing->size() - end.size(), end.size(), end) == 0) {
      listing->resize(listing->size() - end.size());
    } else if (*listing == "retexpr") {
      listing->clear();
    }
  }
  return status;
}

// Compiles without the fixture's variable names. The buffer behind out must hold the 8000 words
// promised in outputSpace.
Status CompilerTest::Function(const std::string& text, CodeWords* out, int32_t* words, bool stop,
                              int32_t startLine) {
  CompileSourceRequest request{};
  request.output = out->data();
  request.text = text.data();
  request.length = static_cast<int32_t>(text.size());
  request.stopAtNextHeader = stop;
  request.outputSpace = 8000;
  request.wordsWritten = words;
  request.mode = 3;
  request.startLine = startLine;
  return CompileSource(ctx, request);
}

std::string CompilerTest::FunctionCode(const std::string& text, Status* status) {
  CodeWords out;
  int32_t words = 0;
  *status = Function(text, &out, &words);
  // An empty string also stands for failure, so callers should check status first.
  if (*status != 0) return "";
  // The header's length is counted in words from the start of the output: with 50 words written
  // and a header of 20, the 30 after it are listed.
  const int32_t header = HeaderLength(out.data());
  return ListCode(ctx, out.data() + header, words - header);
}

KeyId CompilerTest::Key(const char* name) {
  KeyId key = 0;
  // A failure is recorded but doesn't stop the test, which then goes on with whatever key holds,
  // initially 0.
  EXPECT_EQ(InternKey(ctx, name, -1, 32, &key), kOk);
  return key;
}

void CompilerTest::DeclareUserFunction(const char* name) {
  int32_t index = 0;
  // A fatal failure returns from this helper only; the calling test carries on.
  ASSERT_EQ(
      DeclareFunction(ctx, name, static_cast<int>(std::strlen(name)), nullptr, 0, 0, {}, 0, &index),
      kOk);
}

// Adding kFirstBuiltinOpcode to the result gives the opcode that InstructionText decodes. The
// lookup's own result is ignored, and number starts at -1 to stand for a name not found.
int32_t CompilerTest::BuiltinNumber(const char* name) {
  int32_t number = -1;
  FindBuiltinRecord(ctx, name, nullptr, 0, &number);
  return number;
}

}  // namespace kx::testing
