#pragma once
// The argument record of the model methods of the control protocol, read
// from a request's `params` before anything runs. The control server reads
// a request for one of the 23 model methods into a ControlCommand with
// read_control_command and hands it to execute_control_command
// (executor.hpp) as one job; the first refusal is the request's answer and
// nothing is registered or changed.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/control/control_params.hpp"
#include "bindings/desktop-plugin/control/structured_args.hpp"
#include "core/assembly/mate_ref.hpp"
#include "core/part/sketch/solver/sketch_solve.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

// The model methods: read here, run by the executor.
inline constexpr std::array<std::string_view, 23> kModelMethods{
    "undo",           "redo",         "new_part",          "save_part",          "import_dxf",
    "edit_sketch",    "inspect_dxf",  "get_document",      "rebuild_part",       "new_assembly",
    "get_assembly",   "assembly_bom", "mate_options",      "export_model",       "solve_sketch",
    "solve_assembly", "mass_properties", "convert_to_part", "apply_operations",  "export_sketch_dxf",
    "check_interference", "recognize_features", "apply_assembly_operations"};

// Exact, case-sensitive.
bool is_model_method(std::string_view method) noexcept;

// One model-method request. Every member a method does not read keeps its
// default; a JSON null in `params` counts as absent everywhere.
struct ControlCommand {
  std::string method;     // as received
  json::JsonValue params; // the whole `params`, whatever its type
  std::optional<std::string> model_id;  // every method but new_part, new_assembly, inspect_dxf, import_dxf
  std::optional<std::string> name;      // new_part, new_assembly
  std::optional<json::JsonValue> document;  // new_part, new_assembly; not looked into
  std::optional<std::string> path;      // absolute: save_part, export_model, inspect_dxf, import_dxf, export_sketch_dxf
  std::optional<std::string> format;    // export_model; not compared with the format names here
  std::optional<std::string> sketch_id; // export_sketch_dxf
  std::optional<std::string> body_id;   // mass_properties, recognize_features
  std::optional<json::JsonValue> sketch;  // an object: solve_sketch, edit_sketch
  std::optional<json::JsonValue> edits;   // an array or an object: edit_sketch
  std::optional<part::solver::DragSpec> dragged;  // solve_sketch
  std::optional<AssemblyDrag> drag;               // solve_assembly
  std::optional<double> density;                  // assembly_bom, g/cm³, finite and above 0
  BomStructure structure = BomStructure::Top;     // assembly_bom
  std::optional<std::vector<std::string>> components;  // check_interference
  std::optional<assembly::MateRef> a;                  // mate_options
  std::optional<assembly::MateRef> b;
  std::optional<std::vector<json::JsonValue>> ops;  // apply_operations, apply_assembly_operations
  bool dry_run = false;
  bool strict = true;
  bool force = false;  // rebuild_part
};

// Reads `params` for `method`: `modelId` first (unless the method is one of
// the four that take none: "missing string parameter 'modelId'"), then the
// method's own members in a fixed order; paths must begin with "/" ("path
// must be absolute"). Only reads.
std::expected<ControlCommand, ControlError> read_control_command(std::string method, json::JsonValue params);

}  // namespace lv::desktop_plugin::control
