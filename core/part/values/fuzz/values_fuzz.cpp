// Drives the expression language, the parameter evaluation, the size
// designations and the value records' JSON readers with arbitrary input.
// The first byte picks the reader; the rest is the input text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/part/values/appearance.hpp"
#include "core/part/values/document_rules.hpp"
#include "core/part/values/expr_lang.hpp"
#include "core/part/values/hole_tables.hpp"
#include "core/part/values/material.hpp"
#include "core/part/values/parameters.hpp"
#include "core/part/values/plane.hpp"
#include "core/part/values/selectors.hpp"
#include "core/part/values/styles.hpp"
#include "kernel/json/text_reader.hpp"

// Results are discarded because the run only looks for crashes and similar failures, not for right
// answers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no reader to pick, and size - 1 below would wrap.
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace lv::part;
  // The remainder maps every byte to a reader, so bytes 1 and 7 both reach case 1.
  switch (data[0] % 6) {
    case 0: {
      ParameterScope scope;
      // One computed and one failed parameter let the input name either kind.
      scope.values["w"] = 10;
      scope.errors["bad"] = "division by zero";
      (void)expr_to_number(scope, Expr(std::string(text)));
      if (auto tree = tokenize_expr(text)) (void)collect_expr_names(*tree);
      break;
    }
    case 1:
      (void)resolve_thread_size(text, false);
      (void)resolve_thread_size(text, true);
      (void)named_colour_to_hex(text);
      (void)resolve_material(MaterialSpec{std::string(text)});
      break;
    default: {
      // Cases 2 to 5 share this parse; text that is not readable JSON ends the run here.
      auto value = lv::json::read_raw_json_value(text);
      if (!value) break;
      const auto& v = *value;
      switch (data[0] % 6) {
        case 2:
          (void)read_face_selector(v);
          (void)read_edge_selector(v, TooLongArray::FewerElementsInArray);
          break;
        case 3:
          // The check runs only on a plane that was read successfully.
          if (auto p = read_plane(v)) (void)check_plane_spec(*p);
          break;
        case 4:
          // Needs both a successful read and a material actually present before dereferencing
          // twice.
          if (auto m = read_material_spec(v); m && *m) (void)resolve_material(**m);
          (void)read_body_styles(v);
          break;
        case 5:
          if (auto params = read_parameters(v)) (void)evaluate_parameters(*params);
          break;
      }
    }
  }
  return 0;
}
