// A table of functions that a layer above installs for the layers below it
// to call: installed once for the process, before any context is made, and
// read through a check that it was.
#pragma once

#include <atomic>

#include "engine/values/invariant.h"

namespace kx {

template <typename Table>
class InstalledTable {
 public:
  // Contexts may be made on several threads; each installs the same table.
  void Install(const Table* table) { installed_.store(table, std::memory_order_release); }

  const Table& Get() const {
    const Table* table = installed_.load(std::memory_order_acquire);
    KX_INVARIANT(table != nullptr);
    return *table;
  }

 private:
  std::atomic<const Table*> installed_{nullptr};
};

}  // namespace kx
