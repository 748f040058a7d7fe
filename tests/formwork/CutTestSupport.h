#pragma once
// Curves on planar half-edge meshes for the curve-network and cutting tests: locating points,
// polylines with every mesh-edge crossing added, network consistency, boundary loops and areas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "formwork/editing/MeshCurveTopology.h"
#include "lattix/TopoMesh.h"
#include "lattix/TopoMeshCoord.h"

namespace curvecut {

using vxGeom::MeshCurveTopology;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshCoord;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshPoint;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;
using Curve = MeshCurveTopology::Curve;
using CurveList = MeshCurveTopology::CurveList;
using PointRef = MeshCurveTopology::PointRef;

// The coordinate of p on the first face that holds it (the null coordinate when none does).
inline TopoMeshCoord locate(TopoMesh const& m, Point const& p) {
    for (TopoMeshFace f : m.faces()) {
        TopoMeshCoord c;
        if (!c.setFromPoint(f, p)) continue;
        if (c.weights[0] >= -1e-12 && c.weights[1] >= -1e-12 && c.weights[2] >= -1e-12) return c;
    }
    return {};
}

using Segment2 = std::pair<Point, Point>;

// The edges of a half-edge mesh as segments (each inner edge twice).
inline std::vector<Segment2> edgeSegments(TopoMesh const& m) {
    std::vector<Segment2> out;
    for (TopoMeshEdge e : m.edges()) out.emplace_back(e->origin()->point(), e->destination()->point());
    return out;
}

// The polyline through the corners (in the plane z = 0) with every crossing of one of the edges
// added in order, so that each two consecutive points share a face.
inline std::vector<Point> withCrossings(std::vector<Segment2> const& edges, std::vector<Point> const& corners) {
    std::vector<Point> out{corners.front()};
    for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
        Point const a = corners[k], b = corners[k + 1];
        Vector const d = b - a;
        std::vector<double> ts;
        for (auto const& [u, v] : edges) {
            Vector const w = v - u;
            double const den = d.x * w.y - d.y * w.x;
            if (std::fabs(den) < 1e-15) continue;
            double const t = ((u.x - a.x) * w.y - (u.y - a.y) * w.x) / den;
            double const s = ((u.x - a.x) * d.y - (u.y - a.y) * d.x) / den;
            if (t > 1e-9 && t < 1 - 1e-9 && s >= -1e-12 && s <= 1 + 1e-12) ts.push_back(t);
        }
        std::sort(ts.begin(), ts.end());
        double last = -1;
        for (double t : ts) {
            if (t - last > 1e-9) out.push_back(a + d * t);
            last = t;
        }
        out.push_back(b);
    }
    return out;
}

inline PointRef pointAt(TopoMesh const& m, Point const& p, double tolerance) {
    return PointRef(new TopoMeshPoint(locate(m, p), tolerance));
}

// A curve of points along the polyline (withCrossings).
inline Curve curveThrough(TopoMesh const& m, std::vector<Point> const& corners, double tolerance) {
    Curve c;
    for (Point const& p : withCrossings(edgeSegments(m), corners)) c.push_back(pointAt(m, p, tolerance));
    return c;
}

// Every curve end has an intersection point, and every passage's node holds its point.
inline ::testing::AssertionResult consistent(MeshCurveTopology const& net) {
    for (auto const& [point, ip] : net.getIPoints()) {
        if (ip.getPoint().get() != point.get()) return ::testing::AssertionFailure() << "key and point differ";
        for (auto const& p : ip.getPassages())
            if (p.node->get() != point.get()) return ::testing::AssertionFailure() << "passage holds another point";
    }
    for (Curve const& c : net.getCurves()) {
        if (c.empty()) return ::testing::AssertionFailure() << "empty curve";
        if (!net.getIPoint(c.front()) || !net.getIPoint(c.back()))
            return ::testing::AssertionFailure() << "curve end without intersection point";
    }
    return ::testing::AssertionSuccess();
}

// The boundary loops of a half-edge mesh, each as its length.
inline std::vector<double> boundaryLoopLengths(TopoMesh const& m) {
    std::set<TopoMeshEdge> seen;
    std::vector<double> loops;
    for (TopoMeshEdge e : m.edges()) {
        if (e->twin() || seen.count(e)) continue;
        double length = 0;
        vxGeom::TopoMeshBoundaryIterator it(e);
        for (TopoMeshEdge g = it.nextEdge(); g && seen.insert(g).second; g = it.nextEdge())
            length += g->vector().length();
        loops.push_back(length);
    }
    return loops;
}

inline double area(TopoMesh const& m) {
    double sum = 0;
    for (TopoMeshFace f : m.faces()) {
        Point p[3];
        TopoMeshCoord::cornerPoints(f, p[0], p[1], p[2]);
        sum += vxLinear::cross(p[1] - p[0], p[2] - p[0]).length() / 2;
    }
    return sum;
}

inline bool allTriangles(TopoMesh const& m) {
    for (TopoMeshFace f : m.faces())
        if (f->numVertices() != 3) return false;
    return true;
}

// The faces of the component of f (faces joined across twinned half-edges).
inline std::vector<TopoMeshFace> componentOf(TopoMeshFace f) {
    std::set<TopoMeshFace> seen{f};
    std::vector<TopoMeshFace> out{f};
    for (std::size_t i = 0; i < out.size(); ++i) {
        TopoMeshEdge h = out[i]->edge();
        do {
            if (h->twin() && seen.insert(h->twin()->face()).second) out.push_back(h->twin()->face());
            h = h->next();
        } while (h != out[i]->edge());
    }
    return out;
}

} // namespace curvecut
