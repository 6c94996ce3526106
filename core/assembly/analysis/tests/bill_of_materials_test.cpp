/*
 * Builds small assemblies in memory and checks the rows, numbers, quantities and masses that
 * build_bom makes of them in its top, indented and flat structures. A Fixture keeps a document and
 * its regeneration state side by side: add() appends one entry to both, and bom() passes both to
 * build_bom. The models are only names, keys and body volumes, so no geometry is computed. Volumes
 * are in mm³ and masses come out as volume × density / 1000, which the expected numbers below rely
 * on.
 */
#include "core/assembly/analysis/bill_of_materials.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace lv::assembly {
namespace {

// A model of one body per volume, with the body's material when given.
std::shared_ptr<ComponentModel> model(std::string key, std::string name, ModelKind kind,
                                      std::vector<std::optional<double>> volumes,
                                      std::vector<std::optional<part::BodyMaterial>> materials = {}) {
  // Volumes and materials are matched by index. A shorter materials list leaves the remaining
  // bodies without a material, and an empty volume stands for a body whose volume is unknown.
  auto m = std::make_shared<ComponentModel>();
  m->key = std::move(key);
  m->name = std::move(name);
  m->kind = kind;
  // A part gets a source path only when its key is an absolute path. A key such as
  // "embedded:plate" leaves the path empty, which the top-row test checks on the plate's row.
  if (kind != ModelKind::Part || m->key.starts_with("/")) m->source_path = m->key;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    ModelBody b;
    b.id = "b" + std::to_string(i);
    b.volume = volumes[i];
    if (i < materials.size() && materials[i]) b.style = part::ResolvedBodyStyle{.material = materials[i]};
    m->bodies.push_back(std::move(b));
  }
  return m;
}

// The name serves as the id too, so two materials of one name also share their id, even when their
// densities differ.
part::BodyMaterial material(std::string name, double density) {
  return {.id = name, .name = name, .density = density};
}

// An assembly whose components use the given models (null: failed to load).
struct Fixture {
  // The two component lists run in parallel: entry i of the state is the result of entry i of the
  // document.
  AssemblyDocument document;
  AssemblyRegenState state;

  void add(std::string id, SharedComponentModel m, bool embedded = false,
           std::optional<part::ResolvedMaterial> own = std::nullopt,
           ComponentStatus status = ComponentStatus::Ok) {
    Component c;
    // The id is copied here because the result below still needs it and takes it by move.
    c.id = id;
    c.source = embedded ? ComponentSource(PartSource{}) : ComponentSource(PathSource{"x"});
    document.components.push_back(std::move(c));
    ComponentResult r;
    r.id = std::move(id);
    r.model = std::move(m);
    r.material = std::move(own);
    r.status = status;
    state.components.push_back(std::move(r));
  }
  BillOfMaterials bom(BomStructure s, std::optional<double> density = std::nullopt) const {
    return build_bom(document, state, density, s);
  }
};

// A material set on the component itself, as opposed to one carried by a body of its model.
part::ResolvedMaterial own_material(std::string name, double density) {
  part::ResolvedMaterial m;
  m.material.name = std::move(name);
  m.material.density = density;
  return m;
}

// The sub-assembly's own body has 50 mm³, the same as the single pin it holds. Its mass is
// therefore equal whether it is taken from the sub-assembly's bodies or from the pin, and the top
// and flat totals can be compared.
std::shared_ptr<ComponentModel> sub_assembly_of_one_pin(const SharedComponentModel& pin) {
  auto sub = model("/w/pinned.lvasm", "Pinned", ModelKind::Assembly, {50.0});
  sub->components.push_back({.id = "pin1", .name = "Pin", .model = pin});
  return sub;
}

// Two bolts, a plate and a sub-assembly placed twice that holds one pin.
Fixture bolted_frame() {
  Fixture f;
  const auto bolt = model("/w/bolt.lvcad", "Bolt", ModelKind::Part, {100.0});
  const auto pin = model("/w/pin.lvcad", "Pin", ModelKind::Part, {50.0});
  // c1 and c2 share one model, as s1 and s2 do below, so each pair is expected to fall into one
  // row with quantity 2.
  f.add("c1", bolt);
  f.add("c2", bolt);
  f.add("c3", model("embedded:plate", "Plate", ModelKind::Part, {6000.0}), true);
  const auto sub = sub_assembly_of_one_pin(pin);
  f.add("s1", sub);
  f.add("s2", sub);
  return f;
}

TEST(BillOfMaterials, TopRowsGroupIdenticalPartsAndSumTheMass) {
  const BillOfMaterials bom = bolted_frame().bom(BomStructure::Top, 2.7);
  ASSERT_EQ(bom.items.size(), 3u);
  // The mass in a row is that of one piece, not of the quantity: 100 mm³ × 2.7 / 1000 = 0.27,
  // although the row counts two bolts.
  EXPECT_EQ(bom.items[0], (BomRow{.item = 1, .number = "1", .name = "Bolt", .source = BomSource::Path,
                                  .path = "/w/bolt.lvcad", .quantity = 2, .components = {"c1", "c2"},
                                  .volume = 100.0, .mass = 0.27}));
  EXPECT_EQ(bom.items[1].source, BomSource::Part);
  EXPECT_FALSE(bom.items[1].path);
  EXPECT_EQ(bom.items[2].source, BomSource::Assembly);
  EXPECT_EQ(bom.items[2].components, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(bom.total_components, 5u);
  ASSERT_TRUE(bom.total_mass);
  // The total does count quantities: (2 × 100 + 6000 + 2 × 50) × 2.7 / 1000 = 17.01.
  EXPECT_NEAR(*bom.total_mass, 17.01, 1e-9);
  EXPECT_EQ(bom.density, 2.7);
  EXPECT_TRUE(bom.excluded.empty());
}

TEST(BillOfMaterials, IndentedRowsFollowTheirSubAssembly) {
  const BillOfMaterials bom = bolted_frame().bom(BomStructure::Indented);
  ASSERT_EQ(bom.items.size(), 4u);
  const BomRow& child = bom.items[3];
  EXPECT_EQ(bom.items[2].number, "3");
  EXPECT_EQ(child.number, "3.1");
  // The child keeps the item number of its top-level row; only the number text "3.1" and the level
  // tell the two apart.
  EXPECT_EQ(child.item, 3u);
  EXPECT_EQ(child.level, 1u);
  // The quantity counts pins in one sub-assembly, hence 1, while the component list names the pin
  // under both placements.
  EXPECT_EQ(child.quantity, 1u);
  EXPECT_EQ(child.components, (std::vector<std::string>{"s1/pin1", "s2/pin1"}));
  EXPECT_EQ(child.source, BomSource::Path);
  // Two bolts, one plate and two sub-assemblies make 5; the pins in the child row add nothing.
  EXPECT_EQ(bom.total_components, 5u);
  // No density and no materials: masses and the total are unknown.
  EXPECT_FALSE(child.mass);
  EXPECT_FALSE(bom.total_mass);
  EXPECT_FALSE(bom.density);
}

TEST(BillOfMaterials, NestedSubAssembliesNumberDepthFirst) {
  Fixture f;
  const auto pin = model("/w/pin.lvcad", "Pin", ModelKind::Part, {50.0});
  auto inner = sub_assembly_of_one_pin(pin);
  // The inner assembly now holds the same pin model twice, which should give one row of quantity
  // 2.
  inner->components.push_back({.id = "pin2", .model = pin});
  auto outer = model("/w/outer.lvasm", "Outer", ModelKind::Assembly, {100.0});
  outer->components.push_back({.id = "i1", .model = inner});
  outer->components.push_back({.id = "p9", .model = model("/w/nut.lvcad", "Nut", ModelKind::Part, {5.0})});
  f.add("c1", outer);
  const BillOfMaterials indented = f.bom(BomStructure::Indented);
  std::vector<std::pair<std::string, std::uint64_t>> numbers;
  for (const BomRow& r : indented.items) numbers.emplace_back(r.number, r.quantity);
  // Children follow directly after their parent, so 1.1.1 comes before 1.2. The two pins share row
  // 1.1.1.
  EXPECT_EQ(numbers, (std::vector<std::pair<std::string, std::uint64_t>>{
                         {"1", 1}, {"1.1", 1}, {"1.1.1", 2}, {"1.2", 1}}));
  EXPECT_EQ(indented.items[2].components, (std::vector<std::string>{"c1/i1/pin1", "c1/i1/pin2"}));
  EXPECT_EQ(indented.items[2].level, 2u);

  const BillOfMaterials flat = f.bom(BomStructure::Flat);
  ASSERT_EQ(flat.items.size(), 2u);
  EXPECT_EQ(flat.items[0].name, "Pin");
  EXPECT_EQ(flat.items[0].quantity, 2u);
  EXPECT_EQ(flat.items[1].number, "2");
  // Only the leaves count: two pins and one nut. The inner and outer assemblies add no rows.
  EXPECT_EQ(flat.total_components, 3u);
}

TEST(BillOfMaterials, FlatListsLeafPartsOfEveryLevel) {
  const BillOfMaterials bom = bolted_frame().bom(BomStructure::Flat, 2.7);
  ASSERT_EQ(bom.items.size(), 3u);
  for (const BomRow& r : bom.items) EXPECT_NE(r.source, BomSource::Assembly) << r.name;
  EXPECT_EQ(bom.items[2].name, "Pin");
  EXPECT_EQ(bom.items[2].quantity, 2u);
  EXPECT_EQ(bom.items[2].components, (std::vector<std::string>{"s1/pin1", "s2/pin1"}));
  // Here 5 is two bolts, one plate and two pins, since each sub-assembly is replaced by the pin it
  // holds.
  EXPECT_EQ(bom.total_components, 5u);
  EXPECT_NEAR(*bom.total_mass, 17.01, 1e-9);
}

TEST(BillOfMaterials, MaterialsSplitRowsAndGiveMasses) {
  Fixture f;
  const auto bolt = model("/w/bolt.lvcad", "Bolt", ModelKind::Part, {100.0});
  // c1 to c3 use one bolt model but differ in material, so Steel and Brass should give two rows
  // and c3 should join c1.
  f.add("c1", bolt, false, own_material("Steel", 7.85));
  f.add("c2", bolt, false, own_material("Brass", 8.5));
  f.add("c3", bolt, false, own_material("Steel", 7.85));
  f.add("c4", model("/w/two.lvcad", "Two", ModelKind::Part, {10.0, 20.0},
                    {material("Steel", 8.0), material("Aluminium", 2.0)}));
  f.add("c5", model("/w/half.lvcad", "Half", ModelKind::Part, {10.0, 20.0}, {material("Steel", 8.0)}));
  // Two materials of one name with different densities: the row still reads "Steel", and each body
  // is weighed with its own density, (10 × 8 + 20 × 4) / 1000 = 0.16.
  f.add("c6", model("/w/same.lvcad", "Same", ModelKind::Part, {10.0, 20.0},
                    {material("Steel", 8.0), material("Steel", 4.0)}));
  f.add("c7", bolt, false, std::nullopt, ComponentStatus::Suppressed);
  f.add("c8", nullptr, false, std::nullopt, ComponentStatus::Error);
  f.add("c9", model("/w/nov.lvcad", "NoVolume", ModelKind::Part, {10.0, std::nullopt}));

  // One expected mass per top row, in the order c1 with c3, c2, c4, c5, c6, c9; an empty value
  // means the row must have no mass.
  struct Case { std::optional<double> density; std::vector<std::optional<double>> masses; bool total; };
  const Case cases[] = {
      // Own materials, then the bodies' materials; a body without one gives no mass.
      {std::nullopt, {0.785, 0.85, 0.12, std::nullopt, 0.16, std::nullopt}, false},
      {0.0, {0.785, 0.85, 0.12, std::nullopt, 0.16, std::nullopt}, false},
      {-1.0, {0.785, 0.85, 0.12, std::nullopt, 0.16, std::nullopt}, false},
      // A density wins over every material but still needs every volume.
      {1.0, {0.1, 0.1, 0.03, 0.03, 0.03, std::nullopt}, false},
  };
  for (const Case& c : cases) {
    // The -99 only labels the case without a density in the failure message.
    SCOPED_TRACE(testing::Message() << "density " << (c.density ? *c.density : -99));
    const BillOfMaterials bom = f.bom(BomStructure::Top, c.density);
    ASSERT_EQ(bom.items.size(), c.masses.size());
    for (std::size_t i = 0; i < c.masses.size(); ++i) {
      ASSERT_EQ(bom.items[i].mass.has_value(), c.masses[i].has_value()) << i;
      if (c.masses[i]) {
        EXPECT_NEAR(*bom.items[i].mass, *c.masses[i], 1e-12) << i;
      }
    }
    // The total is missing in all four cases: c9 has a body of unknown volume, and one row without
    // a mass leaves the sum unknown.
    EXPECT_EQ(bom.total_mass.has_value(), c.total);
    // Zero and negative densities count as not given, so the result reports none and the materials
    // apply.
    EXPECT_EQ(bom.density.has_value(), c.density && *c.density > 0);
    EXPECT_EQ(bom.excluded, (std::vector<std::string>{"c7", "c8"}));
    // c1 to c6 and c9 count. The suppressed c7 and the failed c8 are listed as excluded instead.
    EXPECT_EQ(bom.total_components, 7u);
  }
  const BillOfMaterials bom = f.bom(BomStructure::Top);
  EXPECT_EQ(bom.items[0].components, (std::vector<std::string>{"c1", "c3"}));
  std::vector<std::optional<std::string>> names;
  for (const BomRow& r : bom.items) names.push_back(r.material);
  // A row reads "mixed" when its bodies differ in material, also when one body has none as in c5.
  // Without any material, as in c9, the name stays empty.
  EXPECT_EQ(names, (std::vector<std::optional<std::string>>{"Steel", "Brass", "mixed", "mixed", "Steel",
                                                            std::nullopt}));
  EXPECT_FALSE(bom.items[5].volume);
}

TEST(BillOfMaterials, NothingUsableGivesNoRowsAndNoTotal) {
  Fixture f;
  f.add("c1", nullptr, false, std::nullopt, ComponentStatus::Error);
  for (BomStructure s : {BomStructure::Top, BomStructure::Indented, BomStructure::Flat}) {
    const BillOfMaterials bom = f.bom(s, 1.0);
    EXPECT_TRUE(bom.items.empty());
    EXPECT_EQ(bom.total_components, 0u);
    EXPECT_FALSE(bom.total_mass);
    // A failed component is reported in every structure, even though it gives no row.
    EXPECT_EQ(bom.excluded, std::vector<std::string>{"c1"});
  }
  // More regenerated components than document ones: only the pairs count.
  f.state.components.push_back(f.state.components.front());
  EXPECT_EQ(f.bom(BomStructure::Top).excluded.size(), 1u);
}

}  // namespace
}  // namespace lv::assembly
