// Rows of an error table: published by a "+errmsgtable" hook record.
#pragma once

#include <cstdint>

namespace kx {

struct ErrorTableRow {
  int32_t code;
  const char* identifier;  // read only from a code's first (plain) row
  const char* message;     // null ends the table
};

extern const ErrorTableRow kInterpreterErrorTable[];

}  // namespace kx
