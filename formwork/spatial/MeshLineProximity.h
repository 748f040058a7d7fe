#pragma once
// Which line segments of a line mesh pass within a distance of a vertex. The line mesh is a
// compact mesh whose lines (index pairs) and line strips describe curves, typically the boundary
// loops of a surface. Candidates come from an octree over the mesh's vertices and the lines filed
// under its leaves (meshOctreeLines); a line that has the query vertex as an end point never
// counts as close to it.
//
// - MeshLineProximity answers for every vertex at once: compute fills a table vertex -> close
//   lines, read through numLines / lineIndices; checkLineStripsClose tells whether two line
//   strips run close to each other along their whole length.
// - MeshLineProximity2 answers one vertex at a time: Alg::compute prepares per-line data and
//   Alg::getCloseLines runs one query in a caller-owned Context, so several threads can query one
//   Alg at once (each with its own context).
//
// Closeness is strict: a line whose nearest point lies exactly at the tolerance is not close.
//
// The walk visits the octree leaves that hold vertices and meet the box of half-width tolerance +
// longest line around the query vertex (a close line is listed under the leaf of one of its end
// points); lines are listed in the order that walk meets them.

#include "bedrock/Containers.h"
#include "formwork/spatial/OctreeIterators.h"
#include "formwork/spatial/VisitStamps.h"
#include "lattix/Array.h"
#include "lattix/ArrayOfSets.h"
#include "lattix/CompactMesh.h"
#include "lattix/Octree.h"

namespace vxGeom {

class GL_EXPORT MeshLineProximity {
  public:
    // The three are held by pointer: keep them alive and unchanged for the life of the object (and
    // the octree and its line lists matching the mesh). Computes nothing.
    MeshLineProximity(CompactMesh const& mesh, Octree const& octree, OctreeLines const& octreeLines);
    MeshLineProximity(MeshLineProximity const&) = default;
    MeshLineProximity& operator=(MeshLineProximity const&) = default;
    ~MeshLineProximity() = default;

    // Fills the close-line table for the tolerance, replacing an earlier one: for every vertex that
    // some line uses, the lines (other than its own) that pass within the tolerance, in the order
    // the octree walk meets them. Vertices on no line get empty sets.
    void compute(double tolerance);

    // Size and members of the vertex's set; 0 and null for a vertex outside the table (before
    // compute, or beyond the vertex count it was computed for).
    int numLines(int vertex) const;
    int const* lineIndices(int vertex) const;

    // Every vertex of either strip has a close line whose first vertex lies on the other strip.
    // False for a strip index outside the mesh's line strips.
    bool checkLineStripsClose(int stripA, int stripB) const;

  private:
    // Every vertex of strip B has a close line whose first vertex belongs to strip A.
    bool checkClose(int stripA, int stripB) const;

    CompactMesh const* m_mesh;
    Octree const* m_octree;
    OctreeLines const* m_octreeLines;
    ArrayOfSets m_closeLines;
};

class GL_EXPORT MeshLineProximity2 {
  public:
    // The scratch of one querying thread: visit stamps over the lines, the result array and a
    // box iterator bound to the octree.
    class GL_EXPORT Context : public vx::RefCounted {
      public:
        Context(int numLines, Octree const& octree);
        ~Context() override;

      private:
        friend class MeshLineProximity2;
        VisitStamps m_stamps;
        Array<int> m_result;
        OctreeBBoxIntersectIt m_it;
    };

    class GL_EXPORT Alg {
      public:
        // Held by pointer like MeshLineProximity's. The per-line data is empty until compute.
        Alg(CompactMesh const& mesh, Octree const& octree, OctreeLines const& octreeLines);
        Alg(Alg const&) = default;
        Alg& operator=(Alg const&) = default;
        ~Alg() = default;

        // Reads the mesh's current vertex and line arrays and fills, for every line, its midpoint
        // and full length (single precision); stores the tolerance. Must not run while queries run.
        void compute(float tolerance);
        // A context for one querying thread, sized to the lines of the last compute.
        vx::Reference<Context> allocContext() const;
        // The lines close to `vertex`, in the order found: returns their number and points `lines`
        // at the context's result array (valid until the next query on that context). Before
        // compute, or for a vertex outside the mesh, it finds nothing (0, lines null).
        int getCloseLines(Context& context, int vertex, int const*& lines) const;

        bool isComputed() const { return m_computed; }

      private:
        CompactMesh const* m_mesh;
        Octree const* m_octree;
        OctreeLines const* m_octreeLines;
        // Read by compute.
        MeshVertex const* m_vertices = nullptr;
        MeshLine const* m_lines = nullptr;
        int m_numVertices = 0;
        int m_numLines = 0;
        // Per line: midpoint x, y, z and full length.
        vx::vector<float> m_lineData;
        float m_tolerance = 0.0f;
        float m_tolerance2 = 0.0f;
        float m_longest = 0.0f;
        bool m_computed = false;
    };
};

} // namespace vxGeom
