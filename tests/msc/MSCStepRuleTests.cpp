// The rules of the single steps on small hand-made neighbourhoods: classification of one vertex,
// the Euler test of the bridge detection, monkey saddle splitting, the deepest repairs and the
// failures a step reports with its diagnostic points.

#include "MSCFixtures.h"

using namespace mscfix;

namespace {

// A wheel: a centre, `rings` rings of n vertices around it (radius 1, 2, ...), triangulated; the
// outermost ring is the boundary. With half set, the rings span half a turn only and the centre
// lies on the boundary too.
struct Wheel {
    TopoMesh mesh;
    TopoMeshVertex centre;
    std::vector<std::vector<TopoMeshVertex>> ring;
    int n;
    bool half;
    Wheel(int n_, int rings, bool half_ = false) : n(n_), half(half_) {
        centre = mesh.allocVertex(Point(0, 0, 0));
        int const count = half ? n + 1 : n;
        for (int r = 1; r <= rings; ++r) {
            ring.emplace_back();
            for (int s = 0; s < count; ++s) {
                double const a = (half ? kPi : 2.0 * kPi) * s / n;
                ring.back().push_back(mesh.allocVertex(Point(r * std::cos(a), r * std::sin(a), 0)));
            }
        }
        int const segments = n;
        for (int s = 0; s < segments; ++s) {
            int const t = half ? s + 1 : (s + 1) % n;
            mesh.allocTriangle(centre, ring[0][std::size_t(s)], ring[0][std::size_t(t)]);
            for (int r = 0; r + 1 < rings; ++r) {
                mesh.allocTriangle(ring[std::size_t(r)][std::size_t(s)], ring[std::size_t(r + 1)][std::size_t(s)],
                                   ring[std::size_t(r + 1)][std::size_t(t)]);
                mesh.allocTriangle(ring[std::size_t(r)][std::size_t(s)], ring[std::size_t(r + 1)][std::size_t(t)],
                                   ring[std::size_t(r)][std::size_t(t)]);
            }
        }
        topotest::twinByReference(mesh);
        for (TopoMeshVertex v : mesh.vertices()) setVertexWaveValue(v, 0.0f);
    }
    // Inner-ring values in ring order (the centre keeps 0).
    void setRing(std::vector<float> const& values) {
        for (std::size_t s = 0; s < values.size(); ++s) setVertexWaveValue(ring[0][s], values[s]);
    }
};

// n values alternating in sign `changes` times around the ring, with magnitudes that make the
// middle of each run its extreme.
std::vector<float> alternating(int n, int runs) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int s = 0; s < n; ++s) {
        double const a = 2.0 * kPi * (s + 0.5) / n;
        v[std::size_t(s)] = float(0.5 * std::sin(runs / 2.0 * a + 0.01 * s));
    }
    return v;
}

TEST(Classification, AVertexIsTypedByTheSignChangesOfItsRing) {
    struct Row {
        char const* name;
        std::vector<float> ring;
        int type;
        std::size_t wedges;
    };
    std::vector<Row> const rows = {
        {"all lower: maximum", std::vector<float>(12, -0.2f), Gridlane::eMaximum, 1},
        {"all higher: minimum", std::vector<float>(12, 0.3f), Gridlane::eMinimum, 1},
        {"two changes: regular", alternating(12, 2), Gridlane::eRegular, 2},
        {"four changes: saddle", alternating(12, 4), Gridlane::eSaddle, 4},
        {"six changes: monkey saddle", alternating(12, 6), Gridlane::eMonkeySaddle, 6},
        // Equal values are ordered by creation: the centre, made first, is the lowest.
        {"flat ring: minimum", std::vector<float>(12, 0.0f), Gridlane::eMinimum, 1},
    };
    for (Row const& row : rows) {
        Wheel w(12, 2);
        w.setRing(row.ring);
        Complex c(w.mesh);
        VertexStar* star = Gridlane::buildVertexStar(*c, w.centre);
        EXPECT_EQ(c->getVertexType(w.centre), row.type) << row.name;
        EXPECT_EQ(star->wedges().size(), row.wedges) << row.name;
        bool const saddle = row.type == Gridlane::eSaddle || row.type == Gridlane::eMonkeySaddle;
        EXPECT_EQ(getVertexStar(w.centre) == star, saddle) << row.name;
        for (std::size_t k = 0; k < star->wedges().size(); ++k) {
            Wedge const& wedge = star->wedges()[k];
            if (k > 0) {
                EXPECT_NE(wedge.ascending(), star->wedges()[k - 1].ascending()) << row.name;
            }
            for (TopoMeshVertex x : wedge.vertices())
                EXPECT_NE(compareWaveValue(x, wedge.deepest()), wedge.ascending() ? 1 : -1) << row.name;
        }
        if (row.type == Gridlane::eMaximum) {
            EXPECT_FALSE(star->wedges()[0].ascending());
            EXPECT_EQ(star->wedges()[0].vertices().size(), 12u);
        }
        if (!saddle) delete star;
    }
}

TEST(Classification, BoundaryVerticesCountTheirRunsWithoutWrapping) {
    struct Row {
        char const* name;
        std::vector<float> ring; // n + 1 values from the first boundary neighbour to the last
        int type;
        std::size_t wedges;
    };
    std::vector<Row> const rows = {
        {"three runs: regular", {0.2f, 0.3f, 0.2f, -0.1f, -0.3f, -0.2f, 0.1f, 0.2f, 0.3f}, Gridlane::eRegular, 3},
        {"four runs: saddle", {0.2f, 0.3f, -0.2f, -0.4f, 0.1f, 0.5f, -0.1f, -0.2f, -0.3f}, Gridlane::eSaddle, 4},
        {"six runs: saddle of four wedges", {0.2f, -0.3f, 0.2f, -0.4f, 0.1f, -0.5f, -0.1f, -0.2f, -0.3f},
         Gridlane::eSaddle, 4},
    };
    for (Row const& row : rows) {
        Wheel w(8, 2, true);
        ASSERT_TRUE(w.centre->onBoundary());
        w.setRing(row.ring);
        Complex c(w.mesh);
        VertexStar* star = Gridlane::buildVertexStar(*c, w.centre);
        EXPECT_EQ(c->getVertexType(w.centre), row.type) << row.name;
        EXPECT_EQ(star->wedges().size(), row.wedges) << row.name;
        if (row.type == Gridlane::eSaddle) {
            // First and last wedges end at the first and last boundary neighbours.
            vx::vector<TopoMeshVertex> n;
            vx::vector<TopoMeshEdge> e;
            oneRing(w.centre, n, e);
            EXPECT_EQ(star->wedges().front().deepest(), n.front()) << row.name;
            EXPECT_EQ(star->wedges().back().deepest(), n.back()) << row.name;
        } else {
            delete star;
        }
    }
}

TEST(Classification, ARebuiltStarOfAVertexThatIsNoLongerASaddleIsDetached) {
    Wheel w(12, 2);
    w.setRing(alternating(12, 4));
    Complex c(w.mesh);
    VertexStar* star = Gridlane::buildVertexStar(*c, w.centre);
    ASSERT_EQ(getVertexStar(w.centre), star);
    w.setRing(std::vector<float>(12, -0.2f));
    VertexStar* again = Gridlane::buildVertexStar(*c, w.centre);
    EXPECT_EQ(again, star); // rebuilt in place
    EXPECT_EQ(c->getVertexType(w.centre), Gridlane::eMaximum);
    EXPECT_EQ(getVertexStar(w.centre), nullptr); // the caller frees it
    delete again;
}

TEST(Classification, ABridgeVertexIsNeverASaddle) {
    Wheel w(12, 2);
    w.setRing(alternating(12, 4));
    Complex c(w.mesh);
    setVertexBridge(w.centre, true);
    VertexStar* star = Gridlane::buildVertexStar(*c, w.centre);
    EXPECT_EQ(c->getVertexType(w.centre), Gridlane::eRegular);
    EXPECT_EQ(getVertexStar(w.centre), nullptr);
    delete star;
}

TEST(Classification, TheEulerTestTellsDiscsAndAnnuliFromHandles) {
    auto characteristic = [](TopoMesh& mesh, std::function<bool(TopoMeshFace)> keep) {
        Complex c(mesh);
        vx::vector<TopoMeshFace> F;
        vx::vector<TopoMeshEdge> E;
        vx::vector<TopoMeshVertex> V;
        std::set<TopoMeshVertex> vs;
        for (TopoMeshFace f : mesh.faces()) {
            if (!keep(f)) continue;
            F.push_back(f);
            forEachFaceEdge(f, [&](TopoMeshEdge h) {
                if (!h->twin() || h < h->twin() || !keep(h->twin()->face())) E.push_back(h);
                vs.insert(h->origin());
            });
        }
        V.assign(vs.begin(), vs.end());
        vx::vector<vx::vector<TopoMeshEdge>> loops;
        int chi = 0, boundaries = 0;
        Gridlane::EulerCharacters(*c, F, E, V, loops, chi, boundaries);
        for (TopoMeshVertex v : mesh.vertices()) EXPECT_EQ(getVertexIndex(v), -1);
        for (TopoMeshEdge e : mesh.edges()) EXPECT_EQ(getEdgeLabel(e), -1);
        return std::make_pair(chi, boundaries);
    };
    wavefix::Grid disc(4, 4);
    EXPECT_EQ(characteristic(disc.mesh, [](TopoMeshFace) { return true; }), std::make_pair(2, 1));
    wavefix::Grid annulus(6, 6);
    auto notMiddle = [](TopoMeshFace f) {
        Point const p = f->centroid();
        return !(p.x > 2 && p.x < 4 && p.y > 2 && p.y < 4);
    };
    EXPECT_EQ(characteristic(annulus.mesh, notMiddle), std::make_pair(2, 2));
    // A torus with one face cut away: a handle with one boundary loop.
    wavefix::Torus torus(12, 8);
    TopoMeshFace const cut = torus.mesh.firstFace();
    EXPECT_EQ(characteristic(torus.mesh, [cut](TopoMeshFace f) { return f != cut; }), std::make_pair(0, 1));
}

TEST(MonkeySaddles, AMonkeySaddleSplitsIntoSaddlesOfFourWedges) {
    // Re((x + i y)^k) on a sphere: a saddle of 2k wedges at each pole.
    for (int k : {3, 4}) {
        wavefix::UvSphere s(1.0, 24, 40);
        setWave(s.mesh, [k](Point const& p) { return std::pow(std::hypot(p.x, p.y), k) * std::cos(k * std::atan2(p.y, p.x) + 0.05); }, 1e-5);
        Complex c(s.mesh);
        ASSERT_TRUE(c->classifyVertices());
        TypeCounts const before = countTypes(*c, s.mesh);
        ASSERT_EQ(before.monkeys, 2) << k;
        EXPECT_EQ(getVertexStar(s.north)->wedges().size(), std::size_t(2 * k));
        ASSERT_TRUE(c->splitMonkeySaddles());
        TypeCounts const after = countTypes(*c, s.mesh);
        EXPECT_EQ(after.monkeys, 0) << k;
        // The index of the poles is kept: each becomes k - 1 saddles.
        EXPECT_EQ(after.saddles, before.saddles + 2 * (k - 1)) << k;
        EXPECT_EQ(after.maxima + after.minima - after.saddles, 2) << k;
        EXPECT_EQ(c->getVertexType(s.north), Gridlane::eSaddle);
        EXPECT_EQ(getVertexStar(s.north)->wedges().size(), 4u);
        ASSERT_TRUE(c->removeBadSaddles());
        EXPECT_TRUE(deepestsAreSound(*c, s.mesh));
    }
}

TEST(MonkeySaddles, OneThatCannotBeSplitBecomesRegular) {
    // The ring of the wheel's centre is the boundary: its deepests lie there.
    Wheel w(12, 1);
    w.setRing(alternating(12, 6));
    Complex c(w.mesh);
    ASSERT_TRUE(c->classifyVertices());
    ASSERT_EQ(c->getVertexType(w.centre), Gridlane::eMonkeySaddle);
    ASSERT_TRUE(c->splitMonkeySaddles());
    EXPECT_EQ(c->getVertexType(w.centre), Gridlane::eRegular);
    EXPECT_EQ(getVertexStar(w.centre), nullptr);
}

TEST(BadSaddles, CyclicIntervals) {
    struct Row {
        int a, b, c;
        bool inside;
    };
    for (Row const& r : std::vector<Row>{{3, 1, 5, true}, {6, 1, 5, false}, {0, 5, 1, true}, {6, 5, 1, true},
                                         {3, 5, 1, false}, {1, 1, 5, false}, {5, 1, 5, false}, {2, 4, 4, true}})
        EXPECT_EQ(Gridlane::IsInCyclicInterval(r.a, r.b, r.c), r.inside) << r.a << " in (" << r.b << ", " << r.c << ")";
}

// A saddle at the wheel's centre whose first ascending wedge's deepest is made a saddle.
struct SaddleWithSaddleDeepest {
    Wheel w{12, 3};
    std::unique_ptr<Complex> c;
    explicit SaddleWithSaddleDeepest(bool wideWedge) {
        std::vector<float> ring = alternating(12, 4);
        if (!wideWedge) {
            // Only the deepest itself lies above the centre in that wedge.
            for (std::size_t s = 0; s < 12; ++s)
                if (ring[s] > 0 && ring[s] < 0.45f) ring[s] = -0.05f;
        }
        w.setRing(ring);
        setWave(w.mesh, [](Point const&) { return 0.0; }, 0.0); // origin records only: values stay
        w.setRing(ring);
        c.reset(new Complex(w.mesh));
        Gridlane::buildVertexStar(**c, w.centre);
    }
    Wedge& ascendingWedge() {
        for (Wedge& wedge : getVertexStar(w.centre)->m_wedges)
            if (wedge.ascending()) return wedge;
        throw std::logic_error("no ascending wedge");
    }
};

TEST(BadSaddles, ADeepestThatIsASaddleIsReplacedFromItsWedgeOrByASplit) {
    {
        SaddleWithSaddleDeepest f(true);
        MSCImp& c = **f.c;
        Wedge& wedge = f.ascendingWedge();
        ASSERT_GT(wedge.vertices().size(), 1u);
        TopoMeshVertex const old = wedge.deepest();
        c.setVertexType(old, Gridlane::eSaddle); // a saddle without a star of its own
        int const vertices = f.w.mesh.numVertices();
        ASSERT_TRUE(c.removeBadSaddles());
        Wedge& after = f.ascendingWedge();
        EXPECT_NE(after.deepest(), old);
        EXPECT_EQ(f.w.mesh.numVertices(), vertices); // taken from the wedge, nothing added
        EXPECT_EQ(c.getVertexType(after.deepest()), Gridlane::eAscendingSaddleDeepest);
        EXPECT_GT(getVertexWaveValue(after.deepest()), 0.0f);
    }
    {
        SaddleWithSaddleDeepest f(false);
        MSCImp& c = **f.c;
        Wedge& wedge = f.ascendingWedge();
        ASSERT_EQ(wedge.vertices().size(), 1u);
        TopoMeshVertex const old = wedge.deepest();
        c.setVertexType(old, Gridlane::eSaddle);
        int const vertices = f.w.mesh.numVertices();
        ASSERT_TRUE(c.removeBadSaddles());
        Wedge& after = f.ascendingWedge();
        EXPECT_EQ(f.w.mesh.numVertices(), vertices + 1); // a new vertex on the edge beside the old one
        TopoMeshVertex const m = after.deepest();
        EXPECT_TRUE(getEdge(m, old));
        EXPECT_TRUE(getEdge(m, f.w.centre));
        EXPECT_EQ(c.getVertexType(m), Gridlane::eAscendingSaddleDeepest);
    }
}

TEST(BadSaddles, TheFailuresSetTheirDiagnosticsAndAnswerFalse) {
    {
        // A deepest no longer joined to its saddle.
        SaddleWithSaddleDeepest f(true);
        MSCImp& c = **f.c;
        Wedge& wedge = f.ascendingWedge();
        TopoMeshVertex const far = f.w.ring[2][0];
        c.setVertexType(far, Gridlane::eAscendingSaddleDeepest);
        wedge.m_deepest = far;
        for (Wedge& other : getVertexStar(f.w.centre)->m_wedges)
            c.setVertexType(other.deepest(), other.ascending() ? Gridlane::eAscendingSaddleDeepest
                                                              : Gridlane::eDescendingSaddleDeepest);
        EXPECT_FALSE(c.removeBadSaddles());
        EXPECT_STREQ(failureReason(), "The saddle deepest is splitted (in Gridlane::IsSaddleDeepestsValid)");
        EXPECT_EQ(c.problemPoint().x, 0.0);
        EXPECT_EQ(c.problemPoint().y, 0.0);
    }
    {
        // A boundary saddle without a star.
        Wheel w(8, 2, true);
        Complex c(w.mesh);
        c->setVertexType(w.centre, Gridlane::eSaddle);
        EXPECT_FALSE(c->removeBadSaddles());
        EXPECT_STREQ(failureReason(), "Star is wrong! (in Gridlane::RemoveUnnecessaryBoundarySaddles)");
    }
    {
        // A path that runs onto a vertex of a kind it cannot pass.
        wavefix::IcoSphere s(1.0, 3);
        setWave(s.mesh, cosineProduct3(1.0));
        Complex c(s.mesh);
        ASSERT_TRUE(c.runTo(32));
        TopoMeshVertex saddle, deepest;
        for (TopoMeshVertex v : s.mesh.vertices())
            if (c->isSaddle(v)) {
                saddle = v;
                deepest = getVertexStar(v)->wedges()[0].deepest();
                break;
            }
        ASSERT_TRUE(saddle);
        c->setVertexType(deepest, Gridlane::eMonkeySaddle);
        EXPECT_FALSE(c->traceMSCPaths());
        EXPECT_STREQ(failureReason(), "Trace to a wrong vertex! (in Gridlane::TraceSinglePathStep)");
        EXPECT_EQ(c->problemPoint().x, deepest->point().x);
    }
}

TEST(BadSaddles, ABoundarySaddleBetweenTwoMaximaOfOneKindIsRemoved) {
    // A boundary saddle whose two ascending deepests are maxima: it becomes regular, one maximum
    // stays and the other one is demoted.
    Wheel w(8, 3, true);
    std::vector<float> const ring = {0.2f, 0.3f, -0.2f, -0.4f, 0.1f, 0.5f, -0.1f, -0.2f, -0.3f};
    setWave(w.mesh, [](Point const&) { return -0.5; }, 0.0);
    setVertexWaveValue(w.centre, 0.0f);
    w.setRing(ring);
    Complex c(w.mesh);
    ASSERT_TRUE(c->classifyVertices());
    ASSERT_EQ(c->getVertexType(w.centre), Gridlane::eSaddle);
    VertexStar const* star = getVertexStar(w.centre);
    std::vector<TopoMeshVertex> d;
    for (Wedge const& wedge : star->wedges()) d.push_back(wedge.deepest());
    ASSERT_EQ(d.size(), 4u);
    // Make the two deepests of the wedges of one direction maxima.
    int const k = star->wedges()[0].ascending() ? 0 : 1;
    c->setVertexType(d[std::size_t(k)], Gridlane::eMaximum);
    c->setVertexType(d[std::size_t(k + 2)], Gridlane::eMaximum);
    Gridlane::RemoveUnnecessaryBoundarySaddles(*c);
    EXPECT_EQ(c->getVertexType(w.centre), Gridlane::eRegular);
    EXPECT_EQ(getVertexStar(w.centre), nullptr);
    int const maxima = int(c->isMaximum(d[std::size_t(k)])) + int(c->isMaximum(d[std::size_t(k + 2)]));
    EXPECT_EQ(maxima, 1);
}

} // namespace

namespace {

TEST(BoundaryPaths, ASegmentBetweenAMaximumAndAMinimumGetsASaddleAndTwoArcs) {
    // A monotone field on a strip: one boundary maximum and one boundary minimum, no saddle.
    wavefix::Grid g(8, 4);
    setWave(g.mesh, [](Point const& p) { return std::cos(kPi * p.x / 8.0) + 0.01 * p.y; }, 0.0);
    Complex c(g.mesh);
    ASSERT_TRUE(c.runTo(33));
    TypeCounts const before = countTypes(*c, g.mesh);
    ASSERT_EQ(before.saddles, 0);
    ASSERT_TRUE(c->traceBoundaryPaths());
    TypeCounts const after = countTypes(*c, g.mesh);
    EXPECT_EQ(after.saddles, 2);
    EXPECT_TRUE(checkComplex(*c, g.mesh));
    EXPECT_TRUE(pathsAreSound(*c));
    EXPECT_TRUE(boundaryIsCovered(*c, g.mesh));
    for (TopoMeshVertex v : g.mesh.vertices()) {
        if (!c->isSaddle(v)) continue;
        EXPECT_TRUE(v->onBoundary());
        MSCNode const* node = c->getVertexNode(v);
        ASSERT_TRUE(node);
        ASSERT_EQ(node->arcs().size(), 2u);
        int ascending = 0;
        for (MSCArc const* a : node->arcs()) ascending += a->isAscending() ? 1 : 0;
        EXPECT_EQ(ascending, 1); // one arc to the maximum, one to the minimum
    }
    // A second run finds every boundary edge covered and changes nothing.
    int const vertices = g.mesh.numVertices();
    std::size_t const arcs = c->arcs().size();
    ASSERT_TRUE(c->traceBoundaryPaths());
    EXPECT_EQ(g.mesh.numVertices(), vertices);
    EXPECT_EQ(c->arcs().size(), arcs);
}

TEST(BoundaryPaths, ALongLoopOfManySegmentsIsCoveredInOneWalk) {
    // A field that rises and falls along the strip: every stretch between two boundary extrema
    // gets a saddle, so the loop is split again and again while the walk goes round it.
    struct Case {
        int length;
        double period;
    };
    for (Case const& k : {Case{16, 4.0}, Case{40, 4.0}, Case{64, 3.0}}) {
        SCOPED_TRACE(k.length);
        wavefix::Grid g(k.length, 3);
        double const period = k.period;
        setWave(g.mesh, [period](Point const& p) { return std::cos(kPi * p.x / period) + 0.01 * p.y; }, 0.0);
        Complex c(g.mesh);
        ASSERT_TRUE(c.runTo(33));
        int const saddlesBefore = countTypes(*c, g.mesh).saddles;
        ASSERT_TRUE(c->traceBoundaryPaths());
        EXPECT_GT(countTypes(*c, g.mesh).saddles, saddlesBefore + k.length / int(2 * period));
        EXPECT_TRUE(checkComplex(*c, g.mesh));
        EXPECT_TRUE(pathsAreSound(*c));
        EXPECT_TRUE(boundaryIsCovered(*c, g.mesh));
        int const vertices = g.mesh.numVertices();
        std::size_t const arcs = c->arcs().size();
        ASSERT_TRUE(c->traceBoundaryPaths());
        EXPECT_EQ(g.mesh.numVertices(), vertices);
        EXPECT_EQ(c->arcs().size(), arcs);
    }
}

TEST(BoundaryPaths, MiddleLoopIndexHalvesForwardAroundTheLoop) {
    EXPECT_EQ(Gridlane::MiddleLoopIndex(2, 8, 10), 5);
    EXPECT_EQ(Gridlane::MiddleLoopIndex(8, 2, 10), 0); // 8 + (2 + 10 - 8) / 2 = 10 -> 0
    EXPECT_EQ(Gridlane::MiddleLoopIndex(7, 2, 10), 9);
    EXPECT_EQ(Gridlane::MiddleLoopIndex(3, 3, 10), 8); // a whole turn
}

} // namespace
