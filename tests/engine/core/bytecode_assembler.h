// A small assembler for hand-written bytecode in tests: instructions with
// word operands, labels with forward jumps, aligned double operands, and a
// compiled-function header with named variables, placed in the code area.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/machine/context.h"
#include "engine/machine/frames.h"
#include "engine/status/status.h"
#include "engine/machine/vm.h"
#include "engine/machine_tables/bytecode.h"

namespace kx::testing {

class Assembler {
 public:
  // codeWordStart: the word offset in the code area where the code (after
  // the header) will lie; needed to align double operands.
  explicit Assembler(int32_t codeWordStart = 0) : start_(codeWordStart) {}

  Assembler& Op(int32_t opcode, std::initializer_list<int32_t> operands = {}) {
    words_.push_back(ToCodeWord(opcode));
    for (int32_t v : operands) words_.push_back(ToCodeWord(v));
    return *this;
  }
  Assembler& Double(int32_t opcode, double value) {
    while ((start_ + static_cast<int32_t>(words_.size())) % 4 != 3) words_.push_back(kOpNop);
    words_.push_back(ToCodeWord(opcode));
    uint16_t parts[4];
    std::memcpy(parts, &value, 8);
    words_.insert(words_.end(), parts, parts + 4);
    return *this;
  }
  Assembler& String(int32_t opcode, const std::string& text) {
    words_.push_back(ToCodeWord(opcode));
    words_.push_back(ToCodeWord(static_cast<int32_t>(text.size())));
    for (size_t i = 0; i < text.size(); i += 2) {
      uint16_t w = static_cast<uint8_t>(text[i]);
      if (i + 1 < text.size()) {
        w = static_cast<uint16_t>(w | static_cast<uint8_t>(text[i + 1]) << 8);
      }
      words_.push_back(w);
    }
    return *this;
  }
  // Builtin call [360 + number][nargin][nargout].
  Assembler& Builtin(int32_t number, int32_t nargin, int32_t nargout) {
    return Op(kFirstBuiltinOpcode + number, {nargin, nargout});
  }
  // A jump-like instruction whose last operand is the distance to a label.
  Assembler& Jump(int32_t opcode, const std::string& label,
                  std::initializer_list<int32_t> before = {}) {
    words_.push_back(ToCodeWord(opcode));
    for (int32_t v : before) words_.push_back(ToCodeWord(v));
    fixups_.push_back({static_cast<int32_t>(words_.size()), label});
    words_.push_back(0);
    return *this;
  }
  // setcatch [d][keep]: d counts from the end of the instruction.
  Assembler& SetCatch(const std::string& label, int32_t keep) {
    words_.push_back(kOpSetCatch);
    fixups_.push_back({static_cast<int32_t>(words_.size()), label});
    words_.push_back(0);
    words_.push_back(ToCodeWord(keep));
    catchFixups_.push_back(static_cast<int32_t>(words_.size()) - 2);
    return *this;
  }
  Assembler& Label(const std::string& name) {
    labels_[name] = static_cast<int32_t>(words_.size());
    return *this;
  }
  std::vector<uint16_t> Words() const {
    std::vector<uint16_t> out = words_;
    for (const Fixup& f : fixups_) {
      int32_t target = labels_.at(f.label);
      bool isCatch = false;
      for (int32_t c : catchFixups_) isCatch |= c == f.operand;
      int32_t end = f.operand + (isCatch ? 2 : 1);
      out[f.operand] = ToCodeWord(target - end);
    }
    return out;
  }

 private:
  struct Fixup {
    int32_t operand;
    std::string label;
  };
  int32_t start_;
  std::vector<uint16_t> words_;
  std::vector<Fixup> fixups_;
  std::vector<int32_t> catchFixups_;
  std::map<std::string, int32_t> labels_;
};

// A compiled function in the code area: header (flags, variables, inputs,
// outputs, line, input indices, 32-byte names) then the code.
struct PlacedFunction {
  const uint16_t* header = nullptr;
  int32_t codeByteOffset = 0;  // offset of the first instruction in the code area
};

inline int32_t HeaderWords(int32_t inputs, int32_t variables) {
  return kHeaderFixedWords + inputs + kVariableNameWords * variables;
}

// The word offset where the next function's code will start.
inline int32_t NextCodeStart(InterpreterContext* ctx, int32_t inputs, int32_t variables) {
  int32_t at = (ctx->codeEnd + 3) / 4 * 4;
  return at + HeaderWords(inputs, variables);
}

inline PlacedFunction PlaceFunction(InterpreterContext* ctx, int32_t flags,
                                    const std::vector<std::string>& variables,
                                    const std::vector<int32_t>& inputs, int32_t outputs,
                                    const std::vector<uint16_t>& code) {
  int32_t at = (ctx->codeEnd + 3) / 4 * 4;
  uint16_t* h = ctx->codeBase + at;
  int32_t nvars = static_cast<int32_t>(variables.size());
  int32_t nin = static_cast<int32_t>(inputs.size());
  WriteCompiledFunctionHeader(h, CompiledFunctionHeaderFields{flags, nvars, nin, outputs, 1});
  for (int32_t k = 0; k < nin; ++k) h[kHeaderFixedWords + k] = ToCodeWord(inputs[k]);
  for (int32_t v = 0; v < nvars; ++v) {
    WriteHeaderVariableName(h, v, variables[v].c_str(), variables[v].size());
  }
  int32_t codeStart = at + HeaderWords(nin, nvars);
  std::memcpy(ctx->codeBase + codeStart, code.data(), code.size() * 2);
  ctx->codeEnd = codeStart + static_cast<int32_t>(code.size());
  return PlacedFunction{h, codeStart * 2};
}

// Enters a placed function from the host, with nargin values on the stack
// as its inputs, and runs it to its end.
inline Status RunPlacedFunction(InterpreterContext* ctx, const PlacedFunction& fn, int nargout,
                                int nargin) {
  const Status status =
      EnterFunction(ctx, {.header = fn.header, .nargin = nargin, .nargout = nargout});
  if (status != 0) return status;
  CodeLocation at{kAreaCode, 0, {0, 0, 0}, fn.codeByteOffset};
  SetCodeLocation(ctx, &at);
  return RunBytecode(ctx, false);
}

}  // namespace kx::testing
