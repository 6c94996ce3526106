// Any display mesh the KDM1 decoder accepts, checked for any process with
// any heatmap, must give a report without a fault, and the report must hold
// together: ids numbered in order, at most 25 issues of a rule, counts that
// match, every check listed once, one heatmap value per vertex and hole
// entries naming their body. The first byte picks the process, the heatmap
// and the build direction; the rest is the mesh.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>

#include "core/check/check_run.hpp"
#include "kernel/api/kdm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t pick = data[0];
  auto mesh = lv::api::decode_kdm_mesh(std::span<const std::uint8_t>(data + 1, size - 1));
  if (!mesh) return 0;
  lv::check::CheckBodyInput input;
  input.body_id = "b1";
  input.mesh_path = "mesh/m1/b1";
  input.mesh = std::move(*mesh);
  const std::size_t vertices = input.mesh.vertex_count();

  lv::check::CheckRequest request;
  request.process = static_cast<lv::check::Process>(pick % 6);
  request.heatmap = static_cast<lv::check::HeatmapKind>((pick / 6) % 3);
  static const char* const kDirections[] = {"+Z", "-X", "+Y", "-Z"};
  request.build_direction = std::string(kDirections[(pick / 18) % 4]);
  const auto report = lv::check::run_check_rules("m1", std::nullopt, std::span(&input, 1), request,
                                                 lv::check::RuleEngineOptions{pick >= 128 ? std::size_t{4} : std::size_t{1}});
  if (!report) std::abort();

  std::map<std::string, std::uint64_t> per_rule;
  lv::check::CheckSummary counted;
  for (std::size_t n = 0; n < report->issues.size(); ++n) {
    const lv::check::CheckIssue& issue = report->issues[n];
    if (issue.id != "i" + std::to_string(n + 1)) std::abort();
    if (issue.location.body_id != "b1") std::abort();
    if (++per_rule[issue.rule] > 25) std::abort();
    switch (issue.severity) {
      case lv::check::Severity::Error: ++counted.errors; break;
      case lv::check::Severity::Warning: ++counted.warnings; break;
      case lv::check::Severity::Info: ++counted.infos; break;
    }
  }
  if (!(counted == report->summary)) std::abort();
  if (report->performed.size() + report->not_performed.size() != 24) std::abort();
  std::uint64_t grouped = 0;
  for (const lv::check::CheckGroup& g : report->groups) grouped += g.count;
  if (grouped != report->issues.size()) std::abort();
  for (const lv::check::ReportedHole& hole : report->holes) {
    if (hole.body_id != "b1") std::abort();
  }
  if (report->heatmap) {
    if (report->heatmap->bodies.size() != 1) std::abort();
    if (report->heatmap->bodies[0].values.size() != vertices) std::abort();
  }
  if (report->exact) std::abort();
  (void)lv::check::write_check_report(*report);
  return 0;
}
