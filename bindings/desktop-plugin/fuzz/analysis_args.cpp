// The arguments of the analysis commands come from the page and AI
// clients: any bytes must read as the arguments of curvature_field,
// curvature_combs, measure, mass_properties and analyze_surfaces or give
// the argument error text, never crash. Reads that succeed must agree with
// the object they came from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/analysis_commands.hpp"
#include "bindings/desktop-plugin/args.hpp"

namespace {

namespace dp = lv::desktop_plugin;

template <class Read>
void check(std::string_view command, const Read& read) {
  if (!read && !read.error().starts_with("invalid args `")) std::abort();
  if (!read && read.error().find("for command `" + std::string(command) + "`") == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto object = dp::parse_args("curvature_combs", text);
  if (!object) return 0;

  const auto field = dp::read_curvature_field_args(dp::Args("curvature_field", *object));
  check("curvature_field", field);
  if (field) {
    // Every word is a kind or the unknown-kind error; never anything else.
    const auto kind = dp::curvature_kind_from_text(field->kind);
    if (!kind && !kind.error().message.starts_with("unknown curvature kind '")) std::abort();
  }

  const auto combs = dp::read_curvature_combs_args(dp::Args("curvature_combs", *object));
  check("curvature_combs", combs);
  if (combs) {
    const auto n = dp::comb_samples(combs->samples);
    if (n < dp::kMinCombSamples || n > dp::kMaxCombSamples) std::abort();
    const auto* ids = object->find("edgeIds");
    if (ids == nullptr || !ids->is_array() || ids->as_array()->size() != combs->edge_ids.size()) std::abort();
  }

  check("measure", dp::read_measure_args(dp::Args("measure", *object)));
  check("mass_properties", dp::read_mass_properties_args(dp::Args("mass_properties", *object)));
  check("analyze_surfaces", dp::read_analyze_surfaces_args(dp::Args("analyze_surfaces", *object)));
  return 0;
}
