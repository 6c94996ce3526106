#include "bindings/desktop-plugin/shell/kmesh.hpp"

#include <charconv>
#include <optional>
#include <type_traits>

#include "bindings/desktop-plugin/shell/links.hpp"
#include "core/document/assembly_documents.hpp"
#include "core/document/open_part.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::shell {
namespace {

constexpr std::string_view kMeshSegment = "mesh";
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
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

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

enum class Form { Plain, Revision, Preview };

part::SharedBytes body_mesh(const part::RegenOutcome& outcome, std::string_view body_id) {
  for (const auto& body : outcome.bodies) {
    if (body.id == body_id) return body.mesh;
  }
  return nullptr;
}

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
  const auto found = state.registry.with_entry(model_id, [&](const document::OpenDocument& entry) -> part::SharedBytes {
    if (const auto* imported = std::get_if<document::ImportedModel>(&entry)) {
      if (form != Form::Plain) return nullptr;
      const auto& bodies = imported->summary.bodies;
      for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (bodies[i].body_id == body_id) return i < imported->meshes.size() ? imported->meshes[i] : nullptr;
      }
      return nullptr;
    }
    if (const auto* part = std::get_if<std::shared_ptr<document::OpenPart>>(&entry)) {
      if (form == Form::Plain || !*part) return nullptr;
      const std::shared_lock lock((*part)->state_mutex);
      const auto& list = form == Form::Revision ? (*part)->state.revisions : (*part)->state.previews;
      return numbered_mesh(list, number, body_id);
    }
    return nullptr;  // drawings, and assemblies outside their own form
  });
  return found ? *found : nullptr;
}

}  // namespace

KmeshResponse kmesh_not_found() {
  KmeshResponse response;
  response.status = 404;
  response.headers = {{"access-control-allow-origin", "*"}};
  return response;
}

std::string decode_kmesh_path(std::string_view uri) {
  std::string_view path = uri_path(uri);
  if (path.empty()) path = "/";
  return core::lossy_utf8(percent_decode(path));
}

KmeshResponse serve_kmesh_blocking(const document::LumovessaState& state, std::string_view decoded_path) {
  const std::vector<std::string_view> segments = split_segments(decoded_path);
  part::SharedBytes mesh;
  if (segments.size() == 3 && segments[0] == kMeshSegment) {
    mesh = find_mesh(state, segments[1], Form::Plain, 0, segments[2]);
  } else if (segments.size() >= 4 && segments[0] == kMeshSegment) {
    const auto is_assembly = state.registry.with_entry(segments[1], [](const document::OpenDocument& entry) {
      return std::holds_alternative<std::shared_ptr<document::OpenAssembly>>(entry);
    });
    if (is_assembly.value_or(false)) {
      // The path of an assembly body names its loaded model's key, which
      // may itself hold "/" (a file path), never a revision or preview.
      const std::string_view first = segments[2];
      const std::string_view last = segments[segments.size() - 2];
      const std::string_view key(first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data()));
      mesh = document::assembly_body_mesh(state, segments[1], key, segments.back());
    } else if (segments.size() == 4) {
      const std::string_view third = segments[2];
      std::optional<std::uint64_t> number;
      Form form = Form::Revision;
      if (third.size() > kPreviewPrefix.size() && third.starts_with(kPreviewPrefix)) {
        form = Form::Preview;
        number = parse_number(third.substr(kPreviewPrefix.size()));
      } else if (third.starts_with(kRevisionPrefix)) {
        number = parse_number(third.substr(kRevisionPrefix.size()));
      }
      if (number) mesh = find_mesh(state, segments[1], form, *number, segments[3]);
    }
  }
  if (!mesh) return kmesh_not_found();
  KmeshResponse response;
  response.status = 200;
  response.headers = {{"content-type", "application/octet-stream"},
                      {"access-control-allow-origin", "*"},
                      {"cache-control", "no-store"}};
  // The one copy, outside every lock.
  response.body.assign(mesh->begin(), mesh->end());
  return response;
}

}  // namespace lv::shell
