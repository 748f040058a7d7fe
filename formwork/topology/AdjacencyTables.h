#pragma once
// Adjacency tables of an indexed triangle mesh: vertex to incident triangles, vertex to neighbour
// vertices and triangle to the triangles across its sides, with two small queries on the first.
//
// The builders fill a new table and swap it into the caller's object, so the old content goes
// with the temporary. Each prints one timing line on the debug channel when done. Corners whose
// vertex index lies outside 0 .. vertex count - 1 are ignored: they are listed nowhere and give
// no sides (the tables of a sound mesh are the same with or without this rule).

#include "bedrock/Containers.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"

namespace vxGeom {

// For every vertex the triangles that use it, in increasing triangle order; a triangle that uses a
// vertex at two corners is listed twice for it. The lists are not ordered into fans. Linear in the
// vertex and triangle counts (a counting sort into one array). Prints
// "MeshAdjTris: <vertices> vertices <triangles> triangles <seconds>".
GL_EXPORT void meshAdjTris(CompactMesh const& mesh, MeshAdjTris& adjTris);

// For every vertex its neighbour vertices, in order of first appearance walking its triangles in
// `adjTris` order and each triangle's corners 0, 1, 2; a vertex is never its own neighbour.
// `adjTris` must be the table of `mesh`; vertices it does not cover get no neighbours. Prints
// "MeshAdjVertices: <vertices> vertices, <triangles> triangles: <seconds> s".
GL_EXPORT void meshAdjVertices(CompactMesh const& mesh, MeshAdjTris const& adjTris, MeshAdjVertices& adjVertices);

// For every triangle t the triangles that share a side with it: for each side of t in the order
// 0-1, 1-2, 2-0, every other triangle having that side (either direction) in increasing triangle
// order. A triangle sharing two sides with t is listed twice; a side shared by more than two
// triangles lists all of them. Prints "MeshTriAdjTris: <vertices> vertices <triangles> triangles
// <seconds>".
GL_EXPORT void meshTriAdjTris(CompactMesh const& mesh, MeshTriAdjTris& triAdjTris);

// Orders the `count` triangles `tris` around `vertex` into a fan: `out` becomes a copy of them,
// then each triangle after the first is the one across the side (b, vertex) of the triangle
// before it, b being the corner before `vertex`, with the same orientation; where none is found
// the rest keeps its order. The result turns about the vertex in the triangles' own sense,
// starting from the first given triangle (a boundary vertex whose first triangle is not at the
// end of its fan thus gets a broken fan).
GL_EXPORT void sortAdjTris(int vertex, int count, int const* tris, MeshTriangle const* triangles, vx::vector<int>& out);

// The triangle across the side from corner `corner` to corner (corner + 1) mod 3 of triangle
// `tri`: the first triangle other than `tri` around the side's start vertex (in `adjTris` order)
// that has the side's end vertex as a corner. On success `otherTri` is it and `otherCorner` the
// corner holding the end vertex; otherwise the result is false, `otherCorner` is -1 and
// `otherTri` is left as it was. The other triangle's orientation plays no part. A corner outside
// 0 .. 2 or a negative triangle index answers false.
GL_EXPORT bool getSharedEdgeAdjacentTriangle(int const& tri, int corner, MeshTriangle const* triangles,
                                             MeshAdjTris const& adjTris, int& otherTri, int& otherCorner);

} // namespace vxGeom
