// For tests that read the machine's tables (the inline builtins, the
// operation table) without making a context: installs what the layers above
// the machine hand it, as the making of a context does, before any test.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/machine_state.h"

namespace kx {

class MachineLayersEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InstallMachineLayers(); }
};

inline ::testing::Environment* const kMachineLayersEnvironment =
    ::testing::AddGlobalTestEnvironment(new MachineLayersEnvironment);

}  // namespace kx
