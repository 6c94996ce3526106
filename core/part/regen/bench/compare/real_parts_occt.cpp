// The realistic parts of bench/parts built with OCCT (Debian's package),
// the same operations feature by feature, so that the regeneration of
// those part files (real_parts_bench) has a figure beside it. Built only
// with -DLV_COMPARE_OCCT=ON where OCCT is installed; never part of the
// default build or the tests.
//
// Each feature is one OCCT operation, as a history-based modeller runs it:
// a patterned or mirrored cut is one Boolean of all its copies, a patterned
// boss one fuse of all its copies; a through cut reaches as far as the
// regeneration's through-all reach; blends take the edges the part file's
// selectors take (OCCT carries a blend along a tangent chain itself; edges
// between tangent faces are left out as the regeneration leaves them out).
//
//   - cold: every feature from the first, then what the regeneration does
//     to finish a body (a display mesh at 0.05 mm, the validity check and the
//     mass properties); range 1 = 1 runs the Booleans and meshing on one
//     thread, 0 lets OCCT run them in parallel;
//   - warm edit: the same dimension the regeneration's warm edit changes,
//     from the feature that uses it to the end, then the finish.
//
// The label gives the result: faces, volume, validity, so that both
// kernels' bodies are compared as well as their times.

#include <benchmark/benchmark.h>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepFilletAPI_MakeChamfer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp.hxx>
#include <BRepLProp_SLProps.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepOffsetAPI_MakeThickSolid.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GProp_GProps.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/boolean/bench/random_pairs.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The regeneration's selector tolerances and its display chord tolerance.
constexpr double kEdgePlaneTolerance = 0.01;
constexpr double kEdgeRadiusTolerance = 0.01;
// A bound on the cosine of the angle between an edge and the wanted direction. acos(0.999999) is
// about 0.0014 rad, or 0.08 degrees, so an edge leaning more than that is not taken as parallel.
constexpr double kParallelComponent = 0.999999;
constexpr double kDisplayChord = 0.05;
// Faces meeting at less than this angle (radians) along an edge are
// tangent: the regeneration skips such edges in a blend selection.
constexpr double kTangentAngle = 1e-3;

// Shared by the benchmarks as the thread setting. Each one sets it from its argument, or to false
// in the STEP writers, before its timed loop; the Booleans, the display mesh and the labels read
// it. The fillet, chamfer and shell helpers do not look at it, so in those features the setting
// affects no more than the operations around them.
bool g_parallel = false;

// ---- sketch planes and profiles ---------------------------------------------

struct Frame {
  // Origin and directions of a sketch plane. The three frames built below are right-handed (u
  // cross v gives n), so a positive extrusion length goes to the side n points to.
  gp_Pnt origin;
  gp_Dir u, v, n;
  gp_Pnt at(double a, double b) const { return origin.Translated(gp_Vec(u) * a + gp_Vec(v) * b); }
};

Frame xy(double offset = 0) { return {gp_Pnt(0, 0, offset), gp::DX(), gp::DY(), gp::DZ()}; }
// The normal is -Y, so that X, Z and the normal stay right-handed. A positive offset therefore
// moves the plane towards negative Y: xz(5) has its origin at (0, -5, 0).
Frame xz(double offset = 0) { return {gp_Pnt(0, -offset, 0), gp::DX(), gp::DZ(), gp_Dir(0, -1, 0)}; }
Frame yz(double offset = 0) { return {gp_Pnt(offset, 0, 0), gp::DY(), gp::DZ(), gp::DX()}; }

// The second argument accepts nothing but a plane as the face's surface, so a wire that does not
// lie in one plane ends in the exception and not in a curved face.
TopoDS_Face face_of(const TopoDS_Wire& wire) {
  BRepBuilderAPI_MakeFace f(wire, true);
  if (!f.IsDone()) throw std::runtime_error("profile face");
  return f.Face();
}

// The outline closes itself: the modulo joins the last point back to the first. The list must
// therefore not repeat its first point, as the closing edge would have no length and could not be
// made.
TopoDS_Face polygon(const Frame& f, const std::vector<std::pair<double, double>>& pts) {
  BRepBuilderAPI_MakeWire w;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % pts.size()];
    w.Add(BRepBuilderAPI_MakeEdge(f.at(a.first, a.second), f.at(b.first, b.second)).Edge());
  }
  return face_of(w.Wire());
}

TopoDS_Face rect_corner(const Frame& f, double u, double v, double w, double h) {
  return polygon(f, {{u, v}, {u + w, v}, {u + w, v + h}, {u, v + h}});
}

// Halving the size gives the lower corner: a centre of (0, -20) with a size of 116 x 2 spans -58
// to 58 in u and -21 to -19 in v.
TopoDS_Face rect_centre(const Frame& f, double cu, double cv, double w, double h) {
  return rect_corner(f, cu - w / 2, cv - h / 2, w, h);
}

TopoDS_Face circle(const Frame& f, double cu, double cv, double r) {
  // The frame's u is the circle's reference direction, so its one vertex lies at (cu + r, cv).
  const gp_Circ c(gp_Ax2(f.at(cu, cv), f.n, f.u), r);
  return face_of(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(c).Edge()).Wire());
}

// A slot along u: the centres of its end arcs `length` apart.
TopoDS_Face slot(const Frame& f, double cu, double cv, double length, double width) {
  // The length is between the arc centres, so the slot is longer than that by its width. For
  // length 16, width 6.5 and centre 52, h is 8 and r is 3.25, and the slot runs from 40.75 to
  // 63.25.
  const double h = length / 2, r = width / 2;
  const gp_Pnt a = f.at(cu - h, cv - r), b = f.at(cu + h, cv - r), c = f.at(cu + h, cv + r), d = f.at(cu - h, cv + r);
  BRepBuilderAPI_MakeWire w;
  w.Add(BRepBuilderAPI_MakeEdge(a, b).Edge());
  // The arc is fixed by three points. The middle one lies r beyond the arc's centre, which picks
  // the half circle bulging outwards; the four edges are added in order, so each starts where the
  // one before it ends.
  w.Add(BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(b, f.at(cu + h + r, cv), c).Value()).Edge());
  w.Add(BRepBuilderAPI_MakeEdge(c, d).Edge());
  w.Add(BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(d, f.at(cu - h - r, cv), a).Value()).Edge());
  return face_of(w.Wire());
}

// ---- solids -------------------------------------------------------------------

TopoDS_Shape moved(const TopoDS_Shape& s, const gp_Trsf& t) { return BRepBuilderAPI_Transform(s, t, true).Shape(); }

gp_Trsf translation(const gp_Vec& v) {
  gp_Trsf t;
  t.SetTranslation(v);
  return t;
}

gp_Trsf rotation(const gp_Ax1& axis, double degrees) {
  gp_Trsf t;
  t.SetRotation(axis, degrees * kPi / 180.0);
  return t;
}

// Given a gp_Ax2, SetMirror reflects in the plane square to its main direction. The overload that
// takes a gp_Ax1 would turn the shape half round that axis instead, so the parameter's type
// matters.
gp_Trsf mirror(const gp_Ax2& plane) {
  gp_Trsf t;
  t.SetMirror(plane);
  return t;
}

// The profile pushed along the frame's normal from `start` for `length`.
TopoDS_Shape extrude(const TopoDS_Face& face, const Frame& f, double start, double length) {
  // A start of zero uses the face as it is and saves a transform. Both numbers count along the
  // normal, so they may begin behind the plane: on xz(), whose normal is -Y, a start of -25 and a
  // length of 50 fill y from 25 down to -25.
  const TopoDS_Shape base = start == 0 ? TopoDS_Shape(face) : moved(face, translation(gp_Vec(f.n) * start));
  return BRepPrimAPI_MakePrism(base, gp_Vec(f.n) * length).Shape();
}

Bnd_Box box_of(const TopoDS_Shape& s) {
  Bnd_Box b;
  // The two flags leave out the triangulation and the shape tolerances, so the box fits the
  // geometry itself. The selectors compare its sides with edges and faces to 0.01, which a box
  // widened by tolerances or taken from a coarse mesh could miss.
  BRepBndLib::AddOptimal(s, b, false, false);
  return b;
}

// The regeneration's through-all reach from `p` along the unit `d`.
double through_reach(const TopoDS_Shape& body, const gp_Pnt& p, const gp_Dir& d) {
  // The first part of the sum is the distance along d to the far side of the bounding box; the
  // box's diagonal and 1 mm more are then added as overshoot. For a 200 x 200 x 10 plate drilled
  // down from its top, that is 5 + 5 to the far side, 283.02 for the diagonal and 1, so 294.02. A
  // body without geometry has a void box, and Get throws on it.
  const Bnd_Box b = box_of(body);
  double x0, y0, z0, x1, y1, z1;
  b.Get(x0, y0, z0, x1, y1, z1);
  const gp_Pnt c((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
  // The absolute value makes the reach the same for d and its opposite, so a tool that goes both
  // ways can use one figure for both.
  const double far = std::fabs(gp_Vec(p, c).Dot(gp_Vec(d))) + (x1 - x0) / 2 * std::fabs(d.X()) +
                     (y1 - y0) / 2 * std::fabs(d.Y()) + (z1 - z0) / 2 * std::fabs(d.Z());
  return far + gp_Pnt(x0, y0, z0).Distance(gp_Pnt(x1, y1, z1)) + 1.0;
}

// A through cut's tool: both ways from the sketch plane.
TopoDS_Shape through_tool(const TopoDS_Shape& body, const TopoDS_Face& face, const Frame& f) {
  // The reach is measured on the body as it stands, so the tool has to be made anew in each step
  // and cannot be kept from an earlier body.
  const double l = through_reach(body, f.origin, f.n);
  return extrude(face, f, -l, 2 * l);
}

// Shared by cut and fuse. The body is the one argument and all tools go in together, so a pattern
// costs a single Boolean however many copies it has. The thread setting must be given before
// Build, which does the work; a failed operation throws and so ends the feature sequence.
template <class Op>
TopoDS_Shape run_boolean(const TopoDS_Shape& body, const std::vector<TopoDS_Shape>& tools) {
  Op op;
  TopTools_ListOfShape args, list;
  args.Append(body);
  for (const auto& t : tools) list.Append(t);
  op.SetArguments(args);
  op.SetTools(list);
  op.SetRunParallel(g_parallel);
  op.Build();
  if (!op.IsDone()) throw std::runtime_error("boolean failed");
  return op.Shape();
}

TopoDS_Shape cut(const TopoDS_Shape& body, const std::vector<TopoDS_Shape>& tools) {
  return run_boolean<BRepAlgoAPI_Cut>(body, tools);
}
TopoDS_Shape fuse(const TopoDS_Shape& body, const std::vector<TopoDS_Shape>& tools) {
  return run_boolean<BRepAlgoAPI_Fuse>(body, tools);
}

// Copies of the tools under each transform.
std::vector<TopoDS_Shape> copies(const std::vector<TopoDS_Shape>& tools, const std::vector<gp_Trsf>& transforms) {
  // The result holds the moved copies and not the tools themselves. A caller that also needs the
  // originals puts the identity among the transforms.
  std::vector<TopoDS_Shape> out;
  for (const gp_Trsf& t : transforms) {
    for (const auto& s : tools) out.push_back(moved(s, t));
  }
  return out;
}

// The count includes the original, which the list leaves out because an earlier step has already
// made it. A step of 6 and a count of 3 give shifts of 6 and 12; a count of 1 gives an empty list.
std::vector<gp_Trsf> linear(const gp_Vec& step, int count) {
  std::vector<gp_Trsf> out;
  for (int i = 1; i < count; ++i) out.push_back(translation(step * i));
  return out;
}

// The full turn is shared among count places and the one at angle zero, the original, is left out:
// a count of 6 gives 60, 120, 180, 240 and 300 degrees.
std::vector<gp_Trsf> circular(const gp_Ax1& axis, int count) {
  std::vector<gp_Trsf> out;
  for (int i = 1; i < count; ++i) out.push_back(rotation(axis, 360.0 * i / count));
  return out;
}

// The placements of a nested pattern: every inner placement (the identity
// first) moved by every outer one.
std::vector<gp_Trsf> with_identity(std::vector<gp_Trsf> t) {
  // A default gp_Trsf is the identity. The list is taken by value, so the caller's pattern stays
  // as it was and can be used both with and without the original.
  t.insert(t.begin(), gp_Trsf());
  return t;
}

std::vector<gp_Trsf> times(const std::vector<gp_Trsf>& outer, const std::vector<gp_Trsf>& inner) {
  std::vector<gp_Trsf> out;
  for (const auto& o : outer) {
    // In the product o * i the inner transform acts on the shape first and the outer one after it.
    // The order matters as soon as mirrors are combined with shifts: a row mirrored as a whole is
    // not the same as a mirrored slot shifted along the row.
    for (const auto& i : inner) out.push_back(o * i);
  }
  return out;
}

// A hole's tools at p, drilled against the plane normal n.
std::vector<TopoDS_Shape> hole_tools(const gp_Pnt& p, const gp_Dir& n, double diameter, double depth,
                                     std::optional<std::pair<double, double>> counterbore = std::nullopt,
                                     std::optional<double> drill_point = std::nullopt) {
  std::vector<TopoDS_Shape> out;
  // n points out of the material, so the hole runs the other way. Each cylinder is set at its
  // lower end and grows back up along n to end exactly at p.
  const gp_Vec down = -gp_Vec(n);
  // The pair is the counterbore's diameter and its depth. It overlaps the drill's own cylinder,
  // which is harmless to a cut that takes both tools in one Boolean.
  if (counterbore) {
    out.push_back(BRepPrimAPI_MakeCylinder(gp_Ax2(p.Translated(down * counterbore->second), n),
                                           counterbore->first / 2, counterbore->second)
                      .Shape());
  }
  out.push_back(BRepPrimAPI_MakeCylinder(gp_Ax2(p.Translated(down * depth), n), diameter / 2, depth).Shape());
  if (drill_point) {
    const double r = diameter / 2;
    // The drill point is the full angle of the tip, so half of it gives the cone's height. For a
    // diameter of 4 and 118 degrees that is 2 / tan(59 degrees), about 1.2.
    const double h = r / std::tan(*drill_point / 2 * kPi / 180.0);
    // The cone starts from the bottom of the cylinder and points further down, so the depth counts
    // the full-width part alone: a hole 10 deep ends about 11.2 below the face.
    out.push_back(BRepPrimAPI_MakeCone(gp_Ax2(p.Translated(down * depth), -n), r, 0.0, h).Shape());
  }
  return out;
}

// ---- edge and face selection ---------------------------------------------------

struct EdgeInfo {
  // What the selectors need to know of one edge, worked out once per selection. The line is filled
  // for straight edges and the radius for circular ones; both stay empty for other curves, which
  // therefore fail any filter on direction or radius.
  TopoDS_Edge edge;
  std::vector<gp_Pnt> points;  // samples along the edge
  std::optional<gp_Dir> line;
  std::optional<double> radius;
  bool smooth = false;  // between tangent faces
};

std::vector<EdgeInfo> edges_of(const TopoDS_Shape& s) {
  TopTools_IndexedMapOfShape map;
  // The map holds each edge once, though a face on either side refers to it, so no edge is offered
  // to the selectors twice. Its indices start at 1.
  TopExp::MapShapes(s, TopAbs_EDGE, map);
  TopTools_IndexedDataMapOfShapeListOfShape faces;
  TopExp::MapShapesAndAncestors(s, TopAbs_EDGE, TopAbs_FACE, faces);
  std::vector<EdgeInfo> out;
  for (int i = 1; i <= map.Extent(); ++i) {
    EdgeInfo info;
    info.edge = TopoDS::Edge(map(i));
    // A degenerated edge, such as the one at a sphere's pole, is a single point in space and
    // cannot carry a blend.
    if (BRep_Tool::Degenerated(info.edge)) continue;
    const BRepAdaptor_Curve c(info.edge);
    // Nine points at equal steps of the curve's parameter. On a full circle they are 45 degrees
    // apart, with the last on top of the first.
    for (int k = 0; k <= 8; ++k) info.points.push_back(c.Value(c.FirstParameter() + (c.LastParameter() - c.FirstParameter()) * k / 8));
    if (c.GetType() == GeomAbs_Line) info.line = c.Line().Direction();
    if (c.GetType() == GeomAbs_Circle) info.radius = c.Circle().Radius();
    const TopTools_ListOfShape& around = faces.FindFromKey(info.edge);
    // Smoothness is judged where two faces are listed. A seam edge appears twice under its one
    // face in this map, so that face is compared with itself and the seam counts as smooth, which
    // keeps it out of the blends. An edge with another number of faces stays sharp.
    if (around.Extent() == 2) {
      const TopoDS_Face f1 = TopoDS::Face(around.First()), f2 = TopoDS::Face(around.Last());
      // The faces are compared at one place, the middle of the edge's parameter range, and that
      // answer stands for the whole edge.
      const double t = (c.FirstParameter() + c.LastParameter()) / 2;
      const gp_Pnt m = c.Value(t);
      const auto normal = [&](const TopoDS_Face& f) {
        Standard_Real u0, u1, v0, v1;
        BRepTools::UVBounds(f, info.edge, u0, u1, v0, v1);
        const Handle(Geom_Surface) surf = BRep_Tool::Surface(f);
        double u = 0, v = 0;
        // The edge's curve in the face's own parameters runs with the same parameter as its curve
        // in space, so t gives the surface point that belongs to the middle of the edge. u0 and u1
        // are overwritten here with that curve's range.
        const Handle(Geom2d_Curve) pc = BRep_Tool::CurveOnSurface(info.edge, f, u0, u1);
        if (!pc.IsNull()) {
          const gp_Pnt2d uv = pc->Value(t);
          u = uv.X();
          v = uv.Y();
        }
        BRepAdaptor_Surface a(f);
        BRepLProp_SLProps props(a, u, v, 1, 1e-9);
        gp_Dir d = props.IsNormalDefined() ? props.Normal() : gp::DZ();
        // The normal comes from the surface and takes no notice of which side of it the face uses.
        // Without this turn two tangent faces of opposite orientation would seem to meet at 180
        // degrees and their edge would pass as sharp.
        if (f.Orientation() == TopAbs_REVERSED) d.Reverse();
        (void)m;
        return d;
      };
      info.smooth = normal(f1).Angle(normal(f2)) < kTangentAngle;
    }
    out.push_back(std::move(info));
  }
  return out;
}

enum class Side { MinX, MaxX, MinY, MaxY, MinZ, MaxZ };

// Returns the level of one side of the bounding box, and through axis the coordinate it belongs
// to: 0 for X, 1 for Y, 2 for Z.
double side_value(const TopoDS_Shape& s, Side side, int& axis) {
  double x0, y0, z0, x1, y1, z1;
  box_of(s).Get(x0, y0, z0, x1, y1, z1);
  switch (side) {
    case Side::MinX: axis = 0; return x0;
    case Side::MaxX: axis = 0; return x1;
    case Side::MinY: axis = 1; return y0;
    case Side::MaxY: axis = 1; return y1;
    case Side::MinZ: axis = 2; return z0;
    // The last case leaves the switch and is served by the lines after it, so the function has a
    // return on every path.
    case Side::MaxZ: break;
  }
  axis = 2;
  return z1;
}

double coord(const gp_Pnt& p, int axis) { return axis == 0 ? p.X() : axis == 1 ? p.Y() : p.Z(); }

// The filters that are set must all hold, and the near points then choose among the edges left
// over. With nothing set, all sharp edges are taken. The callers use designated initialisers,
// which must follow the order of the fields here.
struct EdgeSelector {
  std::optional<gp_Dir> parallel;
  std::optional<Side> plane;
  std::optional<double> radius;
  bool circles = false;
  std::vector<gp_Pnt> near;
};

// The distance is to the straight pieces between the samples and not to the curve. On a circle of
// radius 10 the chords lie up to 0.76 inside it, so the figure serves to rank edges and is no
// exact measure.
double distance_to(const EdgeInfo& e, const gp_Pnt& p) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k + 1 < e.points.size(); ++k) {
    const gp_Vec ab(e.points[k], e.points[k + 1]);
    const gp_Vec ap(e.points[k], p);
    const double l2 = ab.SquareMagnitude();
    // Clamping keeps the foot of the perpendicular on the piece. A piece of no length, where two
    // samples coincide, would divide by zero and is treated as its first point.
    const double t = l2 > 0 ? std::clamp(ap.Dot(ab) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, e.points[k].Translated(ab * t).Distance(p));
  }
  return best;
}

// The edges the part file's selector picks: the sharp ones passing every
// filter, or the nearest sharp one to each `near` point.
std::vector<TopoDS_Edge> select_edges(const TopoDS_Shape& s, const EdgeSelector& sel) {
  const std::vector<EdgeInfo> all = edges_of(s);
  int axis = 2;
  const double level = sel.plane ? side_value(s, *sel.plane, axis) : 0.0;
  // These are pointers into the list above, which must stay unchanged until the function returns.
  std::vector<const EdgeInfo*> candidates;
  for (const EdgeInfo& e : all) {
    if (e.smooth) continue;
    // A curved edge has no direction and is refused whenever one is asked for. The absolute value
    // accepts edges that run either way.
    if (sel.parallel && (!e.line || std::fabs(e.line->Dot(*sel.parallel)) <= kParallelComponent)) continue;
    // Asking for a radius also asks for a circle, so the comparison on the next line can rely on
    // the radius being there.
    if ((sel.circles || sel.radius) && !e.radius) continue;
    if (sel.radius && std::fabs(*e.radius - *sel.radius) > kEdgeRadiusTolerance) continue;
    // Every sample must be at the level of the side. An upright edge that merely touches the plane
    // with one end is thus left out.
    if (sel.plane && !std::all_of(e.points.begin(), e.points.end(), [&](const gp_Pnt& p) {
          return std::fabs(coord(p, axis) - level) <= kEdgePlaneTolerance;
        })) {
      continue;
    }
    candidates.push_back(&e);
  }
  std::vector<TopoDS_Edge> out;
  if (sel.near.empty()) {
    for (const EdgeInfo* e : candidates) out.push_back(e->edge);
    return out;
  }
  for (const gp_Pnt& p : sel.near) {
    const EdgeInfo* best = nullptr;
    double d = 0;
    for (const EdgeInfo* e : candidates) {
      const double de = distance_to(*e, p);
      // The strict comparison lets the first of two equally near edges win, so the choice follows
      // the order of the edge map.
      if (best == nullptr || de < d) {
        best = e;
        d = de;
      }
    }
    // Each near point adds its own edge, so two points close to the same edge add that edge twice;
    // without candidates nothing is added.
    if (best != nullptr) out.push_back(best->edge);
  }
  return out;
}

// The edges are looked up on the very body to be rounded, because a blend must be given that
// body's own edges and each feature makes a new body. The lookup happens inside the step, so its
// time is part of the feature's.
TopoDS_Shape fillet(const TopoDS_Shape& s, const EdgeSelector& sel, double r) {
  BRepFilletAPI_MakeFillet f(s);
  for (const TopoDS_Edge& e : select_edges(s, sel)) f.Add(r, e);
  f.Build();
  if (!f.IsDone()) throw std::runtime_error("fillet failed");
  return f.Shape();
}

// Works as the fillet does; the single distance d is set back on both faces of the edge.
TopoDS_Shape chamfer(const TopoDS_Shape& s, const EdgeSelector& sel, double d) {
  BRepFilletAPI_MakeChamfer f(s);
  for (const TopoDS_Edge& e : select_edges(s, sel)) f.Add(d, e);
  f.Build();
  if (!f.IsDone()) throw std::runtime_error("chamfer failed");
  return f.Shape();
}

// The planar faces lying on a side of the box.
TopTools_ListOfShape faces_on(const TopoDS_Shape& s, Side side) {
  // The level and the axis come from the body's box, and each face is then measured by its own
  // box. A face belongs to the side when both its lowest and its highest coordinate on that axis
  // lie at the level, so an upright wall that ends there does not count.
  int axis = 2;
  const double level = side_value(s, side, axis);
  TopTools_ListOfShape out;
  for (TopExp_Explorer x(s, TopAbs_FACE); x.More(); x.Next()) {
    double x0, y0, z0, x1, y1, z1;
    box_of(x.Current()).Get(x0, y0, z0, x1, y1, z1);
    const double lo = axis == 0 ? x0 : axis == 1 ? y0 : z0;
    const double hi = axis == 0 ? x1 : axis == 1 ? y1 : z1;
    if (std::fabs(lo - level) <= kEdgePlaneTolerance && std::fabs(hi - level) <= kEdgePlaneTolerance) {
      out.Append(x.Current());
    }
  }
  return out;
}

TopoDS_Shape shell(const TopoDS_Shape& s, Side open, double thickness) {
  BRepOffsetAPI_MakeThickSolid t;
  // The thickness is negated to offset inwards: the outside keeps its size and the walls grow into
  // the solid. A block 30 high with a wall of 2.5 and its lower side open keeps a top wall from z
  // = 27.5 to 30. The faces handed over are removed and form the opening.
  t.MakeThickSolidByJoin(s, faces_on(s, open), -thickness, 1e-4);
  t.Build();
  if (!t.IsDone()) throw std::runtime_error("shell failed");
  return t.Shape();
}

// ---- the parts -----------------------------------------------------------------

// One feature: the body before it to the body after it, given the edited
// dimension's value.
using Step = std::function<TopoDS_Shape(const TopoDS_Shape&, double)>;

// A part is its features in order. Each step receives the body left by the one before, and all of
// them are passed the dimension. Steps before the edited one must not use it, since the warm edit
// builds them once and keeps their result.
struct Part {
  const char* name;
  std::vector<Step> steps;
  std::size_t edited;  // the first step that reads the dimension
  double value;        // the dimension as the part file gives it
  double delta;        // the warm edit's step per run
};

// For these three planes the direction is the plane's normal, so mirroring in YZ changes the sign
// of X, and the other two change Y and Z.
const gp_Ax2 kPlaneYZ(gp_Pnt(0, 0, 0), gp::DX());
const gp_Ax2 kPlaneXZ(gp_Pnt(0, 0, 0), gp::DY());
const gp_Ax2 kPlaneXY(gp_Pnt(0, 0, 0), gp::DZ());

// The edited index is zero at first and is set further down, right before the step that reads the
// dimension is added. The lambdas capture the shared tools and patterns by value, because they are
// called long after this function has returned.
Part cover() {
  Part p{"cover", {}, 0, 50, 0.01};
  auto& s = p.steps;
  s.push_back([](const TopoDS_Shape&, double) {
    return extrude(polygon(xy(), {{-100, -50}, {-90, -60}, {90, -60}, {100, -50}, {100, 50}, {90, 60}, {-90, 60}, {-100, 50}}),
                   xy(), 0, 30);
  });
  s.push_back([](const TopoDS_Shape& b, double) { return fillet(b, {.parallel = gp::DZ()}, 8); });
  s.push_back([](const TopoDS_Shape& b, double) { return shell(b, Side::MinZ, 2.5); });
  s.push_back([](const TopoDS_Shape& b, double) { return fillet(b, {.plane = Side::MaxZ}, 2); });
  // A lambda and not a fixed shape, because the cut's reach depends on the body at hand. The slot
  // itself spans x from -92 to -78 and y from -23 to -19.
  const auto slot_tool = [](const TopoDS_Shape& b) { return through_tool(b, slot(xy(30), -85, -21, 10, 4), xy(30)); };
  const std::vector<gp_Trsf> row = linear(gp_Vec(16, 0, 0), 4);
  const std::vector<gp_Trsf> grid_outer = linear(gp_Vec(0, 14, 0), 4);
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, {slot_tool(b)}); });
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, copies({slot_tool(b)}, row)); });
  // Three further rows of four slots, 12 copies; with the one slot and its three copies from the
  // two steps before, the grid has 16.
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, copies({slot_tool(b)}, times(grid_outer, with_identity(row)))); });
  s.push_back([=](const TopoDS_Shape& b, double) {
    // The whole grid of 16, originals included, is listed first and then mirrored as one, which
    // brings the slots to 32.
    const std::vector<gp_Trsf> all = times(with_identity(grid_outer), with_identity(row));
    return cut(b, copies({slot_tool(b)}, times({mirror(kPlaneYZ)}, all)));
  });
  s.push_back([](const TopoDS_Shape& b, double) { return cut(b, {through_tool(b, circle(xy(30), 0, 0, 10), xy(30))}); });
  const auto ring_hole = [](const TopoDS_Shape& b) {
    const gp_Pnt p(0, 25, 30);
    return hole_tools(p, gp::DZ(), 4, through_reach(b, p, -gp::DZ()));
  };
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, ring_hole(b)); });
  s.push_back([=](const TopoDS_Shape& b, double) {
    return cut(b, copies(ring_hole(b), circular(gp_Ax1(gp_Pnt(0, 0, 0), gp::DZ()), 6)));
  });
  // The boss hangs below the top wall: its plane is the wall's underside at z = 27.5 and it
  // reaches down to 12.5.
  const TopoDS_Shape boss = extrude(circle(xy(27.5), 80, 45, 5), xy(27.5), -15, 15);
  // Drilled from the outer face at z = 30 to a depth of 14, so it ends at z = 16 and leaves 3.5 of
  // the boss closed.
  const std::vector<TopoDS_Shape> boss_hole = hole_tools(gp_Pnt(80, 45, 30), gp::DZ(), 3, 14);
  s.push_back([=](const TopoDS_Shape& b, double) { return fuse(b, {boss}); });
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, boss_hole); });
  s.push_back([=](const TopoDS_Shape& b, double) {
    // The mirrored boss is fused before its hole is cut. In the other order the fuse would fill
    // the part of the hole that lies inside the boss.
    return cut(fuse(b, copies({boss}, {mirror(kPlaneYZ)})), copies(boss_hole, {mirror(kPlaneYZ)}));
  });
  s.push_back([=](const TopoDS_Shape& b, double) {
    // The identity and the YZ mirror, each followed by the XZ mirror, give the two corners still
    // missing, at (80, -45) and (-80, -45).
    const std::vector<gp_Trsf> t = times({mirror(kPlaneXZ)}, with_identity({mirror(kPlaneYZ)}));
    return cut(fuse(b, copies({boss}, t)), copies(boss_hole, t));
  });
  // Must stay directly before the step that reads the dimension. Here it is 15, so a warm edit
  // repeats the wall opening and the three blends after it.
  p.edited = s.size();
  s.push_back([](const TopoDS_Shape& b, double width) {
    return cut(b, {through_tool(b, rect_centre(xz(), 0, 15, width, 10), xz())});
  });
  // The outer rim was rounded earlier, and where that rounding runs into the top face the edges
  // are tangent and so skipped. What remains on this level are the rims of the slots and holes.
  s.push_back([](const TopoDS_Shape& b, double) { return chamfer(b, {.plane = Side::MaxZ}, 0.4); });
  s.push_back([](const TopoDS_Shape& b, double) {
    // The middle hole has several circles of radius 10, among them one just below the chamfer made
    // by the step before. The near point at z = 27.5 picks the one on the underside of the wall.
    return fillet(b, {.radius = 10.0, .circles = true, .near = {gp_Pnt(10, 0, 27.5)}}, 0.5);
  });
  s.push_back([](const TopoDS_Shape& b, double) { return chamfer(b, {.plane = Side::MinZ}, 0.5); });
  return p;
}

Part bracket() {
  Part p{"bracket", {}, 0, 6, 0.01};
  auto& s = p.steps;
  s.push_back([](const TopoDS_Shape&, double) {
    return extrude(polygon(xz(), {{0, 0}, {80, 0}, {80, 8}, {8, 8}, {8, 60}, {0, 60}}), xz(), -25, 50);
  });
  s.push_back([](const TopoDS_Shape& b, double) { return fillet(b, {.parallel = gp::DY(), .near = {gp_Pnt(8, 0, 8)}}, 6); });
  // The radius of 14 is the inner 6 plus the wall of 8. Both roundings thus have their centre line
  // at x = 14, z = 14, and the bend keeps the wall's thickness.
  s.push_back([](const TopoDS_Shape& b, double) { return fillet(b, {.parallel = gp::DY(), .near = {gp_Pnt(0, 0, 0)}}, 14); });
  s.push_back([](const TopoDS_Shape& b, double) { return fillet(b, {.parallel = gp::DZ(), .plane = Side::MaxX}, 8); });
  s.push_back([](const TopoDS_Shape& b, double) { return fillet(b, {.parallel = gp::DX(), .plane = Side::MaxZ}, 6); });
  const auto slot_tool = [](const TopoDS_Shape& b) { return through_tool(b, slot(xy(8), 52, -12, 16, 6.5), xy(8)); };
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, {slot_tool(b)}); });
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, copies({slot_tool(b)}, linear(gp_Vec(0, 24, 0), 2))); });
  s.push_back([](const TopoDS_Shape& b, double) {
    std::vector<TopoDS_Shape> tools;
    // In this frame u is Y and v is Z. Each place gives a drill and a counterbore, so the four
    // holes become eight tools of one Boolean.
    for (const auto& [u, v] : std::vector<std::pair<double, double>>{{-15, 32}, {15, 32}, {-15, 48}, {15, 48}}) {
      const gp_Pnt w = yz(8).at(u, v);
      for (auto& t : hole_tools(w, gp::DX(), 6.6, through_reach(b, w, -gp::DX()), std::pair{11.0, 4.0})) tools.push_back(t);
    }
    return cut(b, tools);
  });
  s.push_back([](const TopoDS_Shape& b, double) {
    std::vector<TopoDS_Shape> tools;
    for (const double v : {-12.0, 12.0}) {
      const gp_Pnt w(26, v, 8);
      for (auto& t : hole_tools(w, gp::DZ(), 6.6, through_reach(b, w, -gp::DZ()), std::pair{11.0, 3.0})) tools.push_back(t);
    }
    return cut(b, tools);
  });
  p.edited = s.size();
  s.push_back([](const TopoDS_Shape& b, double thickness) {
    // The web's corners start at 6 while the legs are 8 thick, so it reaches 2 into both of them
    // and the fuse joins overlapping volumes. Half the thickness as a start centres it on y = 0: a
    // value of 6 fills -3 to 3.
    return fuse(b, {extrude(polygon(xz(), {{6, 6}, {44, 6}, {6, 44}}), xz(), -thickness / 2, thickness)});
  });
  return p;
}

Part shaft() {
  Part p{"shaft", {}, 0, 30, 0.01};
  auto& s = p.steps;
  const gp_Ax1 axis(gp_Pnt(0, 0, 0), gp::DX());
  s.push_back([=](const TopoDS_Shape&, double) {
    return BRepPrimAPI_MakeRevol(
               polygon(xz(), {{0, 0}, {0, 10}, {30, 10}, {30, 14}, {90, 14}, {90, 12}, {130, 12}, {130, 8}, {150, 8}, {150, 0}}),
               axis, 2 * kPi)
        .Shape();
  });
  // Several shoulders share a radius, so the radius alone is not enough. Circles of radius 10 lie
  // at both x = 0 and x = 30, and the near point decides between them.
  s.push_back([](const TopoDS_Shape& b, double) { return chamfer(b, {.radius = 10.0, .circles = true, .near = {gp_Pnt(0, 10, 0)}}, 1); });
  s.push_back([](const TopoDS_Shape& b, double) { return chamfer(b, {.radius = 8.0, .circles = true, .near = {gp_Pnt(150, 8, 0)}}, 0.8); });
  s.push_back([](const TopoDS_Shape& b, double) { return fillet(b, {.radius = 10.0, .circles = true, .near = {gp_Pnt(30, 10, 0)}}, 0.8); });
  s.push_back([](const TopoDS_Shape& b, double) { return fillet(b, {.radius = 12.0, .circles = true, .near = {gp_Pnt(90, 12, 0)}}, 0.8); });
  // The section covers radii 11 to 13 where the shaft has 12: the groove is 1 deep and the tool
  // stands 1 clear of the surface. The copies follow at x = 118 and 124.
  const TopoDS_Shape groove = BRepPrimAPI_MakeRevol(rect_corner(xz(), 112, 11, 1.2, 2), axis, 2 * kPi).Shape();
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, {groove}); });
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, copies({groove}, linear(gp_Vec(6, 0, 0), 3))); });
  p.edited = s.size();
  // The sketch plane touches the shaft's top at z = 14 and the tool runs from 11 to 17, which
  // makes the keyway 3 deep with the rest in the air. With the arc centres 30 apart and a width of
  // 5 it goes from x = 42.5 to 77.5.
  s.push_back([](const TopoDS_Shape& b, double length) { return cut(b, {extrude(slot(xy(14), 60, 0, length, 5), xy(14), -3, 6)}); });
  s.push_back([](const TopoDS_Shape& b, double) {
    const gp_Pnt w(136, 0, 8);
    return cut(b, hole_tools(w, gp::DZ(), 3, through_reach(b, w, -gp::DZ())));
  });
  // The normal given is the one pointing out of the end face, so this hole runs towards +X; the
  // hole in the other end takes +X as normal and runs back.
  s.push_back([](const TopoDS_Shape& b, double) { return cut(b, hole_tools(gp_Pnt(0, 0, 0), -gp::DX(), 4, 10, std::nullopt, 118.0)); });
  s.push_back([](const TopoDS_Shape& b, double) { return cut(b, hole_tools(gp_Pnt(150, 0, 0), gp::DX(), 3, 8, std::nullopt, 118.0)); });
  // Removes what is above z = 10 between x = 92 and 108. With its mirrored copy below, the shaft
  // of radius 12 is left 20 across the flats.
  const TopoDS_Shape flat = extrude(rect_corner(xy(10), 92, -20, 16, 40), xy(10), 0, 5);
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, {flat}); });
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, copies({flat}, {mirror(kPlaneXY)})); });
  return p;
}

Part housing() {
  Part p{"housing", {}, 0, 5, 0.001};
  auto& s = p.steps;
  s.push_back([](const TopoDS_Shape&, double) { return BRepPrimAPI_MakeBox(gp_Pnt(-60, -40, 0), 120, 80, 50).Shape(); });
  s.push_back([](const TopoDS_Shape& b, double) { return fillet(b, {.parallel = gp::DZ()}, 6); });
  s.push_back([](const TopoDS_Shape& b, double) { return shell(b, Side::MaxZ, 3); });
  // The ribs are 116 long in a cavity that is 114 wide, so they go 1 into the wall at each end.
  // The cross rib does the same with 76 in a width of 74.
  const TopoDS_Shape rib = extrude(rect_centre(xy(3), 0, -20, 116, 2), xy(3), 0, 25);
  s.push_back([=](const TopoDS_Shape& b, double) { return fuse(b, {rib}); });
  s.push_back([=](const TopoDS_Shape& b, double) { return fuse(b, copies({rib}, linear(gp_Vec(0, 20, 0), 3))); });
  s.push_back([](const TopoDS_Shape& b, double) { return fuse(b, {extrude(rect_centre(xy(3), 0, 0, 2, 76), xy(3), 0, 25)}); });
  const TopoDS_Shape boss = extrude(circle(xy(3), 48, 28, 5), xy(3), 0, 44);
  const std::vector<TopoDS_Shape> boss_hole = hole_tools(gp_Pnt(48, 28, 47), gp::DZ(), 3.3, 20);
  s.push_back([=](const TopoDS_Shape& b, double) { return fuse(b, {boss}); });
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, boss_hole); });
  s.push_back([=](const TopoDS_Shape& b, double) {
    // As on the cover, the boss has to be there before its hole is cut, or the fuse would close
    // the hole again.
    return cut(fuse(b, copies({boss}, {mirror(kPlaneYZ)})), copies(boss_hole, {mirror(kPlaneYZ)}));
  });
  s.push_back([=](const TopoDS_Shape& b, double) {
    const std::vector<gp_Trsf> t = times({mirror(kPlaneXZ)}, with_identity({mirror(kPlaneYZ)}));
    return cut(fuse(b, copies({boss}, t)), copies(boss_hole, t));
  });
  const TopoDS_Shape ear = BRepPrimAPI_MakeBox(gp_Pnt(60, -10, 0), 15, 20, 6).Shape();
  s.push_back([=](const TopoDS_Shape& b, double) { return fuse(b, {ear}); });
  const auto ear_hole = [](const TopoDS_Shape& b) {
    const gp_Pnt w(68, 0, 6);
    return hole_tools(w, gp::DZ(), 6.6, through_reach(b, w, -gp::DZ()));
  };
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, ear_hole(b)); });
  s.push_back([=](const TopoDS_Shape& b, double) {
    return cut(fuse(b, copies({ear}, {mirror(kPlaneYZ)})), copies(ear_hole(b), {mirror(kPlaneYZ)}));
  });
  p.edited = s.size();
  s.push_back([](const TopoDS_Shape& b, double diameter) {
    std::vector<TopoDS_Shape> tools;
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{-30, -10}, {30, -10}, {-30, 10}, {30, 10}}) {
      // The holes start on the floor's upper face at z = 3, inside the shell, and run down through
      // it. At y = -10 and 10 they pass between the ribs.
      const gp_Pnt w(x, y, 3);
      for (auto& t : hole_tools(w, gp::DZ(), diameter, through_reach(b, w, -gp::DZ()))) tools.push_back(t);
    }
    return cut(b, tools);
  });
  return p;
}

Part plate() {
  Part p{"plate", {}, 0, 2, 0.001};
  auto& s = p.steps;
  s.push_back([](const TopoDS_Shape&, double) { return BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 300, 200, 10).Shape(); });
  s.push_back([](const TopoDS_Shape& b, double) { return fillet(b, {.parallel = gp::DZ()}, 10); });
  const auto grid_hole = [](const TopoDS_Shape& b) {
    const gp_Pnt w(16, 16, 10);
    return hole_tools(w, gp::DZ(), 4, through_reach(b, w, -gp::DZ()));
  };
  const std::vector<gp_Trsf> row = linear(gp_Vec(12, 0, 0), 15);
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, grid_hole(b)); });
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, copies(grid_hole(b), row)); });
  s.push_back([=](const TopoDS_Shape& b, double) {
    // Fourteen more rows of 15 holes, 210 copies, in one Boolean. With the first hole and the 14
    // beside it the grid has 225.
    return cut(b, copies(grid_hole(b), times(linear(gp_Vec(0, 12, 0), 15), with_identity(row))));
  });
  s.push_back([](const TopoDS_Shape& b, double) { return cut(b, {through_tool(b, circle(xy(10), 250, 100, 15), xy(10))}); });
  p.edited = s.size();
  // The tool begins one depth below the top face and ends one depth above it: a value of 2 fills z
  // from 8 to 12, so the recess is 2 deep and the tool's upper face is clear of the plate's.
  s.push_back([](const TopoDS_Shape& b, double depth) { return cut(b, {extrude(circle(xy(10), 250, 100, 22), xy(10), -depth, 2 * depth)}); });
  const gp_Ax1 centre(gp_Pnt(250, 100, 0), gp::DZ());
  // The ring's radius follows from y, as the centre is at y = 100: 130 gives a ring of radius 30
  // and 145 one of 45. Their patterns of 18 and 24 holes place them 20 and 15 degrees apart.
  const auto ring_hole = [](const TopoDS_Shape& b, double y, double d) {
    const gp_Pnt w(250, y, 10);
    return hole_tools(w, gp::DZ(), d, through_reach(b, w, -gp::DZ()));
  };
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, ring_hole(b, 130, 5)); });
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, copies(ring_hole(b, 130, 5), circular(centre, 18))); });
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, ring_hole(b, 145, 4)); });
  s.push_back([=](const TopoDS_Shape& b, double) { return cut(b, copies(ring_hole(b, 145, 4), circular(centre, 24))); });
  s.push_back([](const TopoDS_Shape& b, double) {
    // Two rows of 14 holes, each with its counterbore, go into one Boolean as 56 tools.
    std::vector<TopoDS_Shape> tools;
    for (const double y : {5.0, 195.0}) {
      for (int x = 20; x <= 280; x += 20) {
        const gp_Pnt w(x, y, 10);
        for (auto& t : hole_tools(w, gp::DZ(), 2.4, through_reach(b, w, -gp::DZ()), std::pair{4.0, 1.5})) tools.push_back(t);
      }
    }
    return cut(b, tools);
  });
  return p;
}

// Built on the first call, before that benchmark's timed loop starts. The bosses, grooves and
// other tools made directly in the part functions are therefore not in the feature times. The
// order here is the one the first benchmark argument counts by.
const std::vector<Part>& parts() {
  static const std::vector<Part> all = {cover(), bracket(), shaft(), housing(), plate()};
  return all;
}

// ---- finishing and the result ---------------------------------------------------

struct Finished {
  int faces = 0;
  double volume = 0;
  bool valid = false;
};

// The mesh is stored on the shape itself, but neither the volume, which is integrated over the
// surfaces, nor the bounding boxes above are taken from it. The density is 1, so the mass is the
// volume, and the map counts a face once however often it is referred to.
Finished finish(const TopoDS_Shape& s) {
  BRepMesh_IncrementalMesh mesh(s, kDisplayChord, false, 0.5, g_parallel);
  Finished out;
  out.valid = BRepCheck_Analyzer(s).IsValid();
  GProp_GProps props;
  BRepGProp::VolumeProperties(s, props);
  out.volume = props.Mass();
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(s, TopAbs_FACE, faces);
  out.faces = faces.Extent();
  return out;
}

// LV_OCCT_REPORT=1 prints each feature's time as it runs.
TopoDS_Shape build(const Part& p, std::size_t from, TopoDS_Shape body, double value) {
  // Read once per process. Whether the variable exists is what counts, so any value switches the
  // report on.
  static const bool report = std::getenv("LV_OCCT_REPORT") != nullptr;
  for (std::size_t i = from; i < p.steps.size(); ++i) {
    const auto start = std::chrono::steady_clock::now();
    // The time covers the whole step, with the lookup of its edges and the making of its tools as
    // well as the operation.
    body = p.steps[i](body, value);
    if (report) {
      std::fprintf(stderr, "  %s step %zu: %.2f ms\n", p.name, i,
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  return body;
}

std::string label(const Part& p, bool one, const Finished& f) {
  char text[200];
  std::snprintf(text, sizeof text, "%s %s faces=%d volume=%.10g valid=%s", p.name, one ? "one thread" : "parallel",
                f.faces, f.volume, f.valid ? "yes" : "no");
  return text;
}

void BM_OcctCold(benchmark::State& state) {
  const Part& p = parts().at(static_cast<std::size_t>(state.range(0)));
  g_parallel = state.range(1) == 0;
  Finished last;
  for (auto _ : state) {
    // The first step of each part ignores the body it is given, which is why an empty shape can
    // start the sequence.
    const TopoDS_Shape body = build(p, 0, TopoDS_Shape(), p.value);
    last = finish(body);
  }
  state.SetLabel(label(p, !g_parallel, last));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.steps.size()));
}

// The operations alone, without the finish.
void BM_OcctColdOperations(benchmark::State& state) {
  const Part& p = parts().at(static_cast<std::size_t>(state.range(0)));
  g_parallel = state.range(1) == 0;
  for (auto _ : state) benchmark::DoNotOptimize(build(p, 0, TopoDS_Shape(), p.value));
  state.SetLabel(std::string(p.name) + (g_parallel ? " parallel" : " one thread"));
}

void BM_OcctWarmEdit(benchmark::State& state) {
  const Part& p = parts().at(static_cast<std::size_t>(state.range(0)));
  g_parallel = state.range(1) == 0;
  TopoDS_Shape before;
  // The steps before the edited one run once, outside the timed loop, and each iteration starts
  // again from this same body.
  for (std::size_t i = 0; i < p.edited; ++i) before = p.steps[i](before, p.value);
  int run = 0;
  Finished last;
  for (auto _ : state) {
    ++run;
    // The dimension grows with every run, so no iteration repeats the value of an earlier one: the
    // cover's opening is 50.01 wide in the first run and 50.02 in the second.
    last = finish(build(p, p.edited, before, p.value + p.delta * run));
  }
  state.SetLabel(label(p, !g_parallel, last));
}

// The hole feature of k x k through points on a 200 x 200 x 10 plate that
// hole_thread_bench drills (pitch 200 / (k + 1), diameter 0.6 pitch, each
// tool from the top face down by the through-all reach), cut in one
// Boolean.
void BM_OcctHoleGrid(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  g_parallel = state.range(1) == 0;
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 200, 200, 10).Shape();
  // Dividing by k + 1 keeps the outer holes one pitch from the plate's edges. For k = 16 the pitch
  // is 11.76 and the diameter 7.06, which leaves 4.71 between holes.
  const double pitch = 200.0 / (k + 1);
  std::vector<TopoDS_Shape> tools;
  for (int i = 1; i <= k; ++i) {
    for (int j = 1; j <= k; ++j) {
      const gp_Pnt w(i * pitch, j * pitch, 10);
      for (auto& t : hole_tools(w, gp::DZ(), 0.6 * pitch, through_reach(plate, w, -gp::DZ()))) tools.push_back(t);
    }
  }
  Finished last;
  for (auto _ : state) {
    const TopoDS_Shape r = cut(plate, tools);
    // The check and the mesh are needed for the label but are kept out of the time, so the figure
    // is for the Boolean alone.
    state.PauseTiming();
    last = finish(r);
    state.ResumeTiming();
  }
  char text[160];
  std::snprintf(text, sizeof text, "%d holes %s faces=%d volume=%.10g valid=%s", k * k, g_parallel ? "parallel" : "one thread",
                last.faces, last.volume, last.valid ? "yes" : "no");
  state.SetLabel(text);
  state.SetItemsProcessed(state.iterations() * k * k);
}
// Real time is measured because the parallel runs do their work on other threads as well, which
// the main thread's processor time would not show.
BENCHMARK(BM_OcctHoleGrid)->Args({16, 1})->Args({32, 1})->Args({16, 0})->Args({32, 0})->UseRealTime()->Unit(benchmark::kMillisecond);

// The single operations of kernel/interface/bench/kernel_rows_bench.cpp,
// on the same operands (range 1 one thread, 0 parallel). OCCT 7.6's shell
// of the box rounded on every edge is reported invalid by its own checker,
// with 6,000 mm^3 more than the closed form: its time is no yardstick.
void report_shape(benchmark::State& state, const TopoDS_Shape& s) {
  GProp_GProps props;
  BRepGProp::VolumeProperties(s, props);
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(s, TopAbs_FACE, faces);
  char text[160];
  std::snprintf(text, sizeof text, "%s faces=%d volume=%.10g valid=%s", g_parallel ? "parallel" : "one thread",
                faces.Extent(), props.Mass(), BRepCheck_Analyzer(s).IsValid() ? "yes" : "no");
  state.SetLabel(text);
}

template <class Op>
void run_row(benchmark::State& state, const Op& op) {
  // Set here, so a Boolean with which a caller prepares its operands beforehand runs under the
  // earlier setting. That work lies outside the loop. The result of the last iteration is what
  // gets reported.
  g_parallel = state.range(0) == 0;
  TopoDS_Shape last;
  for (auto _ : state) last = op();
  report_shape(state, last);
}

void BM_OcctSphereUnionSphere(benchmark::State& state) {
  const TopoDS_Shape a = BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), 10).Shape();
  const TopoDS_Shape b = BRepPrimAPI_MakeSphere(gp_Pnt(12, 0, 0), 10).Shape();
  run_row(state, [&] { return fuse(a, {b}); });
}

void BM_OcctTorusMinusBox(benchmark::State& state) {
  const TopoDS_Shape torus = BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(0, 0, 0), gp::DZ()), 20, 5).Shape();
  // The two boxes are fused beforehand, so the timed cut has one L-shaped tool.
  const TopoDS_Shape tool = fuse(BRepPrimAPI_MakeBox(gp_Pnt(-30, -30, 1), gp_Pnt(30, 30, 10)).Shape(),
                                 {BRepPrimAPI_MakeBox(gp_Pnt(3, 3, -10), gp_Pnt(30, 30, 10)).Shape()});
  run_row(state, [&] { return cut(torus, {tool}); });
}

void BM_OcctShellFilletedBox(benchmark::State& state) {
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 60, 40).Shape();
  BRepFilletAPI_MakeFillet f(box);
  // The explorer meets each of the 12 edges twice, once from either face. Adding an edge that
  // already belongs to a contour changes nothing, so the repeats do no harm.
  for (TopExp_Explorer x(box, TopAbs_EDGE); x.More(); x.Next()) f.Add(5, TopoDS::Edge(x.Current()));
  // Shape() runs the build itself when that has not been done yet.
  const TopoDS_Shape rounded = f.Shape();
  run_row(state, [&] { return shell(rounded, Side::MaxZ, 2); });
}

void BM_OcctShellRoundedBlock(benchmark::State& state) {
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 60, 40).Shape();
  const TopoDS_Shape rounded = fillet(box, {.parallel = gp::DZ()}, 8);
  run_row(state, [&] { return shell(rounded, Side::MaxZ, 2); });
}

void BM_OcctFillet128HoleRims(benchmark::State& state) {
  std::vector<TopoDS_Shape> holes;
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 8; ++j) {
      // The 16 x 8 cylinders go from z = -1 to 11 through a plate from 0 to 10, so no end face of
      // a tool lies in a face of the plate.
      holes.push_back(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(10.0 + 10 * i, 10.0 + 10 * j, -1), gp::DZ()), 3, 12).Shape());
    }
  }
  const TopoDS_Shape plate = cut(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 180, 90, 10).Shape(), holes);
  // The plane filter drops the lower rims and the circle filter the plate's straight edges, which
  // leaves the 128 upper rims. Holes of diameter 6 at a pitch of 10 have 4 between them, so two
  // fillets of 1 leave 2 flat.
  run_row(state, [&] { return fillet(plate, {.plane = Side::MaxZ, .radius = 3.0, .circles = true}, 1); });
}

void BM_OcctFilletOneCylinderRim(benchmark::State& state) {
  const TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp::DZ()), 10, 20).Shape();
  run_row(state, [&] { return fillet(cylinder, {.plane = Side::MaxZ, .radius = 10.0, .circles = true}, 2); });
}

BENCHMARK(BM_OcctSphereUnionSphere)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctTorusMinusBox)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctShellFilletedBox)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctShellRoundedBlock)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctFillet128HoleRims)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctFilletOneCylinderRim)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The random pairs of kernel/boolean/bench/random_booleans_bench.cpp (the
// Boolean differential test's pairs in general position, seeds 5001 to
// 5064), made with OCCT's primitives: the union, the intersection and both
// cuts of each, timed on their own, the least of three runs (range 1 one
// thread, 0 parallel). The counters and the LV_RANDOM_BOOLEAN_TIMES_OCCT
// file have the form of that benchmark's, so that the two are compared
// operation by operation.
gp_Pnt occt_point(const lv::core::Point3& p) { return gp_Pnt(p.x, p.y, p.z); }
// gp_Dir scales the vector to unit length and throws on one of no length.
gp_Dir occt_dir(const lv::core::Vector3& v) { return gp_Dir(v.x, v.y, v.z); }

// Turns the description of an operand that both kernels share into an OCCT solid, so each pair has
// the same geometry on both sides.
TopoDS_Shape occt_primitive(const lv::boolean::bench::Primitive& d) {
  using lv::boolean::bench::PrimitiveKind;
  switch (d.kind) {
    case PrimitiveKind::Box:
      return BRepPrimAPI_MakeBox(occt_point(d.p), occt_point(d.q)).Shape();
    case PrimitiveKind::Cylinder:
      return BRepPrimAPI_MakeCylinder(gp_Ax2(occt_point(d.p), occt_dir(d.axis)), d.r, d.h).Shape();
    case PrimitiveKind::Sphere:
      return BRepPrimAPI_MakeSphere(occt_point(d.p), d.r).Shape();
    case PrimitiveKind::Cone:
      // The second radius of zero makes a full cone with a point and not a frustum.
      return BRepPrimAPI_MakeCone(gp_Ax2(occt_point(d.p), occt_dir(d.axis)), d.r, 0, d.h).Shape();
    case PrimitiveKind::Torus:
      return BRepPrimAPI_MakeTorus(gp_Ax2(occt_point(d.p), occt_dir(d.axis)), d.big, d.r).Shape();
    case PrimitiveKind::LProfile: {
      const auto at = [&](double u, double v) { return occt_point(d.p + d.x * u + d.y * v); };
      BRepBuilderAPI_MakePolygon outline;
      // The first entry is spelled out as a pair because the list's type is deduced from it; the
      // bare braces after it could not give one.
      for (const auto& [u, v] : {std::pair{0.0, 0.0}, {d.a, 0.0}, {d.a, d.w}, {d.w, d.w}, {d.w, d.b}, {0.0, d.b}}) {
        outline.Add(at(u, v));
      }
      outline.Close();
      const TopoDS_Face face = BRepBuilderAPI_MakeFace(outline.Wire(), true).Face();
      // The prism runs along the cross product of the outline's two directions, hence square to
      // its plane.
      const lv::core::Vector3 n = lv::core::cross(d.x, d.y) * d.h;
      return BRepPrimAPI_MakePrism(face, gp_Vec(n.x, n.y, n.z)).Shape();
    }
  }
  throw std::runtime_error("unknown primitive");
}

// Unlike run_boolean it reports a failure instead of throwing, so that one refused pair is counted
// and the run goes on. The operation is built afresh on each call, and its result is dropped at
// the end of the call.
template <class Op>
bool occt_operation(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  Op op;
  TopTools_ListOfShape args, tools;
  args.Append(a);
  tools.Append(b);
  op.SetArguments(args);
  op.SetTools(tools);
  op.SetRunParallel(g_parallel);
  op.Build();
  return op.IsDone() && !op.HasErrors();
}

void BM_OcctRandomBooleans(benchmark::State& state) {
  g_parallel = state.range(0) == 0;
  constexpr int kRuns = 3;
  struct Timed {
    std::uint64_t seed;
    const char* op;
    double ms;
    bool ok;
  };
  std::vector<Timed> times;
  for (auto _ : state) {
    // The list is emptied at the start of a pass, so the counters describe one pass and not a
    // mixture of several.
    times.clear();
    for (std::uint64_t seed = lv::boolean::bench::kFirstSeed;
         seed < lv::boolean::bench::kFirstSeed + lv::boolean::bench::kPairs; ++seed) {
      // The pair and its two solids are made before any clock starts; the lambdas below refer to
      // them and are used up within the same turn of the loop.
      const auto pair = lv::boolean::bench::random_pair(seed);
      const TopoDS_Shape a = occt_primitive(pair.first);
      const TopoDS_Shape b = occt_primitive(pair.second);
      const std::pair<const char*, std::function<bool()>> ops[] = {
          {"union", [&] { return occt_operation<BRepAlgoAPI_Fuse>(a, b); }},
          {"intersect", [&] { return occt_operation<BRepAlgoAPI_Common>(a, b); }},
          {"a-b", [&] { return occt_operation<BRepAlgoAPI_Cut>(a, b); }},
          {"b-a", [&] { return occt_operation<BRepAlgoAPI_Cut>(b, a); }}};
      for (const auto& [name, run] : ops) {
        double best = 0.0;
        bool ok = true;
        for (int r = 0; r < kRuns; ++r) {
          const auto began = std::chrono::steady_clock::now();
          ok = run();
          const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
          // The first run sets the figure and the later ones can only lower it. The success flag,
          // in contrast, is that of the last run.
          best = r == 0 ? ms : std::min(best, ms);
        }
        times.push_back({seed, name, best, ok});
      }
    }
  }
  std::vector<double> ms;
  std::size_t refused = 0;
  for (const Timed& t : times) {
    ms.push_back(t.ms);
    if (!t.ok) ++refused;
  }
  std::sort(ms.begin(), ms.end());
  const auto quantile = [&](double q) {
    // Picks the nearest entry of the sorted times without interpolating. Of 256 times the median
    // is entry 0.5 x 255 + 0.5 = 128 and the 95th percentile entry 242, counted from zero. An
    // empty list gives zero.
    return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))];
  };
  state.counters["median_ms"] = quantile(0.5);
  state.counters["p95_ms"] = quantile(0.95);
  state.counters["refused"] = static_cast<double>(refused);
  state.SetItemsProcessed(static_cast<std::int64_t>(times.size()));
  if (const char* path = std::getenv("LV_RANDOM_BOOLEAN_TIMES_OCCT")) {
    // The one-thread run starts the file anew and the parallel run adds to it. The benchmark is
    // therefore registered with 1 before 0, so that one file ends up with both.
    if (std::FILE* out = std::fopen(path, state.range(0) == 1 ? "w" : "a")) {
      for (const Timed& t : times) {
        std::fprintf(out, "%s %llu %s %.4f %d\n", g_parallel ? "all" : "one", static_cast<unsigned long long>(t.seed),
                     t.op, t.ms, t.ok ? 1 : 0);
      }
      std::fclose(out);
    }
  }
}
// A single iteration is enough, as each pass already repeats every operation three times and keeps
// the least.
BENCHMARK(BM_OcctRandomBooleans)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void rows(benchmark::internal::Benchmark* b) {
  // The bound is the number of parts in parts(); at() throws on an index beyond them, so the two
  // must change together.
  for (std::int64_t i = 0; i < 5; ++i) {
    b->Args({i, 1});
    b->Args({i, 0});
  }
}

BENCHMARK(BM_OcctCold)->Apply(rows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctColdOperations)->Apply(rows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctWarmEdit)->Apply(rows)->UseRealTime()->Unit(benchmark::kMillisecond);

// OCCT's STEP writer on its Booleans of the operands of
// kernel/adapter/bench/step_boolean_export_bench.cpp: two crossed cylinders
// (union), a torus less two boxes, a ball and a box (union). The Boolean is
// made once on one thread; each iteration transfers the shape to a fresh
// writer and writes the file (to LV_STEP_BENCH_WRITE_DIR, or the temporary
// folder), as the kernel's export builds its file text. The counter gives
// the file's size in kilobytes.
TopoDS_Shape occt_crossed_cylinders() {
  const TopoDS_Shape a = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(-20, 0, 0), gp::DX()), 5, 40).Shape();
  const TopoDS_Shape b = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, -20, 0), gp::DY()), 3, 40).Shape();
  return fuse(a, {b});
}

TopoDS_Shape occt_torus_minus_box() {
  const TopoDS_Shape torus = BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(0, 0, 0), gp::DZ()), 20, 5).Shape();
  // The same operands as in BM_OcctTorusMinusBox.
  const TopoDS_Shape tool = fuse(BRepPrimAPI_MakeBox(gp_Pnt(-30, -30, 1), gp_Pnt(30, 30, 10)).Shape(),
                                 {BRepPrimAPI_MakeBox(gp_Pnt(3, 3, -10), gp_Pnt(30, 30, 10)).Shape()});
  return cut(torus, {tool});
}

TopoDS_Shape occt_sphere_union_box() {
  const TopoDS_Shape ball = BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), 10).Shape();
  // The box's near corner is about 7.07 from the ball's centre, inside the radius of 10, so the
  // two overlap there.
  return fuse(ball, {BRepPrimAPI_MakeBox(gp_Pnt(3, 4, 5), gp_Pnt(20, 20, 20)).Shape()});
}

// Takes a function and not a shape, so that the thread setting is in place before the first call
// builds the Boolean.
void run_step_write(benchmark::State& state, const TopoDS_Shape& (*shape)(), const char* name) {
  g_parallel = false;
  const TopoDS_Shape& s = shape();
  const char* dir = std::getenv("LV_STEP_BENCH_WRITE_DIR");
  const std::filesystem::path path =
      (dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) /
      (std::string("occt_") + name + ".step");
  for (auto _ : state) {
    // A writer keeps what has been transferred to it. Using one for all iterations would make the
    // model, and with it the time and the file, grow from one to the next.
    STEPControl_Writer writer;
    if (writer.Transfer(s, STEPControl_AsIs) != IFSelect_RetDone) {
      state.SkipWithError("transfer failed");
      return;
    }
    if (writer.Write(path.c_str()) != IFSelect_RetDone) {
      state.SkipWithError("write failed");
      return;
    }
  }
  state.counters["file_kb"] = static_cast<double>(std::filesystem::file_size(path)) / 1000.0;
}

// The static keeps the shape for the whole process. The library may call a benchmark function
// several times while it settles the number of iterations, and the Boolean is still made once.
const TopoDS_Shape& crossed_cylinders_shape() {
  static const TopoDS_Shape s = occt_crossed_cylinders();
  return s;
}
const TopoDS_Shape& torus_minus_box_shape() {
  static const TopoDS_Shape s = occt_torus_minus_box();
  return s;
}
const TopoDS_Shape& sphere_union_box_shape() {
  static const TopoDS_Shape s = occt_sphere_union_box();
  return s;
}

void BM_OcctStepWriteCrossedCylinders(benchmark::State& state) {
  run_step_write(state, crossed_cylinders_shape, "crossed_cylinders");
}
void BM_OcctStepWriteTorusMinusBox(benchmark::State& state) {
  run_step_write(state, torus_minus_box_shape, "torus_minus_box");
}
void BM_OcctStepWriteSphereUnionBox(benchmark::State& state) {
  run_step_write(state, sphere_union_box_shape, "sphere_union_box");
}
BENCHMARK(BM_OcctStepWriteCrossedCylinders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctStepWriteTorusMinusBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctStepWriteSphereUnionBox)->Unit(benchmark::kMillisecond);

// The unions of the first 16 random pairs (seeds from 5001), each written
// to a file of its own, as the kernel's BM_StepExportRandomUnions exports
// its unions of the same pairs.
void BM_OcctStepWriteRandomUnions(benchmark::State& state) {
  g_parallel = false;
  std::vector<TopoDS_Shape> results;
  for (std::uint64_t seed = lv::boolean::bench::kFirstSeed; seed < lv::boolean::bench::kFirstSeed + 16; ++seed) {
    const auto pair = lv::boolean::bench::random_pair(seed);
    BRepAlgoAPI_Fuse op(occt_primitive(pair.first), occt_primitive(pair.second));
    // A union that OCCT reports as failed is left out. The results counter tells how many were
    // written, so a smaller file total can be told from a smaller set.
    if (op.IsDone() && !op.HasErrors()) results.push_back(op.Shape());
  }
  const char* dir = std::getenv("LV_STEP_BENCH_WRITE_DIR");
  const std::filesystem::path path =
      (dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / "occt_random_union.step";
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    // Reset in each iteration, so the counter gives the size of one pass over the unions.
    bytes = 0;
    for (const TopoDS_Shape& s : results) {
      STEPControl_Writer writer;
      if (writer.Transfer(s, STEPControl_AsIs) != IFSelect_RetDone || writer.Write(path.c_str()) != IFSelect_RetDone) {
        state.SkipWithError("write failed");
        return;
      }
      // Read straight after the write, because the next union goes to the same path and replaces
      // the file.
      bytes += std::filesystem::file_size(path);
    }
  }
  state.counters["results"] = static_cast<double>(results.size());
  state.counters["file_kb"] = static_cast<double>(bytes) / 1000.0;
}
BENCHMARK(BM_OcctStepWriteRandomUnions)->Unit(benchmark::kMillisecond);

// OCCT's own loft of circles (radii 4, 6, 4 over a height of 8) cut by
// blind radial holes of radius 0.6 from 3 off the axis, turned by the golden
// angle and stepped up the height, as the kernel's
// BM_StepImportOffsetEdges (kernel/interface/bench) builds it: OCCT's
// intersection edges on its B-spline side, written by its STEP writer to
// occt_loft_holes_<holes>.step in LV_STEP_BENCH_WRITE_DIR (or the
// temporary folder), for the kernel's reader to be timed on a file of
// another system. The body is made once; each iteration writes the file.
TopoDS_Shape occt_loft_with_holes(int holes) {
  // The first flag asks for a solid with end caps, the second for a smooth surface through the
  // sections instead of ruled pieces between them.
  BRepOffsetAPI_ThruSections loft(Standard_True, Standard_False);
  const double radii[3] = {4.0, 6.0, 4.0};
  for (int k = 0; k < 3; ++k) {
    const gp_Circ circle(gp_Ax2(gp_Pnt(0, 0, 4.0 * k), gp::DZ()), radii[k]);
    loft.AddWire(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle).Edge()).Wire());
  }
  loft.Build();
  std::vector<TopoDS_Shape> tools;
  for (int k = 0; k < holes; ++k) {
    const double a = 2.399963229728653 * k;
    // The heights stay between 1.5 and 6.5 on a body 8 high, each in the middle of its share of
    // that range: of 8 holes the first is at 1.8125 and the last at 6.1875.
    const double z = 1.5 + 5.0 * (k + 0.5) / holes;
    const gp_Dir out(std::cos(a), std::sin(a), 0.0);
    // The tool starts 3 from the axis and ends at 13, well outside the largest section radius of
    // 6. The hole is therefore open to the outside and blind towards the axis.
    tools.push_back(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(3 * out.X(), 3 * out.Y(), z), out), 0.6, 10.0).Shape());
  }
  return cut(loft.Shape(), tools);
}

void BM_OcctStepWriteLoftHoles(benchmark::State& state) {
  g_parallel = false;
  const int holes = static_cast<int>(state.range(0));
  const TopoDS_Shape s = occt_loft_with_holes(holes);
  const char* dir = std::getenv("LV_STEP_BENCH_WRITE_DIR");
  const std::filesystem::path path =
      (dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) /
      ("occt_loft_holes_" + std::to_string(holes) + ".step");
  for (auto _ : state) {
    STEPControl_Writer writer;
    // If the transfer fails the write is not attempted, and leaving here skips the size counter,
    // which would otherwise look for a file that may not exist.
    if (writer.Transfer(s, STEPControl_AsIs) != IFSelect_RetDone || writer.Write(path.c_str()) != IFSelect_RetDone) {
      state.SkipWithError("write failed");
      return;
    }
  }
  state.counters["file_kb"] = static_cast<double>(std::filesystem::file_size(path)) / 1000.0;
}
BENCHMARK(BM_OcctStepWriteLoftHoles)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
