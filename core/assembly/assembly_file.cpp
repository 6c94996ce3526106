/*
 * Turns an assembly document into JSON text and saves it to disk. One private writer produces the
 * compact, pretty and file forms, so they differ in layout and stored paths rather than in
 * members. A save joins relative source paths to the previous folder, looks for numbers that are
 * not finite, works out paths relative to the new folder, writes the text and puts it on disk. The
 * number check has to come before the writing, because the writer does not refuse such numbers.
 * Its helpers return path fragments, and each caller puts its own part in front.
 */
#include "core/assembly/assembly_file.hpp"

#include <cmath>
#include <system_error>
#include <type_traits>
#include <vector>
#include <utility>

#include <fmt/format.h>

#include "core/assembly/paths.hpp"
#include "core/part/document_json.hpp"
#include "core/part/part_file.hpp"
#include "core/part/values/expr_json.hpp"

namespace lv::assembly {

namespace fs = std::filesystem;

namespace {

// First capacity of the text buffer; it grows as the text does.
constexpr std::size_t kInitialTextCapacity = 128;

// ---- Non-finite numbers -------------------------------------------------------

bool finite_expr(const part::Expr& e) {
  // An expression held as text, such as "gap", has no number here and passes; it is not evaluated.
  const auto n = e.number();
  return !n || std::isfinite(*n);
}

bool finite_point(const part::ExprPoint3& p) { return finite_expr(p.x) && finite_expr(p.y) && finite_expr(p.z); }

// The first coordinate of a point that is not finite, as "[i]".
std::string point_index(const part::ExprPoint3& p) {
  // Meant for a point that has already failed finite_point: z is not tested, so a finite point
  // would also give "[2]".
  return !finite_expr(p.x) ? "[0]" : !finite_expr(p.y) ? "[1]" : "[2]";
}

template <std::size_t N>
std::optional<std::string> bad_number(const std::array<double, N>& xs) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!std::isfinite(xs[i])) return fmt::format("[{}]", i);
  }
  return std::nullopt;
}

std::optional<std::string> bad_points(const std::optional<std::vector<part::ExprPoint3>>& points) {
  if (!points) return std::nullopt;
  for (std::size_t i = 0; i < points->size(); ++i) {
    // A NaN as the y of the second point gives ".near[1][1]": first the point, then the
    // coordinate.
    if (!finite_point((*points)[i])) return fmt::format(".near[{}]{}", i, point_index((*points)[i]));
  }
  return std::nullopt;
}

std::optional<std::string> bad_expr(const std::optional<part::Expr>& e, std::string_view name) {
  if (e && !finite_expr(*e)) return std::string(name);
  return std::nullopt;
}

// The first member of a reference holding a number without a JSON form,
// relative to the reference (".face.near[0][1]"). Numbers are looked at
// first; a path is only made for the one found.
std::optional<std::string> bad_member(const MateRef& ref) {
  // The order of these tests decides which member is named when several are bad. For a face the
  // near points come before the radius, for an edge after it.
  if (ref.face) {
    if (auto at = bad_points(ref.face->near)) return ".face" + *at;
    if (auto at = bad_expr(ref.face->radius, ".face.radius")) return at;
    if (auto at = bad_expr(ref.face->diameter, ".face.diameter")) return at;
  }
  if (ref.edge) {
    if (auto at = bad_expr(ref.edge->radius, ".edge.radius")) return at;
    if (auto at = bad_points(ref.edge->near)) return ".edge" + *at;
  }
  if (ref.vertex && !finite_point(*ref.vertex)) return ".vertex" + point_index(*ref.vertex);
  if (ref.point) {
    if (const auto* xyz = std::get_if<part::ExprPoint3>(&ref.point->value); xyz != nullptr && !finite_point(*xyz)) {
      return ".point" + point_index(*xyz);
    }
  }
  return std::nullopt;
}

std::optional<std::string> bad_member(const part::Parameter& p) {
  if (!finite_expr(p.value)) return std::string(".value");
  if (p.min && !std::isfinite(*p.min)) return std::string(".min");
  if (p.max && !std::isfinite(*p.max)) return std::string(".max");
  return std::nullopt;
}

std::optional<std::string> bad_member(const Component& c) {
  if (const auto* embedded = std::get_if<PartSource>(&c.source)) {
    // The part's own search returns a path without a leading dot, which is why this prefix ends in
    // one. The embedded document is dereferenced untested, so a PartSource must hold one.
    if (auto inner = part::find_non_finite_member(*embedded->document)) return ".source.part." + *inner;
  }
  if (auto at = bad_number(c.transform.position)) return ".transform.position" + *at;
  if (c.transform.rotation) {
    if (auto at = bad_number(*c.transform.rotation)) return ".transform.rotation" + *at;
  }
  if (c.transform.quaternion) {
    if (auto at = bad_number(*c.transform.quaternion)) return ".transform.quaternion" + *at;
  }
  if (c.material && std::holds_alternative<part::Material>(c.material->value)) {
    std::string at = ".material";
    // The material is searched in its JSON form, where a number that is not finite shows up as
    // null. The search extends `at` from ".material" to the member it found.
    if (json::find_first_null(part::material_spec_to_value(*c.material), at)) return at;
  }
  return std::nullopt;
}

std::optional<std::string> bad_member(const Mate& m) {
  // Puts the letter of the reference in front of the inner path: ".face.radius" found in b becomes
  // ".b.face.radius".
  const auto in_ref = [](const MateRef& ref, std::string_view letter) -> std::optional<std::string> {
    if (auto at = bad_member(ref)) return "." + std::string(letter) + *at;
    return std::nullopt;
  };
  if (auto at = in_ref(m.a, "a")) return at;
  if (m.b) {
    if (auto at = in_ref(*m.b, "b")) return at;
  }
  if (auto at = bad_expr(m.value, ".value")) return at;
  if (auto at = bad_expr(m.min, ".min")) return at;
  if (auto at = bad_expr(m.max, ".max")) return at;
  if (auto at = bad_expr(m.ratio, ".ratio")) return at;
  // c and d are looked at after the scalar members, so a document with a bad value and a bad c is
  // reported as ".value".
  if (m.c) {
    if (auto at = in_ref(*m.c, "c")) return at;
  }
  if (m.d) {
    if (auto at = in_ref(*m.d, "d")) return at;
  }
  return std::nullopt;
}

// ---- Writing --------------------------------------------------------------------

// `stored_paths`, when given, holds per component the text to store for its
// source path instead of its own, or nothing.
void write_document(json::JsonWriter& w, const AssemblyDocument& doc,
                    const std::vector<std::optional<std::string>>* stored_paths = nullptr, bool compact = false) {
  w.begin_object();
  w.member("schema", std::string_view(doc.schema));
  w.member("name", std::string_view(doc.name));
  w.member("units", std::string_view(doc.units));
  if (!doc.parameters.empty()) {
    w.key("parameters").begin_array();
    for (const part::Parameter& p : doc.parameters) part::write_parameter(w, p);
    w.end_array();
  }
  w.key("components").begin_array();
  for (std::size_t i = 0; i < doc.components.size(); ++i) {
    // A given list needs one entry per component, as at() throws on a shorter one. The text is
    // passed on as a pointer into that list, which must therefore outlive the write.
    const std::optional<std::string>* stored = stored_paths != nullptr ? &stored_paths->at(i) : nullptr;
    write_component_text(w, doc.components[i], stored != nullptr && *stored ? &**stored : nullptr, compact);
  }
  w.end_array();
  w.key("mates").begin_array();
  for (const Mate& m : doc.mates) write_mate_text(w, m);
  w.end_array();
  if (doc.exploded_view) {
    w.key("explodedView").begin_object();
    part::write_expr(w.key("scale"), doc.exploded_view->scale);
    w.end_object();
  }
  w.end_object();
}

// Gives a pointer to the path text of a path or step source, and null for the other kinds. It
// serves const components when serializing and mutable ones when saving; the cast on the last
// return keeps the deduced pointer type the same in both cases.
template <class C>
auto* source_file_path(C& c) {
  if (auto* p = std::get_if<PathSource>(&c.source)) return &p->path;
  if (auto* s = std::get_if<StepSource>(&c.source)) return &s->path;
  using Text = std::conditional_t<std::is_const_v<C>, const std::string, std::string>;
  return static_cast<Text*>(nullptr);
}

// fs::canonical fails for a path that does not exist; the path is then used as given instead of
// failing the save.
fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path canonical = fs::canonical(p, ec);
  return ec ? p : canonical;
}

}  // namespace

void write_assembly_document_compact(const AssemblyDocument& doc, std::string& out) {
  json::JsonWriter w(out, json::Layout::Compact);
  // The flag is needed besides the compact layout: embedded parts are written by the part module
  // straight into the buffer, and the flag picks which of its writers runs.
  write_document(w, doc, nullptr, true);
}

void write_assembly_document_text(const AssemblyDocument& doc, std::string& out) {
  // Text is appended, so a buffer that already has more room keeps it.
  if (out.capacity() < kInitialTextCapacity) out.reserve(kInitialTextCapacity);
  json::JsonWriter w(out, json::Layout::Pretty);
  write_document(w, doc);
}

// Searches in the order the members are written and stops at the first hit. Infinity as y of the
// third component's position gives "components[2].transform.position[1]".
std::optional<std::string> find_non_finite_member(const AssemblyDocument& doc) {
  for (std::size_t i = 0; i < doc.parameters.size(); ++i) {
    if (auto at = bad_member(doc.parameters[i])) return fmt::format("parameters[{}]{}", i, *at);
  }
  for (std::size_t i = 0; i < doc.components.size(); ++i) {
    if (auto at = bad_member(doc.components[i])) return fmt::format("components[{}]{}", i, *at);
  }
  for (std::size_t i = 0; i < doc.mates.size(); ++i) {
    if (auto at = bad_member(doc.mates[i])) return fmt::format("mates[{}]{}", i, *at);
  }
  if (doc.exploded_view && !finite_expr(doc.exploded_view->scale)) return std::string("explodedView.scale");
  return std::nullopt;
}

std::expected<std::string, std::string> serialize_assembly_file(const AssemblyDocument& doc,
                                                                 const std::optional<fs::path>& base_folder) {
  if (auto member = find_non_finite_member(doc)) {
    return std::unexpected(
        fmt::format("cannot save the assembly: {} is not a finite number (NaN or infinity)", *member));
  }
  // The paths to store are worked out beside the document, which is
  // written as it is: the saved text is that of a copy with those paths.
  std::vector<std::optional<std::string>> stored(doc.components.size());
  if (base_folder) {
    // Both sides are made canonical before they are compared, so a folder reached through a
    // symbolic link still matches its files. The base is resolved once, outside the loop.
    const fs::path base = canonical_or_same(*base_folder);
    for (std::size_t i = 0; i < doc.components.size(); ++i) {
      const std::string* text = source_file_path(doc.components[i]);
      // Embedded parts, model sources, and empty or relative paths keep their own text.
      if (text == nullptr || text->empty() || !text->starts_with('/')) continue;
      const fs::path resolved = canonical_or_same(fs::path(*text));
      auto rest = path_after_prefix(resolved.native(), base.native());
      // A file outside the folder stays absolute. With the base /w/asm, /w/asm/parts/a.lvcad is
      // stored as parts/a.lvcad, while /w/b.step is left alone.
      if (!rest) continue;
      std::string relative = display_path(fs::path(*rest));
      for (char& ch : relative) {
        if (ch == '\\') ch = '/';
      }
      stored[i] = std::move(relative);
    }
  }
  std::string out;
  out.reserve(kInitialTextCapacity);
  json::JsonWriter w(out, json::Layout::Pretty);
  write_document(w, doc, &stored);
  out += '\n';
  return out;
}

std::expected<SavedAssembly, std::string> save_assembly_file(const AssemblyDocument& doc, const fs::path& output,
                                                             const std::optional<fs::path>& previous_folder) {
  // The extension is settled first, because the final path also supplies the folder that sources
  // are made relative to.
  SavedAssembly saved{part::with_default_extension(output, kAssemblyExtension), doc};
  if (previous_folder) {
    // This must happen before serializing. With the previous folder /a, "parts/x.lvcad" becomes
    // /a/parts/x.lvcad; a save into /b then stores that absolute path, where the old relative text
    // would point into /b.
    for (Component& c : saved.document.components) {
      std::string* text = source_file_path(c);
      if (text == nullptr || text->starts_with('/')) continue;
      *text = display_path(*previous_folder / fs::path(*text));
    }
  }
  // The relative paths go into the text alone; saved.document keeps the joined ones.
  auto text = serialize_assembly_file(saved.document, saved.path.parent_path());
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto written = part::write_file_atomic(saved.path, *text); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // Moved only after the write has succeeded, since the write still needs the text.
  saved.text = std::move(*text);
  return saved;
}

}  // namespace lv::assembly
