#pragma once
// Where the surfaces of a STEP export put their parametric seams. A sphere,
// a torus or a surface of revolution (a cylinder, a cone, a revolved
// profile) is written with its angle counted from a reference direction:
// the half-plane at angle 0 is the written surface's seam. The files carry
// no parameter-space curves, so a reader builds each face's boundary in the
// surface's parameters from the 3D edges; an edge that lies along the seam
// can be put at either end of the period, and where such edges meet at a
// pole or an apex nothing tells the reader which side of the seam the face
// is on. Each face's surface is therefore turned about its axis, without
// changing a point of it, so that its seam runs through the middle of the
// widest angle its boundary leaves free.

#include "kernel/topology/compressed.hpp"

namespace lv::adapter {

// Boundary points sampled per edge, its two ends included.
inline constexpr std::size_t kSeamSamplesPerEdge = 5;

// Every face on a sphere, a torus or a surface of revolution gets its
// surface turned about the axis so that angle 0 lies in the middle of the
// widest gap between the angles of its boundary points (points on the axis
// have none). A face whose boundary has no point off the axis, or a surface
// whose placement is not a similarity, keeps its surface.
//
// Before that a face on a sphere whose boundary reaches a pole, or whose
// loops turn round the axis or bound the rest of the sphere, is given
// another axis (the sphere turned about its centre) where one fits: one
// whose poles the boundary keeps at least 0.05 rad from, with every loop
// closed in the parameters about the face. Its parameter-space curves are
// then written like those of any face clear of the poles. A face reaching
// round half the sphere or more has no such axis: it is written about an
// axis one of whose poles lies inside it, clear of its boundary, with one
// loop turning once round that axis and the others round nothing, and it
// walks a seam appended to the shell (a meridian from a vertex of that
// loop to the pole, a vertex appended too) up and back, its surface's
// angle 0 along the seam; a face no such axis fits keeps its own.
void seat_periodic_seams(topology::CompressedShell& shell);

// A closed shell all of whose faces lie on one sphere (the kernel's ball,
// its lunes meeting at both poles, or a spherical void) bounds the whole
// sphere: it is written as one face of that sphere without edges (bounded by
// a vertex loop), as other systems write a ball. Other readers' Booleans
// cut such a face where they failed on the lunes about their shared poles.
// Only for closed shells.
void write_whole_sphere_as_one_face(topology::CompressedShell& shell);

}  // namespace lv::adapter
