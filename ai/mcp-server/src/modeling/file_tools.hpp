#pragma once
// save_part and export_model: the tools that ask the desktop program to
// write a model to a file. Both settle the absolute path and the format
// before anything is sent, so that a relative path, an unknown extension or
// a format that contradicts the path is refused with the model untouched;
// the answers name the written file and its size (export warnings, the
// saved revision and SHA-256).

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/mcp-server/src/control/control_error.hpp"
#include "ai/mcp-server/src/protocol/types.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::modeling {

enum class ExportFormat { Step, Stl, ThreeMf, Obj, Dxf };

struct ExportModelArgs {
  std::string model_id;
  std::string path;
  std::optional<ExportFormat> format;
  std::optional<std::string> sketch;
  std::optional<bool> overwrite{};
};

struct SavePartArgs {
  std::string model_id;
  std::string path;
  std::optional<bool> overwrite{};
};

// "STEP", "STL", "3MF", "OBJ", "DXF"; the JSON word; the file extension.
std::string_view format_name(ExportFormat format) noexcept;
std::string_view format_word(ExportFormat format) noexcept;

// The text after the last "." of the final path component; nothing when
// there is no final component, it is "..", it has no "." or only a leading
// one (".hidden"). "part." has the empty extension.
std::optional<std::string_view> path_extension(std::string_view path) noexcept;

// The path with "." and the extension added to its final component; a path
// without one (ending in "/") or ending in ".." stays as it is.
std::string with_extension(std::string_view path, std::string_view extension);

// What export_model sends: the control method, the settled path, the format
// and the trimmed sketch id.
struct ExportPlan {
  std::string path;
  ExportFormat format = ExportFormat::Step;
  std::optional<std::string> sketch;
};
std::expected<ExportPlan, control::ControlCallError> settle_export(const ExportModelArgs& args);

// The path save_part sends for a drawing (true) or any other model.
std::expected<std::string, control::ControlCallError> settle_save_path(std::string_view argument, bool drawing);

// The reply's `bytes` as " (1023 bytes)", " (1.0 KB)", " (1.0 MB)"; empty
// without a whole count.
std::string size_note(const json::JsonValue& reply);

std::string export_text(const ExportModelArgs& args, const ExportPlan& plan, const json::JsonValue& reply);
std::string save_text(std::string_view model_id, std::string_view path_sent, bool drawing,
                      const json::JsonValue& reply);

asio::awaitable<protocol::ToolOutcome> export_model(std::shared_ptr<const ServerContext> context,
                                                    ExportModelArgs args);
asio::awaitable<protocol::ToolOutcome> save_part(std::shared_ptr<const ServerContext> context, SavePartArgs args);

}  // namespace lv::mcp::modeling

namespace lv::mcp::args {

template <>
struct EnumDecl<modeling::ExportFormat> {
  static constexpr std::string_view name = "ExportFormat";
  static constexpr EnumValue values[] = {
      {"step"},
      {"stl"},
      {"3mf"},
      {"obj"},
      {"dxf"},
  };
};

template <>
struct RecordDecl<modeling::ExportModelArgs> {
  using R = modeling::ExportModelArgs;
  static constexpr std::string_view name = "ExportModelArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::ExportModelArgs";
  static constexpr std::string_view doc = "Arguments of `export_model`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "The open model's id.",
            {.aliases = {"modelId"}}),
      field(&R::path, "path",
            "Absolute path; the extension (.step, .stp, .stl, .3mf, .obj, .dxf) is added when missing."),
      field(&R::format, "format",
            "Default: the extension's (dxf with sketch)."),
      field(&R::sketch, "sketch",
            "A sketch id of a part to write as DXF (sketch coordinates, mm).",
            {.aliases = {"sketch_id", "sketchId"}}),
      field(&R::overwrite, "overwrite",
            "Replace an existing file of this format (after asking the user)."));
};

template <>
struct RecordDecl<modeling::SavePartArgs> {
  using R = modeling::SavePartArgs;
  static constexpr std::string_view name = "SavePartArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::SavePartArgs";
  static constexpr std::string_view doc = "Arguments of `save_part`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "The open model's id.", {.aliases = {"modelId"}}),
      field(&R::path, "path",
            "Absolute path; .lvcad (or .lvdrw for a drawing) is added when there is no extension."),
      field(&R::overwrite, "overwrite",
            "Replace another existing Lumovessa file (after asking the user)."));
};

}  // namespace lv::mcp::args
