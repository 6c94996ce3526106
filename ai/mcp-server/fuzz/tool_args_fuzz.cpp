// Any JSON as a tool call's arguments: the argument records of the status
// and open-model tools read or refuse it, paths resolve to absolute paths
// or are refused, and the reply formatting takes any reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/mcp-server/src/format/summary.hpp"
#include "ai/mcp-server/src/server/path_argument.hpp"
#include "ai/mcp-server/src/server/status_tools.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::mcp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto path = resolve_file_argument(text); path && !path->starts_with('/')) std::abort();
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  (void)args::read_record<ModelIdArgs>(*value);
  if (auto a = args::read_record<OperationStatusArgs>(*value)) {
    const auto params = operation_status_params(*a);
    if (const auto* wait = params.find("wait"); wait && (*wait->as_f64() <= 0 || *wait->as_f64() > 120)) std::abort();
    (void)operation_status_text(*value, a->cancel.value_or(false));
  }
  if (auto a = args::read_record<OpenStepFileArgs>(*value)) {
    if (auto path = resolve_file_argument(a->path)) (void)open_file_params(*path, a->request_id);
  }
  (void)status_answer_text(*value);
  (void)list_models_text(*value);
  (void)model_info_text(*value);
  (void)opened_text(*value);
  lv::json::JsonValue copy = *value;
  format::round_reply_numbers(copy);
  return 0;
}
