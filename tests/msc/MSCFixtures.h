#pragma once
// Meshes with analytic wave fields for the tests of the Morse-Smale complex, the steps of the
// complex run one after another, the checks every complex must pass, and complexes drawn by hand
// on a grid.
//
// The wave values are written straight into the vertex slots (what the wave solve leaves there):
// products of phase-shifted cosines, lightly perturbed by a fixed pseudo-random term so that no
// two neighbours tie. Every vertex gets one origin record on input face 0 at its own position,
// so the complex's splits interpolate records as they do in the pipeline.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ElementAttributeSlots.h"
#include "Log.h"
#include "MeshWalks.h"
#include "MSC/MSCBuildMSCTopology.h"
#include "MSC/MSCClassifyVertices.h"
#include "MSC/MSCFindPaths.h"
#include "MSC/MSCFixBadSaddles.h"
#include "MSC/MSCImp.h"
#include "MSC/MSCSplitMonkeySaddles.h"
#include "MSC/MSCTraceBoundaryPaths.h"
#include "WaveScalarField.h"
#include "VertexOrigin.h"
#include "gridlane/WaveFieldFixtures.h"

namespace mscfix {

using Gridlane::MSCArc;
using Gridlane::MSCImp;
using Gridlane::MSCNode;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;
using wavefix::kPi;

using WaveFunction = std::function<double(Point const&)>;

// The mesh of a fixture that builds one (Grid, IcoSphere, Torus, ...), taken out of it.
template <class Fixture, class... Args> TopoMesh* meshOf(Args... args) {
    Fixture f(args...);
    return new TopoMesh(std::move(f.mesh));
}

// A small fixed perturbation in [-1, 1] of a position (no two neighbours get equal values).
inline double jitter(Point const& p) {
    double const s = std::sin(p.x * 12.9898 + p.y * 78.233 + p.z * 37.719) * 43758.5453;
    return 2.0 * (s - std::floor(s)) - 1.0;
}

// Writes f (clamped to [-1, 1]) plus amplitude times the jitter into every vertex, and gives
// every vertex an origin record on input face 0 at its position.
inline void setWave(TopoMesh& mesh, WaveFunction const& f, double amplitude = 1e-3) {
    enableVertexOriginInfo();
    for (TopoMeshVertex v : mesh.vertices()) {
        double w = f(v->point()) + amplitude * jitter(v->point());
        w = std::max(-1.0, std::min(1.0, w));
        setVertexWaveValue(v, float(w));
        if (!getVertexOriginList(v)) setVertexOriginRecord(v, 0, Vector(0, 0, 0), v->point());
    }
}

// A complex over a mesh, made as the pipeline makes it; destroyed before the mesh's origin lists.
struct Complex {
    TopoMesh* mesh;
    std::unique_ptr<MSCImp> c;
    explicit Complex(TopoMesh& m) : mesh(&m), c(new MSCImp(&m)) {
        c->resetVertexData(true);
        c->resetEdgeData(true);
        c->resetFaceData(true);
    }
    ~Complex() {
        c.reset();
        freeAllVertexOriginLists(*mesh);
    }
    MSCImp& operator*() { return *c; }
    MSCImp* operator->() { return c.get(); }
    // Runs the steps of phases 30 up to the given one; false at the first step that fails.
    bool runTo(int phase) {
        if (phase >= 30 && !c->classifyVertices()) return false;
        if (phase >= 31 && !c->splitMonkeySaddles()) return false;
        if (phase >= 32 && !c->removeBadSaddles()) return false;
        if (phase >= 33 && !c->traceMSCPaths()) return false;
        if (phase >= 34 && !c->traceBoundaryPaths()) return false;
        if (phase >= 35 && !c->fixMissingPaths()) return false;
        return true;
    }
};

struct TypeCounts {
    int maxima = 0, minima = 0, saddles = 0, monkeys = 0, saddleIndex = 0; // sum of wedges / 2 - 1
};

inline TypeCounts countTypes(MSCImp& c, TopoMesh& mesh) {
    TypeCounts t;
    for (TopoMeshVertex v : mesh.vertices()) {
        int const type = c.getVertexType(v);
        if (type == Gridlane::eMaximum) ++t.maxima;
        if (type == Gridlane::eMinimum) ++t.minima;
        if (type == Gridlane::eSaddle) ++t.saddles;
        if (type == Gridlane::eMonkeySaddle) ++t.monkeys;
        if ((type == Gridlane::eSaddle || type == Gridlane::eMonkeySaddle) && getVertexStar(v))
            t.saddleIndex += int(getVertexStar(v)->wedges().size()) / 2 - 1;
    }
    return t;
}

inline int eulerCharacteristic(TopoMesh const& mesh) {
    int edges = 0;
    for (TopoMeshEdge e : mesh.edges())
        if (!e->twin() || e < e->twin()) ++edges;
    return mesh.numVertices() - edges + mesh.numFaces();
}

// Stars exactly on saddles and monkey saddles, their wedges alternating in direction, an even
// count, each deepest the wedge's extreme vertex in its direction.
inline ::testing::AssertionResult starsAreSound(MSCImp& c, TopoMesh& mesh) {
    for (TopoMeshVertex v : mesh.vertices()) {
        int const type = c.getVertexType(v);
        VertexStar const* star = getVertexStar(v);
        bool const saddle = type == Gridlane::eSaddle || type == Gridlane::eMonkeySaddle;
        if (saddle != (star != nullptr))
            return ::testing::AssertionFailure() << "vertex of type " << type << (star ? " with" : " without") << " a star";
        if (!star) continue;
        auto const& w = star->wedges();
        if (w.size() % 2 != 0 || w.size() < 4) return ::testing::AssertionFailure() << w.size() << " wedges";
        for (std::size_t k = 0; k < w.size(); ++k) {
            if (!v->onBoundary() && w[k].ascending() == w[(k + 1) % w.size()].ascending())
                return ::testing::AssertionFailure() << "wedges " << k << " and " << k + 1 << " have one direction";
            for (TopoMeshVertex x : w[k].vertices()) {
                int const side = compareWaveValue(x, v);
                if ((side > 0) != w[k].ascending())
                    return ::testing::AssertionFailure() << "a wedge vertex on the wrong side of its saddle";
                if (!v->onBoundary() && compareWaveValue(x, w[k].deepest()) == (w[k].ascending() ? 1 : -1))
                    return ::testing::AssertionFailure() << "a wedge vertex beyond the wedge's deepest";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Every saddle wedge's deepest is a ring neighbour of the saddle, is no saddle and has its
// wedge's deepest type.
inline ::testing::AssertionResult deepestsAreSound(MSCImp& c, TopoMesh& mesh) {
    for (TopoMeshVertex v : mesh.vertices()) {
        if (!c.isSaddle(v)) continue;
        VertexStar const* star = getVertexStar(v);
        if (!star) return ::testing::AssertionFailure() << "a saddle without a star";
        for (Wedge const& w : star->wedges()) {
            TopoMeshVertex const d = w.deepest();
            if (!getEdge(v, d)) return ::testing::AssertionFailure() << "a deepest that is not a neighbour";
            if (c.isSaddle(d)) return ::testing::AssertionFailure() << "a deepest that is a saddle";
            if (!c.isSaddleDeepestType(d, w.ascending()))
                return ::testing::AssertionFailure() << "a deepest of type " << c.getVertexType(d);
        }
    }
    return ::testing::AssertionSuccess();
}

// The structural checks every complex passes between its steps: every arc starts at a node and
// is in its nodes' lists, consecutive vertices are joined by the arc's edges, the arc is
// registered at every vertex and edge of its path, inner vertices are regular or saddle deepests
// without node or star, and the borrowed marks are clear.
inline ::testing::AssertionResult checkComplex(MSCImp& c, TopoMesh& mesh) {
    for (MSCArc* a : c.arcs()) {
        if (a->m_removed) continue;
        if (!a->node(0)) return ::testing::AssertionFailure() << "an arc without a start node";
        if (!a->node(0)->hasArc(a)) return ::testing::AssertionFailure() << "an arc missing from its start node";
        if (a->node(1) && !a->node(1)->hasArc(a)) return ::testing::AssertionFailure() << "an arc missing from its end node";
        auto const& vs = a->vertices();
        auto const& es = a->edges();
        if (es.size() + 1 != vs.size()) return ::testing::AssertionFailure() << "edge and vertex counts disagree";
        for (std::size_t i = 0; i < es.size(); ++i) {
            TopoMeshEdge const e = es[i];
            bool const joins = (e->origin() == vs[i] && e->destination() == vs[i + 1]) ||
                               (e->origin() == vs[i + 1] && e->destination() == vs[i]);
            if (!joins) return ::testing::AssertionFailure() << "edge " << i << " does not join its vertices";
            auto const& onEdge = c.getEdgeArcs(e);
            if (std::find(onEdge.begin(), onEdge.end(), a) == onEdge.end())
                return ::testing::AssertionFailure() << "an arc not registered on its edge " << i;
        }
        for (std::size_t i = 0; i < vs.size(); ++i) {
            auto const& at = c.getVertexArcs(vs[i]);
            if (std::find(at.begin(), at.end(), a) == at.end())
                return ::testing::AssertionFailure() << "an arc not registered at its vertex " << i;
        }
        if (a->node(1) && a->node(1)->vertex() != vs.back())
            return ::testing::AssertionFailure() << "an end node off the arc's last vertex";
        if (a->node(0)->vertex() != vs.front())
            return ::testing::AssertionFailure() << "a start node off the arc's first vertex";
        try {
            Gridlane::CheckArc(c, a);
        } catch (GridlaneError* e) {
            std::string const m = e->message;
            delete e;
            return ::testing::AssertionFailure() << "CheckArc: " << m;
        }
    }
    for (MSCNode* n : c.nodes()) {
        if (n->m_removed) continue;
        try {
            Gridlane::CheckNode(c, n);
        } catch (GridlaneError* e) {
            std::string const m = e->message;
            delete e;
            return ::testing::AssertionFailure() << "CheckNode: " << m;
        }
    }
    for (TopoMeshVertex v : mesh.vertices())
        if (getVertexIndex(v) != -1 || isVertexVisited(v))
            return ::testing::AssertionFailure() << "a vertex mark left set";
    for (TopoMeshEdge e : mesh.edges())
        if (getEdgeLabel(e) != -1) return ::testing::AssertionFailure() << "an edge label left set";
    for (TopoMeshFace f : mesh.faces())
        if (getFaceLabel(f) != -1 || getFaceFixRegion(f)) return ::testing::AssertionFailure() << "a face mark left set";
    return ::testing::AssertionSuccess();
}

// The checks of the traced complex: arcs run from a saddle node to a node of their own kind (a
// maximum for ascending arcs, a minimum for descending ones) or a junction, at most one arc leaves
// through each wedge, and a saddle's ascending (descending) arcs end at distinct final ends.
inline ::testing::AssertionResult pathsAreSound(MSCImp& c) {
    std::map<TopoMeshVertex, std::vector<MSCArc*>> bySaddle;
    for (MSCArc* a : c.arcs()) {
        MSCNode const* start = a->node(0);
        MSCNode const* end = a->node(1);
        if (!end) return ::testing::AssertionFailure() << "an open arc after tracing";
        bool const fromSaddle = start->type() == MSCNode::eSaddle;
        bool const fromJunction = start->type() == MSCNode::eJunction;
        if (!fromSaddle && !fromJunction) return ::testing::AssertionFailure() << "an arc from a node of type " << start->type();
        int const natural = a->isAscending() ? MSCNode::eMaximum : MSCNode::eMinimum;
        if (end->type() != natural && end->type() != MSCNode::eJunction)
            return ::testing::AssertionFailure() << (a->isAscending() ? "an ascending" : "a descending")
                                                 << " arc ending at a node of type " << end->type();
        if (fromSaddle) bySaddle[start->vertex()].push_back(a);
    }
    for (auto& [s, arcs] : bySaddle) {
        std::set<TopoMeshVertex> seconds;
        std::set<TopoMeshVertex> ends[2];
        for (MSCArc* a : arcs) {
            if (a->vertices().size() < 2) return ::testing::AssertionFailure() << "an arc of one vertex";
            if (!seconds.insert(a->vertices()[1]).second)
                return ::testing::AssertionFailure() << "two arcs leave a saddle through one wedge";
            TopoMeshVertex const f = a->finalEnd(false);
            if (f && !ends[a->type()].insert(f).second) {
                std::ostringstream what;
                for (MSCArc* b : arcs) {
                    if (b->type() != a->type()) continue;
                    b->finalEnd(true);
                    what << " [" << b->vertices().size() << " vertices to a node of type " << b->node(1)->type()
                         << ", chain " << b->m_chain.size() << "]";
                }
                return ::testing::AssertionFailure() << "two " << (a->isAscending() ? "ascending" : "descending")
                                                     << " arcs of one saddle reach the same extremum:" << what.str();
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Along every boundary loop that has a critical vertex every edge carries an arc and the critical
// vertices alternate between saddles and extrema (a loop without one, like the rim of a cylinder
// whose crest runs just inside it, has no boundary paths). coveredLoops counts the loops checked.
inline ::testing::AssertionResult boundaryIsCovered(MSCImp& c, TopoMesh& mesh, int* coveredLoops = nullptr) {
    if (coveredLoops) *coveredLoops = 0;
    std::set<TopoMeshVertex> seen;
    for (TopoMeshVertex v : mesh.vertices()) {
        if (!v->onBoundary() || seen.count(v)) continue;
        vx::vector<TopoMeshVertex> loop;
        Gridlane::CollectBoundaryLoopVertices(v, loop, TopoMeshVertex());
        seen.insert(loop.begin(), loop.end());
        bool anyCritical = false;
        for (TopoMeshVertex u : loop) {
            int const t = c.getVertexType(u);
            anyCritical = anyCritical || t == Gridlane::eSaddle || t == Gridlane::eMaximum || t == Gridlane::eMinimum;
        }
        if (!anyCritical) continue;
        if (coveredLoops) ++*coveredLoops;
        std::vector<int> critical;
        for (std::size_t k = 0; k < loop.size(); ++k) {
            TopoMeshEdge const e = getEdge(loop[k], loop[(k + 1) % loop.size()]);
            if (!e || !Gridlane::EdgeOnArc(c, e))
                return ::testing::AssertionFailure() << "an uncovered boundary edge at " << loop[k]->point().x << ", "
                                                     << loop[k]->point().y << ", " << loop[k]->point().z;
            int const t = c.getVertexType(loop[k]);
            if (t == Gridlane::eSaddle) critical.push_back(0);
            if (t == Gridlane::eMaximum || t == Gridlane::eMinimum) critical.push_back(1);
        }
        for (std::size_t k = 0; k < critical.size(); ++k)
            if (critical.size() > 1 && critical[k] == critical[(k + 1) % critical.size()])
                return ::testing::AssertionFailure() << "two " << (critical[k] ? "extrema" : "saddles")
                                                     << " follow each other on a boundary loop";
    }
    return ::testing::AssertionSuccess();
}

// Wave fields.
// A primal cell of four corners: two saddles opposite each other, a maximum and a minimum.
inline ::testing::AssertionResult isSaddleExtremumQuad(MSCCell* cell) {
    if (cell->nodes().size() != 4) return ::testing::AssertionFailure() << cell->nodes().size() << " corners";
    int types[4];
    for (int j = 0; j < 4; ++j) types[j] = cell->nodes()[std::size_t(j)]->type();
    bool const saddlesOpposite = (types[0] == MSCNode::eSaddle && types[2] == MSCNode::eSaddle) ||
                                 (types[1] == MSCNode::eSaddle && types[3] == MSCNode::eSaddle);
    std::multiset<int> const kinds(types, types + 4);
    if (!saddlesOpposite || kinds != std::multiset<int>{MSCNode::eSaddle, MSCNode::eSaddle, MSCNode::eMaximum,
                                                          MSCNode::eMinimum})
        return ::testing::AssertionFailure() << "corners are not saddle, extremum, saddle, extremum";
    return ::testing::AssertionSuccess();
}

// A quasi-dual patch: four corners alternating maximum and minimum, side j joining corners j - 1
// and j.
inline ::testing::AssertionResult isFourSidedPatch(MSCCell* cell) {
    if (cell->nodes().size() != 4 || cell->arcs().size() != 4)
        return ::testing::AssertionFailure() << cell->nodes().size() << " corners, " << cell->arcs().size() << " sides";
    for (int j = 0; j < 4; ++j) {
        MSCNode* p = cell->nodes()[std::size_t((j + 3) % 4)];
        MSCNode* q = cell->nodes()[std::size_t(j)];
        if (p->type() == q->type()) return ::testing::AssertionFailure() << "corners " << j << " do not alternate";
        MSCArc* side = cell->arcs()[std::size_t(j)];
        if (!((side->node(0) == p && side->node(1) == q) || (side->node(0) == q && side->node(1) == p)))
            return ::testing::AssertionFailure() << "side " << j << " does not join its corners";
    }
    return ::testing::AssertionSuccess();
}

inline WaveFunction cosineProduct(double wavelength, double phaseX = 0.3, double phaseY = 0.7) {
    double const k = 2.0 * kPi / wavelength;
    return [=](Point const& p) { return std::cos(k * p.x + phaseX) * std::cos(k * p.y + phaseY); };
}
inline WaveFunction cosineProduct3(double wavelength) {
    double const k = 2.0 * kPi / wavelength;
    return [=](Point const& p) { return std::cos(k * p.x + 0.3) * std::cos(k * p.y + 0.7) * std::cos(k * p.z + 1.1); };
}
// On the torus of the fixtures (tube 1 around radius 3): a waves around the ring, b around the tube.
inline WaveFunction torusWave(int a, int b) {
    return [=](Point const& p) {
        double const u = std::atan2(p.y, p.x);
        double const v = std::atan2(p.z, std::sqrt(p.x * p.x + p.y * p.y) - 3.0);
        return std::cos(a * u + 0.2) * std::cos(b * v + 0.5);
    };
}

// A grid whose complex is drawn node by node and arc by arc.
struct DrawnComplex {
    wavefix::Grid g;
    Complex c;
    explicit DrawnComplex(int n) : g(n, n), c(g.mesh) {}
    TopoMeshVertex at(int i, int j) const { return g.at(i, j); }
    MSCNode* node(int i, int j, int type) {
        MSCNode* const n = c->createNode(at(i, j), type, nullptr);
        c->setVertexType(at(i, j), type == MSCNode::eSaddle    ? Gridlane::eSaddle
                                   : type == MSCNode::eMaximum ? Gridlane::eMaximum
                                   : type == MSCNode::eMinimum ? Gridlane::eMinimum
                                                               : Gridlane::eRegular);
        return n;
    }
    // An arc from the node on the first grid point through the others; the last one gets a node
    // of the given type unless it has one.
    MSCArc* arc(std::vector<std::pair<int, int>> const& path, int endType) {
        int const natural = endType == MSCNode::eMinimum ? MSCNode::eMinimum : MSCNode::eMaximum;
        MSCArc* const a = c->createArc(at(path[0].first, path[0].second), natural == MSCNode::eMaximum, true);
        for (std::size_t k = 1; k < path.size(); ++k) {
            a->addVertex(*c, at(path[k].first, path[k].second));
            // The end vertex is registered by createNode (a junction splits the arc registered there).
            if (k + 1 < path.size()) c->addVertexArc(at(path[k].first, path[k].second), a);
        }
        TopoMeshVertex const end = a->lastVertex();
        if (!c->getVertexNode(end) && endType != MSCNode::eJunction) node(path.back().first, path.back().second, endType);
        c->createNode(end, endType, a);
        return a;
    }
    // The corners and sides of a complex of two cells, both with the given saddles (the step's own
    // saddle test would drop cells with dangling arcs); the smaller cell first.
    std::pair<MSCCell*, MSCCell*> twoCells(vx::list<MSCNode*> const& saddles) {
        Gridlane::SortSaddleArcs(*c);
        Gridlane::FloodFillCells(*c);
        if (c->m_cells.size() != 2) return {nullptr, nullptr};
        for (unsigned i = 0; i < 2; ++i) Gridlane::FindCellNodesAndArcs(*c, i, saddles);
        Gridlane::LinkCells(*c);
        MSCCell* a = c->m_cells[0];
        MSCCell* b = c->m_cells[1];
        if (a->faces().size() > b->faces().size()) std::swap(a, b);
        return {a, b};
    }
    std::vector<std::pair<int, int>> positions(MSCArc const* a) const {
        std::vector<std::pair<int, int>> out;
        for (TopoMeshVertex v : a->vertices()) out.emplace_back(int(v->point().x + 0.5), int(v->point().y + 0.5));
        return out;
    }
};

} // namespace mscfix
