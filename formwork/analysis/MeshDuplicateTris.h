#pragma once
// Two tests for badly shaped triangle meshes: edges at which the surface folds back on itself more
// sharply than a given dihedral angle, and duplicate or degenerate triangles, with their removal.
//
// The dihedral angle at an edge is pi minus the angle between the unit normals of its two
// triangles: pi for a flat surface, 0 for one folded flat onto itself. Angle thresholds passed in
// are in degrees; angles returned are in radians.

#include <cstdint>
#include <utility>

#include "bedrock/Containers.h"
#include "bedrock/ThreadPool.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"

namespace vxGeom {

struct GL_EXPORT MeshDihedralAnglesResult {
    // The folded edges (a, b), directed as in the lower-numbered of their two triangles; ascending
    // by that triangle, then by its side (0-1, 1-2, 2-0), then by the neighbour's place in the
    // adjacency list of a.
    vx::vector<std::pair<std::int32_t, std::int32_t>> foldedEdges;

    // Clears `triangles` and fills it, ascending, with every triangle that uses both ends of a
    // reported edge (a third one on an over-shared edge included).
    void getAdjacentTriangles(CompactMesh const& mesh, MeshAdjTris const& adjacency, vx::vector<int>& triangles) const;
};

struct GL_EXPORT MeshDuplicateTrisResult {
    // Of every group of k >= 2 triangles with the same three vertices (in any order or winding),
    // the k - 1 that are not the group's lowest-numbered triangle; ordered by the sorted vertex
    // triples, then ascending.
    vx::vector<std::int32_t> duplicateTris;
    // Triangles with a repeated corner index, ascending.
    vx::vector<std::int32_t> topoDegenerateTris;
    // Triangles with three different corner indices two of which have exactly equal positions (a
    // NaN coordinate never matches), ascending.
    vx::vector<std::int32_t> geomDegenerateTris;

    explicit operator bool() const {
        return !duplicateTris.empty() || !topoDegenerateTris.empty() || !geomDegenerateTris.empty();
    }
    // Clears `triangles` and fills it, ascending and once each, with every triangle of any list.
    void getBadTriangles(CompactMesh const& mesh, vx::vector<int>& triangles) const;
};

// Fills `result` with the edges between two consistently wound triangles whose dihedral angle is at
// most `angle` degrees (the angle between their normals at least pi - angle in radians); edges
// between triangles that disagree on their winding are never reported. Runs over the process pool
// (or the given one); the result does not depend on the thread count. Logs
// "   meshFindAnglesLessThan: %f s\n".
GL_EXPORT void meshFindAnglesLessThan(CompactMesh const& mesh, MeshAdjTris const& adjacency, double angle,
                                      MeshDihedralAnglesResult& result);
GL_EXPORT void meshFindAnglesLessThan(CompactMesh const& mesh, MeshAdjTris const& adjacency, double angle,
                                      MeshDihedralAnglesResult& result, vxUtil::ThreadPool& pool);

// The largest angle (radians) between the unit normals of two triangles sharing an edge, in either
// direction: pi minus the smallest dihedral angle. 0 when no triangles share an edge.
GL_EXPORT double meshMaxDihedralAngle(CompactMesh const& mesh, MeshAdjTris const& adjacency);

// Fills the three lists; returns whether any is non-empty. Logs "meshDuplicateTris:  verts(%d)
// tris(%d) dup(%d) degenerate(%d) %f s\n".
GL_EXPORT bool meshDuplicateTris(CompactMesh const& mesh, MeshDuplicateTrisResult& result);
// Deletes every triangle of the result (which must describe the mesh as it is) with its corners that
// nothing else uses. The deletion works on a private selection: triangles and vertices the caller
// had selected are not deleted, and the caller's selections come back remapped to the survivors.
// Nothing happens for an empty result. Logs "vxGeom::meshRemoveDuplicateTris\n", "
// vertices(%d) triangles(%d)\n" and "  selected %d duplicate/degenerate tris: %f s\n".
GL_EXPORT void meshRemoveDuplicateTris(CompactMesh& mesh, MeshAdjTris const& adjacency,
                                       MeshDuplicateTrisResult const& result);
// Finds, then deletes when anything was found.
GL_EXPORT void meshRemoveDuplicateTris(CompactMesh& mesh, MeshAdjTris const& adjacency);

} // namespace vxGeom
