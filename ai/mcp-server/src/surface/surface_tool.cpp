/*
 * Answers the analyze_surfaces tool call. The report path is checked before anything is sent, so a
 * bad path does not cost an analysis; a missing model id is then settled by asking for the list of
 * open models. The full reply goes to the report file before the answer text is made, since that
 * text names the file as written. A failure at one of these steps ends the call with an error
 * outcome.
 */
#include "ai/mcp-server/src/surface/surface_tool.hpp"

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/modeling/file_tools.hpp"
#include "ai/mcp-server/src/server/path_argument.hpp"
#include "ai/mcp-server/src/server/write_access.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "ai/mcp-server/src/surface/surface_result.hpp"
#include "core/part/atomic_write.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::surface {

namespace {

using control::ControlCallError;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

ControlCallError refuse(std::string text) {
  return ControlCallError::with(control::ControlErrorKind::BadRequest, std::move(text));
}

// File work of the tool runs here, off the threads that serve the protocol.
asio::thread_pool& file_workers() {
  // One thread, so report writes queue up and run one after another; the pool is built at the
  // first report.
  static asio::thread_pool pool(1);
  return pool;
}

// Takes both strings by value: the coroutine starts later, on the pool, and its frame has to own
// what it reads.
asio::awaitable<std::expected<void, std::string>> write_report_job(std::string path, std::string text) {
  co_return write_report_text(path, text);
}

// The reply is turned into text here, before the move to the pool, so the worker handles plain
// strings and does not touch the reply. The caller awaits at once and keeps the reply alive
// meanwhile.
asio::awaitable<std::expected<void, std::string>> write_report_off_thread(std::string path, const JsonValue& reply) {
  // The job is a named local before it is awaited: g++ 12 destroys a
  // coroutine argument built inside a co_await expression twice.
  asio::awaitable<std::expected<void, std::string>> job =
      write_report_job(std::move(path), json::to_pretty_text(reply));
  try {
    co_return co_await asio::co_spawn(file_workers(), std::move(job), asio::use_awaitable);
  } catch (const std::exception& e) {
    co_return std::unexpected(fmt::format("report writer failed: {}", e.what()));
  }
}

asio::awaitable<ToolOutcome> analyze_surfaces(std::shared_ptr<const ServerContext> context, AnalyzeSurfacesArgs args) {
  auto report_path = settle_report_path(args.report_path);
  if (!report_path) co_return tool_error(report_path.error(), false);
  // An optional inside an expected: one star gives the optional, empty when no report is wanted,
  // and two give the path. The checked path replaces it and is the one written and reported below.
  if (*report_path) {
    auto written = co_await checked_write_path(context->roots.get(), **report_path, FileKind::SurfaceReport,
                                               WriteOptions{.overwrite = args.overwrite.value_or(false)});
    if (!written) co_return tool_error(written.error(), false);
    *report_path = std::move(*written);
  }

  std::string model_id;
  // A model id of blanks is trimmed to nothing and so treated like a missing one.
  if (args.model_id) model_id = std::string(core::trim_unicode_white_space(*args.model_id));
  if (model_id.empty()) {
    auto models = co_await control::control_call(*context->client, "list_models", JsonValue(JsonObject{}));
    if (!models) co_return tool_error(models.error(), false);
    auto only = only_analysable_model(*models);
    if (!only) co_return bad_request_error(std::move(only.error()));
    model_id = std::move(*only);
  }

  JsonObject params;
  params.insert("modelId", model_id);
  if (auto checked = analyze_surfaces_params(args, params); !checked) {
    co_return bad_request_error(std::move(checked.error()));
  }
  auto reply = co_await control::control_call(*context->client, "analyze_surfaces", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), false);

  if (*report_path) {
    auto written = co_await write_report_off_thread(**report_path, *reply);
    if (!written) co_return bad_request_error(std::move(written.error()));
  }
  co_return ToolResult::text(analysis_reply_text(*reply, args.max_listed.value_or(kDefaultMaxListed), *report_path));
}

}  // namespace

std::expected<std::optional<std::string>, ControlCallError> settle_report_path(
    const std::optional<std::string>& report_path) {
  // No path and a blank one both mean no report, which is a success with an empty optional, not an
  // error.
  if (!report_path || core::trim_unicode_white_space(*report_path).empty()) return std::nullopt;
  auto path = resolve_file_argument(*report_path);
  if (!path) return std::unexpected(std::move(path.error()));
  const std::optional<std::string_view> extension = modeling::path_extension(*path);
  if (!extension || !core::ascii_equal_ignoring_case(*extension, "json")) {
    return std::unexpected(refuse("report_path must end in .json"));
  }
  std::error_code ec;
  // The error_code form does not throw; a path that does not exist yet gives false and goes on,
  // while a folder named out.json is refused.
  if (std::filesystem::is_directory(*path, ec)) {
    return std::unexpected(refuse("report_path is a directory; give a file path ending in .json"));
  }
  return std::optional<std::string>(std::move(*path));
}

std::expected<std::string, std::string> only_analysable_model(const JsonValue& models) {
  std::vector<std::pair<std::string, std::string>> candidates;
  if (const JsonArray* list = models.as_array()) {
    for (const JsonValue& m : *list) {
      const std::string* kind = format::text_member(m, "kind");
      const std::string* id = format::text_member(m, "modelId");
      // Entries of another kind or without an id are skipped, so one part beside two entries of
      // other kinds is still the single candidate.
      if (kind == nullptr || (*kind != "part" && *kind != "imported") || id == nullptr) continue;
      const std::string* name = format::text_member(m, "name");
      candidates.emplace_back(*id, name != nullptr ? *name : std::string());
    }
  }
  if (candidates.empty()) return std::unexpected(std::string("no part or imported model is open; open or create one first"));
  // Exactly one candidate is taken without asking; with two the caller gets a text such as: pass
  // model_id (one of: m1 "Hood", m2 "Roof").
  if (candidates.size() == 1) return std::move(candidates.front().first);
  std::string listed;
  for (const auto& [id, name] : candidates) {
    if (!listed.empty()) listed += ", ";
    // The name goes in as it is: the client reads it, nothing parses it.
    listed += fmt::format("{} \"{}\"", id, name);
  }
  return std::unexpected(fmt::format("several models are open; pass model_id (one of: {})", listed));
}

std::expected<void, std::string> write_report_text(const std::string& path, std::string_view text) {
  const std::filesystem::path file(path);
  const std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  // A bare file name has no parent folder to make. Folders that already exist are no error, which
  // is why ec is tested and not the return value.
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
  }
  return part::write_file_atomic(file, text);
}

std::string analysis_reply_text(const JsonValue& reply, std::uint64_t max_listed,
                                std::optional<std::string_view> report_path) {
  // Both parts of the answer are made from this one value, so the wording and the JSON cannot
  // disagree about what was cut.
  const JsonValue compact = compact_surface_result(reply, max_listed, report_path);
  return fmt::format("{}\nStructured result (JSON):\n{}", surface_result_text(compact),
                     format::reply_json_text(compact));
}

// The input schema and the handler are made from the same argument type, so a new argument has to
// be added there to reach both.
ToolRegistry surface_tools() {
  ToolRegistry r;
  r.add({"analyze_surfaces",
         "Class-A surface check of a part or imported model: per edge the G0 gap, G1 angle, G2 curvature difference, "
         "the continuity reached and whether spec passes; per face curvature, radius, ripples, slivers. Failing "
         "edges worst first (max_listed); report_path writes everything. Show zebra or curvature renders too: the "
         "numbers alone do not make class A. Ids are per body. Topic \"surface_analysis\".",
         args::input_schema<AnalyzeSurfacesArgs>(), tool_annotations("Analyze surfaces", false, false, true)},
        route<AnalyzeSurfacesArgs>(analyze_surfaces));
  return r;
}

}  // namespace lv::mcp::surface
