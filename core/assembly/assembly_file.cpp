#include "core/assembly/assembly_file.hpp"

#include <cmath>
#include <system_error>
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

// Depth-first search for the first null of a record's value form, which
// holds null only where a number was not finite.
bool find_null(const json::JsonValue& v, std::string& path) {
  if (v.is_null()) return true;
  if (const json::JsonArray* a = v.as_array()) {
    for (std::size_t i = 0; i < a->size(); ++i) {
      const std::size_t mark = path.size();
      path += fmt::format("[{}]", i);
      if (find_null((*a)[i], path)) return true;
      path.resize(mark);
    }
  } else if (const json::JsonObject* o = v.as_object()) {
    for (const json::JsonMember& m : *o) {
      const std::size_t mark = path.size();
      path += '.';
      path += m.key;
      if (find_null(m.value, path)) return true;
      path.resize(mark);
    }
  }
  return false;
}

bool finite_expr(const part::Expr& e) {
  const auto n = e.number();
  return !n || std::isfinite(*n);
}

// Finds the first bad number below `prefix`; the checks run in the order
// the members are written.
class FiniteCheck {
 public:
  std::optional<std::string> found;

  void expr(const std::string& path, const part::Expr& e) {
    if (!found && !finite_expr(e)) found = path;
  }
  void opt_expr(const std::string& path, const std::optional<part::Expr>& e) {
    if (e) expr(path, *e);
  }
  void number(const std::string& path, double x) {
    if (!found && !std::isfinite(x)) found = path;
  }
  template <std::size_t N>
  void numbers(const std::string& path, const std::array<double, N>& xs) {
    for (std::size_t i = 0; i < N; ++i) number(fmt::format("{}[{}]", path, i), xs[i]);
  }
  void point(const std::string& path, const part::ExprPoint3& p) {
    expr(path + "[0]", p.x);
    expr(path + "[1]", p.y);
    expr(path + "[2]", p.z);
  }
  void value(const std::string& path, const json::JsonValue& v) {
    if (found) return;
    std::string at = path;
    if (find_null(v, at)) found = at;
  }
  void parameter(const std::string& path, const part::Parameter& p) {
    expr(path + ".value", p.value);
    if (p.min) number(path + ".min", *p.min);
    if (p.max) number(path + ".max", *p.max);
  }
  void mate_ref(const std::string& path, const MateRef& ref) {
    if (ref.face) value(path + ".face", part::face_selector_to_value(*ref.face));
    if (ref.edge) value(path + ".edge", part::edge_selector_to_value(*ref.edge));
    if (ref.vertex) point(path + ".vertex", *ref.vertex);
    if (ref.point) {
      if (const auto* xyz = std::get_if<part::ExprPoint3>(&ref.point->value)) point(path + ".point", *xyz);
    }
  }
};

// ---- Writing --------------------------------------------------------------------

void write_document(json::JsonWriter& w, const AssemblyDocument& doc) {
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
  for (const Component& c : doc.components) write_component_text(w, c);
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

std::string* source_file_path(Component& c) {
  if (auto* p = std::get_if<PathSource>(&c.source)) return &p->path;
  if (auto* s = std::get_if<StepSource>(&c.source)) return &s->path;
  return nullptr;
}

fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path canonical = fs::canonical(p, ec);
  return ec ? p : canonical;
}

}  // namespace

void write_assembly_document_text(const AssemblyDocument& doc, std::string& out) {
  if (out.capacity() < kInitialTextCapacity) out.reserve(kInitialTextCapacity);
  json::JsonWriter w(out, json::Layout::Pretty);
  write_document(w, doc);
}

std::optional<std::string> find_non_finite_member(const AssemblyDocument& doc) {
  FiniteCheck check;
  for (std::size_t i = 0; i < doc.parameters.size(); ++i) {
    check.parameter(fmt::format("parameters[{}]", i), doc.parameters[i]);
  }
  for (std::size_t i = 0; i < doc.components.size() && !check.found; ++i) {
    const Component& c = doc.components[i];
    const std::string at = fmt::format("components[{}]", i);
    if (const auto* embedded = std::get_if<PartSource>(&c.source)) {
      if (auto inner = part::find_non_finite_member(embedded->document)) {
        check.found = fmt::format("{}.source.part.{}", at, *inner);
      }
    }
    check.numbers(at + ".transform.position", c.transform.position);
    if (c.transform.rotation) check.numbers(at + ".transform.rotation", *c.transform.rotation);
    if (c.transform.quaternion) check.numbers(at + ".transform.quaternion", *c.transform.quaternion);
    if (c.material) check.value(at + ".material", part::material_spec_to_value(*c.material));
  }
  for (std::size_t i = 0; i < doc.mates.size() && !check.found; ++i) {
    const Mate& m = doc.mates[i];
    const std::string at = fmt::format("mates[{}]", i);
    check.mate_ref(at + ".a", m.a);
    if (m.b) check.mate_ref(at + ".b", *m.b);
    check.opt_expr(at + ".value", m.value);
    check.opt_expr(at + ".min", m.min);
    check.opt_expr(at + ".max", m.max);
    check.opt_expr(at + ".ratio", m.ratio);
    if (m.c) check.mate_ref(at + ".c", *m.c);
    if (m.d) check.mate_ref(at + ".d", *m.d);
  }
  if (doc.exploded_view) check.expr("explodedView.scale", doc.exploded_view->scale);
  return check.found;
}

std::expected<std::string, std::string> serialize_assembly_file(const AssemblyDocument& doc,
                                                                 const std::optional<fs::path>& base_folder) {
  if (auto member = find_non_finite_member(doc)) {
    return std::unexpected(
        fmt::format("cannot save the assembly: {} is not a finite number (NaN or infinity)", *member));
  }
  AssemblyDocument copy = doc;
  if (base_folder) {
    const fs::path base = canonical_or_same(*base_folder);
    for (Component& c : copy.components) {
      std::string* text = source_file_path(c);
      if (text == nullptr || text->empty() || !text->starts_with('/')) continue;
      const fs::path resolved = canonical_or_same(fs::path(*text));
      auto rest = path_after_prefix(resolved.native(), base.native());
      if (!rest) continue;
      std::string relative = display_path(fs::path(*rest));
      for (char& ch : relative) {
        if (ch == '\\') ch = '/';
      }
      *text = std::move(relative);
    }
  }
  std::string out;
  write_assembly_document_text(copy, out);
  out += '\n';
  return out;
}

std::expected<SavedAssembly, std::string> save_assembly_file(const AssemblyDocument& doc, const fs::path& output,
                                                             const std::optional<fs::path>& previous_folder) {
  SavedAssembly saved{part::with_default_extension(output, kAssemblyExtension), doc};
  if (previous_folder) {
    for (Component& c : saved.document.components) {
      std::string* text = source_file_path(c);
      if (text == nullptr || text->starts_with('/')) continue;
      *text = display_path(*previous_folder / fs::path(*text));
    }
  }
  auto text = serialize_assembly_file(saved.document, saved.path.parent_path());
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto written = part::write_file_atomic(saved.path, *text); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return saved;
}

}  // namespace lv::assembly
