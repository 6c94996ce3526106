/*
 * Rebuilds an import feature in four steps: get the file's solids from the shared cache or the
 * kernel, choose among them, evaluate the placement, then name, move and join each chosen solid.
 * Choice and placement are settled before the first join, so an error in either leaves the part's
 * bodies as they were. The cached result is only read and may serve other features at the same
 * time.
 */
#include "core/part/regen/import_regen.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/part/import_source.hpp"
#include "core/part/regen/body_targets.hpp"
#include "core/part/regen/element_naming.hpp"
#include "core/part/regen/instance_transforms.hpp"
#include "core/part/regen/regen_values.hpp"
#include "core/part/regen/tool_application.hpp"
#include "kernel/api/import_notice.hpp"

namespace lv::part {

namespace {

constexpr double kMinImportAxisLength = 1e-12;
constexpr std::string_view kHiddenBodiesCode = "hidden_bodies";

using Fail = std::unexpected<std::string>;

bool has_notice(const adapter::ImportResult& result, std::string_view code) {
  for (const auto& n : result.notices) {
    if (n.code == code) return true;
  }
  return false;
}

// Builds rotation first, translation second, as one matrix; without a transform it is the
// identity. Parameters are evaluated here, so a bad expression fails with the path of its field.
std::expected<InstanceTransform, std::string> placement(const RegenState& state,
                                                        const std::optional<ImportTransform>& transform) {
  InstanceTransform m = kIdentityTransform;
  if (!transform) return m;
  if (transform->rotate) {
    auto origin =
        eval_point3_in_range(state.parameters, transform->rotate->axis.origin, "transform.rotate.axis.origin");
    if (!origin) return Fail(origin.error());
    auto dir = eval_point3(state.parameters, transform->rotate->axis.direction, "transform.rotate.axis.direction");
    if (!dir) return Fail(dir.error());
    core::Vector3 d{dir->x, dir->y, dir->z};
    const double length = std::sqrt(core::dot(d, d));
    // Written as a negated range so that a NaN length fails too, along with a length too small to
    // divide by or one that overflowed to infinity.
    if (!(length > kMinImportAxisLength && length < std::numeric_limits<double>::infinity())) {
      return Fail("transform.rotate.axis.direction must be non-zero");
    }
    d = d * (1.0 / length);
    auto angle = eval_named_expr(state.parameters, transform->rotate->angle, "transform.rotate.angle");
    if (!angle) return Fail(angle.error());
    m = rotation_about_axis(*origin, d, *angle);
  }
  if (transform->translate) {
    auto t = eval_point3_in_range(state.parameters, *transform->translate, "transform.translate");
    if (!t) return Fail(t.error());
    InstanceTransform shift = kIdentityTransform;
    shift[3] = t->x;
    shift[7] = t->y;
    shift[11] = t->z;
    // The shift stands on the left, so it acts after the rotation and is not turned by it: 90°
    // about z through the origin, then (10, 0, 0), takes (1, 0, 0) to (10, 1, 0).
    m = multiply_transforms(shift, m);
  }
  return m;
}

}  // namespace

std::expected<std::string, std::string> regen_import_feature(RegenState& state, std::string_view scope,
                                                             const ImportFeature& feature) {
  auto source = load_import_source(state.env.import, feature.source);
  if (!source) return Fail(source.error());
  const bool skip_hidden = feature.skip_hidden.value_or(false);
  const bool placed = feature.placed.value_or(false);
  // The bare key stands for hidden solids skipped and layout placement applied. Each option that
  // departs from this adds a suffix, so with both options unset the key ends in ":all:unplaced".
  std::string key = source->key;
  if (!skip_hidden) key += ":all";
  if (!placed) key += ":unplaced";

  ImportCache& cache = *state.env.import_cache;
  ImportCache::SharedResult result = cache.find(key);
  if (!result) {
    auto plain = cache.find(source->key);
    // A bare-key result also serves the other options when they would change nothing: it carries
    // no hidden-bodies notice and the layout moved no solid. This saves a second import of the
    // same file.
    if (plain && (skip_hidden || !has_notice(*plain, kHiddenBodiesCode)) && (placed || !plain->moved_by_layout)) {
      result = std::move(plain);
    }
  }
  if (!result) {
    const auto& bytes = *source->bytes;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The flags mirror the key's suffixes and must change together with them, or a result would be
    // found under the wrong options. A failed import is not stored, so the next regeneration tries
    // again.
    auto imported = state.modeler.extensions().import_step_with_options(text, !skip_hidden, !placed);
    if (!imported) return Fail(fmt::format("{}: {}", source->name, kernel_error_text(imported.error())));
    result = std::make_shared<const adapter::ImportResult>(std::move(*imported));
    remember_import_source(cache, key, result);
  }

  const std::size_t n = result->bodies.size();
  std::vector<std::size_t> chosen;
  // No list means every solid, while an empty list is an error.
  if (!feature.bodies) {
    for (std::size_t i = 0; i < n; ++i) chosen.push_back(i);
  } else if (feature.bodies->empty()) {
    return Fail("bodies is empty");
  } else {
    for (const std::uint32_t b : *feature.bodies) {
      if (b >= n) {
        return Fail(fmt::format("bodies: {} is out of range ({} has {} solid(s), numbered from 0)", b, source->name, n));
      }
      // Repeats are dropped and the first mention sets the joining order: 2, 0, 2 gives 2, 0. A
      // repeated solid would otherwise be joined twice.
      if (std::find(chosen.begin(), chosen.end(), b) == chosen.end()) chosen.push_back(b);
    }
  }

  auto m = placement(state, feature.transform);
  if (!m) return Fail(m.error());

  const SolidOperation op = feature.operation.value_or(SolidOperation::New);
  // A new body has nothing to join to, so a target left in the record is ignored.
  const std::optional<std::string> target = op == SolidOperation::New ? std::nullopt : feature.target;
  for (const std::size_t i : chosen) {
    // Uses the solid's number in the file, not its position in the choice, so choosing solid 2
    // alone still gives "s2.0", "s2.1" and so on.
    const ToolFaceNamer by_place = [i](const adapter::ElementNames& names) {
      std::vector<std::string> local(names.faces.size());
      for (std::size_t f = 0; f < local.size(); ++f) local[f] = fmt::format("s{}.{}", i, f);
      return local;
    };
    auto named = name_tool_body(state.modeler, result->bodies[i].body, scope, by_place);
    if (!named) return Fail(named.error());
    auto solid = transform_unless_identity(state, std::move(*named), *m);
    if (!solid) return Fail(solid.error());
    auto joined = batch_boolean(state, std::move(*solid), op, target);
    if (!joined) return Fail(joined.error());
  }

  std::string note = fmt::format("{} solid(s) from {}", chosen.size(), source->name);
  // The notices belong to the whole file and are kept with the cached result, so they appear on
  // each rebuild, whichever solids were chosen.
  if (!result->notices.empty()) {
    std::vector<std::string> texts;
    for (const auto& s : api::import_notice_text(result->notices)) texts.push_back(s.summary);
    note += fmt::format("; {}", fmt::join(texts, "; "));
  }
  return note;
}

}  // namespace lv::part
