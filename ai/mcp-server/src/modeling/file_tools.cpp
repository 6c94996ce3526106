/*
 * Turns the arguments of the two file tools into a settled path and format, has the path checked,
 * sends one write command and words the reply. Both coroutines settle first, then await
 * checked_write_path, then make the control call that writes; a refusal in either of the first two
 * steps ends the tool before that command is sent. Saving also asks for the model beforehand,
 * because its kind decides which extensions are accepted. The path returned by the check replaces
 * the settled one in the command.
 */
#include "ai/mcp-server/src/modeling/file_tools.hpp"

#include <fmt/format.h>

#include <array>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/string_items.hpp"
#include "ai/mcp-server/src/server/path_argument.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "ai/mcp-server/src/server/write_access.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp::modeling {

namespace {

using control::ControlCallError;
using control::ControlErrorKind;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

constexpr std::uint64_t kKilobyte = 1024;
constexpr std::uint64_t kMegabyte = 1024 * 1024;

struct FormatInfo {
  ExportFormat format;
  std::string_view word;
  std::string_view name;
};
// format_name and format_word index this table by the enum's value, so the rows must stay in the
// order of ExportFormat. `word` is at once the file extension and the `format` parameter sent;
// `name` is for messages.
constexpr std::array<FormatInfo, 5> kFormats = {{
    {ExportFormat::Step, "step", "STEP"},
    {ExportFormat::Stl, "stl", "STL"},
    {ExportFormat::ThreeMf, "3mf", "3MF"},
    {ExportFormat::Obj, "obj", "OBJ"},
    {ExportFormat::Dxf, "dxf", "DXF"},
}};

std::optional<ExportFormat> extension_format(std::string_view extension) {
  const std::string e = core::ascii_lower(extension);
  // The table holds one word per format, so the second STEP ending is handled here. The text is
  // lowered first, so "STP" works too.
  if (e == "stp") return ExportFormat::Step;
  for (const FormatInfo& f : kFormats) {
    if (e == f.word) return f.format;
  }
  return std::nullopt;
}

// Refusals made here have the same type as a failed control call, so the tools turn both into a
// result through tool_error.
ControlCallError refusal(std::string text) { return ControlCallError::with(ControlErrorKind::BadRequest, std::move(text)); }

// The final component of a path: the text after its last "/".
std::string_view final_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string_view format_name(ExportFormat format) noexcept { return kFormats[static_cast<std::size_t>(format)].name; }
std::string_view format_word(ExportFormat format) noexcept { return kFormats[static_cast<std::size_t>(format)].word; }

std::optional<std::string_view> path_extension(std::string_view path) noexcept {
  const std::string_view name = final_component(path);
  // Without the test for "..", its second dot would count as the start of an empty extension.
  if (name.empty() || name == "..") return std::nullopt;
  // Only the last dot counts: "part.v2.step" gives "step". The result is a view into `path` and
  // lasts only as long as that text.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string with_extension(std::string_view path, std::string_view extension) {
  const std::string_view name = final_component(path);
  if (name.empty() || name == "..") return std::string(path);
  return fmt::format("{}.{}", path, extension);
}

std::expected<ExportPlan, ControlCallError> settle_export(const ExportModelArgs& args) {
  ExportPlan plan;
  if (args.sketch) {
    const std::string_view trimmed = core::trim_unicode_white_space(*args.sketch);
    // A blank sketch id counts as not given, so it neither selects DXF nor clashes with another
    // format.
    if (!trimmed.empty()) plan.sketch = std::string(trimmed);
  }
  auto path = resolve_file_argument(args.path);
  if (!path) return std::unexpected(std::move(path.error()));
  std::optional<ExportFormat> format = args.format;
  const auto extension = path_extension(*path);
  // A sketch picks the format only when neither the argument nor the path names one: "s1" with
  // "/w/outline" leads to "/w/outline.dxf", while "/w/outline.step" stays STEP and is refused
  // further down.
  if (!format && plan.sketch && !extension) format = ExportFormat::Dxf;
  if (extension) {
    const auto named = extension_format(*extension);
    if (!named) {
      return std::unexpected(refusal(fmt::format(
          "unsupported export extension .{}; use .step/.stp (STEP), .stl, .3mf, .obj or .dxf (a sketch)", *extension)));
    }
    // Extension and format may both be given if they agree: "/w/a.STP" with step passes and keeps
    // its spelling.
    if (format && *format != *named) {
      return std::unexpected(refusal(fmt::format("the path ends in .{} ({}) but format is \"{}\"; make them match",
                                                 *extension, format_name(*named), format_word(*format))));
    }
    format = *named;
    // `extension` is a view into this path, so the move has to come after its last use.
    plan.path = std::move(*path);
  } else {
    if (!format) {
      return std::unexpected(refusal("give `format` (\"step\", \"stl\", \"3mf\", \"obj\" or \"dxf\") or a path ending "
                                     "in .step, .stp, .stl, .3mf, .obj or .dxf"));
    }
    plan.path = with_extension(*path, format_word(*format));
  }
  plan.format = *format;
  // Tested once the format is final, whichever way it was found. Together with the next test this
  // makes a sketch id present exactly when the format is DXF, so export_text and export_model read
  // `plan.sketch` for DXF without a check.
  if (plan.format == ExportFormat::Dxf && !plan.sketch) {
    return std::unexpected(refusal("DXF export writes one sketch: give `sketch` (a sketch feature id from get_part). For "
                                   "a 2D drawing with views use export_drawing."));
  }
  if (plan.format != ExportFormat::Dxf && plan.sketch) {
    return std::unexpected(refusal(fmt::format(
        "`sketch` exports a 2D DXF, but the format is {}; drop `sketch` or use a .dxf path", format_name(plan.format))));
  }
  return plan;
}

std::expected<std::string, ControlCallError> settle_save_path(std::string_view argument, bool drawing) {
  auto path = resolve_file_argument(argument);
  if (!path) return std::unexpected(std::move(path.error()));
  const auto extension = path_extension(*path);
  // A path without an extension becomes a part or a drawing, never an assembly: "/w/arm" gives
  // "/w/arm.lvcad", or "/w/arm.lvdrw" for a drawing. An assembly needs its extension written out.
  if (!extension) return with_extension(*path, drawing ? "lvdrw" : "lvcad");
  const std::string e = core::ascii_lower(*extension);
  if (drawing) {
    if (e == "lvdrw") return std::move(*path);
    return std::unexpected(refusal(fmt::format(
        "this model is a drawing: save_part writes Lumovessa drawing files, so the path must end in .lvdrw (got .{}). "
        "Use export_drawing for PDF, DXF or SVG.",
        *extension)));
  }
  if (e == "lvcad" || e == "lvasm") return std::move(*path);
  return std::unexpected(refusal(fmt::format(
      "save_part writes Lumovessa part files (.lvcad) and assemblies (.lvasm), so the path must end in one of them "
      "(got .{}). Use export_model for STEP or STL.",
      *extension)));
}

std::string size_note(const JsonValue& reply) {
  const auto n = format::unsigned_member(reply, "bytes");
  if (!n) return {};
  // The unit is chosen from the raw count: 1023 stays in bytes, 1536 gives "1.5 KB" and 1572864
  // gives "1.5 MB".
  if (*n < kKilobyte) return fmt::format(" ({} bytes)", *n);
  if (*n < kMegabyte) return fmt::format(" ({:.1f} KB)", static_cast<double>(*n) / static_cast<double>(kKilobyte));
  return fmt::format(" ({:.1f} MB)", static_cast<double>(*n) / static_cast<double>(kMegabyte));
}

std::string export_text(const ExportModelArgs& args, const ExportPlan& plan, const JsonValue& reply) {
  const std::string* shown = format::text_member(reply, "path");
  // The path named in the reply wins over the one sent; the latter is shown only when the reply
  // has none.
  const std::string_view path = shown ? std::string_view(*shown) : std::string_view(plan.path);
  if (plan.format == ExportFormat::Dxf) {
    return fmt::format("Exported sketch {} of model {} as DXF to {}{} (sketch coordinates, mm).", *plan.sketch,
                       args.model_id, path, size_note(reply));
  }
  std::string text = fmt::format("Exported model {} as {} to {}{}.", args.model_id, format_name(plan.format), path,
                                 size_note(reply));
  const JsonValue* warnings = reply.is_object() ? reply.find("warnings") : nullptr;
  if (warnings != nullptr && warnings->is_array()) {
    const auto items = format::string_items(*warnings->as_array());
    // An empty list adds no warning line, so a plain success stays one sentence. One item reads "1
    // issue", two read "2 issues".
    if (!items.empty()) {
      fmt::format_to(std::back_inserter(text), "\nWARNING: the file is incomplete or approximate ({} issue{}):",
                     items.size(), items.size() == 1 ? "" : "s");
      for (const std::string& item : items) fmt::format_to(std::back_inserter(text), "\n- {}", item);
    }
  }
  return text;
}

std::string save_text(std::string_view model_id, std::string_view path_sent, bool drawing, const JsonValue& reply) {
  // Each detail is left out when the reply lacks it: revision 7 and 2048 bytes without a hash give
  // " (revision 7, 2048 bytes)", and no details give no brackets at all.
  std::vector<std::string> details;
  if (const auto revision = format::unsigned_member(reply, "revision")) {
    details.push_back(fmt::format("revision {}", *revision));
  }
  if (const auto bytes = format::unsigned_member(reply, "bytes")) details.push_back(fmt::format("{} bytes", *bytes));
  if (const std::string* sha = format::text_member(reply, "sha256")) details.push_back(fmt::format("sha256 {}", *sha));
  const std::string detail_text = details.empty() ? std::string() : fmt::format(" ({})", fmt::join(details, ", "));
  const std::string* shown = format::text_member(reply, "path");
  const std::string_view path = shown ? std::string_view(*shown) : path_sent;
  if (drawing) {
    return fmt::format("Saved drawing {} to {}{} (it refers to its part file); reopen it with open_step_file.",
                       model_id, path, detail_text);
  }
  return fmt::format("Saved part {} to {}{}. It keeps all parameters and features; reopen it with open_step_file.",
                     model_id, path, detail_text);
}

namespace {

FileKind export_kind(ExportFormat format) {
  switch (format) {
    case ExportFormat::Step: return FileKind::Step;
    case ExportFormat::Stl: return FileKind::Stl;
    case ExportFormat::ThreeMf: return FileKind::ThreeMf;
    case ExportFormat::Obj: return FileKind::Obj;
    case ExportFormat::Dxf: return FileKind::Dxf;
  }
  // Reached only for a value outside the enum. As the switch has no default label, compilers can
  // warn when a new format lacks a case.
  return FileKind::Step;
}

FileKind saved_kind(std::string_view path) {
  const auto extension = path_extension(path);
  // Lowered before the comparison, so "ARM.LVASM" counts as an assembly. Whatever is neither an
  // assembly nor a drawing is taken as a part.
  const std::string e = extension ? core::ascii_lower(*extension) : std::string();
  if (e == "lvasm") return FileKind::Assembly;
  if (e == "lvdrw") return FileKind::Drawing;
  return FileKind::Part;
}

}  // namespace

// Context and arguments come by value, so the coroutine frame owns them and they stay valid across
// each co_await.
asio::awaitable<ToolOutcome> export_model(std::shared_ptr<const ServerContext> context, ExportModelArgs args) {
  auto plan = settle_export(args);
  if (!plan) co_return tool_error(plan.error(), true);
  // Awaited before the command is built, so a refused path never reaches the desktop program. A
  // missing `overwrite` means false.
  auto written = co_await checked_write_path(context->roots.get(), plan->path, export_kind(plan->format),
                                             WriteOptions{.overwrite = args.overwrite.value_or(false)});
  if (!written) co_return tool_error(written.error(), true);
  plan->path = std::move(*written);
  JsonObject params;
  params.insert("modelId", args.model_id);
  params.insert("path", plan->path);
  std::string method = "export_model";
  // A sketch goes through a control method of its own, which gets the sketch id in place of a
  // format.
  if (plan->format == ExportFormat::Dxf) {
    method = "export_sketch_dxf";
    params.insert("sketchId", *plan->sketch);
  } else {
    params.insert("format", std::string(format_word(plan->format)));
  }
  auto reply = co_await control::control_call(*context->client, std::move(method), JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(export_text(args, *plan, *reply));
}

asio::awaitable<ToolOutcome> save_part(std::shared_ptr<const ServerContext> context, SavePartArgs args) {
  JsonObject query;
  query.insert("modelId", args.model_id);
  // The kind only picks the file rule; when it cannot be learned, the part
  // rule applies and the save itself reports what is wrong.
  auto model = co_await control::control_call(*context->client, "get_model", JsonValue(std::move(query)));
  // `model` holds an error when the call failed, so it is tested before it is read; the kind is
  // then null and `drawing` false.
  const std::string* kind = model ? format::text_member(*model, "kind") : nullptr;
  const bool drawing = kind != nullptr && *kind == "drawing";
  auto settled = settle_save_path(args.path, drawing);
  if (!settled) co_return tool_error(settled.error(), true);
  WriteOptions options{.overwrite = args.overwrite.value_or(false)};
  // Gives the path check the model's own `sourcePath`. It stays unset when get_model failed or the
  // path is missing or empty.
  if (const std::string* own = model ? format::text_member(*model, "sourcePath") : nullptr; own && !own->empty()) {
    options.own_file = *own;
  }
  auto path = co_await checked_write_path(context->roots.get(), *settled, saved_kind(*settled), std::move(options));
  if (!path) co_return tool_error(path.error(), true);
  JsonObject params;
  params.insert("modelId", args.model_id);
  params.insert("path", *path);
  auto reply = co_await control::control_call(*context->client, "save_part", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  // `drawing` chose the extension rule above and now picks the wording, so the two agree even when
  // the kind could not be learned.
  co_return ToolResult::text(save_text(args.model_id, *path, drawing, *reply));
}

}  // namespace lv::mcp::modeling
