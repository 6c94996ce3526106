#pragma once
// The shell containment test lives in the adapter, one floor down, so that
// the STEP export's grouping of shells into lumps can use it; construction
// keeps its names.

#include "kernel/adapter/shell_containment.hpp"

namespace lv::modeling {

using adapter::ContainingShells;
using adapter::kContainmentRays;
using adapter::kContainmentSamples;
using adapter::ShellSet;

}  // namespace lv::modeling
