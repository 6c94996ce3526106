#pragma once
// The DXF commands of the page: inspect a drawing before importing it, and
// import it as a new sketch feature of an open part or of a new part. The
// import commits through the part transaction and is announced by the
// model-changed event before its reply.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/command.hpp"
#include "core/document/dxf_import.hpp"

namespace lv::desktop_plugin {

struct InspectDxfArgs {
  std::string path;
  std::optional<std::string> units;
  std::optional<double> scale;
};
struct ImportDxfArgs {
  std::string path;
  json::JsonValue options;  // an empty object when absent
};
std::expected<InspectDxfArgs, std::string> read_inspect_dxf_args(const Args& args);
std::expected<ImportDxfArgs, std::string> read_import_dxf_args(const Args& args);

// "modelId", "sketchId", "newPart", "document", "report", "import".
std::string dxf_import_text(const document::DxfImportOutcome& outcome);

void inspect_dxf_command(const std::shared_ptr<App>& app, CommandRequest& request);
void import_dxf_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
