#pragma once
// A cut by a tool much smaller than the body: the holes and pockets of the
// body that the tool's box does not reach are taken out for the run and put
// back into its result. A plate with hundreds of holes is then cut as a
// plate with the few holes near the tool: its big faces are not meshed,
// divided and voted on again around every hole at every cut.
//
// A far feature is a connected set of faces (a hole's walls, a counterbore's
// floor, a pocket's floor) reached across edges only through inner loops of
// plane faces; every face and loop of it lies clear of the tool: of each
// piece's box grown by the reach, or farther than the reach from the
// piece's hull (a ring of holes about a round pocket).
// Taking it out fills each of those loops' holes in its plane face, which
// leaves a closed body; the cut cannot reach the filled places, so the
// result's face on each plane holds each taken loop where the body held it.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/api/bounding_box.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Bodies of fewer faces are cut whole: there is little to leave out.
inline constexpr std::size_t kFarHolesLeastFaces = 48;
// Bodies with fewer inner loops of plane faces clear of the tool are cut
// whole too.
inline constexpr std::size_t kFarHolesLeastLoops = 8;
// A far feature of more faces than this is kept in the run.
inline constexpr std::size_t kFarHolesMostFeatureFaces = 64;
// The tool's box is grown by this share of the body's diagonal (and of the
// tool's own) before a feature counts as clear of it.
inline constexpr double kFarHolesReach = 0.01;

// What a cut's far-holes search measured of the faces and loops it put back
// into the result as they were, by the result's faces in shell and face
// order and each face's wires in order: the box of a face, and of a loop
// and its extent as the run's tolerance measures it (CurvedLoopMeasure),
// and a face's content digest where the body cut kept it
// (meshing::FaceDigests; the cut seeds the result's with them).
// The cut stores it in its result body's memo (when its seams leave every
// face as it was), and the next cut of that body reads it there instead of
// sampling the same edges again: a plate cut hole after hole measures its
// hundreds of far holes once, not at every cut. Each value is the function
// of the face's or loop's content that the search would compute; an empty
// optional is a value not measured. A loop also keeps its share of the
// body's own box (meshing::WireBoxPart), from which the cut boxes its
// result.
struct FarHoleMeasures {
  struct Loop {
    std::optional<std::optional<api::BoundingBox>> box;
    std::optional<std::optional<double>> extent;
    std::optional<meshing::WireBoxPart> body_box;
    // The walk kept for this loop (in `walks`), if any.
    std::optional<std::size_t> walk;
  };
  struct Face {
    std::optional<std::optional<api::BoundingBox>> box;
    std::vector<Loop> wires;
    std::optional<geometry::WideDigest> digest;
  };
  std::vector<Face> faces;
  // The walks that found far features among the faces and loops put back:
  // the loop (face, wire) each started from, the faces it took and the
  // loops of other faces it stopped at, ascending. The result keeps those
  // faces and loops as they were, and so the same edges between them: the
  // next cut's walk from that loop takes the same faces and loops, wherever
  // none of the faces comes within its tool's reach and each loop is clear
  // of the tool (a candidate) there, and is answered from the walk kept.
  struct Walk {
    std::pair<std::size_t, std::size_t> start;
    std::vector<std::size_t> faces;
    std::vector<std::pair<std::size_t, std::size_t>> loops;
  };
  std::vector<Walk> walks;
};

struct FarHoles {
  // The body without the far features.
  topology::Solid local;
  // A plane face that loops were taken out of: its stable id (which every
  // piece of the result cut from it keeps), its orientation, its wires as
  // the body held them and which of them were taken.
  struct Owner {
    topology::StableId face = 0;
    bool orientation = true;
    std::vector<topology::Wire> wires;
    std::vector<bool> taken;
    // What was measured of each taken wire (the others' left empty).
    std::vector<FarHoleMeasures::Loop> measures;
  };
  std::vector<Owner> owners;
  // The faces taken out, in the body's order, each with a loop of its
  // feature (owner, wire) whose result face's shell it goes back into.
  struct Taken {
    topology::Face face;
    std::size_t owner = 0;
    std::size_t wire = 0;
    FarHoleMeasures::Face measures;
  };
  std::vector<Taken> faces;
  // The stable ids of the body's faces in the body's order: the result
  // keeps the order of the faces it came from.
  std::vector<topology::StableId> order;
  // The walks whose faces and loops all go out, for the result's
  // measures: each loop a taken wire of an owner or a wire of a face taken
  // out, each face one taken out (by its place in `faces`).
  struct LoopAt {
    bool of_taken_face = false;
    std::size_t index = 0;  // the owner, or the face in `faces`
    std::size_t wire = 0;
  };
  struct Walk {
    LoopAt start;
    std::vector<std::size_t> faces;
    std::vector<LoopAt> loops;
  };
  std::vector<Walk> walks;
};

// The body's far features for a cut by the tool; none when the body is
// small or has few loops clear of the tool, a face has no stable id (the
// body's faces are numbered first), the tool's box cannot be bounded (a
// sphere or torus face), nothing is far or the body's box would change (the
// run's scale follows it). The loops whose removal would change the run's
// smallest curved loop are kept. The body's memo, if given, keeps its box
// and what the cut that made the body measured (FarHoleMeasures).
[[nodiscard]] std::optional<FarHoles> take_far_holes(const topology::Solid& body, const topology::Solid& tool,
                                                     const topology::SolidMemo* body_memo = nullptr);

// The result of the cut of the local body with the taken loops and faces
// put back: each loop into the piece of its face that holds it, among the
// piece's wires where the face held it (the wires the cut added last), each
// face into that piece's shell, the faces of each shell in the order of the
// body's faces they came from (the tool's last, as they came). None when a
// loop's face has no piece, or not exactly one piece that holds it (the
// caller then cuts the whole body). The faces taken move into the result
// when it is made; `far` is spent either way. `measures`, if given, is set to
// what was measured of the faces and loops put back, by the result's order.
[[nodiscard]] std::optional<topology::Solid> put_back_far_holes(topology::Solid result, FarHoles&& far,
                                                                FarHoleMeasures* measures = nullptr);

}  // namespace lv::boolean
