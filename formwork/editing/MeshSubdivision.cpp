/*
 * Refines a half-edge mesh by building a second mesh beside it. The order of the passes matters:
 * face points come first because inner edge points and inner vertex points average them, and the
 * quads come last because they look up the finished points. Three maps, keyed by source elements
 * and holding vertices of the new mesh, carry the results from pass to pass.
 */
#include "formwork/editing/MeshSubdivision.h"

#include <memory>

#include "bedrock/Containers.h"
#include "formwork/topology/MeshTwin.h"

namespace vxGeom {

namespace {

using vxLinear::Point;

Point midpoint(Point const& a, Point const& b) { return (a + b) * 0.5; }

class Subdivider {
  public:
    explicit Subdivider(TopoMesh& source) : m_source(source), m_out(std::make_unique<TopoMesh>()) {
        m_facePoints.reserve(std::size_t(source.numFaces()));
        m_edgePoints.reserve(std::size_t(source.numEdges()));
        m_vertexPoints.reserve(std::size_t(source.numVertices()));
    }

    // Call it once per object: it hands the new mesh to the caller and leaves m_out null. Until
    // then the unique_ptr frees the mesh if a step throws.
    TopoMesh* run() {
        for (TopoMeshFace f : m_source.faces()) m_facePoints[f] = m_out->allocVertex(f->centroid());
        for (TopoMeshEdge e : m_source.edges()) addEdgePoint(e);
        for (TopoMeshVertex v : m_source.vertices()) m_vertexPoints[v] = m_out->allocVertex(vertexPoint(v));
        for (TopoMeshFace f : m_source.faces()) addQuads(f);
        meshTwin(*m_out);
        return m_out.release();
    }

  private:
    void addEdgePoint(TopoMeshEdge e) {
        // The two half-edges of an edge share one new vertex, stored under both keys by whichever
        // comes first. A second vertex here would leave a crack between the quads on either side.
        if (m_edgePoints.count(e)) return;
        TopoMeshEdge const t = e->twin();
        Point const a = e->origin()->point(), b = e->destination()->point();
        Point p = midpoint(a, b);
        // For an edge from (0,0,0) to (4,0,0) with face points (2,3,0) and (2,-1,0), the sum
        // (8,2,0) gives (2,0.5,0), where the midpoint is (2,0,0).
        if (t && t->face())
            p = (a + b + m_facePoints.at(e->face())->point() + m_facePoints.at(t->face())->point()) * 0.25;
        TopoMeshVertex const v = m_out->allocVertex(p);
        m_edgePoints[e] = v;
        if (t) m_edgePoints[t] = v;
    }

    // The fan of v from its own edge, bounded by the half-edge count so that a broken fan (twins
    // that do not lead back) cannot walk for ever.
    template <class Visit> void forEachOutgoing(TopoMeshVertex v, Visit visit) const {
        int steps = 0;
        for (TopoMeshEdgeVertexIterator it(v); it.valid() && steps <= m_source.numEdges(); it.next(), ++steps)
            visit(it.get());
    }

    Point vertexPoint(TopoMeshVertex v) const {
        Point const P = v->point();
        if (!v->edge()) return P;
        if (!v->onBoundary()) {
            Point faceSum, edgeSum;
            int nF = 0, nE = 0;
            forEachOutgoing(v, [&](TopoMeshEdge h) {
                // R takes the plain midpoints of the source edges, not the stored edge points,
                // which already lean towards the face points.
                edgeSum += midpoint(h->origin()->point(), h->destination()->point());
                ++nE;
                faceSum += m_facePoints.at(h->face())->point();
                ++nF;
            });
            if (nF == 0 || nE == 0) return P;
            Point const F = faceSum / double(nF), R = edgeSum / double(nE);
            // The weights add up to 1: with 4 faces P, F and R count 1/4, 1/4 and 1/2; with 3
            // faces P drops out, leaving (F + 2R) / 3.
            return (P * double(nF - 3) + F + R * 2.0) / double(nF);
        }
        if (v->valence() == 1) return P;
        // The own edge of a boundary vertex is its outgoing boundary edge; the incoming one
        // precedes, in its face, the last inner half-edge of the fan.
        TopoMeshVertex a, b;
        forEachOutgoing(v, [&](TopoMeshEdge h) {
            if (!h->twin()) {
                if (!b) b = h->destination();
            } else if (!h->prev()->twin() && !a) {
                a = h->prev()->origin();
            }
        });
        if (!a || !b) return P;
        return P * 0.75 + a->point() * 0.125 + b->point() * 0.125;
    }

    void addQuads(TopoMeshFace f) {
        TopoMeshVertex const fp = m_facePoints.at(f);
        TopoMeshEdge const first = f->edge();
        TopoMeshEdge h = first;
        do {
            TopoMeshEdge const n = h->next();
            if (!n) break;
            // h runs into the corner and n out of it, so a triangle yields three quads around fp.
            m_out->allocQuad(fp, m_edgePoints.at(h), m_vertexPoints.at(n->origin()), m_edgePoints.at(n));
            h = n;
        } while (h != first);
    }

    TopoMesh& m_source;
    std::unique_ptr<TopoMesh> m_out;
    vx::hash_map<TopoMeshFace, TopoMeshVertex> m_facePoints;
    vx::hash_map<TopoMeshEdge, TopoMeshVertex> m_edgePoints;
    vx::hash_map<TopoMeshVertex, TopoMeshVertex> m_vertexPoints;
};

} // namespace

TopoMesh* computeSubdivMesh(TopoMesh& mesh) { return Subdivider(mesh).run(); }

} // namespace vxGeom
