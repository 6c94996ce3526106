/*
 * Takes a recognition request from the open document to the finished result. It first asks for an
 * imported model's exact solids, then copies what it needs out of the registry entry and does the
 * decoding and geometry work on that copy once the registry call has returned. Parts and imports
 * with solids go body by body through the kernel's queries into the face classifier; an import
 * without them is fitted from its display meshes through the check model. An error or crash ends
 * the call without a partial result, while a mesh-only body just adds a note and the remaining
 * bodies are still read.
 */
#include "core/part/recognize/recognize_features.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <variant>

#include "core/check/check_model.hpp"
#include "core/check/check_numbers.hpp"
#include "core/document/open_part.hpp"
#include "core/part/recognize/imported_solids.hpp"
#include "core/part/regen/finish_body.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/api/kdm.hpp"

namespace lv::part::recognize {

namespace {

using document::CommandError;
using document::ErrorKind;

constexpr std::string_view kImportedExactNote =
    "imported model: exact solids of the source file; face ids are those of the imported model's display mesh and "
    "of the part convert_to_part creates from it.";
constexpr std::string_view kMeshPathNote =
    "imported model: fitted from the tessellation (holes and planar faces only); face ids refer to this imported "
    "model. Convert it to a part (convert_to_part) and recognize again for exact results and ids usable in features.";

struct ExactBody {
  std::string id;
  api::BodyHandle body;
};

struct MeshSnapshot {
  std::string id;
  std::optional<double> volume;
  api::MeshBuffers mesh;
};

// What is taken from the registry: exact bodies, or display meshes.
struct Taken {
  // Set for parts alone; it switches on the wizard and thread annotation and keeps the
  // imported-model note out of the result.
  bool part = false;
  // Tells which list holds the bodies, `meshes` when set and `exact` otherwise; both the body
  // lookup and the choice of reading go by it.
  bool mesh_path = false;
  std::optional<std::uint64_t> revision;
  std::vector<ExactBody> exact;
  std::vector<MeshSnapshot> meshes;
  std::vector<CachedHole> holes;
  std::vector<CachedThread> threads;
};

// Stored meshes as copied under the lock; decoded after it is released.
struct StoredMesh {
  std::string id;
  std::optional<double> volume;
  SharedBytes bytes;
};

struct Stored {
  Taken taken;
  std::vector<StoredMesh> meshes;
};

// Runs inside the registry callback, so it only copies or moves and leaves decoding to the caller.
// `solids` matters for imported models alone: when it has a value its bodies are moved out, and
// the caller must not read them again.
std::expected<Stored, CommandError> take(const document::OpenDocument& entry, std::string_view model_id,
                                         std::optional<std::vector<ImportedSolid>>& solids) {
  Stored out;
  if (const auto* part = std::get_if<std::shared_ptr<document::OpenPart>>(&entry)) {
    // `outcome` refers into the part's state, so the lock has to last until the bodies, holes,
    // threads and revision are copied; they then all belong to the same regeneration.
    const std::shared_lock lock((*part)->state_mutex);
    const RegenOutcome& outcome = document::current_outcome((*part)->state);
    out.taken.part = true;
    out.taken.revision = (*part)->state.revision;
    for (const FinishedBody& body : outcome.bodies) out.taken.exact.push_back({body.id, body.handle});
    out.taken.holes = outcome.holes;
    out.taken.threads = outcome.threads;
    return out;
  }
  if (const auto* model = std::get_if<document::ImportedModel>(&entry)) {
    if (solids) {
      for (ImportedSolid& s : *solids) out.taken.exact.push_back({std::move(s.body_id), std::move(s.body)});
      return out;
    }
    out.taken.mesh_path = true;
    // Summary and meshes are paired by index, so the shorter list sets the count: with 3 summaries
    // and 2 meshes, bodies 0 and 1 are taken.
    const std::size_t n = std::min(model->summary.bodies.size(), model->meshes.size());
    for (std::size_t i = 0; i < n; ++i) {
      out.meshes.push_back({model->summary.bodies[i].body_id, model->summary.bodies[i].volume, model->meshes[i]});
    }
    return out;
  }
  return std::unexpected(document::bad_request(
      fmt::format("recognize_features works on parts and imported models; '{}' is neither", model_id)));
}

CommandError crashed(const std::exception_ptr& crash) {
  return document::command_error(ErrorKind::Panic,
                                 fmt::format("feature recognition crashed: {}", api::crash_text(crash)));
}

// One exact body, or its mesh-only reason.
std::expected<std::variant<BodyFeatures, std::string>, CommandError> exact_body_features(
    const interface::Modeler& modeler, const interface::ModelerExt& ext, const ExactBody& body, const Taken& taken) {
  // Asked before any face query: a mesh-only body is a normal outcome carried as the string
  // alternative, not an error, so the caller can note it and go on.
  if (auto reason = modeler.mesh_only_reason(body.body)) return std::move(*reason);
  auto classification = ext.check_thickness(body.body);
  if (!classification) return std::unexpected(document::command_error_from_kernel(std::move(classification.error())));
  auto outlines = modeler.list_faces(body.body);
  if (!outlines) return std::unexpected(document::command_error_from_kernel(std::move(outlines.error())));
  auto edges = modeler.list_edges(body.body);
  if (!edges) return std::unexpected(document::command_error_from_kernel(std::move(edges.error())));
  auto box = modeler.bounding_box(body.body);
  if (!box) return std::unexpected(document::command_error_from_kernel(std::move(box.error())));
  // A box whose minimum exceeds its maximum is taken as empty and gives diagonal 0. The classifier
  // then works with its fixed minimum tolerance, and no chamfer passes its size limit.
  const double diagonal = box->min.x > box->max.x ? 0.0 : core::distance(box->min, box->max);
  BodyFeatures features = classify_recognized_faces(body.id, *classification, *outlines, *edges, diagonal);
  // Hole and thread records are filled in for parts only. The annotation filters them by body id
  // itself; the loop below does the same for the body's own thread list.
  if (taken.part) {
    annotate_wizard_holes(features.holes, body.id, taken.holes, taken.threads);
    for (const CachedThread& t : taken.threads) {
      if (t.body == body.id) features.threads.push_back(t);
    }
  }
  return features;
}

// Fits one body from its triangles by way of the check model. Only holes and planes are filled in;
// bosses, fillets and chamfers stay empty on this path.
BodyFeatures mesh_body_features(const MeshSnapshot& snapshot) {
  check::CheckBodyInput input;
  input.volume = snapshot.volume;
  input.body_id = snapshot.id;
  input.mesh = snapshot.mesh;
  const check::CheckModel model = check::build_check_model(input);

  BodyFeatures out;
  out.body_id = snapshot.id;
  out.faces = model.faces.size();
  for (const check::CheckHole& h : model.holes) {
    RecognizedHole hole;
    hole.id = fmt::format("h{}", out.holes.size() + 1);
    for (const std::size_t f : h.faces) {
      hole.face_ids.push_back(model.faces.at(f).face_id);
      // The hole's center is the fallback sample; when the face has a representative triangle,
      // that triangle's centroid replaces it, which puts the point on the mesh face.
      core::Point3 near = h.center;
      if (const auto t = check::face_representative_triangle(model, f)) {
        const auto& tri = model.triangles.at(*t);
        const core::Point3& a = model.vertices.at(tri[0]);
        const core::Point3& b = model.vertices.at(tri[1]);
        const core::Point3& c = model.vertices.at(tri[2]);
        near = {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
      }
      // Pushed once per face whichever sample was used, so `near` stays parallel to `face_ids`.
      hole.near.push_back(check::round_six_decimals(near));
    }
    // The check model gives one face list per hole, so walls and faces are the same here, unlike
    // in the exact reading, where a floor counts as a face but not as a wall.
    hole.wall_face_ids = hole.face_ids;
    hole.diameter = check::round_six_decimals(2 * h.radius);
    hole.axis = check::round_six_decimals(h.axis);
    hole.center = check::round_six_decimals(h.center);
    hole.depth = check::round_six_decimals(h.length);
    hole.through = h.open_below && h.open_above;
    out.holes.push_back(std::move(hole));
  }
  std::vector<PlanarFace> planes;
  for (const check::PlaneFace& p : check::plane_faces(model)) planes.push_back({p.face_id, p.normal, p.area, p.point});
  list_largest_planes(std::move(planes), out);
  return out;
}

}  // namespace

std::expected<RecognitionResult, CommandError> recognize_features_in_analysis(
    const document::LumovessaState& state, std::string_view model_id, const std::optional<std::string>& body_id) {
  // Done before the registry is entered, so that loading a source file does not happen inside the
  // callback.
  std::optional<std::vector<ImportedSolid>> solids = load_imported_solids(state, model_id);
  auto found = state.registry.with_entry(
      model_id, [&](const document::OpenDocument& entry) { return take(entry, model_id, solids); });
  // Two layers of failure: the outer one means that no entry has this id, the inner one is the
  // error `take` returned for an entry of the wrong kind.
  if (!found) return std::unexpected(document::unknown_model_error(model_id));
  if (!*found) return std::unexpected(std::move(found->error()));
  Stored stored = std::move(**found);
  Taken& taken = stored.taken;

  for (StoredMesh& s : stored.meshes) {
    // Null bytes are decoded as an empty buffer, so the decoder decides the outcome and no null
    // pointer is dereferenced.
    auto mesh = s.bytes ? api::decode_kdm_mesh(*s.bytes) : api::decode_kdm_mesh({});
    if (!mesh) {
      return std::unexpected(
          document::command_error(ErrorKind::Internal, fmt::format("mesh: {}", api::to_string(mesh.error()))));
    }
    taken.meshes.push_back({std::move(s.id), s.volume, std::move(*mesh)});
  }

  // Checked against what was taken, before any geometry is read, so a wrong id gives not_found and
  // not an empty result.
  if (body_id) {
    const auto named = [&](const auto& b) { return b.id == *body_id; };
    const bool present = taken.mesh_path ? std::any_of(taken.meshes.begin(), taken.meshes.end(), named)
                                         : std::any_of(taken.exact.begin(), taken.exact.end(), named);
    if (!present) return std::unexpected(document::not_found(fmt::format("no body '{}' in model '{}'", *body_id, model_id)));
  }

  RecognitionResult result;
  result.model_id = std::string(model_id);
  result.revision = taken.revision;

  if (taken.mesh_path) {
    for (const MeshSnapshot& snapshot : taken.meshes) {
      if (body_id && snapshot.id != *body_id) continue;
      // Fewer than three indices make no triangle; such a body is left out of `bodies` without an
      // error.
      if (snapshot.mesh.indices.size() < 3) continue;
      try {
        result.bodies.push_back(mesh_body_features(snapshot));
      } catch (...) {
        return std::unexpected(crashed(std::current_exception()));
      }
    }
    result.notes.emplace_back(kMeshPathNote);
    result.exact = false;
    return result;
  }

  const interface::Kernel& kernel = *state.kernel;
  // Reached by the exact reading only. The mesh reading has returned by now, so it does not depend
  // on the kernel offering a modeler.
  if (!kernel.offers_modeler()) {
    return std::unexpected(document::command_error(
        ErrorKind::Unsupported, fmt::format("kernel '{}' does not support parametric modeling", kernel.kernel_name())));
  }
  const interface::Modeler& modeler = kernel.modeler();
  if (!modeler.offers_extensions()) {
    return std::unexpected(
        document::command_error(ErrorKind::Unsupported, "this geometry kernel cannot classify faces"));
  }
  const interface::ModelerExt& ext = modeler.extensions();
  for (const ExactBody& body : taken.exact) {
    if (body_id && body.id != *body_id) continue;
    std::expected<std::variant<BodyFeatures, std::string>, CommandError> read;
    try {
      read = exact_body_features(modeler, ext, body, taken);
    } catch (...) {
      // Bodies already read are dropped with `result`, so a crash never yields a shortened list
      // that looks complete.
      return std::unexpected(crashed(std::current_exception()));
    }
    if (!read) return std::unexpected(std::move(read.error()));
    if (auto* reason = std::get_if<std::string>(&*read)) {
      // If this is the one body asked for, the call still succeeds, with an empty `bodies` and
      // this note as the explanation.
      result.notes.push_back(fmt::format(
          "body {} is mesh-only (could not be converted to an exact solid: {}); it has no exact faces to recognize",
          body.id, *reason));
      continue;
    }
    result.bodies.push_back(std::move(std::get<BodyFeatures>(*read)));
  }
  // Put in front, so that the general note comes before those about single bodies.
  if (!taken.part) result.notes.insert(result.notes.begin(), std::string(kImportedExactNote));
  result.exact = true;
  return result;
}

}  // namespace lv::part::recognize
