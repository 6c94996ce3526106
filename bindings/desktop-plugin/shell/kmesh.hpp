#pragma once
// The `kmesh` scheme: the page fetches display meshes by the `meshPath` of
// a body summary, URI-encoded as one path segment
// (kmesh://localhost/mesh%2Fm3%2Fr7%2Fb2). The lookup only reads the open
// documents and never waits for a computation; a miss of any kind is a 404
// without a reason.
//
// Besides the one-body forms (mesh/<model>/<body> of an imported model,
// mesh/<model>/r<revision>/<body> and mesh/<model>/preview<n>/<body> of a
// part, mesh/<assembly>/<source>/<body>), a mesh set takes many bodies of
// one model in one request:
//
//   meshes/<model>[/<body>...]                     an imported model
//   meshes/<model>/r<revision>[/<body>...]         a part at a revision
//   meshes/<model>/preview<n>[/<body>...]          a part's preview
//
// The model's kind decides how the segments read (a part's third segment
// is its revision or preview, as in the one-body form). Without body ids
// the set holds every body of the model (or of that revision or preview)
// in body order; with them, the bodies named, in the order named
// (repeats too). Any body not found, any other kind (drawings,
// assemblies) or a malformed number answers 404 for the whole set.
//
// A mesh set's body (little-endian 32-bit words):
//   "KDMS" (0x534D444B), version 1, body count, 0
//   then per body: id length L, mesh length M, the id's L bytes of UTF-8
//   padded with zeros to a multiple of 4, the mesh's M bytes (a KDM1
//   buffer, whose length is a multiple of 4) padded likewise
// so every mesh starts on a 4-byte boundary of the body and can be read in
// place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/lumovessa_state.hpp"
#include "core/part/shared_bytes.hpp"
#include "kernel/api/body_handle.hpp"

namespace lv::shell {

struct KmeshResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::vector<std::uint8_t> body;
  friend bool operator==(const KmeshResponse&, const KmeshResponse&) = default;
};

// The 404 answer: access-control-allow-origin "*" only, no body.
KmeshResponse kmesh_not_found();

// The request URI's path, percent-decoded byte by byte ("%" and two hex
// digits of either case; anything else stays, "+" too), read as UTF-8 with
// U+FFFD for invalid sequences. The query and fragment are not part of it;
// an empty path is "/". Takes a whole URI (scheme://host/path?query) or
// just its path.
std::string decode_kmesh_path(std::string_view uri);

inline constexpr std::uint32_t kMeshSetMagic = 0x534D444B;  // "KDMS"
inline constexpr std::uint32_t kMeshSetVersion = 1;

struct NamedMesh {
  std::string body_id;
  part::SharedBytes mesh;
};

// The bytes of a mesh set (the layout above).
std::vector<std::uint8_t> encode_mesh_set(const std::vector<NamedMesh>& meshes);

// Looks the decoded path up and builds the answer: 200 with a copy of the
// stored bytes and the headers content-type, access-control-allow-origin,
// cache-control; or 404 with access-control-allow-origin only. Takes read
// locks only and copies the bytes after releasing them.
KmeshResponse serve_kmesh_blocking(const document::LumovessaState& state, std::string_view decoded_path);

// The exact body whose display mesh a part's one-body path serves
// (mesh/<model>/r<revision>/<body> or mesh/<model>/preview<n>/<body>), for
// the queries the page makes of what it shows; none for any other path or
// a body the part no longer holds. Read locks only.
std::optional<api::BodyHandle> kmesh_part_body(const document::LumovessaState& state, std::string_view decoded_path);

}  // namespace lv::shell
