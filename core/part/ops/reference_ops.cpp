// The reference image operations: adding, changing and removing the
// pictures laid on planes of the part.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/part/ops/op_handlers.hpp"
#include "core/part/reference.hpp"
#include "core/part/values/text_util.hpp"

namespace lv::part {

namespace {

// Calibrations whose scale is this close to 1 are taken as satisfied.
constexpr double kCalibrationTolerance = 1e-9;

using detail::fail;

// Gives the first match or end(). The iterator points into document.references, so adding or
// erasing an entry may invalidate it.
std::vector<Reference>::iterator find_reference(PartDocument& document, std::string_view id) {
  return std::find_if(document.references.begin(), document.references.end(),
                      [&](const Reference& r) { return r.id == id; });
}

}  // namespace

std::expected<Reference, std::string> reference_from_value(json::JsonValue value) {
  json::JsonObject* object = value.as_object();
  if (object == nullptr) return fail("a reference must be a JSON object");
  // The id goes into this function's own copy of the value, before read_reference sees it. An
  // empty id is how add_reference recognises that it has to choose one.
  if (const json::JsonValue* id = object->find("id"); id == nullptr || id->is_null()) object->insert("id", "");
  auto read = read_reference(value);
  if (!read) return fail(fmt::format("reference: {}", read.error().message));
  return std::move(*read);
}

// Takes the scale from the wanted distance over the present distance of p1 and p2, then stretches
// width, origin and p2 while p1 stays put. With p1 (10, 0), p2 (30, 0), distance 40 and origin (0,
// 0), the scale is 2: the width doubles, the origin moves to (-10, 0) and p2 to (50, 0).
void apply_calibration(Reference& reference) {
  if (!reference.calibration) return;
  Calibration& c = *reference.calibration;
  const double du = c.p2[0] - c.p1[0];
  const double dv = c.p2[1] - c.p1[1];
  const double d = std::hypot(du, dv);
  // Coinciding points give no scale and would divide by zero.
  if (d == 0.0) return;
  const double s = c.distance / d;
  // Written as a negation so that a NaN scale also returns here and leaves the placement alone.
  if (!(std::abs(s - 1.0) > kCalibrationTolerance)) return;
  Placement& p = reference.placement;
  p.width *= s;
  for (std::size_t i = 0; i < 2; ++i) {
    p.origin[i] = c.p1[i] + (p.origin[i] - c.p1[i]) * s;
    // p2 has to move along with the picture; otherwise the next call would find the old distance
    // and scale again.
    c.p2[i] = c.p1[i] + (c.p2[i] - c.p1[i]) * s;
  }
}

std::optional<std::string> check_reference_image_file(const Reference& reference) {
  if (!reference.image.path) return std::nullopt;
  const std::string_view path = trim_unicode(*reference.image.path);
  std::error_code ec;
  // With the error code overload, a path that cannot be queried counts as no file instead of
  // throwing.
  if (std::filesystem::is_regular_file(std::filesystem::path(path), ec)) return std::nullopt;
  return fmt::format("reference '{}': no image file at {}", reference.id, *reference.image.path);
}

namespace detail {

// Works on a local record and appends it only after the last check, so a failure leaves the
// document unchanged.
PartOpResult add_reference(PartDocument& document, AddReference op) {
  auto read = reference_from_value(std::move(op.reference));
  if (!read) return fail(std::move(read.error()));
  Reference reference = std::move(*read);
  if (reference.id.empty()) {
    reference.id = next_free_reference_id(document.references);
  } else if (find_reference(document, reference.id) != document.references.end()) {
    return fail(fmt::format("a reference with id '{}' already exists", reference.id));
  }
  if (trim_unicode(reference.name).empty()) {
    // Counts the new entry too: with two references present, the number passed is 3.
    reference.name = default_reference_name(reference, document.references.size() + 1);
  }
  if (auto problem = validate_reference(reference)) return fail(std::move(*problem));
  if (auto problem = check_reference_image_file(reference)) return fail(std::move(*problem));
  apply_calibration(reference);
  // Copied first, because the record is moved into the list on the next line.
  std::string id = reference.id;
  document.references.push_back(std::move(reference));
  return std::optional<std::string>(std::move(id));
}

// The image file is tested again only when the patch changes the image, so
// that a picture whose file has gone can still be moved or renamed.
PartOpResult update_reference(PartDocument& document, UpdateReference op) {
  const auto it = find_reference(document, op.id);
  if (it == document.references.end()) return fail(fmt::format("no reference with id '{}'", op.id));
  const json::JsonObject* patch = op.patch.as_object();
  if (patch == nullptr) return fail("'patch' must be an object");
  // The stored record goes to JSON, takes the patch and is read back, so a patched reference meets
  // the same reading rules as a new one.
  auto merged = merge_record_patch(reference_to_value(*it), *patch, op.id, "a reference id cannot be changed");
  if (!merged) return fail(std::move(merged.error()));
  auto read = reference_from_value(std::move(*merged));
  if (!read) return fail(std::move(read.error()));
  Reference reference = std::move(*read);
  // A patch that blanks the name keeps the old one, where adding would make up a default.
  if (trim_unicode(reference.name).empty()) reference.name = it->name;
  if (auto problem = validate_reference(reference)) return fail(std::move(*problem));
  if (patch->contains("image")) {
    if (auto problem = check_reference_image_file(reference)) return fail(std::move(*problem));
  }
  // The scale depends on the calibration alone, so a patch to just the width is not undone when
  // the calibration already holds.
  apply_calibration(reference);
  *it = std::move(reference);
  return std::optional<std::string>(std::move(op.id));
}

PartOpResult remove_reference(PartDocument& document, const RemoveReference& op) {
  const auto it = find_reference(document, op.id);
  if (it == document.references.end()) return fail(fmt::format("no reference with id '{}'", op.id));
  document.references.erase(it);
  return std::optional<std::string>(op.id);
}

}  // namespace detail

}  // namespace lv::part
