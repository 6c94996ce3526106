/*
 * Answers mesh requests by URI path, with either one body's stored bytes or a set of bodies packed
 * into one buffer. A URI is first decoded to a path, which is then split at slashes; the first
 * segment picks single mesh or set, the second names the model, and the rest name a revision or
 * preview and the bodies. Lookups run inside the registry's callback and take shared references to
 * meshes, so the bytes are copied into the response only after the locks are released. A lookup
 * that finds nothing ends as the same 404.
 */
#include "bindings/desktop-plugin/shell/kmesh.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>
#include <variant>
#include <optional>
#include <type_traits>

#include "bindings/desktop-plugin/shell/links.hpp"
#include "core/document/assembly_documents.hpp"
#include "core/document/open_part.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::shell {
namespace {

constexpr std::string_view kMeshSegment = "mesh";
constexpr std::string_view kMeshSetSegment = "meshes";
constexpr std::string_view kRevisionPrefix = "r";
constexpr std::string_view kPreviewPrefix = "preview";

// The path of a URI: after "scheme://authority" when there is one, up to
// the query or fragment.
std::string_view uri_path(std::string_view uri) {
  if (const auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
    const std::string_view rest = uri.substr(scheme_end + 3);
    const auto path_start = rest.find_first_of("/?#");
    uri = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
  }
  return uri.substr(0, uri.find_first_of("?#"));
}

// An unsigned 64-bit decimal number: digits after an optional "+", nothing
// else, no overflow.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  // The sign was removed above because from_chars takes no "+". 18446744073709551615 is the
  // largest value accepted; one more is reported as out of range and gives nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Leading slashes are dropped, but later empty segments are kept: "/mesh//b0" gives "mesh", "" and
// "b0", and "/" gives one empty segment, so the result is never empty. The views point into the
// given path, which must outlive them.
std::vector<std::string_view> split_segments(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (;;) {
    const auto end = path.find('/', start);
    if (end == std::string_view::npos) {
      segments.push_back(path.substr(start));
      return segments;
    }
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}

// Plain is the form without a number, used for imported models; numbered_segment yields only the
// other two.
enum class Form { Plain, Revision, Preview };

struct Numbered {
  Form form = Form::Revision;
  std::uint64_t number = 0;
};

// A part's third segment: "preview" and a number, or "r" and a number.
std::optional<Numbered> numbered_segment(std::string_view third) {
  // "preview7" is preview 7 and "r+5" is revision 5; a prefix with no digits after it gives
  // nothing.
  if (third.size() > kPreviewPrefix.size() && third.starts_with(kPreviewPrefix)) {
    const auto number = parse_number(third.substr(kPreviewPrefix.size()));
    if (!number) return std::nullopt;
    return Numbered{Form::Preview, *number};
  }
  if (third.starts_with(kRevisionPrefix)) {
    const auto number = parse_number(third.substr(kRevisionPrefix.size()));
    if (!number) return std::nullopt;
    return Numbered{Form::Revision, *number};
  }
  return std::nullopt;
}

part::SharedBytes body_mesh(const part::RegenOutcome& outcome, std::string_view body_id) {
  for (const auto& body : outcome.bodies) {
    if (body.id == body_id) return body.mesh;
  }
  return nullptr;
}

// An entry without an outcome is passed over. The first entry with both the number and an outcome
// decides, even when it lacks the body.
part::SharedBytes numbered_mesh(const std::deque<document::NumberedOutcome>& list, std::uint64_t number,
                                std::string_view body_id) {
  for (const auto& entry : list) {
    if (entry.number == number && entry.outcome) return body_mesh(*entry.outcome, body_id);
  }
  return nullptr;
}

// Plain, revision and preview forms; every lock is released on return.
part::SharedBytes find_mesh(const document::LumovessaState& state, std::string_view model_id, Form form,
                            std::uint64_t number, std::string_view body_id) {
  // Two levels of absence come back: no entry for the model id, or an entry with a null mesh. The
  // return below folds both into null.
  const auto found = state.registry.with_entry(model_id, [&](const document::OpenDocument& entry) -> part::SharedBytes {
    if (const auto* imported = std::get_if<document::ImportedModel>(&entry)) {
      if (form != Form::Plain) return nullptr;
      const auto& bodies = imported->summary.bodies;
      for (std::size_t i = 0; i < bodies.size(); ++i) {
        // Summaries and meshes are matched by index, so a body listed without a mesh at its index
        // gives null instead of reading past the end.
        if (bodies[i].body_id == body_id) return i < imported->meshes.size() ? imported->meshes[i] : nullptr;
      }
      return nullptr;
    }
    if (const auto* part = std::get_if<std::shared_ptr<document::OpenPart>>(&entry)) {
      if (form == Form::Plain || !*part) return nullptr;
      // The part's lock is taken inside the registry callback and held while the list is walked.
      // The returned shared pointer keeps the bytes alive after it is released.
      const std::shared_lock lock((*part)->state_mutex);
      const auto& list = form == Form::Revision ? (*part)->state.revisions : (*part)->state.previews;
      return numbered_mesh(list, number, body_id);
    }
    return nullptr;  // drawings, and assemblies outside their own form
  });
  return found ? *found : nullptr;
}

// The bodies a mesh set names (all of them when it names none), found in
// `bodies` by `id_of`; nothing when one is missing.
template <class Body, class IdOf, class MeshOf>
std::optional<std::vector<NamedMesh>> pick_bodies(const std::vector<Body>& bodies, std::span<const std::string_view> ids,
                                                  IdOf id_of, MeshOf mesh_of) {
  // All or nothing: one unknown id or one null mesh discards the whole set. The output follows the
  // order of the ids, and an id given twice is packed twice.
  std::vector<NamedMesh> out;
  auto take = [&](std::size_t i) {
    part::SharedBytes mesh = mesh_of(i);
    if (!mesh) return false;
    out.push_back({std::string(id_of(bodies[i])), std::move(mesh)});
    return true;
  };
  if (ids.empty()) {
    out.reserve(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      if (!take(i)) return std::nullopt;
    }
    return out;
  }
  out.reserve(ids.size());
  for (const std::string_view id : ids) {
    std::size_t i = 0;
    while (i < bodies.size() && id_of(bodies[i]) != id) ++i;
    if (i == bodies.size() || !take(i)) return std::nullopt;
  }
  return out;
}

// Mesh sets of imported models and parts. Under the locks only ids are
// compared and references to the shared meshes taken; a part's outcome is
// immutable once made, so its bodies are picked after the locks are gone.
std::optional<std::vector<NamedMesh>> find_mesh_set(const document::LumovessaState& state,
                                                    std::span<const std::string_view> segments) {
  using Found = std::variant<std::monostate, std::vector<NamedMesh>, part::SharedRegenOutcome>;
  // The caller must pass at least two segments. "meshes/m1/b0" names bodies from the third segment
  // on for an imported model; for a part, "meshes/m2/r1/f1" has the number third and bodies from
  // the fourth. "meshes/m1" asks for every body, while "meshes/m1/" asks for one with an empty id.
  const auto found = state.registry.with_entry(segments[1], [&](const document::OpenDocument& entry) -> Found {
    if (const auto* imported = std::get_if<document::ImportedModel>(&entry)) {
      auto picked = pick_bodies(
          imported->summary.bodies, segments.subspan(2), [](const part::BodySummary& b) -> std::string_view { return b.body_id; },
          [&](std::size_t i) { return i < imported->meshes.size() ? imported->meshes[i] : nullptr; });
      if (!picked) return std::monostate{};
      return std::move(*picked);
    }
    if (const auto* part = std::get_if<std::shared_ptr<document::OpenPart>>(&entry)) {
      if (segments.size() < 3 || !*part) return std::monostate{};
      const auto numbered = numbered_segment(segments[2]);
      if (!numbered) return std::monostate{};
      const std::shared_lock lock((*part)->state_mutex);
      const auto& list = numbered->form == Form::Revision ? (*part)->state.revisions : (*part)->state.previews;
      for (const auto& numbered_outcome : list) {
        if (numbered_outcome.number == numbered->number && numbered_outcome.outcome) return numbered_outcome.outcome;
      }
      return std::monostate{};
    }
    return std::monostate{};  // drawings and assemblies
  });
  if (!found) return std::nullopt;
  if (auto* meshes = std::get_if<std::vector<NamedMesh>>(&*found)) return std::move(*meshes);
  if (const auto* outcome = std::get_if<part::SharedRegenOutcome>(&*found)) {
    const auto& bodies = (*outcome)->bodies;
    // An outcome is returned only after the check for three segments, so subspan(3) is in range,
    // and empty when no body is named. The shared pointer held in `found` keeps the bodies alive
    // meanwhile.
    return pick_bodies(
        bodies, segments.subspan(3), [](const part::FinishedBody& b) -> std::string_view { return b.id; },
        [&](std::size_t i) { return bodies[i].mesh; });
  }
  return std::nullopt;
}

KmeshResponse found_response(std::vector<std::uint8_t> body) {
  KmeshResponse response;
  response.status = 200;
  response.headers = {{"content-type", "application/octet-stream"},
                      {"access-control-allow-origin", "*"},
                      {"cache-control", "no-store"}};
  response.body = std::move(body);
  return response;
}

// Lengths a set's 32-bit words can carry.
bool fits_mesh_set(const std::vector<NamedMesh>& meshes) {
  constexpr std::size_t kWord = std::numeric_limits<std::uint32_t>::max();
  if (meshes.size() > kWord) return false;
  return std::all_of(meshes.begin(), meshes.end(), [](const NamedMesh& m) {
    // The mesh limit leaves room for padding: 4294967292 is a multiple of four, so a padded mesh
    // length still fits in 32 bits. A null mesh counts as empty.
    return m.body_id.size() <= kWord && (!m.mesh || m.mesh->size() <= kWord - 3);
  });
}

// Writes the lowest byte first whatever the machine's byte order, so 1 becomes 01 00 00 00, and
// moves the caller's pointer on by four.
void put_word(std::uint8_t*& at, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(word >> (8 * i));
}

// Rounds up to a multiple of four: 0 stays 0, 4 stays 4, and 5 becomes 8.
std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

}  // namespace

// A 16-byte header of four words is followed, for each body, by the id length, the mesh length,
// the id and the mesh, the last two padded. One body "f1" with a 4-byte mesh takes 16 + 8 + 4 + 4
// = 32 bytes. Counts and lengths are cast to 32 bits, so callers check fits_mesh_set first.
std::vector<std::uint8_t> encode_mesh_set(const std::vector<NamedMesh>& meshes) {
  std::size_t size = 16;
  for (const NamedMesh& m : meshes) size += 8 + padded(m.body_id.size()) + padded(m.mesh ? m.mesh->size() : 0);
  // Zero-filled at full size, so padding needs no writes of its own. The size sum and the pointer
  // steps below must use the same padding, or the copies would run outside the buffer.
  std::vector<std::uint8_t> out(size, 0);
  std::uint8_t* at = out.data();
  put_word(at, kMeshSetMagic);
  put_word(at, kMeshSetVersion);
  put_word(at, static_cast<std::uint32_t>(meshes.size()));
  put_word(at, 0);
  for (const NamedMesh& m : meshes) {
    const std::size_t mesh_size = m.mesh ? m.mesh->size() : 0;
    put_word(at, static_cast<std::uint32_t>(m.body_id.size()));
    // The length stored is the unpadded one; a reader must round it up to find the next entry.
    put_word(at, static_cast<std::uint32_t>(mesh_size));
    std::copy(m.body_id.begin(), m.body_id.end(), at);
    at += padded(m.body_id.size());
    if (mesh_size > 0) std::copy(m.mesh->begin(), m.mesh->end(), at);
    at += padded(mesh_size);
  }
  return out;
}

KmeshResponse kmesh_not_found() {
  KmeshResponse response;
  response.status = 404;
  // The origin header is sent on failures too, so that a page of another origin can read the 404
  // status.
  response.headers = {{"access-control-allow-origin", "*"}};
  return response;
}

// The path is cut out before percent-decoding, so an encoded "?" or "#" stays part of it. An
// encoded slash, once decoded, separates segments like a plain one.
std::string decode_kmesh_path(std::string_view uri) {
  std::string_view path = uri_path(uri);
  if (path.empty()) path = "/";
  return core::lossy_utf8(percent_decode(path));
}

// The segments and the assembly key below are views into decoded_path, which has to stay alive for
// the whole call.
KmeshResponse serve_kmesh_blocking(const document::LumovessaState& state, std::string_view decoded_path) {
  const std::vector<std::string_view> segments = split_segments(decoded_path);
  part::SharedBytes mesh;
  // Exactly three segments, as in "mesh/m1/b0", is the form for imported models; find_mesh gives
  // null for a part here.
  if (segments.size() == 3 && segments[0] == kMeshSegment) {
    mesh = find_mesh(state, segments[1], Form::Plain, 0, segments[2]);
  } else if (segments.size() >= 4 && segments[0] == kMeshSegment) {
    // The kind has to be known before the middle segments can be read, since "r1" is a revision
    // for a part but a key for an assembly.
    const auto is_assembly = state.registry.with_entry(segments[1], [](const document::OpenDocument& entry) {
      return std::holds_alternative<std::shared_ptr<document::OpenAssembly>>(entry);
    });
    if (is_assembly.value_or(false)) {
      // The path of an assembly body names its loaded model's key, which
      // may itself hold "/" (a file path), never a revision or preview.
      const std::string_view first = segments[2];
      const std::string_view last = segments[segments.size() - 2];
      // Joins the segments between model and body without copying, which works because they are
      // all slices of one string. In "/mesh/m3//tmp/a.step/b0" the third segment is empty, and the
      // key runs from it through "a.step" as "/tmp/a.step".
      const std::string_view key(first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data()));
      mesh = document::assembly_body_mesh(state, segments[1], key, segments.back());
    } else if (segments.size() == 4) {
      if (const auto numbered = numbered_segment(segments[2])) {
        mesh = find_mesh(state, segments[1], numbered->form, numbered->number, segments[3]);
      }
    }
  } else if (segments.size() >= 2 && segments[0] == kMeshSetSegment) {
    auto set = find_mesh_set(state, segments);
    if (!set || !fits_mesh_set(*set)) return kmesh_not_found();
    // The one copy, outside every lock.
    return found_response(encode_mesh_set(*set));
  }
  if (!mesh) return kmesh_not_found();
  // The one copy, outside every lock.
  return found_response(std::vector<std::uint8_t>(mesh->begin(), mesh->end()));
}

// Reads the same four-segment path as a part's single mesh, such as "mesh/m2/r1/f1", but gives the
// body's handle instead of its bytes. Plain forms, mesh sets and models that are not parts give
// nothing.
std::optional<api::BodyHandle> kmesh_part_body(const document::LumovessaState& state, std::string_view decoded_path) {
  const std::vector<std::string_view> segments = split_segments(decoded_path);
  if (segments.size() != 4 || segments[0] != kMeshSegment) return std::nullopt;
  const auto numbered = numbered_segment(segments[2]);
  if (!numbered) return std::nullopt;
  const auto outcome =
      state.registry.with_entry(segments[1], [&](const document::OpenDocument& entry) -> part::SharedRegenOutcome {
        const auto* part = std::get_if<std::shared_ptr<document::OpenPart>>(&entry);
        if (part == nullptr || !*part) return nullptr;
        const std::shared_lock lock((*part)->state_mutex);
        const auto& list = numbered->form == Form::Revision ? (*part)->state.revisions : (*part)->state.previews;
        for (const auto& entry_outcome : list) {
          // Here the first entry with the number decides, and its outcome may be null.
          if (entry_outcome.number == numbered->number) return entry_outcome.outcome;
        }
        return nullptr;
      });
  // The outer test covers an unknown model, the inner one a null outcome from the callback.
  if (!outcome || !*outcome) return std::nullopt;
  // The outcome is immutable once made: its body is read after the locks.
  for (const part::FinishedBody& body : (*outcome)->bodies) {
    if (body.id == segments[3]) return body.handle;
  }
  return std::nullopt;
}

}  // namespace lv::shell
