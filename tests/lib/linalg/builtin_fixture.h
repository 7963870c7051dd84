// A fresh context for the tests of the linear-algebra builtins: pushes
// matrices and texts, and fills the data stack up to a given free space.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/values/push.h"
#include "engine/machine_tables/value.h"
#include "tests/engine/core/context_fixture.h"

namespace kx::testing {

class BuiltinTest : public ContextTest {
 protected:
  // A real matrix, elements row by row.
  void PushMatrix(int32_t rows, int32_t cols, const std::vector<double>& values) {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, rows, cols, &re, nullptr), kOk);
    std::memcpy(re, values.data(), values.size() * sizeof(double));
  }
  void PushText(const std::string& text) {
    char16_t* units = nullptr;
    ASSERT_EQ(AllocCharRow(ctx, static_cast<int32_t>(text.size()), &units), kOk);
    for (size_t k = 0; k < text.size(); ++k) units[k] = static_cast<unsigned char>(text[k]);
  }
  // Pushes a filler value that leaves `cells` cells free.
  void LeaveFree(int64_t cells) {
    double* re = nullptr;
    const int64_t filler = FreeDataCells(ctx) - cells;
    ASSERT_EQ(AllocMatrix(ctx, 1, static_cast<int32_t>(filler), &re, nullptr), kOk);
  }
};

}  // namespace kx::testing
