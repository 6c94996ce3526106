// Any JSON as the arguments of a part tool and as the desktop program's
// reply: the argument records read or refuse it, the batch and parameter
// checks accept or refuse it (a checked batch holds 1 to 200 objects with a
// known `op`), the export and save paths settle to absolute paths or are
// refused, and every reply text and summary is built without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/mcp-server/src/format/part_summary.hpp"
#include "ai/mcp-server/src/modeling/change_outcome.hpp"
#include "ai/mcp-server/src/modeling/file_tools.hpp"
#include "ai/mcp-server/src/modeling/mass_properties.hpp"
#include "ai/mcp-server/src/modeling/operations.hpp"
#include "ai/mcp-server/src/modeling/part_change.hpp"
#include "ai/mcp-server/src/modeling/part_tools.hpp"
#include "ai/mcp-server/src/server/model_id_args.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::mcp;
using namespace lv::mcp::modeling;
using lv::json::JsonValue;

// Runs on the whole input and on the `operations` of a record that was read, so a batch is tried
// both bare and wrapped. A refusal is a good outcome; the conditions below bind accepted batches
// alone.
void check_batch(const JsonValue& operations) {
  auto batch = check_operations(operations);
  if (!batch) return;
  // An accepted batch is never empty and never longer than kMaxOperations.
  if (batch->empty() || batch->size() > kMaxOperations) std::abort();
  for (const JsonValue& op : *batch) {
    const JsonValue* name = op.find("op");
    if (!op.is_object() || name == nullptr || !name->is_string()) std::abort();
  }
  (void)adds_feature_without_id(*batch);
}

// Plays the desktop's part: the same value goes to the text builders as a reply, whatever its
// shape. Their results are thrown away, so a crash is the one thing that can fail here.
void replies(const JsonValue& v) {
  const JsonValue* document = v.find("document");
  const JsonValue* report = v.find("report");
  (void)format::part_summary(document ? *document : v, report ? *report : v, &v);
  (void)format::part_summary(v, v);
  // An array input also stands for a list of bodies, and its elements may be of any kind.
  if (const auto* bodies = v.as_array()) {
    for (const JsonValue& b : *bodies) (void)format::body_digest(b);
  }
  (void)state_reply_text("Rebuilt", "m1", v, report);
  // `earlier_report` points into `v`, or is null when there is no `report`; `v` outlives `change`,
  // so the pointer stays valid for both texts below.
  PartChange change;
  change.model_id = "m1";
  change.heading = "Applied 1 operation(s)";
  change.earlier_report = report;
  (void)part_change_text(change, v);
  // The same change is built again as a dry run, so both wordings meet the same reply.
  change.dry_run = true;
  (void)part_change_text(change, v);
  (void)new_part_text(v, ToolProfile::Full);
  (void)get_part_text("m1", v);
  (void)save_text("m1", "/tmp/p.lvcad", false, v);
  // Written by hand rather than settled from the input, so the export text is built on every run
  // that reaches this point.
  const ExportPlan plan{"/tmp/a.step", ExportFormat::Step, std::nullopt};
  (void)export_text(ExportModelArgs{"m1", "/tmp/a.step", std::nullopt, std::nullopt}, plan, v);
  (void)mass_properties_text(MassPropertiesArgs{"m1", std::nullopt, 2.7}, std::nullopt, v);
  (void)mass_properties_text(MassPropertiesArgs{"m1", std::nullopt, std::nullopt}, std::string("b0"), v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  // Bytes that are not JSON end the run here, as the code below needs a value.
  if (!value) return 0;
  check_batch(*value);
  (void)args::read_record<ModelIdArgs>(*value);
  (void)args::read_record<NewPartArgs>(*value);
  if (auto a = args::read_record<ApplyOperationsArgs>(*value)) check_batch(a->operations.value);
  if (auto a = args::read_record<SetParametersArgs>(*value)) {
    if (auto ops = set_parameter_ops(a->values)) {
      // Each parameter becomes exactly one operation: three values must give three `op` objects,
      // none merged or dropped.
      if (ops->size() != a->values.size()) std::abort();
    }
    (void)set_parameters_heading(a->values);
  }
  (void)args::read_record<RebuildArgs>(*value);
  if (auto a = args::read_record<ExportModelArgs>(*value)) {
    // A refused path passes, as the condition first asks whether there is a plan; an accepted plan
    // must hold an absolute path.
    if (auto plan = settle_export(*a); plan && !plan->path.starts_with('/')) std::abort();
  }
  if (auto a = args::read_record<SavePartArgs>(*value)) {
    // Same rule as for the export path: refusal is fine, a relative result is not.
    if (auto path = settle_save_path(a->path, false); path && !path->starts_with('/')) std::abort();
  }
  (void)args::read_record<MassPropertiesArgs>(*value);
  replies(*value);
  return 0;
}
