#pragma once
// Turning the host's input arrays into the engine's working mesh.
//
// The host hands over vertex positions, marked flags and faces (corner lists of vertex indices of
// any length). assembleInputMesh drops the vertices that no face uses, builds the working
// half-edge mesh with twinned half-edges, gives every working vertex its list of origin records
// (one per corner it is in, whatever the face's corner count) and works out the mesh's
// characteristic size, the length scale several stages use.
//
// Vertex numbering: the working vertices are the referenced input vertices in input order, so a
// dropped vertex moves every later one down one place. The compaction map returned with the mesh
// tells, per input vertex, its working number (-1 for a dropped vertex); per-input-vertex data that
// is meant for the working mesh (direction constraints, for instance) goes through it
// (remapToWorkingVertices).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "VertexOrigin.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/BoundingBox.h"
#include "lattix/TopoMesh.h"

// Frees every vertex's origin list, then the mesh, and clears the pointer. Null is fine.
GL_EXPORT void destroyWorkingMesh(vxGeom::TopoMesh*& mesh);

// Deleter for owning a working mesh with its origin lists.
struct WorkingMeshDeleter {
    void operator()(vxGeom::TopoMesh* mesh) const { destroyWorkingMesh(mesh); }
};
using WorkingMeshPtr = std::unique_ptr<vxGeom::TopoMesh, WorkingMeshDeleter>;

struct AssembledInputMesh {
    // The working mesh; every vertex carries an origin list (possibly empty). Free it with
    // destroyWorkingMesh (release() it into a raw pointer kept elsewhere) or let the pointer do it.
    WorkingMeshPtr mesh;
    float characteristicSize = 0.0f;
    // Per input vertex: its working vertex number, or -1 when no face uses it.
    vx::vector<int> inputToWorking;
    int numWorkingVertices = 0;
    // The box of the working vertices: the host's bounds when every vertex is used, else the box
    // of the used ones (in single precision, as the host's bounds grow).
    vxGeom::BoundingBox bounds;
};

// Builds the working mesh from the input arrays.
//
// On success: `result` holds the mesh, its characteristic size and the compaction map;
// `vertices` and `faces` are emptied (from here on they carry the exported working mesh) and
// `vertexMarked` is compacted to the working vertices. `bounds` is the box of every position the
// host gave; vertices that no face uses have no surface and are left out of the result's box and
// of the characteristic size (a far stray vertex would otherwise set the scale of the whole run);
// without any used vertex the host's bounds stay.
//
// The input is checked before anything changes. A face with fewer than three corners, a corner
// index outside the vertex array, a face that names one vertex at two neighbouring corners
// (the last and the first included), or a vertex used by a face whose position is not finite
// makes the call log one line saying which face or vertex is at fault, put the same text into
// `error` (when given), return false and leave the inputs and `result` untouched. Every face, of
// any corner count, gives its corners origin records: the later stages place the new vertices on
// the input surface through them, and a face without records left its whole region without a
// place on the surface (the cell parameterization of a face of 17 corners failed). A vertex used
// twice by one face at corners that are not neighbours is passed on as it is.
GL_EXPORT bool assembleInputMesh(vx::vector<vxLinear::Point>& vertices, vx::vector<bool>& vertexMarked,
                                 vx::vector<vx::vector<int>>& faces, vxGeom::BoundingBox const& bounds,
                                 AssembledInputMesh& result, std::string* error = nullptr);

// ---- the separate steps, for the stages and tests that need one of them

// The characteristic size of a box with sides sx, sy, sz (taken in double precision) and largest
// side M: (sx + sy + sz - 0.8 M) * 2/3, with -0.8 M rounded to float before it is added and the
// result stored as a float. An empty box gives 0.
GL_EXPORT float characteristicSizeOf(vxGeom::BoundingBox const& bounds);

// How the corners of the input faces are given local coordinates; chosen once for the whole mesh
// from the smallest and largest corner count over all faces.
enum class CornerLayout {
    UnitSquare,   // every face a quad: (0,0), (1,0), (1,1), (0,1)
    UnitTriangle, // every face a triangle: (0,0), (1,0), (0,1)
    Circle,       // otherwise: corner k of an n-gon at (cos t, sin t), t = k * 2pi/n in single precision
};
GL_EXPORT CornerLayout chooseCornerLayout(int minCorners, int maxCorners);
// The local coordinates of corner k of a face with n corners, as single-precision values.
GL_EXPORT vxLinear::Vector2Flt cornerLocalCoordinates(CornerLayout layout, int k, int n);

// The assembled working vertices in the mesh as it stands: entry a is the place in the mesh's
// vertex list of working vertex a (the vertex whose creation serial is firstSerial + a), or -1 when
// a stage removed it. Stages append new vertices to the list and removing one keeps the order of
// the others, so without removals entry a is a. count entries.
GL_EXPORT vx::vector<int> assembledVertexPlaces(vxGeom::TopoMesh const& mesh, std::uint64_t firstSerial, int count);

// Data given per input vertex, moved to the working numbering: entry a of the result is the entry
// of the input vertex mapped to a. Working vertices with no input entry (the input array was
// shorter, or nothing maps to them) get `fill`. The result has numWorking entries.
template <class T>
vx::vector<T> remapToWorkingVertices(vx::vector<T> const& perInputVertex, vx::vector<int> const& inputToWorking,
                                     int numWorking, T const& fill) {
    vx::vector<T> out(numWorking > 0 ? std::size_t(numWorking) : 0, fill);
    std::size_t const n = std::min(perInputVertex.size(), inputToWorking.size());
    for (std::size_t j = 0; j < n; ++j) {
        int const a = inputToWorking[j];
        if (a >= 0 && a < numWorking) out[std::size_t(a)] = perInputVertex[j];
    }
    return out;
}
