#pragma once
// A network of curves lying on a half-edge mesh, made ready for cutting.
//
// A curve is a list of shared mesh points (TopoMeshPoint: at a vertex, on an edge or inside a
// face). Building a MeshCurveTopology over a curve list edits the list in place: curves that
// repeat the start or end of a later curve are removed, a curve whose ends meet is closed, curve
// ends that meet are joined, and every crossing of two curves (inside a face, along a mesh edge,
// at a mesh vertex) is inserted into both as one shared point object. Every curve end and every
// such crossing is an intersection point (IPoint) with the passages of the curves through it.
// Two static steps prepare the list: `convert` makes curves from face coordinates and `extend`
// moves open ends that stop inside a face out to that face's edge; `trimInteriorEndPoints` cuts
// dangling pieces back to the network. meshCut (MeshCut.h) consumes the result.
//
// The mesh and the curve list belong to the caller and must outlive the object; the object
// keeps pointers to curves of the list and iterators into them.

#include <deque>
#include <utility>

#include "bedrock/Containers.h"
#include "lattix/TopoMesh.h"
#include "lattix/TopoMeshCoord.h"

namespace vxGeom {

class GL_EXPORT MeshCurveTopology {
  public:
    using PointRef = vx::Reference<TopoMeshPoint>;
    using Curve = vx::list<PointRef>;
    using CurveList = vx::list<Curve>;
    using CurveNode = Curve::iterator;

    // Orders point references by the identity of the point object.
    struct PointLess {
        bool operator()(PointRef const& a, PointRef const& b) const {
            return std::less<TopoMeshPoint const*>()(a.get(), b.get());
        }
    };

    // An intersection point: the shared point and the passages of curves through it.
    class GL_EXPORT IPoint {
      public:
        struct Passage {
            Curve* curve = nullptr;
            CurveNode node;
        };

        IPoint() = default;
        explicit IPoint(PointRef const& point) : m_point(point) {}

        // Appends the passage (curve, node).
        void addCurve(Curve* curve, CurveNode node) { m_passages.push_back(Passage{curve, node}); }
        // Appends the passage through the curve's first node (first true) or last node.
        void addCurve(Curve* curve, bool first) { addCurve(curve, first ? curve->begin() : std::prev(curve->end())); }
        bool hasPassage(Curve const* curve, CurveNode node) const;
        // The number of passages: 1 for a lone curve end, 2 for a closed curve's joined ends or a
        // crossing of two curves, and so on.
        int getDegree() const { return static_cast<int>(m_passages.size()); }
        PointRef const& getPoint() const { return m_point; }
        vx::list<Passage> const& getPassages() const { return m_passages; }

      private:
        friend class MeshCurveTopology;
        PointRef m_point;
        vx::list<Passage> m_passages;
    };

    // The segment from `first` to the next point of `curve`.
    struct Segment {
        Curve* curve = nullptr;
        CurveNode first;
    };

    using IPointMap = vx::map<PointRef, IPoint, PointLess>;

    // The most sweeps over one face's segments while they keep splitting each other (a sweep
    // after the first only meets pieces the one before created). A face that still splits then
    // keeps what it has, and the debug channel says
    // "MeshCurveTopology: crossings in one face still split after %d sweeps".
    static constexpr int maxFaceSweeps = 32;

    // Builds the network: removes overlapping curves, registers the curve ends, joins ends that
    // meet and inserts every crossing. `tolerance` (a length) decides when two positions are
    // the same.
    MeshCurveTopology(TopoMesh& mesh, CurveList& curves, double tolerance);
    // Shares the mesh and the curve list; copies the intersection points.
    MeshCurveTopology(MeshCurveTopology const&) = default;
    MeshCurveTopology& operator=(MeshCurveTopology const&) = delete;
    ~MeshCurveTopology() = default;

    TopoMesh& getMesh() const { return *m_mesh; }
    CurveList& getCurves() const { return *m_curves; }
    double getTolerance() const { return m_tolerance; }
    IPointMap const& getIPoints() const { return m_ipoints; }
    // The point's intersection point, or null.
    IPoint const* getIPoint(PointRef const& point) const;

    // Removes every dangling piece: an end whose intersection point has degree 1 and is not on
    // the mesh boundary is cut back, point by point, to the nearest intersection point; a curve
    // left with one point or none goes. Ends that lose their partner this way are cut back in
    // turn, so a curve with no intersection point and both ends inside the mesh disappears, and
    // a crossing left with a single curve through it is no longer an intersection point.
    void trimInteriorEndPoints();

    // Appends the curves made from one sequence of face coordinates: each coordinate becomes a
    // point classified within the tolerance; a point that repeats the previous one (the same
    // vertex, or on the same edge or inside the same face within the tolerance) is dropped; a new
    // curve starts where two consecutive points share no face. A coordinate without a face ends
    // the current curve and is dropped.
    static void convert(CurveList& curves, std::deque<TopoMeshCoord> const& coords, double tolerance);
    // Moves every open end that lies inside a face, unless another curve end lies at it, forward
    // along the curve's last segment to where that segment leaves the face.
    static void extend(CurveList& curves, double tolerance);
    // Two points are equivalent when they share a face or are at the same location, and their
    // positions agree within the tolerance.
    static bool equivalent(TopoMeshPoint const& a, TopoMeshPoint const& b, double tolerance);

  private:
    using FaceSegments = vx::vector<Segment>;

    void validateCurves();
    Curve* findOverlappingCurve();
    bool curvesOverlap(Curve const& a, Curve const& b) const;
    void createIPoints();
    void linkCurves();
    IPoint& iPointOf(PointRef const& point);
    void mergeIPoints(PointRef kept, PointRef merged);
    void mergeIPoints(PointRef (&points)[4], int i, int j);
    void deleteICurve(Curve* curve, CurveNode node, vx::vector<Curve*>* touched = nullptr);
    void intersect();
    bool intersect(FaceSegments& segments);
    PointRef intersect(Segment const& a, Segment const& b) const;
    static bool intersect(vxLinear::Point const& p1, vxLinear::Point const& p2, vxLinear::Point const& p3,
                          vxLinear::Point const& p4, vxLinear::Point& crossing);
    static TopoMeshEdge isBoundarySegment(Segment const& s);
    std::pair<CurveNode, bool> splitSegment(Segment const& s, PointRef const& x) const;
    std::pair<CurveNode, bool> splitSegment(Segment const& s, PointRef const& x, FaceSegments* segments);
    void makeIntersectionIPoint(Curve* curve, CurveNode node, PointRef const& x);
    void findEdgeIntersections();
    void findEdgeIsectsOnFace(Segment const& edgeSegment, TopoMeshFace face);
    void findVertexIntersections();
    bool trimCurveForward(Curve* curve, vx::vector<Curve*>& touched);
    bool trimCurveBackward(Curve* curve, vx::vector<Curve*>& touched);
    void deleteCurveIfDegenerate(Curve* curve, vx::vector<Curve*>& touched);
    static bool hasEquivalentEndPoint(CurveList const& curves, PointRef const& point, double tolerance);
    static PointRef extendSegment(TopoMeshPoint const& from, TopoMeshPoint const& end, double tolerance);

    TopoMesh* m_mesh;
    CurveList* m_curves;
    IPointMap m_ipoints;
    double m_tolerance;
    vx::map<TopoMeshFace, FaceSegments> m_faceSegments;
};

// Visits every point of every curve in list order, skipping empty curves.
class GL_EXPORT MeshCurveTopologyIterator {
  public:
    explicit MeshCurveTopologyIterator(MeshCurveTopology::CurveList& curves);
    bool valid() const { return m_curve != m_curves->end(); }
    void next();
    MeshCurveTopology::Curve* getCurve() const { return &*m_curve; }
    MeshCurveTopology::CurveNode getIterator() const { return m_point; }

  private:
    void skipEmpty();
    MeshCurveTopology::CurveList* m_curves;
    MeshCurveTopology::CurveList::iterator m_curve;
    MeshCurveTopology::CurveNode m_point;
};

} // namespace vxGeom
