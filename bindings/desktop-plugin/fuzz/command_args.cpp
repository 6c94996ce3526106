// A command's argument text comes from the page: any bytes must read as the
// arguments of every command or give the argument error text, never crash.
// Reads that succeed must agree with the object they were taken from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/model_commands.hpp"

namespace {

using lv::desktop_plugin::Args;

// An error text of a reader: the argument error of the command.
void check_error(std::string_view command, const std::string& error) {
  const std::string keyed = "invalid args `";
  const std::string whole = "invalid args for command `" + std::string(command) + "`: ";
  if (!error.starts_with(keyed) && !error.starts_with(whole)) std::abort();
  if (error.find("for command `" + std::string(command) + "`") == std::string::npos) std::abort();
}

template <class Read>
void check(std::string_view command, const Read& read) {
  if (!read) check_error(command, read.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto object = lv::desktop_plugin::parse_args("get_model", text);
  if (!object) {
    check_error("get_model", object.error());
    return 0;
  }
  namespace dp = lv::desktop_plugin;
  check("apply_operations", dp::read_apply_operations_args(Args("apply_operations", *object)));
  check("new_part", dp::read_new_part_args(Args("new_part", *object)));
  check("rebuild_part", dp::read_rebuild_args(Args("rebuild_part", *object)));
  check("save_part", dp::read_save_part_args(Args("save_part", *object)));
  check("export_model", dp::read_export_model_args(Args("export_model", *object)));
  check("open_file", Args("open_file", *object).text("path"));
  check("cancel_operation", Args("cancel_operation", *object).text("operationId"));

  // A model id read is the member's string; a flag read is the member's
  // boolean; an absent or null optional is not given.
  const Args args("get_model", *object);
  const lv::json::JsonValue* member = object->find("modelId");
  const auto id = args.text("modelId");
  if (id && (member == nullptr || !member->is_string() || *member->as_string() != *id)) std::abort();
  const auto flag = args.optional_bool("dryRun");
  const lv::json::JsonValue* dry = object->find("dryRun");
  if (flag && flag->has_value() && (dry == nullptr || !dry->is_bool() || *dry->as_bool() != **flag)) std::abort();
  if (flag && !flag->has_value() && dry != nullptr && !dry->is_null()) std::abort();
  const auto ops = args.array("ops");
  if (ops && (object->find("ops") == nullptr || !object->find("ops")->is_array())) std::abort();
  return 0;
}
