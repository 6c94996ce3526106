#pragma once
// Whole closed faces of imported shells cut into faces the kernel holds: a
// torus (or a net closed in both parameters) that walks its own seams,
// with or without holes, into quadrants, and a face of revolution whose
// loop runs up its seam to a pole and back into two halves. The kernel's
// faces walk no seam twice.

#include "kernel/topology/compressed.hpp"

namespace lv::adapter {

// Every face on a torus whose loops walk only its own edges, each twice (a
// whole torus cut open along its seams, as other systems write it), split
// into four quadrants between two longitudes and two meridians, on new
// vertices and edges appended to the shell: the kernel's faces have no seam
// walked twice. A torus face with holes besides is split the same way: the
// edges it uses twice are its seams, and the rest of its boundary chained
// end to start gives its holes (a hole the seams cross joined again); the
// cuts stay at the seams and half round where no hole reaches them and move
// between the holes where one does, and each hole goes with its quadrant. A
// face whose holes leave no two cuts, or whose rest turns the way of an
// outer boundary (a patch, not the whole surface less holes), is kept as it
// is. A face so walked on a rational net closed in both parameters (a torus
// as a spline) is split the same way, between the net's iso-curves at the
// ends and middles of its ranges, with its holes as on a torus; where a
// hole crosses a seam of the net, the net is first written again with that
// seam in the widest gap between the holes (the same surface). A shell with
// stable ids is left as it is.
void split_whole_tori(topology::CompressedShell& shell);

// Every face on a surface of revolution or a sphere whose loop runs up its
// seam to a pole and back (a cone with its apex, a ball's lower half, as
// other systems write them) split in two by a second meridian, the seam
// turned about the axis to the rim corner opposite (corners on the axis
// passed over); closed edges are cut in two first. On a rational net that
// closes in one parameter and has its pole at one end of the other, the
// second meridian is the net's iso-curve from the pole to the rim corner
// farthest round from the seam. A shell with stable ids is left as it is.
void split_revolved_faces_at_poles(topology::CompressedShell& shell);

}  // namespace lv::adapter
