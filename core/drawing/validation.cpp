/*
 * Walks a document's sheets, views, dimensions and annotations in that order and stops at the
 * first rule that is broken, handing back its message. Each kind has its own set of ids already
 * met, which serves to find duplicates. References are looked up in the document's full lists
 * instead of those sets, so a view may name a parent that comes later. Because one message is
 * returned, the order of the checks decides which of several problems the user hears about first.
 */
#include "core/drawing/validation.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/drawing/checks.hpp"
#include "core/drawing/datum_refs.hpp"
#include "core/drawing/edits.hpp"
#include "core/drawing/lookups.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::drawing {
namespace {

using CheckResult = std::expected<void, std::string>;

// Largest explode factor a view may ask for.
constexpr double kMaxExplode = 10.0;

// How a characteristic treats datums: Form refuses them, Optional accepts a frame with or without,
// and Needed asks for at least one.
enum class DatumRule { Form, Optional, Needed };

DatumRule datum_rule(GdtCharacteristic c) {
  switch (c) {
    case GdtCharacteristic::Straightness:
    case GdtCharacteristic::Flatness:
    case GdtCharacteristic::Circularity:
    case GdtCharacteristic::Cylindricity: return DatumRule::Form;
    case GdtCharacteristic::ProfileLine:
    case GdtCharacteristic::ProfileSurface:
    case GdtCharacteristic::Position: return DatumRule::Optional;
    // Characteristics not listed above need datums, so a newly added one falls under the strictest
    // demand until it gets its own case.
    default: break;
  }
  return DatumRule::Needed;
}

std::string needs_refs(std::string_view kind, std::string_view id) {
  return fmt::format("{} '{}': needs refs: [an edge of the view]", kind, id);
}

// The sheet and the explode factor are checked before the id, so a view with an unknown sheet and
// a malformed id reports the sheet.
CheckResult check_view(const DrawingDocument& doc, const View& v, IdSet& seen) {
  if (v.sheet && !has_sheet_id(doc.sheets, *v.sheet)) return fail(fmt::format("view '{}': no sheet '{}'", v.id, *v.sheet));
  // Both ends are allowed: 0 and 10 pass, 10.5 and -1 do not. The finite test also turns away NaN
  // and infinity.
  if (v.explode && !(std::isfinite(*v.explode) && *v.explode >= 0 && *v.explode <= kMaxExplode)) {
    return fail(fmt::format("view '{}': explode must be between 0 and 10", v.id));
  }
  if (auto ok = validate_id(v.id); !ok) return ok;
  // insert_seen records the id and answers true when it was there before, so the second view with
  // an id is the one reported.
  if (seen.insert_seen(v.id)) return fail(fmt::format("duplicate view id '{}'", v.id));
  if (v.type == ViewKind::Standard) {
    if (!v.orientation) {
      return fail(fmt::format(
          "view '{}': a standard view needs 'orientation' (front, back, left, right, top, bottom, iso)", v.id));
    }
  } else {
    if (!v.parent) return fail(fmt::format("view '{}': needs 'parent' (a view id)", v.id));
    const View* parent = find_view(doc.views, *v.parent);
    if (parent == nullptr) return fail(fmt::format("view '{}': parent '{}' does not exist", v.id, *v.parent));
    // The lookup above cannot catch this, because the view is itself in the document's list and
    // would be found as its own parent.
    if (*v.parent == v.id) return fail(fmt::format("view '{}' cannot be its own parent", v.id));
    if (v.type == ViewKind::Detail) {
      // Written as a negated comparison so that a NaN radius fails too; `radius <= 0` would let it
      // through.
      if (!v.center || !v.radius || !(*v.radius > 0)) {
        return fail(fmt::format(
            "detail view '{}': needs 'center' [x, y] (parent view coordinates, mm) and 'radius' > 0", v.id));
      }
    } else {
      if (!v.plane) {
        return fail(fmt::format(
            "section view '{}': needs 'plane': {{point: [x, y], direction: \"vertical\"|\"horizontal\"}}", v.id));
      }
      // The parent may stand later in the list and not have been checked yet, so a standard view
      // without an orientation is possible here and must be ruled out before the orientation is
      // dereferenced.
      if (parent->type != ViewKind::Standard || !parent->orientation || *parent->orientation == ViewOrientation::Iso) {
        return fail(fmt::format("section view '{}': the parent must be an orthographic standard view", v.id));
      }
    }
  }
  if (v.scale && !(std::isfinite(*v.scale) && *v.scale > 0)) {
    return fail(fmt::format("view '{}': scale must be positive", v.id));
  }
  return {};
}

CheckResult check_dimension(const DrawingDocument& doc, const Dimension& d, IdSet& seen) {
  if (auto ok = validate_id(d.id); !ok) return ok;
  if (seen.insert_seen(d.id)) return fail(fmt::format("duplicate dimension id '{}'", d.id));
  if (find_view(doc.views, d.view) == nullptr) return fail(fmt::format("dimension '{}': no view '{}'", d.id, d.view));
  if (d.refs.empty()) return fail(fmt::format("dimension '{}': refs must not be empty", d.id));
  if (d.kind == DimensionKind::Ordinate) {
    if (!d.axis) return fail(fmt::format("ordinate dimension '{}': needs 'axis': \"x\" or \"y\"", d.id));
    // An empty list was refused above, so this catches one reference or more than two.
    if (d.refs.size() != 2) return fail(fmt::format("ordinate dimension '{}': refs = [origin, point]", d.id));
  }
  if (d.tolerance) {
    // check_tolerance answers the other way round from the checks here: a result that is set is
    // the failure message, and an empty one means the tolerance passed.
    if (auto message = check_tolerance(*d.tolerance)) return fail(dimension_failure(d, *message));
  }
  return {};
}

// Runs after check_annotation has settled the id, the view and the sheet, so just the frame's own
// content is left to judge.
CheckResult check_frame(const DrawingDocument& doc, const Annotation& a) {
  if (!a.characteristic) {
    return fail(fmt::format(
        "feature control frame '{}': needs 'characteristic' (flatness, perpendicularity, position, ...)", a.id));
  }
  // Zero is a valid tolerance; a negative, infinite or NaN one is not.
  if (!a.tolerance || !std::isfinite(*a.tolerance) || *a.tolerance < 0) {
    return fail(fmt::format("feature control frame '{}': needs 'tolerance' ≥ 0 (mm)", a.id));
  }
  // A frame tied to a dimension takes its place from it and needs no refs, but the dimension must
  // exist. Without one, refs are required.
  if (a.dimension) {
    if (!has_dimension(doc.dimensions, *a.dimension)) {
      return fail(fmt::format("feature control frame '{}': no dimension '{}'", a.id, *a.dimension));
    }
  } else if (a.refs.empty()) {
    return fail(needs_refs("feature control frame", a.id));
  }
  const DatumRule rule = datum_rule(*a.characteristic);
  const std::string_view name = characteristic_display_name(*a.characteristic);
  if (rule == DatumRule::Form && !a.datums.empty()) {
    return fail(fmt::format("feature control frame '{}': {} is a form tolerance and takes no datums", a.id, name));
  }
  if (rule == DatumRule::Needed && a.datums.empty()) {
    return fail(fmt::format("feature control frame '{}': {} needs datums, e.g. [\"A\"]", a.id, name));
  }
  // Reached by Optional and Needed characteristics alike, so a position frame may carry zero to
  // three datums.
  if (a.datums.size() > 3) return fail(fmt::format("feature control frame '{}': at most 3 datums", a.id));
  for (const auto& datum : a.datums) {
    // The parsed reference is not kept; parsing serves to check the spelling and to supply the
    // reason.
    if (auto parsed = parse_datum_ref(datum); !parsed) {
      return fail(fmt::format("feature control frame '{}': {}", a.id, parsed.error()));
    }
  }
  return {};
}

CheckResult check_annotation(const DrawingDocument& doc, const Annotation& a, IdSet& seen) {
  if (auto ok = validate_id(a.id); !ok) return ok;
  if (seen.insert_seen(a.id)) return fail(fmt::format("duplicate annotation id '{}'", a.id));
  if (a.view && find_view(doc.views, *a.view) == nullptr) {
    return fail(fmt::format("annotation '{}': no view '{}'", a.id, *a.view));
  }
  // The first of two switches over the kind. It settles whether the text or view the kind depends
  // on is there, ahead of the sheet lookup; the second looks at the remaining content.
  switch (a.type) {
    case AnnotationKind::Note:
      // Text made up of white space counts as missing.
      if (!a.text || core::trim_unicode_white_space(*a.text).empty()) {
        return fail(fmt::format("note '{}': needs 'text'", a.id));
      }
      break;
    case AnnotationKind::FeatureControlFrame:
      // A dimension can stand in for the view here; check_frame later confirms that it exists.
      if (!a.view && !a.dimension) return fail(fmt::format("annotation '{}': needs 'view'", a.id));
      break;
    case AnnotationKind::BomTable: break;
    default:
      if (!a.view) return fail(fmt::format("annotation '{}': needs 'view'", a.id));
      break;
  }
  if (a.sheet && !has_sheet_id(doc.sheets, *a.sheet)) {
    return fail(fmt::format("annotation '{}': no sheet '{}'", a.id, *a.sheet));
  }
  switch (a.type) {
    case AnnotationKind::Datum: {
      if (a.refs.empty()) return fail(needs_refs("datum", a.id));
      // A view of the annotation's own text, which outlives it.
      const std::string_view letters =
          a.text ? core::trim_unicode_white_space(*a.text) : std::string_view();
      // One to three capital letters after trimming: ` A ` and `AB` pass, `a` and `ABCD` fail.
      // Length is counted in bytes, and the bytes of a non-ASCII letter fall outside A to Z.
      bool ok = !letters.empty() && letters.size() <= 3;
      for (const char c : letters) ok = ok && c >= 'A' && c <= 'Z';
      if (!ok) return fail(fmt::format("datum '{}': 'text' must be the datum letter(s), e.g. \"A\"", a.id));
      break;
    }
    case AnnotationKind::FeatureControlFrame:
      if (auto ok = check_frame(doc, a); !ok) return ok;
      break;
    case AnnotationKind::SurfaceFinish:
      if (a.refs.empty()) return fail(needs_refs("surface finish", a.id));
      break;
    case AnnotationKind::BomTable:
      if (a.density && !(std::isfinite(*a.density) && *a.density > 0)) {
        return fail(fmt::format("BOM table '{}': density must be positive", a.id));
      }
      break;
    case AnnotationKind::Balloon:
      if (a.refs.empty()) return fail(needs_refs("balloon", a.id));
      break;
    default: break;
  }
  // Comes after the checks by kind, so a balloon with a stray dimension and no refs is told about
  // the refs first.
  if (a.dimension && a.type != AnnotationKind::FeatureControlFrame) {
    return fail(fmt::format("annotation '{}': 'dimension' ({}) is only for feature control frames", a.id, *a.dimension));
  }
  return {};
}

}  // namespace

// The id sets are separate, so a view and a dimension may share an id while two views may not.
std::expected<void, std::string> validate_drawing(const DrawingDocument& doc) {
  IdSet sheets;
  for (const Sheet& s : doc.sheets) {
    if (auto ok = validate_id(s.id); !ok) return ok;
    if (sheets.insert_seen(s.id)) return fail(fmt::format("duplicate sheet id '{}'", s.id));
  }
  IdSet views;
  for (const View& v : doc.views) {
    if (auto ok = check_view(doc, v, views); !ok) return ok;
  }
  IdSet dimensions;
  for (const Dimension& d : doc.dimensions) {
    if (auto ok = check_dimension(doc, d, dimensions); !ok) return ok;
  }
  IdSet annotations;
  for (const Annotation& a : doc.annotations) {
    if (auto ok = check_annotation(doc, a, annotations); !ok) return ok;
  }
  return {};
}

std::string next_annotation_id(const std::vector<Annotation>& annotations) {
  // These views point into the annotations' own strings, which stay unchanged until the id has
  // been chosen. With `n1` and `n3` taken, the result is `n2`.
  std::vector<std::string_view> ids;
  ids.reserve(annotations.size());
  for (const auto& a : annotations) ids.push_back(a.id);
  return next_free_id("n", ids);
}

}  // namespace lv::drawing
