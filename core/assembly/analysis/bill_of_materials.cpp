/*
 * Turns the usable components into instances, gathers equal ones into groups and makes one row per
 * group. The flat structure first replaces sub-assemblies by their leaves; the indented one adds
 * child rows directly after their parent. Instances borrow their models from the state and groups
 * point into the instance vectors, so neither may change or go away while rows are built. A child
 * row's quantity is per one parent, so only rows of level 0 enter the total mass.
 */
#include "core/assembly/analysis/bill_of_materials.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

namespace lv::assembly {
namespace {

struct OwnMaterial {
  std::string name;
  double density = 0.0;  // g/cm³
};

// One occurrence of a component to be counted.
struct BomInstance {
  std::string id;
  std::optional<OwnMaterial> material;
  // Not owned, and dereferenced without a test later on, so an instance is made only for a
  // component that has a model.
  const ComponentModel* model = nullptr;
  bool embedded = false;
};

// Groups keep the order of their first instance, members list order.
std::vector<std::vector<const BomInstance*>> group_instances(const std::vector<BomInstance>& instances) {
  std::vector<std::vector<const BomInstance*>> groups;
  std::unordered_map<std::string, std::size_t> by_key;
  for (const BomInstance& instance : instances) {
    std::string key = instance.model->key;
    if (instance.material) {
      // The separator keeps key and name from running together: "ab" with "c" stays apart from "a"
      // with "bc". Only the material's name takes part, not its density.
      key += '\x1f';
      key += instance.material->name;
    }
    // The map holds an index because references into groups would break as the vector grows. The
    // size is taken before the new group is added, so it is that group's index.
    auto [it, added] = by_key.try_emplace(std::move(key), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(&instance);
  }
  return groups;
}

// The instances of the sub-components of each member, "{member}/{sub}".
std::vector<BomInstance> child_instances(const std::vector<const BomInstance*>& members) {
  std::vector<BomInstance> children;
  for (const BomInstance* member : members) {
    for (const NestedComponent& sub : member->model->components) {
      if (!sub.model) continue;
      // A material set on the parent is not handed down: the sub-component's mass and material
      // come from its own bodies. With embedded false, a part here is listed with the source Path.
      children.push_back({member->id + "/" + sub.id, std::nullopt, sub.model.get(), false});
    }
  }
  return children;
}

BomSource source_of(const BomInstance& instance) {
  switch (instance.model->kind) {
    case ModelKind::Step: return BomSource::Step;
    case ModelKind::Assembly: return BomSource::Assembly;
    case ModelKind::Part: break;
  }
  return instance.embedded ? BomSource::Part : BomSource::Path;
}

// Needs a non-empty group. Model and material are read from the first member and stand for all;
// volume and mass are those of one piece, not multiplied by the quantity.
BomRow row_of(const std::vector<const BomInstance*>& group, std::optional<double> density) {
  const BomInstance& first = *group.front();
  const ComponentModel& model = *first.model;
  BomRow row;
  row.name = model.name;
  row.source = source_of(first);
  if (model.source_path) row.path = model.source_path->string();
  row.quantity = group.size();
  for (const BomInstance* member : group) row.components.push_back(member->id);

  // all_of is true for an empty list, so a model without bodies is ruled out first. One body of
  // unknown volume leaves the row with neither volume nor mass, rather than with a partial sum.
  const bool all_volumes = !model.bodies.empty() && std::ranges::all_of(model.bodies, [](const ModelBody& b) {
    return b.volume.has_value();
  });
  double volume = 0.0;
  if (all_volumes) {
    for (const ModelBody& b : model.bodies) volume += *b.volume;
    row.volume = volume;
  }
  const auto body_material = [](const ModelBody& b) -> const part::BodyMaterial* {
    return b.style && b.style->material ? &*b.style->material : nullptr;
  };
  // The given density wins over the component's own material, and that over the materials of the
  // bodies, which count only if every body has one. Dividing by 1000 turns mm³ into cm³: 7.85
  // g/cm³ and 2,000 mm³ give 15.7 g.
  if (all_volumes && density) {
    row.mass = *density * volume / 1000.0;
  } else if (all_volumes && first.material) {
    row.mass = first.material->density * volume / 1000.0;
  } else if (all_volumes && std::ranges::all_of(model.bodies, [&](const ModelBody& b) {
               return body_material(b) != nullptr;
             })) {
    double mass = 0.0;
    for (const ModelBody& b : model.bodies) mass += *b.volume * body_material(b)->density / 1000.0;
    row.mass = mass;
  }

  if (first.material) {
    row.material = first.material->name;
  } else {
    // Steel and steel give steel; steel and brass, or steel and a body without material, give
    // "mixed"; no material on any body leaves the field unset. A given density changes the mass
    // only, not this name.
    const part::BodyMaterial* named = nullptr;
    bool same = true;
    bool any = false;
    for (const ModelBody& b : model.bodies) {
      const part::BodyMaterial* m = body_material(b);
      if (m == nullptr) {
        same = false;
        continue;
      }
      any = true;
      if (named == nullptr) {
        named = m;
      } else if (m->name != named->name) {
        same = false;
      }
    }
    if (any) row.material = same ? named->name : std::string("mixed");
  }
  return row;
}

struct RowBuilder {
  std::optional<double> density;
  std::vector<BomRow> rows;

  // The child rows of a sub-assembly row, depth first.
  void add_children(const std::vector<const BomInstance*>& parent_members, const BomRow& parent) {
    const std::vector<BomInstance> children = child_instances(parent_members);
    const auto groups = group_instances(children);
    std::size_t j = 0;
    for (const auto& group : groups) {
      BomRow row = row_of(group, density);
      row.item = parent.item;
      row.number = fmt::format("{}.{}", parent.number, ++j);
      row.level = parent.level + 1;
      // The children of all parents were gathered together, so the count is divided by the
      // parents: three parents with two bolts each give 6 / 3 = 2. This relies on parents with the
      // same model key having the same sub-components.
      row.quantity = group.size() / parent_members.size();
      // Added before the recursion so that the parent precedes its children. The local row is
      // passed on, since a reference into rows would dangle once the vector grows.
      rows.push_back(row);
      if (group.front()->model->kind == ModelKind::Assembly) add_children(group, row);
    }
  }
};

// Replaces every sub-assembly instance by its sub-components, recursively.
// The depth is bounded by the loader, which refuses an assembly that
// contains itself.
void expand_flat(const BomInstance& instance, std::vector<BomInstance>& out) {
  if (instance.model->kind != ModelKind::Assembly) {
    out.push_back(instance);
    return;
  }
  // The sub-assembly itself is not counted, and sub-components without a model are left out. Ids
  // lengthen on the way down, as in c1/c2/c3.
  for (const NestedComponent& sub : instance.model->components) {
    if (!sub.model) continue;
    expand_flat({instance.id + "/" + sub.id, std::nullopt, sub.model.get(), false}, out);
  }
}

}  // namespace

BillOfMaterials build_bom(const AssemblyDocument& document, const AssemblyRegenState& state,
                          std::optional<double> density, BomStructure structure) {
  BillOfMaterials bom;
  bom.structure = structure;
  // Zero, negative, infinite and NaN densities are dropped, and masses then come from the
  // materials as if none had been given.
  if (density && !(std::isfinite(*density) && *density > 0.0)) density.reset();
  bom.density = density;

  std::vector<BomInstance> instances;
  // Document and state are matched by position; entries beyond the shorter list are neither
  // counted nor listed as excluded.
  const std::size_t n = std::min(document.components.size(), state.components.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ComponentResult& result = state.components[i];
    if (!result.model || result.status != ComponentStatus::Ok) {
      bom.excluded.push_back(result.id);
      continue;
    }
    BomInstance instance;
    instance.id = result.id;
    if (result.material) instance.material = OwnMaterial{result.material->material.name, result.material->material.density};
    instance.model = result.model.get();
    instance.embedded = std::holds_alternative<PartSource>(document.components[i].source);
    instances.push_back(std::move(instance));
  }

  RowBuilder builder{density, {}};
  std::vector<BomInstance> leaves;
  if (structure == BomStructure::Flat) {
    // The leaves must be complete before grouping starts, as the groups keep pointers into this
    // vector.
    for (const BomInstance& instance : instances) expand_flat(instance, leaves);
  }
  const std::vector<BomInstance>& counted = structure == BomStructure::Flat ? leaves : instances;
  bom.total_components = counted.size();
  std::uint64_t k = 0;
  for (const auto& group : group_instances(counted)) {
    BomRow row = row_of(group, density);
    row.item = ++k;
    row.number = fmt::format("{}", k);
    builder.rows.push_back(row);
    if (structure == BomStructure::Indented && group.front()->model->kind == ModelKind::Assembly) {
      builder.add_children(group, row);
    }
  }
  bom.items = std::move(builder.rows);

  double total = 0.0;
  bool known = false;
  for (const BomRow& row : bom.items) {
    if (row.level != 0) continue;
    if (!row.mass) {
      // One top-level row without a mass withdraws the whole total, whatever was added before; an
      // empty bill has no total either.
      known = false;
      break;
    }
    known = true;
    total += static_cast<double>(row.quantity) * *row.mass;
  }
  if (known) bom.total_mass = total;
  return bom;
}

}  // namespace lv::assembly
