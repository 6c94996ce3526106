/*
 * Turns facts already stored on the check model (validity report, volume, pieces, edges, faces)
 * into findings appended to the caller's list; nothing is measured anew here and the model is not
 * changed. The three checks share no state and do not depend on one another's order. They build
 * their findings through one helper, which places the marker at the centre of the body's box, and
 * the piece, edge and face findings then move it to the spot concerned.
 */
#include "core/check/integrity_rules.hpp"

#include <fmt/core.h>

#include "core/check/check_numbers.hpp"
#include "core/check/check_rules.hpp"
#include "core/check/triangle_ops.hpp"
#include "core/part/regen/body_pieces.hpp"

namespace lv::check {

namespace {

// Edges this much shorter than the smallest feature still pass, so that an
// edge drawn at exactly the limit is not reported.
constexpr double kTinyEdgeSlack = 0.0001;

// Leaves value, limit, edge id and face id untouched; callers that have them set them on the
// returned issue.
CheckIssue body_issue(const CheckModel& model, Severity severity, std::string rule, std::string message,
                      std::string suggestion) {
  CheckIssue issue;
  issue.severity = severity;
  issue.rule = std::move(rule);
  issue.message = std::move(message);
  issue.suggestion = std::move(suggestion);
  issue.location.body_id = model.body_id;
  issue.location.point = body_box_centre(model);
  return issue;
}

}  // namespace

// Adds at most one issue per call. Without a validity report the volume alone decides, and its
// absence is only a warning, while a report that says invalid gives an error under the same rule
// id.
void check_body_validity(const CheckModel& model, std::vector<CheckIssue>& issues) {
  if (!model.validity) {
    if (model.volume) return;
    issues.push_back(body_issue(
        model, Severity::Warning, "invalid_solid",
        fmt::format("Body {} is not a closed solid (no volume); results may be incomplete", model.body_id),
        "Repair the model (close gaps) in the source CAD system and export it again."));
    return;
  }
  const adapter::ValidityReport& report = *model.validity;
  // A valid report can still carry warnings, which are reported under a rule id of their own.
  if (report.valid) {
    if (!report.warnings) return;
    issues.push_back(body_issue(
        model, Severity::Warning, "self_intersecting_boundary",
        fmt::format("Body {} is closed but not valid for exchange: {}", model.body_id, *report.warnings),
        "Other CAD systems may reject the exported STEP and later booleans on these faces can fail; check the "
        "features that last changed these faces."));
    return;
  }
  issues.push_back(body_issue(
      model, Severity::Error, "invalid_solid",
      fmt::format("Body {} is not a valid closed solid: {}", model.body_id,
                  report.problem.value_or("invalid boundary")),
      "Check the last features that changed this body (booleans that only touch, fillets larger than the faces) "
      "and fix or undo them; manufacturing needs a watertight solid."));
}

// The description is a pair: the piece count, then a text placed in the message. For a count of 3
// the message speaks of 2 detached pieces.
void check_body_pieces(const CheckModel& model, std::vector<CheckIssue>& issues) {
  const auto description = part::describe_body_pieces(model.pieces);
  if (!description) return;
  const std::size_t n = description->first;
  CheckIssue issue = body_issue(
      model, Severity::Warning, "disconnected_pieces",
      fmt::format("Body {} consists of {} disconnected pieces ({} detached from the main piece; {}); pieces that "
                  "only touch at a point or an edge count as disconnected",
                  model.body_id, n, n - 1, description->second),
      "Overlap the detached pieces with the main piece (extend or move them so they share volume), add a feature "
      "that connects them, or split them into separate bodies on purpose.");
  // Marks the second entry's box centre, since the whole body's centre may lie in the gap between
  // pieces. With fewer than two entries at() would throw, so this relies on the description being
  // empty for such bodies.
  const adapter::PieceSummary& first = model.pieces.at(1);
  issue.location.point = core::Point3{(first.bbox_min.x + first.bbox_max.x) / 2,
                                      (first.bbox_min.y + first.bbox_max.y) / 2,
                                      (first.bbox_min.z + first.bbox_max.z) / 2};
  issue.value = static_cast<double>(n);
  issues.push_back(std::move(issue));
}

void check_tiny_features(const CheckModel& model, double min_feature, std::vector<CheckIssue>& issues) {
  // Written as a negation so that a NaN limit also turns the check off.
  if (!(min_feature > 0)) return;
  for (const CheckEdge& edge : model.edges) {
    const double length = edge.length;
    // With a limit of 0.5 mm, an edge of 0.49995 mm passes and one of 0.4998 mm is reported. Edges
    // of zero length are skipped.
    if (!(length > 0 && length < min_feature - kTinyEdgeSlack)) continue;
    CheckIssue issue = body_issue(
        model, Severity::Warning, "tiny_edge",
        fmt::format("Edge {} is only {} mm long (smaller than {} mm): a sliver feature that cannot be produced "
                    "reliably",
                    edge.edge_id, format_check_number(length), format_check_number(min_feature)),
        "Usually caused by nearly coincident sketch geometry or features that almost line up; snap the dimensions "
        "so the faces meet exactly or are clearly apart.");
    issue.location.edge_id = edge.edge_id;
    // Edges hold indices into the model's faces, not face ids, so the id is looked up; an edge
    // without faces leaves it unset.
    if (!edge.faces.empty()) issue.location.face_id = model.faces.at(edge.faces.front()).face_id;
    issue.location.point = edge.midpoint;
    issue.value = length;
    issue.limit = min_feature;
    issues.push_back(std::move(issue));
  }
  // A limit of 0.5 mm gives 0.25 mm², so a 0.1 by 2 mm strip is reported but a 0.1 by 10 mm one is
  // not.
  const double min_area = min_feature * min_feature;
  for (const CheckFace& face : model.faces) {
    // Faces without triangles are skipped, which also keeps the front() below valid. Unlike edges,
    // areas get no slack.
    if (face.triangles.empty() || !(face.area < min_area)) continue;
    CheckIssue issue = body_issue(
        model, Severity::Warning, "tiny_face",
        fmt::format("Face {} has an area of only {} mm² (a sliver face)", face.face_id, format_check_number(face.area)),
        "Align the features that create it, or remove the tiny step.");
    issue.location.face_id = face.face_id;
    issue.location.point = triangle_centroid(model, face.triangles.front());
    issue.value = face.area;
    issue.limit = min_area;
    issues.push_back(std::move(issue));
  }
}

}  // namespace lv::check
