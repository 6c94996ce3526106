// Readers of the topology holders and of the edge, face and shell choices.

#include "kernel/io/step_read_detail.hpp"

namespace lv::io {
namespace detail {

using namespace step_types;

// Adjacent string literals are joined at compile time, so this works only while LV_STEP_TYPES_PATH
// expands to a literal too. With "EdgeAnyHolder" after it the result is one literal ending in
// "topology::EdgeAnyHolder".
#define LV_TOPOLOGY_PATH LV_STEP_TYPES_PATH "topology::"

// Each specialisation ties a holder to its exchange keyword, its full type name and a tuple of
// pointers to its members. They must all stand before the readers further down, because an
// explicit specialisation has to be declared before anything instantiates the template for that
// type.
template <>
struct HolderInfo<VertexPointHolder> {
  static constexpr std::string_view keyword = "VERTEX_POINT";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "VertexPointHolder";
  static constexpr auto fields = std::make_tuple(&VertexPointHolder::name, &VertexPointHolder::vertex_geometry);
};
template <>
struct HolderInfo<EdgeCurveHolder> {
  using H = EdgeCurveHolder;
  static constexpr std::string_view keyword = "EDGE_CURVE";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "EdgeCurveHolder";
  // The tuple follows the attribute order of EDGE_CURVE in ISO 10303-42: name, start, end,
  // geometry, sense. The two vertex members sit side by side, so keep start before end when
  // editing.
  static constexpr auto fields =
      std::make_tuple(&H::name, &H::edge_start, &H::edge_end, &H::edge_geometry, &H::same_sense);
};
template <>
struct HolderInfo<OrientedEdgeHolder> {
  using H = OrientedEdgeHolder;
  static constexpr std::string_view keyword = "ORIENTED_EDGE";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "OrientedEdgeHolder";
  // Name, element and sense are listed here; in ISO 10303-42 the start and end of an oriented edge
  // are derived from its element and orientation.
  static constexpr auto fields = std::make_tuple(&H::name, &H::edge_element, &H::orientation);
};
template <>
struct HolderInfo<EdgeLoopHolder> {
  static constexpr std::string_view keyword = "EDGE_LOOP";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "EdgeLoopHolder";
  static constexpr auto fields = std::make_tuple(&EdgeLoopHolder::name, &EdgeLoopHolder::edge_list);
};
template <>
struct HolderInfo<VertexLoopHolder> {
  static constexpr std::string_view keyword = "VERTEX_LOOP";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "VertexLoopHolder";
  static constexpr auto fields = std::make_tuple(&VertexLoopHolder::name, &VertexLoopHolder::loop_vertex);
};
template <>
struct HolderInfo<FaceBoundHolder> {
  using H = FaceBoundHolder;
  static constexpr std::string_view keyword = "FACE_BOUND";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "FaceBoundHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::bound, &H::orientation);
};
template <>
struct HolderInfo<FaceSurfaceHolder> {
  using H = FaceSurfaceHolder;
  static constexpr std::string_view keyword = "FACE_SURFACE";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "FaceSurfaceHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::bounds, &H::face_geometry, &H::same_sense);
};
template <>
struct HolderInfo<OrientedFaceHolder> {
  using H = OrientedFaceHolder;
  static constexpr std::string_view keyword = "ORIENTED_FACE";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "OrientedFaceHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::face_element, &H::orientation);
};
template <>
struct HolderInfo<ShellHolder> {
  // read_pair_choice compares this keyword exactly, so for a shell choice it accepts SHELL or
  // ORIENTED_SHELL and no other spelling.
  static constexpr std::string_view keyword = "SHELL";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "ShellHolder";
  static constexpr auto fields = std::make_tuple(&ShellHolder::name, &ShellHolder::cfs_faces);
};
template <>
struct HolderInfo<OrientedShellHolder> {
  using H = OrientedShellHolder;
  static constexpr std::string_view keyword = "ORIENTED_SHELL";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "OrientedShellHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::shell_element, &H::orientation);
};
template <>
struct HolderInfo<ManifoldSolidBrepHolder> {
  using H = ManifoldSolidBrepHolder;
  static constexpr std::string_view keyword = "MANIFOLD_SOLID_BREP";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "ManifoldSolidBrepHolder";
  // The outer shell comes before the voids, so the one required boundary and the list of inner
  // ones keep separate members.
  static constexpr auto fields = std::make_tuple(&H::name, &H::outer, &H::voids);
};
template <>
struct HolderInfo<ShellBasedSurfaceModelHolder> {
  using H = ShellBasedSurfaceModelHolder;
  static constexpr std::string_view keyword = "SHELL_BASED_SURFACE_MODEL";
  static constexpr std::string_view qualified_name = LV_TOPOLOGY_PATH "ShellBasedSurfaceModelHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::sbsm_boundary);
};

// A choice of two plain holders picked by their keywords, tried in order.
template <class Choice, class First, class Second>
ReadResult read_pair_choice(Parameter value, PlaceHolder<Choice>& out, std::string_view expected,
                            std::string_view qualified_name) {
  // The lambda captures expected by value, which copies just the view; the characters stay where
  // the caller has them. The callers below pass string literals, which live for the whole program.
  return read_choice_place_holder(
      value, out, expected, qualified_name,
      [expected](std::string_view keyword, Parameter inner) -> std::expected<Choice, ReadError> {
        // The keywords of the two holders differ, so the order of these tests does not change the
        // outcome. The chosen holder type fixes which alternative of Choice gets built from inner.
        if (keyword == HolderInfo<First>::keyword) return read_alternative<Choice, First>(inner);
        if (keyword == HolderInfo<Second>::keyword) return read_alternative<Choice, Second>(inner);
        // The error carries both the keyword that was met and the name of the choice, such as
        // FACE_SURFACE where EDGE_ANY was expected.
        return std::unexpected(invalid_value(keyword, expected));
      });
}

}  // namespace detail

// These lines stand in lv::io, after namespace detail has closed, beside the hand-written
// overloads for the choices. A new plain holder needs both a HolderInfo above and a line here.
LV_DEFINE_PLAIN_READERS(VertexPointHolder)
LV_DEFINE_PLAIN_READERS(EdgeCurveHolder)
LV_DEFINE_PLAIN_READERS(OrientedEdgeHolder)
LV_DEFINE_PLAIN_READERS(EdgeLoopHolder)
LV_DEFINE_PLAIN_READERS(VertexLoopHolder)
LV_DEFINE_PLAIN_READERS(FaceBoundHolder)
LV_DEFINE_PLAIN_READERS(FaceSurfaceHolder)
LV_DEFINE_PLAIN_READERS(OrientedFaceHolder)
LV_DEFINE_PLAIN_READERS(ShellHolder)
LV_DEFINE_PLAIN_READERS(OrientedShellHolder)
LV_DEFINE_PLAIN_READERS(ManifoldSolidBrepHolder)
LV_DEFINE_PLAIN_READERS(ShellBasedSurfaceModelHolder)

using namespace step_types;

// EDGE_CURVE selects the EdgeCurveHolder alternative and ORIENTED_EDGE the OrientedEdgeHolder one.
// EDGE_ANY is the name used in errors and not a keyword that the callback accepts.
ReadResult read_place_holder(Parameter value, PlaceHolder<EdgeAnyHolder>& out) {
  return detail::read_pair_choice<EdgeAnyHolder, EdgeCurveHolder, OrientedEdgeHolder>(
      value, out, "EDGE_ANY", LV_TOPOLOGY_PATH "EdgeAnyHolder");
}

// An inline FACE_SURFACE or ORIENTED_FACE is accepted; FACE_BOUND, though also read in this file,
// is refused here with invalid_value.
ReadResult read_place_holder(Parameter value, PlaceHolder<FaceAnyHolder>& out) {
  return detail::read_pair_choice<FaceAnyHolder, FaceSurfaceHolder, OrientedFaceHolder>(
      value, out, "FACE_ANY", LV_TOPOLOGY_PATH "FaceAnyHolder");
}

// The second template argument is tried first, so SHELL is compared before ORIENTED_SHELL.
ReadResult read_place_holder(Parameter value, PlaceHolder<ShellAnyHolder>& out) {
  return detail::read_pair_choice<ShellAnyHolder, ShellHolder, OrientedShellHolder>(
      value, out, "SHELL_ANY", LV_TOPOLOGY_PATH "ShellAnyHolder");
}

}  // namespace lv::io
