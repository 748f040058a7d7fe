#pragma once
// Shortest paths along the edges of an indexed triangle mesh.

#include "lattix/Array.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"

namespace vxGeom {

// Dijkstra's algorithm from `source` over the neighbour table `adjVertices` of `mesh`
// (AdjacencyTables.h), an edge being as long as the distance between its two vertices (read in
// single precision, measured in double). Both outputs are resized to the vertex count: distances[v]
// is the length of a shortest path from `source` to v and predecessors[v] the vertex before v on
// such a path; the source has distance 0 and predecessor -1, a vertex that cannot be reached
// DBL_MAX and -1. Of several equally short paths the one first found through the heap order is
// kept. A source outside the mesh leaves every vertex unreachable; neighbours outside the mesh
// are passed over. O((V + E) log V) with an array heap that tracks each vertex's position.
GL_EXPORT void meshSingleSourceShortestPath(CompactMesh const& mesh, MeshAdjVertices const& adjVertices, int source,
                                            Array<double>& distances, Array<int>& predecessors);

} // namespace vxGeom
