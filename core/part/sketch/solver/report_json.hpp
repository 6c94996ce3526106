#pragma once
// The JSON form of a sketch's solve report, as the sketch's regeneration
// report shows it.

#include "core/part/sketch/solver/sketch_solve.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part::solver {

// {"solved", "status", "dof", "iterations", "maxResidual", "redundant",
// "conflicting", "underConstrained", "message"} in this order; "message"
// only when there is one.
void write_solve_report(json::JsonWriter& w, const SketchSolveReport& report);

}  // namespace lv::part::solver
