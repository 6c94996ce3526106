#pragma once
// The model-method executor: one model method of the control protocol run
// against the CAD core. The control server reads the request into a
// ControlCommand (control_command.hpp), applies its gates and runs
// execute_control_command as one job on the blocking pool; the executor
// calls the core operation of the page's command of the same name (two for
// export_model: the format, then the export), waits for it and builds the
// reply's result. It emits no event, touches no socket, holds no KeepAwake
// guard and never polls cancellation itself: for tracked operations the
// server makes the operation's cancel token current on the job's thread,
// and the core answers `cancelled` when it is honoured.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/control/control_command.hpp"
#include "bindings/desktop-plugin/control/control_params.hpp"
#include "core/document/lumovessa_state.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

// A call that succeeded.
struct ExecOutput {
  json::JsonValue value;  // the reply's `result`; null when its builder failed
  // The model the call changed or created: present for undo, redo,
  // new_part, save_part, import_dxf, rebuild_part, new_assembly,
  // convert_to_part, and for apply_operations and apply_assembly_operations
  // only when the transaction committed. The server marks the operation
  // committed and announces the change for it.
  std::optional<std::string> changed_model;
};

// "not a part method: {method}" (code `internal`), for a method name that
// is not exactly one of the 23 model methods.
ControlError not_a_part_method_error(std::string_view method);

// A served model method whose core is not in this build yet (the assembly
// methods): `unsupported` "{method} is not available yet: assemblies are not
// regenerated in this build".
ControlError not_available_yet_error(std::string_view method);

// Runs `command` (moved in: its ops and values go to the core without a
// copy). The core's error comes back unchanged, code, message, hint,
// featureId and opIndex; a failing call changes nothing. Absent members
// reach the core as the empty text or JSON null, which the core refuses
// with its own error.
std::expected<ExecOutput, ControlError> execute_control_command(document::LumovessaState& state,
                                                                ControlCommand command);

// The import options of import_dxf: a copy of `params` without its member
// `path` (which goes to the import on its own); a `params` that is no
// object is handed on as it is.
json::JsonValue dxf_import_options(const json::JsonValue& params);

}  // namespace lv::desktop_plugin::control
