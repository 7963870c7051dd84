// Rows of an error table: published by a "+errmsgtable" hook record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/status/status.h"

namespace kx {

// The code is kept as its number: an extension's table has the same rows with
// a plain int (include/kestrix/extension.h), and the readers match numbers.
struct ErrorTableRow {
  constexpr ErrorTableRow(Status status, const char* rowIdentifier, const char* rowMessage)
      : code(status.code()), identifier(rowIdentifier), message(rowMessage) {}

  int32_t code;
  const char* identifier;  // read only from a code's first (plain) row
  const char* message;     // null ends the table
};

extern const ErrorTableRow kInterpreterErrorTable[];

// For a compile-time check of a table, read as the readers read it (up to
// the first row with a null message): whether that row is the table's last,
// and every code of `codes` has a row before it.
template <std::size_t Rows, std::size_t Codes>
constexpr bool EveryCodeHasRow(const ErrorTableRow (&table)[Rows], const Status (&codes)[Codes]) {
  std::size_t end = 0;
  while (end < Rows && table[end].message != nullptr) ++end;
  if (end + 1 != Rows) return false;
  for (Status code : codes) {
    bool found = false;
    for (std::size_t row = 0; row < end; ++row) {
      if (table[row].code == code.code()) found = true;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace kx
