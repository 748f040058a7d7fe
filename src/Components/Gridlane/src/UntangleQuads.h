#pragma once
// Unfolding the final quad mesh: of a quad with a corner that turns the wrong way (its scaled
// Jacobian there below zero about the quad's own normal: a reflex or folded corner, also on a quad
// bent over a sharp edge or wrapped around a coarse layout's surface), the one vertex whose move
// raises the smallest corner value of its quads most is moved. The places tried: towards the mean
// of its neighbours along the quad edges (all the way, half and a quarter), and a fifth and two
// fifths of its mean quad edge in eight directions of the surface's tangent plane, each taken back
// onto the working surface (the nearest point of the working triangles about the vertex). The
// final mesh's corners sit where the cell parameterization put them; at a pair of irregular nodes,
// or where a patch is thin, a valence-three corner can still land outside the triangle its three
// neighbours span, and the quad folds there.
//
// A move is made only when the quads at the vertex end with a larger smallest corner value than
// before, and only as a local repair: by at most half the vertex's mean quad edge, searched from
// the working vertex nearest to where the vertex is (its anchor, or a working vertex within a
// dozen rings of it that lies nearer: the parameterization moves nodes off their working vertex).
// A vertex on the boundary or on a feature curve of the working mesh moves only along that curve
// (the nearest point of its edges), and one at a corner of it (a turn of more than 30 degrees) or
// where curves meet stays, so that the result keeps the input's outline and creases.
// Runs on the calling thread.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// The scaled Jacobian at corner k of the quad p[0..3]: (e1 x e2) . n / (|e1| |e2|), e1 and e2 the
// edges to the next and the previous corner, n the quad's normalised sum of its corner cross
// products; 0 at a corner with a zero-length edge, -1 for a quad whose corner normals cancel out.
GL_EXPORT double quadCornerJacobian(vxLinear::Point const p[4], int k);

// The smallest corner value (quadCornerJacobian) of the quad `face` (four indices into
// `positions`): 1 for a quad of no area (no corner to measure), -1 for one whose corner normals
// cancel out. The quality report judges quads by the same value.
GL_EXPORT double quadSmallestCorner(vx::vector<vxLinear::Point> const& positions, vx::vector<int> const& face);

// Unfolds the quads `faces` (four vertex indices each) over `positions`; `anchors[v]` is the
// working vertex position v came from (the node vertex), at most a dozen rings from it. At most `rounds` passes over the
// folded quads.
// Returns the number of quads still folded afterwards, by that measure.
GL_EXPORT int untangleQuads(vx::vector<vxLinear::Point>& positions, vx::vector<vx::vector<int>> const& faces,
                            vx::vector<vxGeom::TopoMeshVertex> const& anchors, int rounds = 10);
