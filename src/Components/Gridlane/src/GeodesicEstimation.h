#pragma once
// The geodesic estimator of the wave-length stage.
//
// Near feature curves the quads must fit between the curves: a vertex between two curves gets a
// wave-length upper bound of at most half the distance between them, measured through the vertex
// along each of its two field directions. The estimator measures those distances by straightest
// walks, makes the bounds along the curves and at curve crossings consistent with their
// surroundings, diffuses the lowered bounds into the rest of the mesh, and leaves a per-vertex
// smoothing stencil (neighbour weights) that the wave-length stage uses once more.
//
// A straightest walk goes from vertex to neighbouring vertex, each step unfolded into the start
// vertex's tangent plane (transportStep), always taking the neighbour whose accumulated
// displacement points most nearly along the chosen direction; the length of the accumulated
// displacement is the walk's distance, an estimate of the geodesic distance from the start.
//
// Per-vertex records (GeodesicVertexInfo) hang in vertex slot 9, the slot of the vertex numbers:
// vertex numbers are not valid while an estimator exists. The estimator owns every record it
// creates and frees exactly those, whatever the slot holds by then; its destructor leaves every
// vertex's slot null.
//
// The estimator is driven from the pipeline's thread: the steps use the mesh-wide vertex and edge
// visited marks and the edge-index slot. The measurements of the free vertices run as a parallel
// loop on the OpenMP runtime; each reads only what no measurement writes and writes only its own
// vertex's bounds and flags, so the results do not depend on the number of threads.

#include <cstdint>
#include <functional>
#include <memory>

#include "FeatureEdges.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// The tessellation's operations for inserting a vertex on an edge, which the estimator needs when
// an edge joins two curve vertices without being a curve edge itself.
struct EdgeSplitRules {
    // Splits e at p and returns the new vertex v: e keeps its origin and now ends at v, e's next
    // half-edge runs from v to the old end; the edge's flags and the origin records go along.
    std::function<vxGeom::TopoMeshVertex(vxGeom::TopoMesh&, vxGeom::TopoMeshEdge, vxLinear::Point const&)>
        subdivideEdge;
    // Gives v, inserted between a and b, its two directions.
    std::function<void(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b, bool onFeature,
                       int symmetry)>
        calculateDirVectors;
    // Gives v, inserted between a and b, its two wave-length upper bounds.
    std::function<void(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b)>
        calculateWaveLengthUpperBounds;

    bool complete() const { return subdivideEdge && calculateDirVectors && calculateWaveLengthUpperBounds; }
};

// What the estimator knows of one vertex.
struct GL_EXPORT GeodesicVertexInfo {
    vxGeom::TopoMeshVertex vertex;
    // The numbers of the curve segments through the vertex, each once, in order of discovery:
    // none for a free vertex, one for a curve vertex, two or more for a feature cross.
    vx::vector<int> curveSegments;
    // The tangent frame: normal = vertexNormal, frameX = perpendicularVector(normal) made unit
    // length, frameY = normal x frameX. All zero where the surface gives no normal.
    vxLinear::Vector frameX;
    vxLinear::Vector frameY;
    vxLinear::Vector normal;
    // The one-ring in fan order (oneRing): k neighbours and the half-edges joining them.
    vx::vector<vxGeom::TopoMeshVertex> neighbours;
    vx::vector<vxGeom::TopoMeshEdge> neighbourEdges;
    // Per neighbour, which of its directions matches this vertex's kmax, resp. kmin: the answer
    // of findClosestCrossDirection among (n.kmax, n.kmin, -n.kmax, -n.kmin), resp. (n.kmin,
    // -n.kmax, -n.kmin, n.kmax). Even: the neighbour's direction of the same name; odd: its other.
    vx::vector<int> kmaxMatch;
    vx::vector<int> kminMatch;
    // The smoothing stencil: k neighbour weights and the vertex's own weight last.
    vx::vector<double> kmaxWeights;
    vx::vector<double> kminWeights;
    // Decided: the direction's bound is settled. Fixed: it comes from a feature measurement and
    // anchors the later steps.
    bool kmaxDecided = false;
    bool kminDecided = false;
    bool kmaxFixed = false;
    bool kminFixed = false;
    // The span a direction was measured across: the distance between the two curves its walks
    // met (a free vertex), or the least such span of its free neighbours (a curve vertex); 0
    // where none was measured. A raised bound stays within it (see
    // WaveLengthCalculator::relaxBoundsToTargetFaceCount).
    float kmaxSpan = 0.0f;
    float kminSpan = 0.0f;
    // The record's number in its estimator (creation order).
    int number = -1;

    explicit GeodesicVertexInfo(vxGeom::TopoMeshVertex v);
    // Rebuilds the one-ring and the matches from the current mesh and directions.
    void updateNeighbours();
    bool isFree() const { return curveSegments.empty(); }
};

// Vertex slot 9 as the estimator's record.
GL_EXPORT void setGeodesicVertexInfo(vxGeom::TopoMeshVertex v, GeodesicVertexInfo* info);
GL_EXPORT GeodesicVertexInfo* getGeodesicVertexInfo(vxGeom::TopoMeshVertex v);

// The vertices, arriving half-edges and distances of one straightest walk; the start vertex comes
// first, with no half-edge and the distance 0 (edges[j - 1] leads to vertices[j]).
struct StraightestWalk {
    vx::vector<vxGeom::TopoMeshVertex> vertices;
    vx::vector<vxGeom::TopoMeshEdge> edges;
    vx::vector<double> distances;
    void clear() {
        vertices.clear();
        edges.clear();
        distances.clear();
    }
};

class GL_EXPORT GeodesicEstimator {
  public:
    // Sets every vertex's record slot to null (a null mesh gives an estimator that does nothing).
    // The split rules are needed only when an edge joins two curve vertices without being a curve
    // edge.
    explicit GeodesicEstimator(vxGeom::TopoMesh* mesh, EdgeSplitRules splitRules = {});
    // Frees the records this estimator created and leaves every vertex's slot null.
    ~GeodesicEstimator();
    GeodesicEstimator(GeodesicEstimator const&) = delete;
    GeodesicEstimator& operator=(GeodesicEstimator const&) = delete;

    // Lowers the wave-length upper bounds near feature curves and builds the smoothing stencil.
    // Always true. Throws the GridlaneError of the feature-cross step ("Error!\n") and passes on
    // those of the split rules.
    bool estimate();

    // ---- the steps of estimate, in their order
    void buildVertexInfos();
    void splitShortcutEdges();
    void estimateFromVertex(vxGeom::TopoMeshVertex v);
    void propagateToUndecidedVertices(vx::vector<vxGeom::TopoMeshVertex> const& freeVertices);
    void updateCurveVertexBounds();
    void smoothUpperBoundsAlongCurves();
    void updateWaveLengthUpperBoundForFeatureCross(vx::vector<vxGeom::TopoMeshVertex> const& crossVertices);
    void buildSmoothingStencil();

    // ---- measuring
    // The straightest walk from start along the unit 2D direction (in start's frame) while the
    // distance is at most limit; the last vertex may lie beyond it. (On the calling thread.)
    void walkStraightest(GeodesicVertexInfo const& start, vxLinear::Vector2 const& direction, double limit,
                         StraightestWalk& walk);
    // The step from u to w as a 2D vector in s's tangent frame.
    static vxLinear::Vector2 transportStep(GeodesicVertexInfo const& u, vxGeom::TopoMeshVertex w,
                                           GeodesicVertexInfo const& s);

    vxGeom::TopoMesh* mesh;
    // The curve segments; a segment's index is its number.
    vx::vector<CurveSegment> segments;
    // The vertices of the smoothing stencil in processing order: breadth first from the vertices
    // with a fixed direction, or every vertex in mesh order when none is fixed.
    vx::vector<vxGeom::TopoMeshVertex> smoothingList;

  private:
    // What one thread's measurements work with: the four walks of a vertex and a mark per record
    // telling which walk passed it last.
    struct WalkScratch {
        StraightestWalk walks[4];
        vx::vector<std::uint64_t> marks;
        std::uint64_t count = 0;
    };

    GeodesicVertexInfo* createInfo(vxGeom::TopoMeshVertex v);
    void prepareScratch(int threads);
    // With stopAtCurve the walk ends at its first curve hit (findCurveHit), the only part of it a
    // measurement reads: the steps up to there are the same either way, and a walk that met a
    // curve no longer runs on along it through a dense boundary.
    void walk(GeodesicVertexInfo const& start, vxLinear::Vector2 const& direction, double limit,
              StraightestWalk& out, WalkScratch& scratch, bool stopAtCurve = false) const;
    void measureFromVertex(vxGeom::TopoMeshVertex v, WalkScratch& scratch);
    int findCurveHit(StraightestWalk const& walk) const;
    bool hitsAlongOneCurve(GeodesicVertexInfo const& start, GeodesicVertexInfo const& hitA,
                           GeodesicVertexInfo const& hitB, vxLinear::Vector2 const& direction) const;
    bool hitsAtCurveCorner(GeodesicVertexInfo const& hitA, GeodesicVertexInfo const& hitB) const;

    EdgeSplitRules m_splitRules;
    // Every record this estimator created; freed with it.
    vx::vector<std::unique_ptr<GeodesicVertexInfo>> m_records;
    // One per thread of the parallel measurements; the first also serves the calling thread.
    vx::vector<WalkScratch> m_scratch;
};
