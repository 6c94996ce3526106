/*
 * Writes a solve report as one object into the caller's JSON writer, sending its three label lists
 * through a shared array helper.
 */
#include "core/part/sketch/solver/report_json.hpp"

namespace lv::part::solver {

namespace {

// An empty list still writes its key and an empty array, so readers find all three lists in every
// report.
void write_labels(json::JsonWriter& w, std::string_view name, const std::vector<std::string>& labels) {
  w.key(name).begin_array();
  for (const auto& label : labels) w.string(label);
  w.end_array();
}

}  // namespace

void write_solve_report(json::JsonWriter& w, const SketchSolveReport& report) {
  w.begin_object();
  w.member("solved", report.solved);
  w.member("status", solve_status_word(report.status));
  w.key("dof").unsigned_integer(report.dof);
  w.key("iterations").unsigned_integer(report.iterations);
  w.member("maxResidual", report.max_residual);
  write_labels(w, "redundant", report.redundant);
  write_labels(w, "conflicting", report.conflicting);
  write_labels(w, "underConstrained", report.under_constrained);
  if (report.message) w.member("message", std::string_view(*report.message));
  w.end_object();
}

}  // namespace lv::part::solver
