// Any JSON as the arguments of an analysis tool and as the desktop
// program's reply: the argument records read or refuse it, the checks
// accept or refuse it, and every answer text, ordering and rounding is
// built without a crash (the orderings keep every element).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/mcp-server/src/check/design_check.hpp"
#include "ai/mcp-server/src/direct/direct_tools.hpp"
#include "ai/mcp-server/src/measure/measure_tool.hpp"
#include "ai/mcp-server/src/report/bug_report.hpp"
#include "ai/mcp-server/src/surface/surface_order.hpp"
#include "ai/mcp-server/src/surface/surface_result.hpp"
#include "ai/mcp-server/src/surface/surface_tool.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::mcp;
using lv::json::JsonValue;

// Feeds one parsed JSON value to the analysis tools in two roles: first as the arguments of each
// tool, then as the desktop's reply. Most calls pass if they merely return; abort marks a broken
// promise, such as a sort that changes the number of elements or a list longer than its limit. The
// sorts work on copies or on pointers into the value, so each one starts from the same order.
void orderings(const JsonValue& v) {
  const lv::json::JsonArray* list = v.as_array();
  if (list == nullptr) return;
  std::vector<const JsonValue*> refs;
  for (const JsonValue& e : *list) refs.push_back(&e);
  auto edges = refs;
  surface::sort_failing_edges(edges);
  auto faces = refs;
  surface::sort_notable_faces(faces);
  std::vector<JsonValue> issues(list->begin(), list->end());
  surface::sort_issues_by_severity(issues);
  if (edges.size() != list->size() || faces.size() != list->size() || issues.size() != list->size()) std::abort();
  if (surface::group_examples(v, *list, 3).size() > 3) std::abort();
  for (const JsonValue& e : *list) {
    if (const auto d = e.as_f64()) (void)surface::significant_number_text(*d);
  }
}

// The value is used as a reply whatever its shape, so wrong types and absent members reach every
// text builder. Where a builder takes a limit or a flag, it is mostly called twice to reach both
// small and default limits.
void replies(const JsonValue& v) {
  (void)direct::recognition_text(v, 1, false);
  (void)direct::recognition_text(v, direct::kDefaultMaxItems, true);
  (void)direct::conversion_text("m1", v);
  (void)measure::measurement_text(v);
  (void)measure::selection_entities(v);
  (void)check::design_check_text(v, 1);
  (void)check::design_check_text(v, check::kDefaultMaxIssues);
  report::PrepareBugReportArgs args;
  args.title = "t";
  args.what_happened = "w";
  (void)report::bug_report_text(args, v);
  // Second pass over the same reply with the mail flag cleared, to take the other setting through
  // the text builder.
  args.open_mail_app = false;
  (void)report::bug_report_text(args, v);
  // Rounding changes its argument in place, so it gets a copy and the calls below still see the
  // value as read.
  JsonValue rounded = v;
  surface::round_significant_floats(rounded);
  orderings(v);
  (void)surface::only_analysable_model(v);
  (void)surface::point_text(&v);
  (void)surface::surface_result_text(v);
  // The compact result keeps at most the listing limit of each list.
  const JsonValue compact = surface::compact_surface_result(v, 2, "/r.json");
  // The 2 here must equal the limit passed above. All three lists have to be present as arrays
  // even when the reply had none of them.
  for (const char* list : {"failingEdges", "notableFaces", "issues"}) {
    const JsonValue* listed = compact.find(list);
    if (listed == nullptr || !listed->is_array() || listed->as_array()->size() > 2) std::abort();
  }
  (void)surface::analysis_reply_text(v, surface::kDefaultMaxListed, std::nullopt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  // Input that is not JSON ends here, since everything below needs a parsed value.
  if (!value) return 0;
  (void)args::read_record<direct::RecognizeArgs>(*value);
  // The entity checks run only when the record was accepted and its optional first entity is set.
  if (auto a = args::read_record<measure::MeasureArgs>(*value)) {
    if (a->a) {
      (void)measure::check_entity_arg(*a->a, "a");
      (void)measure::entity_ref_json(*a->a);
    }
  }
  if (auto a = args::read_record<check::CheckDesignArgs>(*value)) (void)check::check_design_params(*a);
  if (auto a = args::read_record<report::PrepareBugReportArgs>(*value)) (void)report::bug_report_params(*a);
  if (auto a = args::read_record<surface::AnalyzeSurfacesArgs>(*value)) {
    lv::json::JsonObject params;
    params.insert("modelId", "m1");
    (void)surface::analyze_surfaces_params(*a, params);
  }
  replies(*value);
  return 0;
}
