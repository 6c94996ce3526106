/*
 * Finds the scale to millimetres and the placements of a STEP model's closed shells, a placement
 * being a transform with the assembly occurrences that led to it. LayoutIndex first turns the flat
 * records into tables: what owns a shell, which representations form one class, which product sits
 * in which. LayoutWalk then climbs from a shell's classes and products to the top level,
 * multiplying transforms on the way and memoising its answers. step_layout builds the index, then
 * the walk, which refers to it, and questions both shell by shell. Matrices act on column vectors,
 * so the right-hand factor of a product applies first. The functions at the end query the finished
 * layout and the model.
 */
#include "kernel/io/step_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <set>
#include <unordered_set>
#include <utility>

#include "kernel/io/step_convert.hpp"
#include "kernel/io/step_resolve.hpp"

namespace lv::io {

namespace st = step_types;
using core::Matrix4;

namespace {

// The kind is asked for only once the field is known to be a reference.
bool is_ref(const auto& field) { return field.is_reference() && field.reference_kind() == ReferenceKind::Entity; }

// Lists the entries vector by vector, the translation in places 12 to 14; comparing two matrices
// relies on both being listed in this order.
std::array<double, 16> entries(const Matrix4& m) {
  return {m.x.x, m.x.y, m.x.z, m.x.w, m.y.x, m.y.y, m.y.z, m.y.w,
          m.z.x, m.z.y, m.z.z, m.z.w, m.w.x, m.w.y, m.w.z, m.w.w};
}

// Only the translation carries a length, so the unit factor leaves the axes alone: a shift of 2
// with factor 25.4 becomes 50.8. With no factor the matrix comes back as it was.
Matrix4 with_scaled_translation(Matrix4 m, std::optional<double> factor) {
  const double f = factor.value_or(1.0);
  m.w.x *= f;
  m.w.y *= f;
  m.w.z *= f;
  return m;
}

// Thrown deep inside the building of the index and caught in step_layout, where it ends the whole
// layout with an error instead of dropping one transform.
struct UnsupportedLayoutReference {};

}  // namespace

// ---- Conversions ------------------------------------------------------------------------

std::optional<Matrix4> placement_matrix(const StepModel& model, std::uint64_t id) {
  const auto placement = axis2_placement_3d_by_id(model, id);
  if (!placement) return std::nullopt;
  std::optional<core::Vector3> axis;
  std::optional<core::Vector3> ref;
  if (placement->axis) {
    axis = vector3_of(placement->axis->direction_ratios);
    // The frame assumes a unit axis: normalise one of any other finite,
    // non-zero length.
    const double length = core::magnitude(*axis);
    // A zero or non-finite axis goes on to axis_placement_frame as it was read.
    if (std::isfinite(length) && length > 0.0) *axis = *axis / length;
  }
  if (placement->ref_direction) ref = vector3_of(placement->ref_direction->direction_ratios);
  return axis_placement_frame(vertex_position(placement->location.coordinates), axis, ref);
}

// Builds the frame in the order axis3, axis1, axis2, each made perpendicular to the ones before
// it. A given axis2 keeps its side, so the result can be a mirroring: axes x, -y, z stay
// left-handed.
std::optional<Matrix4> operator_matrix(const StepModel& model, std::uint64_t id) {
  const TransformationOperator* op = model.transformation_operators.find(id);
  if (op == nullptr) return std::nullopt;
  const auto* origin = model.cartesian_point.find(op->local_origin);
  if (origin == nullptr) return std::nullopt;
  // A direction of the operator, normalised; none for a missing one or one
  // of no finite length.
  const auto unit = [&](std::optional<std::uint64_t> ref, core::Vector3 fallback) -> std::optional<core::Vector3> {
    core::Vector3 v = fallback;
    if (ref) {
      const auto* d = model.direction.find(*ref);
      // A reference that leads nowhere refuses the operator; the fallback stands in only for a
      // direction that was not given.
      if (d == nullptr) return std::nullopt;
      v = vector3_of(d->direction_ratios);
    }
    const double length = core::magnitude(v);
    // The negated comparison also turns away NaN.
    if (!std::isfinite(length) || !(length > 0.0)) return std::nullopt;
    return v / length;
  };
  // v less its parts along the given unit axes, normalised; none when
  // nothing is left.
  const auto orthogonal = [](core::Vector3 v, std::initializer_list<core::Vector3> axes) -> std::optional<core::Vector3> {
    // The axes must be unit vectors at right angles to one another, or subtracting the parts one
    // after another would leave a remainder along them.
    for (const core::Vector3& a : axes) v = v - a * core::dot(v, a);
    const double length = core::magnitude(v);
    // The inputs are unit vectors, so 1e-6 is in effect the smallest angle to the excluded axes
    // that still gives a usable direction.
    if (!std::isfinite(length) || !(length > 1e-6)) return std::nullopt;
    return v / length;
  };
  const auto u3 = unit(op->axis3, {0.0, 0.0, 1.0});
  if (!u3) return std::nullopt;
  // With the third axis along x, the usual default of x for the first axis would vanish when made
  // perpendicular, so y takes its place.
  const bool along_x = std::fabs(u3->x - 1.0) <= 1e-6 && std::fabs(u3->y) <= 1e-6 && std::fabs(u3->z) <= 1e-6;
  const auto a1 = unit(op->axis1, along_x ? core::Vector3{0.0, 1.0, 0.0} : core::Vector3{1.0, 0.0, 0.0});
  if (!a1) return std::nullopt;
  const auto u1 = orthogonal(*a1, {*u3});
  if (!u1) return std::nullopt;
  const auto a2 = unit(op->axis2, {0.0, 1.0, 0.0});
  if (!a2) return std::nullopt;
  auto u2 = orthogonal(*a2, {*u3, *u1});
  // The default second axis along the first: the right-handed one.
  if (!u2 && !op->axis2) u2 = core::cross(*u3, *u1);
  if (!u2) return std::nullopt;
  const double s = op->scale.value_or(1.0);
  // A zero scale would make a matrix with no inverse, and a negative one would turn the frame
  // inside out; both are refused.
  if (!std::isfinite(s) || !(s > 0.0)) return std::nullopt;
  const core::Point3 p = vertex_position(origin->coordinates);
  // The scale multiplies the three axes and not the origin, which is already a point of the target
  // space.
  return Matrix4{core::extend(*u1 * s, 0.0), core::extend(*u2 * s, 0.0), core::extend(*u3 * s, 0.0),
                 core::to_homogeneous(p)};
}

// Tries the id as a placement first and as a transformation operator second; none when it gives
// neither.
std::optional<Matrix4> target_matrix(const StepModel& model, std::uint64_t id) {
  if (auto placement = placement_matrix(model, id)) return placement;
  return operator_matrix(model, id);
}

// Follows conversion-based units down to an SI unit, multiplying on the way back. An inch defined
// as 25.4 of a unit of 0.001 m gives 1000 * 0.001 * 25.4 = 25.4, and a foot of 12 such inches
// gives 304.8.
std::optional<double> length_unit_millimetres(const StepModel& model, std::uint64_t unit, int depth) {
  constexpr int kMaxUnitDepth = 8;
  // Ends the recursion for units defined through one another in a circle; such a unit has no
  // length.
  if (depth > kMaxUnitDepth) return std::nullopt;
  const LengthUnit* length = model.length_units.find(unit);
  if (length == nullptr) return std::nullopt;
  double value = 0.0;
  if (const auto* si = std::get_if<SiFactor>(length)) {
    value = 1000.0 * si->metres_per_unit;
  } else {
    const UnitMeasure* measure = model.unit_measures.find(std::get<ConversionBased>(*length).measure);
    if (measure == nullptr) return std::nullopt;
    const auto inner = length_unit_millimetres(model, measure->unit_component, depth + 1);
    if (!inner) return std::nullopt;
    value = *inner * measure->value_component;
  }
  // Checked at each level, so a factor that is returned is finite and positive, and scaling by it
  // can be undone.
  if (!std::isfinite(value) || !(value > 0.0)) return std::nullopt;
  return value;
}

std::optional<double> context_length_factor(const StepModel& model, std::uint64_t context) {
  const std::vector<std::uint64_t>* units = model.unit_contexts.find(context);
  if (units == nullptr) return std::nullopt;
  // A context also lists units that are no lengths, such as angles; these give none and are passed
  // over. The first unit that resolves decides.
  for (const std::uint64_t unit : *units) {
    if (const auto value = length_unit_millimetres(model, unit)) return value;
  }
  return std::nullopt;
}

// None for an unknown representation or one without a usable length unit. with_scaled_translation
// reads that as a factor of 1, so lengths then count as millimetres.
std::optional<double> representation_length_factor(const StepModel& model, std::uint64_t representation) {
  const Representation* r = model.representations.find(representation);
  if (r == nullptr) return std::nullopt;
  return context_length_factor(model, r->context_of_items);
}

bool has_non_finite_entry(const Matrix4& m) noexcept {
  const auto e = entries(m);
  return std::any_of(e.begin(), e.end(), [](double v) { return !std::isfinite(v); });
}

// Compares entry by entry with one absolute tolerance, so the translation, in length units, is
// held to the same bound as the axes.
bool near_identity(const Matrix4& m, double tolerance) noexcept {
  const auto e = entries(m);
  const auto id = entries(Matrix4::identity());
  for (std::size_t i = 0; i < e.size(); ++i) {
    // Written as a negation so that a NaN entry, which fails every comparison, makes the answer
    // false.
    if (!(std::abs(e[i] - id[i]) <= tolerance)) return false;
  }
  return true;
}

std::uint64_t unconverted_entity_count(const std::map<ReportKind, Tally>& tallies) noexcept {
  // Kinds with a higher value do not enter the sum, so the numeric order of ReportKind matters
  // here: a kind inserted among the first seven shifts what is counted.
  constexpr auto kLastCategory = 6;
  std::uint64_t n = 0;
  for (const auto& [kind, tally] : tallies) {
    if (static_cast<int>(kind) > kLastCategory) continue;
    // The counts are unsigned, so a tally with more converted than seen would wrap round to a huge
    // number; it adds nothing instead. 10 seen and 7 converted add 3.
    if (tally.seen >= tally.converted) n += tally.seen - tally.converted;
  }
  return n;
}

// ---- The layout index -------------------------------------------------------------------

namespace {

// One listing of a mapped item in a representation. The transform takes points of the mapped
// representation to the listing one, both in millimetres.
struct MappedInstance {
  std::uint64_t mapped_item = 0;
  std::uint64_t parent_representation = 0;
  std::uint64_t parent_class = 0;
  std::uint64_t child_class = 0;
  Matrix4 transform;
};

// One use of a product in a parent product. The child is the key of the table that holds it, and
// the transform takes the child's points to the parent's.
struct Occurrence {
  std::uint64_t nauo = 0;
  std::uint64_t parent = 0;
  Matrix4 transform;
};

// Lookup tables over the model, filled once by the constructor. It keeps a reference to the model,
// which must outlive it. Classes are sets of representations joined by plain relationships and are
// named by their root id.
class LayoutIndex {
 public:
  explicit LayoutIndex(const StepModel& model) : model_(model) { build(); }

  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> shell_owners;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> item_representations;
  std::map<std::uint64_t, std::vector<std::uint64_t>> product_representations;
  std::map<std::uint64_t, std::set<std::uint64_t>> class_products;
  std::vector<MappedInstance> mapped_instances;
  std::map<std::uint64_t, std::vector<Occurrence>> occurrences;
  // Holds for a child class the parent classes that place it, from mapped instances no product
  // occurrence has claimed.
  std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, Matrix4>>> mapped_children;

  // The class root of a representation, compressing the path walked.
  std::uint64_t representation_class(std::uint64_t id) {
    // Before classes() has joined anything, each representation is its own class.
    if (parents_.empty()) return id;
    std::uint64_t root = id;
    for (;;) {
      const auto it = parents_.find(root);
      if (it == parents_.end() || it->second == root) break;
      root = it->second;
    }
    // Every id on this path has an entry, since the first loop went through it. With 30 under 20
    // and 20 under 10, asking for 30 returns 10 and hangs 30 directly under 10.
    while (id != root) {
      auto it = parents_.find(id);
      const std::uint64_t next = it->second;
      it->second = root;
      id = next;
    }
    return root;
  }

 private:
  // The order matters. classes() must finish before a class root is used as a key, since a later
  // join could change the root. mapped_items() needs the listings of items(), and
  // occurrences_of_products() needs the representations of products() and the instances of
  // mapped_items().
  void build() {
    shells_from_solids();
    shells_from_surface_models();
    items();
    classes();
    products();
    mapped_items();
    occurrences_of_products();
    for (std::size_t i = 0; i < mapped_instances.size(); ++i) {
      // An instance claimed by an occurrence already places its shells through the product tree;
      // listing it here too would place them twice.
      if (used_instances_.contains(i)) continue;
      const MappedInstance& m = mapped_instances[i];
      mapped_children[m.child_class].emplace_back(m.parent_class, m.transform);
    }
  }

  // Records the solid as an owner of its outer shell and of its voids. A void names an oriented
  // shell, so the shell it wraps is the one recorded.
  void shells_from_solids() {
    for (const auto& e : model_.brep_with_voids) {
      if (is_ref(e.value.outer)) shell_owners[e.value.outer.reference_id()].push_back(e.id);
      if (model_.oriented_closed_shell.empty()) continue;
      for (const auto& v : e.value.voids) {
        if (!is_ref(v)) continue;
        const auto* oriented = model_.oriented_closed_shell.find(v.reference_id());
        if (oriented != nullptr && is_ref(oriented->shell_element)) {
          shell_owners[oriented->shell_element.reference_id()].push_back(e.id);
        }
      }
    }
  }

  // As for solids, with boundaries that may name a shell directly or through an oriented one; the
  // key is the underlying shell in both cases.
  void shells_from_surface_models() {
    for (const auto& e : model_.shell_based_surface_model) {
      for (const auto& item : e.value.sbsm_boundary) {
        if (!is_ref(item)) continue;
        std::uint64_t shell = item.reference_id();
        const auto* oriented = model_.oriented_closed_shell.find(shell);
        if (oriented != nullptr && is_ref(oriented->shell_element)) shell = oriented->shell_element.reference_id();
        shell_owners[shell].push_back(e.id);
      }
    }
  }

  void items() {
    std::vector<std::uint64_t> ids;
    for (const auto& e : model_.representations) ids.push_back(e.id);
    // Sorting gives lists in ascending id, whatever the order of the store. step_layout takes a
    // shell's unit from the first usable representation, so this order can decide the scale.
    std::sort(ids.begin(), ids.end());
    for (const std::uint64_t id : ids) {
      for (const std::uint64_t item : model_.representations.find(id)->items) item_representations[item].push_back(id);
    }
  }

  // Joins representations of the same shape. Relationships that a context-dependent representation
  // uses link a part to its assembly; joining those would merge child and parent into one class
  // and lose the placement between them.
  void classes() {
    std::unordered_set<std::uint64_t> product_relations;
    for (const auto& e : model_.context_dependent_shape_representation) {
      if (is_ref(e.value.representation_relation)) product_relations.insert(e.value.representation_relation.reference_id());
    }
    for (const auto& e : model_.shape_representation_relationship) {
      if (product_relations.contains(e.id) || !is_ref(e.value.rep_1) || !is_ref(e.value.rep_2)) continue;
      const std::uint64_t a = representation_class(e.value.rep_1.reference_id());
      const std::uint64_t b = representation_class(e.value.rep_2.reference_id());
      // The larger root goes under the smaller, so a class is named by its smallest id whatever
      // the order of the relationships: 40 with 30, then 30 with 10, gives 10.
      if (a != b) parents_[std::max(a, b)] = std::min(a, b);
    }
  }

  // Goes from a shape representation through its definition shape to the product definition. A
  // shape whose definition is something else, such as an assembly occurrence, is left out by the
  // test on product_definition.
  void products() {
    for (const auto& e : model_.product_definition_shape) {
      if (is_ref(e.value.definition)) shape_definitions_.emplace(e.id, e.value.definition.reference_id());
    }
    if (shape_definitions_.empty()) return;
    for (const auto& e : model_.shape_definition_representation) {
      if (!is_ref(e.value.definition) || !is_ref(e.value.used_representation)) continue;
      const auto d = shape_definitions_.find(e.value.definition.reference_id());
      if (d == shape_definitions_.end() || !model_.product_definition.contains(d->second)) continue;
      const std::uint64_t rep = e.value.used_representation.reference_id();
      product_representations[d->second].push_back(rep);
      class_products[representation_class(rep)].insert(d->second);
    }
  }

  void mapped_items() {
    if (model_.mapped_items.empty() || model_.representation_maps.empty()) return;
    std::vector<std::uint64_t> ids;
    for (const auto& e : model_.mapped_items) ids.push_back(e.id);
    std::sort(ids.begin(), ids.end());
    for (const std::uint64_t id : ids) {
      const MappedItem& item = *model_.mapped_items.find(id);
      const RepresentationMap* map = model_.representation_maps.find(item.mapping_source);
      if (map == nullptr) continue;
      const auto listing = item_representations.find(id);
      if (listing == item_representations.end()) continue;
      // A mapped item listed in several representations gives one instance for each that is a
      // shape representation.
      for (const std::uint64_t p : listing->second) {
        if (!model_.shape_representations.contains(p)) continue;
        const auto origin = placement_matrix(model_, map->mapping_origin);
        if (!origin) continue;
        const auto target = target_matrix(model_, item.mapping_target);
        if (!target) continue;
        const auto inverse =
            core::inverse(with_scaled_translation(*origin, representation_length_factor(model_, map->mapped_representation)));
        if (!inverse) continue;
        // The inverse takes points into the origin's frame, and the target takes them out into the
        // parent. An origin at 0 and a target at x = 2 in a parent in inches move the part by
        // 50.8.
        const Matrix4 transform = with_scaled_translation(*target, representation_length_factor(model_, p)) * *inverse;
        if (has_non_finite_entry(transform)) continue;
        const std::uint64_t child = representation_class(map->mapped_representation);
        const std::uint64_t parent = representation_class(p);
        // A class placed in itself would be its own parent in the walk.
        if (child == parent) continue;
        mapped_instances.push_back({id, p, parent, child, transform});
      }
    }
  }

  // Links an occurrence to its relationship in two steps, through the product definition shape
  // that describes the occurrence. try_emplace keeps the first link found where there are several.
  void occurrences_of_products() {
    std::unordered_map<std::uint64_t, std::uint64_t> shape_relations;
    for (const auto& e : model_.context_dependent_shape_representation) {
      if (is_ref(e.value.represented_product_relation) && is_ref(e.value.representation_relation)) {
        shape_relations.try_emplace(e.value.represented_product_relation.reference_id(),
                                    e.value.representation_relation.reference_id());
      }
    }
    for (const auto& e : model_.product_definition_shape) {
      if (!is_ref(e.value.definition)) continue;
      const std::uint64_t definition = e.value.definition.reference_id();
      if (!model_.next_assembly_usage_occurrence.contains(definition)) continue;
      const auto relation = shape_relations.find(e.id);
      if (relation != shape_relations.end()) occurrence_relations_.try_emplace(definition, relation->second);
    }
    std::vector<std::uint64_t> ids;
    for (const auto& e : model_.next_assembly_usage_occurrence) ids.push_back(e.id);
    // The order decides which occurrence claims which mapped instance in occurrence_transform, so
    // it must not depend on how the records are stored.
    std::sort(ids.begin(), ids.end());
    for (const std::uint64_t id : ids) {
      const auto& n = *model_.next_assembly_usage_occurrence.find(id);
      if (!is_ref(n.relating_product_definition) || !is_ref(n.related_product_definition)) continue;
      const std::uint64_t child = n.related_product_definition.reference_id();
      // The class roots of the child's representations let occurrence_transform tell which end of
      // a relationship is the child.
      std::set<std::uint64_t> classes;
      if (const auto reps = product_representations.find(child); reps != product_representations.end()) {
        for (const std::uint64_t rep : reps->second) classes.insert(representation_class(rep));
      }
      occurrences[child].push_back({id, n.relating_product_definition.reference_id(), occurrence_transform(id, classes)});
    }
  }

  // Tries a matching mapped instance first, then the relationship's own transformation, and falls
  // back to the identity, so an occurrence without a usable transform still counts as a placement.
  Matrix4 occurrence_transform(std::uint64_t nauo, const std::set<std::uint64_t>& child_classes) {
    const auto relation = occurrence_relations_.find(nauo);
    if (relation == occurrence_relations_.end()) return Matrix4::identity();
    const std::uint64_t s = relation->second;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pair;
    if (const auto* plain = model_.shape_representation_relationship.find(s)) {
      if (is_ref(plain->rep_1) && is_ref(plain->rep_2)) pair.emplace(plain->rep_1.reference_id(), plain->rep_2.reference_id());
    } else if (const auto* moved = model_.representation_relationship_with_transformation.find(s)) {
      if (is_ref(moved->rep_1) && is_ref(moved->rep_2)) pair.emplace(moved->rep_1.reference_id(), moved->rep_2.reference_id());
    }
    if (pair && !mapped_instances.empty()) {
      for (std::size_t i = 0; i < mapped_instances.size(); ++i) {
        const MappedInstance& m = mapped_instances[i];
        // An instance serves one occurrence. With occurrences 100 and 101 of one part in the same
        // pair of representations and mapped items 50 and 51, 100 takes the transform of 50 and
        // 101 that of 51.
        if (used_instances_.contains(i) || !child_classes.contains(m.child_class)) continue;
        if (m.parent_representation != pair->first && m.parent_representation != pair->second) continue;
        used_instances_.insert(i);
        return m.transform;
      }
    }
    const auto* moved = model_.representation_relationship_with_transformation.find(s);
    // item_transform and operator_transform read both ends without testing them again, so this
    // test must come first.
    if (moved == nullptr || !is_ref(moved->rep_1) || !is_ref(moved->rep_2)) return Matrix4::identity();
    return item_transform(*moved, child_classes).value_or(Matrix4::identity());
  }

  // None means that no usable transform came out, which the caller turns into the identity; an
  // unsupported reference throws and stops the layout.
  std::optional<Matrix4> item_transform(const st::ShapeRepresentationRelationshipWithTransformationHolder& relation,
                                        const std::set<std::uint64_t>& child_classes) {
    const auto& op = relation.transformation_operator;
    const st::ItemDefinedTransformationHolder* transformation = op.owned();
    // The transformation may be held inside the relationship or named by id. An id that is no
    // item-defined transformation is tried as an operator.
    if (transformation == nullptr) {
      if (!is_ref(op)) throw UnsupportedLayoutReference{};
      transformation = model_.item_defined_transformation.find(op.reference_id());
      if (transformation == nullptr) return operator_transform(relation, child_classes);
    }
    auto item_1 = resolve_axis2_placement(model_, transformation->transform_item_1);
    auto item_2 = resolve_axis2_placement(model_, transformation->transform_item_2);
    for (const auto* item : {&item_1, &item_2}) {
      // Other failures to resolve a placement lead to none below.
      if (!*item && std::holds_alternative<record_error::UnsupportedReference>(item->error())) {
        throw UnsupportedLayoutReference{};
      }
    }
    if (!item_1 || !item_2) return std::nullopt;
    const auto frames = item_transformation_frames(*item_1, *item_2);
    if (!frames) return std::nullopt;
    const std::uint64_t rep_1 = relation.rep_1.reference_id();
    const std::uint64_t rep_2 = relation.rep_2.reference_id();
    Matrix4 child = frames->first;
    Matrix4 parent = frames->second;
    std::uint64_t child_rep = rep_1;
    std::uint64_t parent_rep = rep_2;
    // rep_1 is taken as the child unless only rep_2 belongs to the child's classes. Frames and
    // representations are swapped together, so each frame keeps the units of its own
    // representation.
    if (!child_classes.contains(representation_class(rep_1)) && child_classes.contains(representation_class(rep_2))) {
      std::swap(child, parent);
      std::swap(child_rep, parent_rep);
    }
    const auto inverse = core::inverse(with_scaled_translation(child, representation_length_factor(model_, child_rep)));
    if (!inverse) return std::nullopt;
    // Same form as for mapped items: out of the child's frame, then into the parent's, in
    // millimetres.
    const Matrix4 m = with_scaled_translation(parent, representation_length_factor(model_, parent_rep)) * *inverse;
    if (has_non_finite_entry(m)) return std::nullopt;
    return m;
  }

  // A relationship that names a transformation operator: the operator maps
  // rep_1's items into rep_2, its translation in rep_2's units; turned round
  // where rep_2 is the child's.
  std::optional<Matrix4> operator_transform(const st::ShapeRepresentationRelationshipWithTransformationHolder& relation,
                                            const std::set<std::uint64_t>& child_classes) {
    const auto m = operator_matrix(model_, relation.transformation_operator.reference_id());
    if (!m) return std::nullopt;
    const std::uint64_t rep_1 = relation.rep_1.reference_id();
    const std::uint64_t rep_2 = relation.rep_2.reference_id();
    // Scaled before any inversion, because the translation is in rep_2's units whichever end is
    // the child.
    Matrix4 t = with_scaled_translation(*m, representation_length_factor(model_, rep_2));
    if (!child_classes.contains(representation_class(rep_1)) && child_classes.contains(representation_class(rep_2))) {
      const auto inverse = core::inverse(t);
      if (!inverse) return std::nullopt;
      t = *inverse;
    }
    if (has_non_finite_entry(t)) return std::nullopt;
    return t;
  }

  const StepModel& model_;
  std::unordered_map<std::uint64_t, std::uint64_t> parents_;
  std::unordered_map<std::uint64_t, std::uint64_t> shape_definitions_;
  std::unordered_map<std::uint64_t, std::uint64_t> occurrence_relations_;
  // Positions in mapped_instances, not ids, so that vector must not be reordered once claiming
  // begins.
  std::unordered_set<std::size_t> used_instances_;
};

// ---- The walk ------------------------------------------------------------------------

// Paths live in one arena of (occurrence, prefix) nodes owned by the walk,
// so that the memoised lists of a deep chain share their prefixes instead of
// copying them at every level.
inline constexpr std::size_t kNoPath = static_cast<std::size_t>(-1);

// The path is a node in the walk's arena; the default stands for a shape at the top level, unmoved
// and with no occurrence above it.
struct WalkPlacement {
  std::size_t path = kNoPath;
  Matrix4 transform = Matrix4::identity();
};
using Placements = std::vector<WalkPlacement>;

// One unmoved placement, which differs from an empty list: empty means that nothing has placed the
// shape so far.
Placements identity_alone() { return {WalkPlacement{}}; }

class LayoutWalk {
 public:
  explicit LayoutWalk(const LayoutIndex& index) : index_(index) {}

  // The products of `set` that are no ancestor of another member, and with
  // `only_children` also no top-level product.
  std::vector<std::uint64_t> component_products(const std::set<std::uint64_t>& set, bool only_children) const {
    std::unordered_set<std::uint64_t> removed;
    for (const std::uint64_t y : set) {
      // Every ancestor of y, each visited once.
      std::unordered_set<std::uint64_t> seen;
      std::vector<std::uint64_t> todo{y};
      while (!todo.empty()) {
        const std::uint64_t d = todo.back();
        todo.pop_back();
        const auto occ = index_.occurrences.find(d);
        if (occ == index_.occurrences.end()) continue;
        for (const Occurrence& o : occ->second) {
          if (!seen.insert(o.parent).second) continue;
          // A product in a cycle is its own ancestor and must not remove itself. With assembly 1
          // holding part 2 and both in the set, 1 is removed, as the placements of 2 already pass
          // through it.
          if (o.parent != y && set.contains(o.parent)) removed.insert(o.parent);
          todo.push_back(o.parent);
        }
      }
    }
    std::vector<std::uint64_t> out;
    for (const std::uint64_t x : set) {
      if (removed.contains(x)) continue;
      if (only_children && !index_.occurrences.contains(x)) continue;
      out.push_back(x);
    }
    return out;
  }

  // The occurrence ids of a path, outermost first.
  [[nodiscard]] std::vector<std::uint64_t> path(std::size_t node) const {
    std::size_t length = 0;
    // Nodes link from the innermost occurrence outwards, so the length is counted first and the
    // ids are then filled in from the back.
    for (std::size_t n = node; n != kNoPath; n = path_nodes_[n].second) ++length;
    std::vector<std::uint64_t> out(length);
    for (std::size_t n = node; n != kNoPath; n = path_nodes_[n].second) out[--length] = path_nodes_[n].first;
    return out;
  }

  // The placements of a product definition in the top-level products, with
  // its own set of products in progress (cycles end there).
  Placements product_placements(std::uint64_t d) {
    struct Frame {
      std::uint64_t product;
      std::size_t next = 0;
      Placements result;
      bool full = false;
    };
    std::unordered_set<std::uint64_t> in_progress;
    std::vector<Frame> stack;
    // The answer of a product at once, or none after its frame is pushed.
    const auto enter = [&](std::uint64_t product) -> std::optional<Placements> {
      if (const auto memo = product_memo_.find(product); memo != product_memo_.end()) return memo->second;
      // A product that occurs in no other is at the top and stands unmoved. One already in
      // progress closes a cycle and gets the same answer, which ends the climb.
      if (!index_.occurrences.contains(product) || in_progress.contains(product)) return identity_alone();
      in_progress.insert(product);
      stack.push_back({product, 0, {}, false});
      return std::nullopt;
    };
    std::optional<Placements> answer = enter(d);
    while (!stack.empty()) {
      Frame& f = stack.back();
      const std::vector<Occurrence>& occurrences = index_.occurrences.at(f.product);
      // The answer belongs to the parent of the occurrence at f.next, so it must be used up before
      // next moves on.
      if (answer) {
        const Occurrence& o = occurrences[f.next];
        for (const WalkPlacement& q : *answer) {
          if (f.result.size() >= kMaxShellPlacements) {
            f.full = true;
            break;
          }
          // The new node adds this occurrence to the parent's path. The child's transform applies
          // first, then the parent's.
          path_nodes_.emplace_back(o.nauo, q.path);
          f.result.push_back({path_nodes_.size() - 1, q.transform * o.transform});
        }
        answer.reset();
        ++f.next;
      }
      if (f.full || f.next >= occurrences.size()) {
        in_progress.erase(f.product);
        // The memo takes its copy before the result is moved into the answer.
        product_memo_[f.product] = f.result;
        answer = std::move(f.result);
        stack.pop_back();
        continue;
      }
      // This may push a frame and so move the stack's storage; f must not be used after it and is
      // fetched again at the top of the loop.
      answer = enter(occurrences[f.next].parent);
    }
    // There is always an answer here: either the first call gave it at once, or popping the last
    // frame set it.
    return std::move(*answer);
  }

  // The placements of a class through the mapped items that place it in
  // other classes.
  Placements class_placements(std::uint64_t c) {
    struct Frame {
      std::uint64_t cls;
      std::size_t next = 0;
      Placements result;
      bool full = false;
    };
    std::vector<Frame> stack{{c, 0, {}, false}};
    std::optional<Placements> answer;
    for (;;) {
      Frame& f = stack.back();
      const auto children = index_.mapped_children.find(f.cls);
      if (answer) {
        const Matrix4& local = children->second[f.next].second;
        for (const WalkPlacement& q : *answer) {
          if (f.result.size() >= kMaxShellPlacements) {
            f.full = true;
            break;
          }
          // A mapped item is no product occurrence, so the path stays that of the parent.
          f.result.push_back({q.path, q.transform * local});
        }
        answer.reset();
        ++f.next;
      }
      // A class that no mapped item places ends here at once with an empty result.
      if (children == index_.mapped_children.end() || f.full || f.next >= children->second.size()) {
        Placements result = std::move(f.result);
        const std::uint64_t done = f.cls;
        stack.pop_back();
        if (stack.empty()) return result;
        // The parent class is complete only with its products' placements, which finish_class adds
        // before the frame below multiplies its own transform on.
        answer = finish_class(done, std::move(result));
        continue;
      }
      const std::uint64_t m = children->second[f.next].first;
      if (const auto memo = class_memo_.find(m); memo != class_memo_.end()) {
        answer = memo->second;
      } else if (classes_in_progress_.contains(m)) {
        answer = identity_alone();
      } else {
        classes_in_progress_.insert(m);
        stack.push_back({m, 0, {}, false});
      }
    }
  }

 private:
  // A class's placements as a mapped parent: its own, then those of its
  // products that are placed as children; the identity alone when none.
  Placements finish_class(std::uint64_t m, Placements q) {
    static const std::set<std::uint64_t> kNone;
    const auto products = index_.class_products.find(m);
    for (const std::uint64_t d : component_products(products == index_.class_products.end() ? kNone : products->second,
                                                    !q.empty())) {
      for (const WalkPlacement& p : product_placements(d)) {
        if (q.size() >= kMaxShellPlacements) break;
        q.push_back(p);
      }
    }
    classes_in_progress_.erase(m);
    // A parent with neither mapped items nor products is at the top, so what it holds stays where
    // it is; an empty answer would make its children vanish from the layout.
    if (q.empty()) q = identity_alone();
    if (q.size() > kMaxShellPlacements) q.resize(kMaxShellPlacements);
    class_memo_[m] = q;
    return q;
  }

  const LayoutIndex& index_;
  std::vector<std::pair<std::uint64_t, std::size_t>> path_nodes_;
  std::unordered_map<std::uint64_t, Placements> product_memo_;
  std::unordered_map<std::uint64_t, Placements> class_memo_;
  std::unordered_set<std::uint64_t> classes_in_progress_;
};

}  // namespace

// Shells that stay unscaled or unmoved get no entry in the layout, so a missing entry means scale
// 1 or a single identity placement.
std::expected<StepLayout, std::string> step_layout(const StepModel& model) {
  try {
    LayoutIndex index(model);
    LayoutWalk walk(index);
    std::vector<std::uint64_t> shells;
    for (const auto& e : model.closed_shell) shells.push_back(e.id);
    std::sort(shells.begin(), shells.end());
    StepLayout layout;
    for (const std::uint64_t s : shells) {
      // The shell itself comes first, since a representation may list it directly; the solids and
      // surface models that hold it follow.
      std::vector<std::uint64_t> owners{s};
      if (const auto it = index.shell_owners.find(s); it != index.shell_owners.end()) {
        owners.insert(owners.end(), it->second.begin(), it->second.end());
      }
      std::vector<std::uint64_t> candidates;
      for (const std::uint64_t owner : owners) {
        if (const auto it = index.item_representations.find(owner); it != index.item_representations.end()) {
          candidates.insert(candidates.end(), it->second.begin(), it->second.end());
        }
      }
      for (const std::uint64_t rep : candidates) {
        // The first representation with a usable unit decides, even when its factor is 1 and
        // nothing is stored. A shell in metres gets 1000, one in millimetres no entry.
        if (const auto factor = representation_length_factor(model, rep)) {
          if (*factor != 1.0) layout.shell_scales[s] = *factor;
          break;
        }
      }
      std::set<std::uint64_t> classes;
      for (const std::uint64_t rep : candidates) classes.insert(index.representation_class(rep));
      std::set<std::uint64_t> products;
      for (const std::uint64_t c : classes) {
        if (const auto it = index.class_products.find(c); it != index.class_products.end()) {
          products.insert(it->second.begin(), it->second.end());
        }
      }
      // Placements from mapped items go in first, because whether there are any decides below if
      // top-level products still count.
      Placements placements;
      const auto append = [&](Placements more) {
        for (const WalkPlacement& p : more) {
          // The limit holds for classes and products together, so the later ones are cut off.
          if (placements.size() >= kMaxShellPlacements) return;
          placements.push_back(p);
        }
      };
      for (const std::uint64_t c : classes) append(walk.class_placements(c));
      for (const std::uint64_t d : walk.component_products(products, !placements.empty())) {
        append(walk.product_placements(d));
      }
      if (placements.empty()) continue;
      // A lone identity is dropped only when it has no path. One reached through an occurrence
      // stays, since its path tells which occurrence it is.
      if (placements.size() == 1 && placements[0].path == kNoPath && near_identity(placements[0].transform, 1e-12)) {
        continue;
      }
      std::vector<ShellPlacement>& out = layout.shell_placements[s];
      out.reserve(placements.size());
      // The arena belongs to the walk and goes with it, so paths are written out as lists of ids.
      for (const WalkPlacement& p : placements) out.push_back({walk.path(p.path), p.transform});
    }
    return layout;
  } catch (const UnsupportedLayoutReference&) {
    return std::unexpected(std::string(kUnsupportedReferenceMessage));
  }
}

// ---- Importer queries -----------------------------------------------------------------

bool is_surface_shell(const StepModel& model, std::uint64_t shell) {
  if (model.open_shells.contains(shell)) return true;
  if (model.shell_based_surface_model.empty()) return false;
  bool listed = false;
  for (const auto& e : model.shell_based_surface_model) {
    for (const auto& item : e.value.sbsm_boundary) {
      if (!is_ref(item)) continue;
      if (item.reference_id() == shell) {
        listed = true;
      } else if (const auto* oriented = model.oriented_closed_shell.find(item.reference_id())) {
        listed = listed || (is_ref(oriented->shell_element) && oriented->shell_element.reference_id() == shell);
      }
    }
  }
  if (!listed) return false;
  for (const auto& e : model.brep_with_voids) {
    // The solid wins where a shell is both its outer boundary and part of a surface model.
    if (is_ref(e.value.outer) && e.value.outer.reference_id() == shell) return false;
  }
  return true;
}

bool needs_placement(const StepLayout& layout, std::uint64_t id) {
  if (const auto scale = layout.shell_scales.find(id); scale != layout.shell_scales.end() && !(scale->second == 1.0)) {
    return true;
  }
  const auto placements = layout.shell_placements.find(id);
  if (placements == layout.shell_placements.end()) return false;
  // Several placements always need work, even if one is the identity. A single identity kept for
  // its path needs none.
  return !(placements->second.size() == 1 && near_identity(placements->second[0].transform, 1e-12));
}

std::vector<ShapeOccurrence> shape_occurrences(const StepLayout& layout, std::uint64_t id) {
  const auto placements = layout.shell_placements.find(id);
  // A shell without an entry still occurs once, so a caller that loops over the result does not
  // lose it.
  if (placements == layout.shell_placements.end()) return {ShapeOccurrence{}};
  return placements->second;
}

// Uses ids as a cursor and moves it past what was looked at, so repeated calls give the targets in
// turn. From 5, 7, 9 with only 7 styled, the first call returns the target of 7 and leaves 9; the
// next returns none.
std::optional<std::uint64_t> next_styled_target(std::span<const std::uint64_t>& ids, const StepModel& model) {
  if (model.styled_items.empty()) {
    // Uses up the whole list, as the loop would after finding nothing.
    ids = ids.subspan(ids.size());
    return std::nullopt;
  }
  while (!ids.empty()) {
    const std::uint64_t id = ids.front();
    ids = ids.subspan(1);
    if (const std::uint64_t* target = model.styled_items.find(id)) return *target;
  }
  return std::nullopt;
}

void add_shell_owner(std::map<std::uint64_t, std::vector<std::uint64_t>>& owners, std::optional<std::uint64_t> shell,
                     std::uint64_t owner) {
  // Without a shell nothing is recorded; a repeated owner is listed again.
  if (shell) owners[*shell].push_back(owner);
}

}  // namespace lv::io
