// Rows of an error table: published by a "+errmsgtable" hook record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/status.h"

namespace kx {

struct ErrorTableRow {
  int32_t code;
  const char* identifier;  // read only from a code's first (plain) row
  const char* message;     // null ends the table
};

extern const ErrorTableRow kInterpreterErrorTable[];

// For a compile-time check of a table: whether every code of `codes` has a
// row with a message in `table`.
template <std::size_t Rows, std::size_t Codes>
constexpr bool EveryCodeHasRow(const ErrorTableRow (&table)[Rows], const Status (&codes)[Codes]) {
  for (Status code : codes) {
    bool found = false;
    for (const ErrorTableRow& row : table) {
      if (row.message != nullptr && row.code == code) found = true;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace kx
