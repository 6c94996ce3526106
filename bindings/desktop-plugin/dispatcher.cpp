/*
 * Maps command names to functions through one constant table and starts the function found. A
 * lookup walks the rows in order of name length and stops early, so the order of the table is part
 * of the algorithm and not just layout. Dispatch then either calls the body directly or moves the
 * request into a task on the app's runtime. The table is fixed at compile time and never written,
 * so lookups need no locking.
 */
#include "bindings/desktop-plugin/dispatcher.hpp"

#include <utility>

#include "bindings/desktop-plugin/account_commands.hpp"
#include "bindings/desktop-plugin/ai_client_commands.hpp"
#include "bindings/desktop-plugin/analysis_commands.hpp"
#include "bindings/desktop-plugin/assembly_commands.hpp"
#include "bindings/desktop-plugin/design_commands.hpp"
#include "bindings/desktop-plugin/drawing_commands.hpp"
#include "bindings/desktop-plugin/element_name_commands.hpp"
#include "bindings/desktop-plugin/dxf_commands.hpp"
#include "bindings/desktop-plugin/file_dialog_commands.hpp"
#include "bindings/desktop-plugin/image_file_commands.hpp"
#include "bindings/desktop-plugin/menu_commands.hpp"
#include "bindings/desktop-plugin/model_commands.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/shell_commands.hpp"
#include "bindings/desktop-plugin/sketch_commands.hpp"

namespace lv::desktop_plugin {
namespace {

// Short names that keep the table below in columns. An inline body holds up the caller of
// dispatch_command until it returns, so slow work belongs under T.
constexpr RunKind I = RunKind::Inline;
constexpr RunKind T = RunKind::Task;

// Sorted by name length; within one length in the order the page's command
// list gives them. Lengths 5, 6 and 22 hold no command.
constexpr std::array<CommandEntry, kCommandCount> kCommands{{
    {"undo", T, undo_command},
    {"redo", T, redo_command},
    {"measure", T, measure_command},
    {"ui_ready", I, ui_ready_command},
    {"new_part", T, new_part_command},
    {"app_info", I, app_info_command},
    {"open_file", T, open_file_command},
    {"get_model", I, get_model_command},
    {"save_part", T, save_part_command},
    {"import_dxf", T, import_dxf_command},
    {"report_bug", I, report_bug_command},
    {"api_health", T, api_health_command},
    {"log_message", I, log_message_command},
    {"ui_response", I, ui_response_command},
    {"list_models", I, list_models_command},
    {"close_model", I, close_model_command},
    {"edit_sketch", T, edit_sketch_command},
    {"inspect_dxf", T, inspect_dxf_command},
    {"new_drawing", T, new_drawing_command},
    {"get_drawing", T, get_drawing_command},
    {"auth_status", I, auth_status_command},
    {"backend_info", I, backend_info_command},
    {"startup_args", I, startup_args_command},
    {"control_info", I, control_info_command},
    {"get_document", I, get_document_command},
    {"rebuild_part", T, rebuild_part_command},
    {"export_model", T, export_model_command},
    {"solve_sketch", T, solve_sketch_command},
    {"drawing_undo", T, drawing_undo_command},
    {"drawing_redo", T, drawing_redo_command},
    {"new_assembly", T, new_assembly_command},
    {"get_assembly", I, get_assembly_command},
    {"assembly_bom", T, assembly_bom_command},
    {"mate_options", T, mate_options_command},
    {"check_design", T, check_design_command},
    {"cancel_close", I, cancel_close_command},
    {"auth_sign_in", I, auth_sign_in_command},
    {"update_check", T, update_check_command},
    {"recovery_list", I, recovery_list_command},
    {"recovery_open", T, recovery_open_command},
    {"confirm_close", I, confirm_close_command},
    {"request_close", I, request_close_command},
    {"auth_sign_out", T, auth_sign_out_command},
    {"update_status", I, update_status_command},
    {"element_names", T, element_names_command},
    {"export_drawing", T, export_drawing_command},
    {"solve_assembly", T, solve_assembly_command},
    {"save_text_file", T, save_text_file_command},
    {"pick_open_file", T, pick_open_file_command},
    {"pick_save_file", T, pick_save_file_command},
    {"update_install", T, update_install_command},
    {"version_status", I, version_status_command},
    {"debug_write_png", I, debug_write_png_command},
    {"mass_properties", T, mass_properties_command},
    {"curvature_field", T, curvature_field_command},
    {"curvature_combs", T, curvature_combs_command},
    {"save_image_file", T, save_image_file_command},
    {"read_image_file", T, read_image_file_command},
    {"convert_to_part", T, convert_to_part_command},
    {"get_preferences", I, get_preferences_command},
    {"set_preferences", I, set_preferences_command},
    {"recovery_remove", I, recovery_remove_command},
    {"contact_support", I, contact_support_command},
    {"cancel_operation", I, cancel_operation_command},
    {"apply_operations", T, apply_operations_command},
    {"analyze_surfaces", T, analyze_surfaces_command},
    {"recovery_discard", I, recovery_discard_command},
    {"set_recent_files", I, set_recent_files_command},
    {"export_sketch_dxf", T, export_sketch_dxf_command},
    {"recovery_snapshot", I, recovery_snapshot_command},
    {"ai_clients_status", T, ai_clients_status_command},
    {"connect_ai_client", T, connect_ai_client_command},
    {"version_check_now", T, version_check_now_command},
    {"running_operations", I, running_operations_command},
    {"check_interference", T, check_interference_command},
    {"recognize_features", T, recognize_features_command},
    {"third_party_notices", I, third_party_notices_command},
    {"auth_cancel_sign_in", I, auth_cancel_sign_in_command},
    {"disconnect_ai_client", T, disconnect_ai_client_command},
    {"set_menu_accelerators", I, set_menu_accelerators_command},
    {"version_open_download", I, version_open_download_command},
    {"take_pending_open_files", I, take_pending_open_files_command},
    {"apply_drawing_operations", T, apply_drawing_operations_command},
    {"apply_assembly_operations", T, apply_assembly_operations_command},
}};

}  // namespace

// The span refers to a constant with static storage, so it and pointers to its rows stay valid for
// the whole run. The row count must match kCommandCount: one row too many does not compile, while
// one too few leaves a last row with an empty name and a null body.
std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
  // Refuses impossible lengths before any row is read. The bounds have to follow the table: "undo"
  // has 4 characters and "apply_assembly_operations" 25, so a longer new command would never be
  // found until the maximum is raised.
  if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength) return nullptr;
  for (const CommandEntry& entry : kCommands) {
    // Rows from here on are at least this long, so no match can follow. A six-letter name passes
    // "undo" and "redo" and stops at "measure", which has 7. A row put in the wrong place breaks
    // this: a four-letter name listed after "measure" would never be reached.
    if (entry.name.size() > name.size()) break;
    // Comparing string views checks the sizes as well as the characters, so shorter rows that were
    // not skipped cannot match by prefix. With a duplicate name the first row would win.
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool dispatch_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const CommandEntry* entry = find_command(request.name);
  // Both an unknown name and a row without a body end here, before the request has been moved or
  // changed, so the caller can still answer it.
  if (entry == nullptr || entry->body == nullptr) return false;
  if (entry->run == RunKind::Inline) {
    // The body works on the caller's own request object, which therefore has to stay valid only
    // for the length of this call.
    entry->body(app, request);
    return true;
  }
  // The task owns what it needs: a shared pointer that keeps the app alive, a copy of the function
  // pointer and the request itself. After this line the caller's request has been moved from and
  // must not be used for an answer. The lambda is mutable because the body takes the request by
  // non-const reference, and a captured value would otherwise be const.
  app->runtime->spawn([app, body = entry->body, taken = std::move(request)]() mutable { body(app, taken); });
  // True means only that the request was taken over; the command may still be running, or may
  // later answer with an error.
  return true;
}

}  // namespace lv::desktop_plugin
