#pragma once
// Where the boundary curves of a line mesh run close to each other.
//
// The line mesh's line strips are the boundaries (strip i is boundary i; position j on it is its
// j-th vertex, taken modulo the strip length, so every boundary is a closed loop) and its lines are
// the segments between consecutive strip vertices (a mesh with strips but no lines is given the
// closed segments of its strips). TopologyAlg::compute(d) finds every stretch of a boundary that
// runs within d of another boundary and pairs it with the matching stretch there. The result is a
// graph: Edges (the stretches, each with a twin Edge on the other boundary), Vertices (the places
// where stretches end or meet, shared by every Edge end there) and Points (each Edge end as a
// position on its boundary), plus one orientation bit per boundary asking the caller to reverse
// that boundary so that every pair of twins can be joined consistently.
//
// The vertices of the line mesh need not all lie on strips: a vertex on no strip belongs to no
// boundary, and lines that start there are ignored.
//
// Samples with no nearest vertex: the nearest vertex of boundary b to a vertex v is taken over the
// lines close to v that start on b. When there is none, the sample has no defined counterpart, and
// every step skips it: it casts no direction vote, adds nothing to a pair's score, and an Edge end
// placed through it keeps position -1 and adds nothing to its Vertex's position.

#include <list>
#include <memory>
#include <vector>

#include "bedrock/CircularRange.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/BitVector.h"
#include "lattix/CompactMesh.h"

namespace vxGeom {

class MeshLineTopology {
  public:
    class Edge;
    class Vertex;
    class Point;
    class TopologyAlg;
    class TopologyImpl;

    // One stretch of boundary bnd1 that runs close to boundary bnd2.
    struct ProximityRegion {
        int bnd1 = -1;
        int bnd2 = -1;
        // Positions of the stretch on bnd1.
        vxUtil::CircularRange domain;
        // Disjoint ranges of positions on bnd2 the stretch is close to.
        std::vector<vxUtil::CircularRange> ranges;
        // The pair covers two whole boundaries.
        bool circular = false;
        bool scored = false;
        double score = 0.0;
        // Neighbours along bnd1 in domain order (a ring).
        ProximityRegion* next = nullptr;
        ProximityRegion* prev = nullptr;
        vx::Reference<Edge> edge;
        vx::Reference<Vertex> firstVertex;
        vx::Reference<Vertex> secondVertex;
        // The twin runs the same way along its boundary as this region along its own.
        bool twinReversed = false;
        bool paired = false;
        ProximityRegion* twin = nullptr;
    };

    // An end of an Edge as a position on a boundary (-1, -1 until placed).
    class GL_EXPORT Point : public vx::RefCounted {
      public:
        Point() = default;
        Point(Point const&) = default;
        Point& operator=(Point const&) = default;
        ~Point() override = default;

        int boundary = -1;
        int position = -1;
    };

    // A stretch of boundary getBoundary() from its first Point to its second, in the direction of
    // increasing position. Valid only while the TopologyAlg that made it lives.
    class GL_EXPORT Edge : public vx::RefCounted {
      public:
        explicit Edge(ProximityRegion* region) : m_region(region) {}
        Edge(Edge const&) = default;
        Edge& operator=(Edge const&) = default;
        ~Edge() override = default;

        int getBoundary() const { return m_region->bnd1; }
        bool isCircular() const { return m_region->circular; }
        bool isLinear() const { return !m_region->circular; }
        bool isTwinReversed() const { return m_region->twinReversed; }
        vx::Reference<Edge> getTwin() const { return m_region->twin->edge; }
        // The next (previous) Edge along the boundary; the Edge itself when it is alone there.
        vx::Reference<Edge> getNextOnBoundary() const;
        vx::Reference<Edge> getPrevOnBoundary() const;
        // Null for circular Edges.
        vx::Reference<Vertex> getFirstVertex() const { return m_region->firstVertex; }
        vx::Reference<Vertex> getSecondVertex() const { return m_region->secondVertex; }
        vx::Reference<Point> getFirstPoint() const { return m_first; }
        vx::Reference<Point> getSecondPoint() const { return m_second; }
        vx::Reference<Point>* getFirstPointPtr() { return &m_first; }
        vx::Reference<Point>* getSecondPointPtr() { return &m_second; }
        ProximityRegion const* getRegion() const { return m_region; }

      private:
        ProximityRegion* m_region;
        vx::Reference<Point> m_first;
        vx::Reference<Point> m_second;
    };

    // A place where Edge ends meet; its position is the mean of every Edge end added there.
    class GL_EXPORT Vertex : public vx::RefCounted {
      public:
        explicit Vertex(ProximityRegion* region) : m_region(region) {}
        Vertex(Vertex const&) = default;
        Vertex& operator=(Vertex const&) = default;
        ~Vertex() override = default;

        vxLinear::Point getPosition() const { return m_position; }
        // The number of pairs meeting here (edge ends / 2).
        int getDegree() const { return m_numEdgeEnds / 2; }
        int getNumEdgeEnds() const { return m_numEdgeEnds; }
        // Running mean of the positions added.
        void addVertexPoint(vxLinear::Point const& p);
        void addEdgePoint(vxLinear::Point const& p) {
            ++m_numEdgeEnds;
            addVertexPoint(p);
        }
        // The Edge of the region that created this Vertex.
        vx::Reference<Edge> getFirstEdge() const { return m_region->edge; }

      private:
        ProximityRegion* m_region;
        int m_numEdgeEnds = 0;
        int m_numPositions = 0;
        vxLinear::Point m_position;
    };

    class GL_EXPORT TopologyAlg {
      public:
        // Fills the boundary and position tables from the line mesh's strips; computes nothing
        // else. The mesh is held by reference: keep it alive and unchanged while the object is used.
        explicit TopologyAlg(CompactMesh const& lineMesh);
        // A non-owning alias of o's topology: it must not outlive o.
        TopologyAlg(TopologyAlg const& o);
        TopologyAlg& operator=(TopologyAlg const&) = delete;
        ~TopologyAlg();

        // Builds the topology for the distance d; call once. False when the boundaries cannot be
        // oriented consistently (the graph is complete either way).
        bool compute(double distance);

        int getNumBoundaries() const;
        // One bit per boundary; a set bit asks the caller to reverse that boundary. After a
        // successful compute at most half of the bits are set.
        BitVector const& getOrientation() const;
        // The first Edge of the boundary's ring, or null when it has none (or no such boundary).
        vx::Reference<Edge> getFirstEdgeOnBoundary(int boundary) const;
        // Edges (two per pair) and distinct Vertices of non-circular Edges; counted once.
        int getNumEdges();
        int getNumVertices();

        // The boundary and position of a line-mesh vertex (-1 for a vertex on no strip).
        int getBoundaryOf(int vertex) const;
        int getPositionOf(int vertex) const;
        // The regions of a boundary after compute, in ring order.
        std::list<ProximityRegion> const& getRegions(int boundary) const;

      private:
        TopologyImpl* m_impl;
        bool m_owns;
    };

    // Visits every Edge once, boundary by boundary, each boundary's Edges in ring order.
    class GL_EXPORT EdgeIterator {
      public:
        explicit EdgeIterator(TopologyAlg const& topology);
        EdgeIterator(EdgeIterator const&) = default;
        ~EdgeIterator() = default;

        bool valid() const { return m_boundary < m_numBoundaries; }
        vx::Reference<Edge> getEdge() const { return m_edge; }
        int getBoundary() const { return m_boundary; }
        void next();

      private:
        // Moves to the first boundary from b on that has an Edge (or past the last).
        void seekBoundary(int b);

        TopologyAlg const* m_topology;
        int m_numBoundaries;
        int m_boundary = 0;
        vx::Reference<Edge> m_first;
        vx::Reference<Edge> m_edge;
    };
};

} // namespace vxGeom
