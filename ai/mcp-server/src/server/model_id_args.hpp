#pragma once
// The argument record of every tool that needs nothing but the id of one
// open model (get_model_info, close_model, get_part, undo, redo,
// get_assembly, convert_to_part): one input schema shared by all of them.

#include <string>

#include "ai/mcp-server/src/server/arg_record.hpp"

namespace lv::mcp {

struct ModelIdArgs {
  // Taken unchanged; trimming and the blank test are the handlers'.
  std::string model_id;
};

}  // namespace lv::mcp

namespace lv::mcp::args {

template <>
struct RecordDecl<ModelIdArgs> {
  using R = ModelIdArgs;
  static constexpr std::string_view name = "ModelIdArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::ModelIdArgs";
  static constexpr std::string_view doc = "Arguments that identify one open model.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id",
            "The open model's id.",
            {.aliases = {"modelId"}}));
};

}  // namespace lv::mcp::args
