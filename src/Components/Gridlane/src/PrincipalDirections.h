#pragma once
// Principal curvatures and their directions at the vertices of the working mesh.
//
// The estimate at a vertex is a curvature tensor built from the dihedral angles of the edges inside
// a small sphere around it (the sphere's radius is the mesh diagonal times
// Parameters::curvatureRadiusRatio, but at most a few of the mesh's mean edge lengths, see
// curvatureEstimateRadius): every edge inside contributes beta l w u u^T, with beta its
// dihedral angle, l its length inside the sphere, w a weight falling with its distance from the
// centre and u its direction. Of the tensor's three eigenvectors, the one of smallest |eigenvalue|
// is taken as the normal, the middle one as the direction of largest curvature and the largest as
// the direction of smallest curvature; the eigenvalues, divided by pi r^2, give the curvature
// values (positive where the surface bends towards the side opposite its normals, as a sphere with
// outward normals does). Where the tensor's normal leans more than 45 degrees from the surface
// normal the sphere halves, up to three times. Where the part of the mesh inside the sphere is not
// a disc (a handle or a thin bridge passes through it) the vertex gets a size limit of half the
// radius.
//
// Threads: the stage runs OpenMP parallel loops (faces and edges split statically, vertices handed
// out one at a time); every worker writes only its own elements' attributes. Results do not depend
// on the number of threads.

#include <functional>

#include "Parameters.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// The curvature tensor of one vertex. Needs the stage's numbering and per-element data: vertex
// numbers (getVertexIndex), face labels and normals, and dihedral angles (calculatePrincipalDirections
// writes them before it builds tensors). A tensor keeps its own sets of the vertices, half-edges
// and faces its walk reached and marks nothing in the mesh, so tensors of different vertices can
// be built at the same time.
class GL_EXPORT VertexCurvatureTensor {
  public:
    // What the walk recorded of one half-edge.
    struct EdgeSample {
        // The length of the half-edge's part inside the sphere when it leaves it; -1 when the whole
        // half-edge lies inside.
        float clippedLength = -1.0f;
        // 1.0, 0.7, 0.3 or 0.1 by the distance of its end from the centre; 0.1 for a clipped one.
        float weight = 0.0f;
        // False when the half-edge points back towards the centre (relative to its origin).
        bool outward = true;
        // Set on boundary half-edges already followed by the topology check.
        bool loopMark = false;
    };

    // r2 = radius squared, shrink depth 0; then collects the neighbourhood with the topology
    // check (which may set the centre's size limit).
    VertexCurvatureTensor(vxGeom::TopoMeshVertex centre, float radius);

    // The most vertices one walk expands. A sphere of the usual radius holds a few hundred even
    // on very fine meshes; only degenerate input (thousands of slivers along a line) comes near,
    // and without the bound every vertex would walk a large part of the mesh.
    static constexpr int kMaxExpandedVertices = 4096;

    // Walks the mesh from the centre, recording every vertex reached, every half-edge leaving a
    // vertex inside the sphere (clipped at the sphere when it leaves it) and every face whose
    // corners all lie inside; the walk expands at most kMaxExpandedVertices vertices. With
    // checkTopology, a neighbourhood that is not a disc sets the centre's size limit
    // (setVertexSizeLimit) to half the current radius.
    void collectNeighbourhood(bool checkTopology);

    // The principal directions (unit) and curvature values. The outputs are overwritten only as
    // far as the estimate gets: when the eigen-solve fails, they keep what they held. The final
    // frame (kmaxDirection, kminDirection, normal) is right-handed and orthonormal. Throws a
    // GridlaneError* ("Zero normal vector!", "Zero kmax vector!", "Zero kmin vector!") when no
    // frame can be built.
    void estimate(vxLinear::Normal& kminDirection, vxLinear::Normal& kmaxDirection, double& kminValue,
                  double& kmaxValue);

    // One recorded half-edge.
    struct EdgeSampleEntry {
        vxGeom::TopoMeshEdge edge;
        EdgeSample sample;
    };

    // ---- what the walk found
    // The recorded half-edges, in the half-edges' creation order (the order of their handles).
    vx::vector<EdgeSampleEntry> const& edgeSamples() const { return m_samples; }
    // The number of distinct vertices reached (the centre included; clipped ends too).
    int numVerticesReached() const { return m_reachedCount; }
    // The number of faces whose corners all lie inside.
    int numFacesInside() const { return static_cast<int>(m_faceLabels.size()); }
    float squaredRadius() const { return m_r2; }
    int shrinkDepth() const { return m_depth; }

  private:
    // Records the vertex number; false when it was there already.
    bool reach(int vertexNumber);
    // The sample of a half-edge, or null.
    EdgeSampleEntry* findSample(vxGeom::TopoMeshEdge h);

    // The vertices reached, as an open-addressing set of vertex numbers (-1 empty).
    vx::vector<int> m_reached;
    int m_reachedCount = 0;
    // The half-edge samples, sorted by half-edge once the walk is over.
    vx::vector<EdgeSampleEntry> m_samples;
    // The labels of the faces inside, sorted and distinct once the walk is over.
    vx::vector<int> m_faceLabels;
    vxGeom::TopoMeshVertex m_centre;
    float m_r2 = 0.0f;
    int m_depth = 0;
};

// The radius of the curvature estimates on the mesh: sphereRadius (the mesh diagonal times
// Parameters::curvatureRadiusRatio), but at most kCurvatureRadiusEdgeLengths times the mean length
// of the mesh's edges (averageEdgeLength). The estimate serves quads a few working edges wide, so it needs a
// neighbourhood of a few rings, not a share of the model: without the bound the sphere of a dense
// working mesh (a high target, a small part of a large model) holds thousands of vertices and the
// stage grows with the square of the density. One radius for the whole mesh, as the quads have
// one size: a bound by the edges around each vertex would shrink the sphere wherever the input is
// finer than the working edges, below what the quads there need. A mesh without an edge of
// positive length keeps sphereRadius.
inline constexpr float kCurvatureRadiusEdgeLengths = 8.0f;
GL_EXPORT float curvatureEstimateRadius(vxGeom::TopoMesh const& mesh, float sphereRadius);

// The stage. Labels the faces 0 to F-1 (setFaceLabel) and stores their normals (robustFaceNormal);
// numbers the vertices 0 to n-1 and sets every size limit to -1; stores every inner edge's
// dihedral angle on both half-edges (positive at a convex edge of a surface whose normals face
// outward: pi/2 at a cube's edge); then estimates every vertex (with onlyVisitedVertices, only
// those whose visited mark is set) and writes its curvatures (setVertexCurvatures) and, unless
// valuesOnly, its directions (setVertexDirections: kmax, then kmin), every vertex in a sphere of
// the radius curvatureEstimateRadius gives. The last flag is not read.
// An error of one vertex's estimate does not stop the others; once all are done, the error of the
// first such vertex (in mesh order) leaves the call and the others are dropped.
GL_EXPORT void calculatePrincipalDirections(vxGeom::TopoMesh* mesh, float diagonal,
                                            Gridlane::Parameters const* parameters, bool onlyVisitedVertices,
                                            bool valuesOnly, bool unused);

// ---- the engine's parallel loops

enum class ParallelSchedule {
    Static,     // one contiguous block of indices per thread
    DynamicOne, // one index at a time to whichever thread is free
};

// Runs body(i) for i = 0 .. count-1 on the OpenMP runtime. An exception thrown by body never
// leaves a worker: every worker catches what its iterations throw, and once the loop is over the
// exception of the lowest index that threw is thrown again on the calling thread (a GridlaneError*
// as the same pointer); the others are dropped, GridlaneError records deleted. Every index runs,
// whether others threw or not. A loop of fewer than serialBelow iterations runs on the calling
// thread alone (a parallel region costs more than a few cheap iterations gain, most of all on a busy
// machine); the results are the same either way.
GL_EXPORT void runParallelLoop(int count, ParallelSchedule schedule, std::function<void(int)> const& body,
                               int serialBelow = 0);

// The iterations below which the per-element loops of the engine (one vertex, edge or face each)
// run serially.
inline constexpr int kSerialElementLoop = 1024;

// Sets the number of threads of the calling thread's later parallel regions (omp_set_num_threads)
// and returns the number before; a count below 1 changes nothing.
GL_EXPORT int setParallelThreadCount(int threads);
