// The attribute slots of the working mesh: which slot each accessor uses, edge setters writing
// both half-edges, shared slots, the wave order and the edge length.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ElementAttributeSlots.h"
#include "formwork/topology/MeshTwin.h"
#include "lattix/TopoMesh.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

// Two triangles (0, 1, 2) and (0, 2, 3) sharing the twinned edge 0-2; the other edges are boundary.
struct TwoTriangles {
    // The handles in v and f refer to records allocated from this mesh, so a fixture has to stay
    // alive as long as any handle taken from it is in use.
    TopoMesh mesh;
    TopoMeshVertex v[4];
    TopoMeshFace f[2];
    TwoTriangles() {
        v[0] = mesh.allocVertex(Point(0, 0, 0));
        v[1] = mesh.allocVertex(Point(1, 0, 0));
        v[2] = mesh.allocVertex(Point(1, 1, 0));
        v[3] = mesh.allocVertex(Point(0, 1, 0));
        // Both triangles wind the same way, so the shared edge runs 2 to 0 in the first and 0 to 2
        // in the second. These opposite directions are what make the two half-edges a twin pair.
        f[0] = mesh.allocTriangle(v[0], v[1], v[2]);
        f[1] = mesh.allocTriangle(v[0], v[2], v[3]);
        // Twinning comes after both triangles exist, because the pair is complete only then. The
        // edge tests assert the result: a twin on 0-2 and none on 0-1.
        vxGeom::meshTwin(mesh);
    }
    // Callers check this half-edge and its twin alike, so it does not matter to them which of the
    // two is returned.
    TopoMeshEdge interior() const { return TopoMesh::findEdge(v[0], v[2]); }
    // Edge 0-1 belongs to the first triangle only, which makes it the case without a twin.
    TopoMeshEdge boundary() const { return TopoMesh::findEdge(v[0], v[1]); }
};

// Lists the slots whose raw bits are not zero, in ascending order. Looking at bits avoids having
// to know which type a slot holds, but a slot that was written with zero looks untouched. The
// cases below therefore set non-zero values, and their expected slot lists must be ascending.
template <class Record> std::vector<int> nonZeroSlots(Record const& r, int count) {
    std::vector<int> slots;
    for (int s = 0; s < count; ++s)
        if (r.data(s).bits() != 0) slots.push_back(s);
    return slots;
}

} // namespace

// Checks that newly allocated records start with zeroed slots, whatever type they are read as:
// null pointer, false, 0 or a zero vector. The slot tests below depend on this, since they take
// every non-zero slot as one the setter has written.
TEST(ElementAttributeSlots, FreshElementsReadZero) {
    TwoTriangles m;
    EXPECT_EQ(getVertexOriginList(m.v[0]), nullptr);
    EXPECT_EQ(getVertexStar(m.v[0]), nullptr);
    EXPECT_FALSE(isVertexVisited(m.v[0]));
    EXPECT_EQ(getVertexWaveValue(m.v[0]), 0.0f);
    EXPECT_EQ(getEdgeOriginMultiEdge(m.interior()), nullptr);
    EXPECT_EQ(getEdgeCurveType(m.interior()), 0);
    EXPECT_EQ(getFaceLabel(m.f[0]), 0);
    EXPECT_EQ(getFaceGradient(m.f[0]), Vector(0, 0, 0));
}

// Each vertex accessor writes exactly the slots of the attribute table and nothing else.
TEST(ElementAttributeSlots, VertexAccessorsUseTheirSlots) {
    // Each case pairs a setter with the slots it may touch and a getter check. The comparisons are
    // exact, so they also pin the precision: the average curvature is set to the double 0.1 and
    // would not compare equal if it had passed through a float.
    struct Case {
        char const* name;
        std::vector<int> slots;
        std::function<void(TopoMeshVertex)> set;
        std::function<bool(TopoMeshVertex)> readsBack;
    };
    // Made-up, non-zero addresses that are only stored and compared. They must never be
    // dereferenced.
    VertexStar* const star = reinterpret_cast<VertexStar*>(std::uintptr_t(0x1230));
    auto* const list = reinterpret_cast<vx::vector<VertexOrigin>*>(std::uintptr_t(0x4560));
    // Several cases name the same slot on purpose; slot 12, for example, serves the subdivision
    // level, the relax and smooth weights, the singularity index and the number. Adding an
    // accessor means adding a row here with its full slot list.
    std::vector<Case> const cases = {
        {"directions", {0, 1, 2, 3, 4, 5}, [](TopoMeshVertex v) { setVertexDirections(v, 1, 2, 3, 4, 5, 6); },
         [](TopoMeshVertex v) {
             double d[6];
             getVertexDirections(v, d[0], d[1], d[2], d[3], d[4], d[5]);
             return d[0] == 1 && d[1] == 2 && d[2] == 3 && d[3] == 4 && d[4] == 5 && d[5] == 6;
         }},
        {"direction vectors", {0, 1, 2, 3, 4, 5},
         [](TopoMeshVertex v) { setVertexDirectionVectors(v, Vector(1, 2, 3), Vector(-4, -5, -6)); },
         [](TopoMeshVertex v) {
             Vector kmax, kmin;
             getVertexDirectionVectors(v, kmax, kmin);
             // Only the fourth output is looked at, so one dummy can take the other five. Finding
             // -4 there shows that the two vectors are laid out one after the other, with the x of
             // kmin directly after the three components of kmax.
             double kminX, dummy;
             getVertexDirections(v, dummy, dummy, dummy, kminX, dummy, dummy);
             return kmax == Vector(1, 2, 3) && kmin == Vector(-4, -5, -6) && kminX == -4;
         }},
        {"cell u", {2}, [](TopoMeshVertex v) { setVertexCellU(v, 0.25f); },
         [](TopoMeshVertex v) { return getVertexCellU(v) == 0.25f; }},
        {"cell v", {3}, [](TopoMeshVertex v) { setVertexCellV(v, 0.75f); },
         [](TopoMeshVertex v) { return getVertexCellV(v) == 0.75f; }},
        {"cell", {4}, [](TopoMeshVertex v) { setVertexCell(v, -3); },
         [](TopoMeshVertex v) { return getVertexCell(v) == -3; }},
        {"curvatures", {6, 7}, [](TopoMeshVertex v) { setVertexCurvatures(v, 2.5f, -1.5f); },
         [](TopoMeshVertex v) {
             // The slot list {6, 7} cannot tell which value went where, so two different values
             // are used and a swap between setter and getter would show here.
             float kmax, kmin;
             getVertexCurvatures(v, kmax, kmin);
             return kmax == 2.5f && kmin == -1.5f;
         }},
        {"trigonometric residual", {6}, [](TopoMeshVertex v) { setVertexTrigonometricResidual(v, 0.5f); },
         [](TopoMeshVertex v) { return getVertexTrigonometricResidual(v) == 0.5f; }},
        {"feature alignment", {6}, [](TopoMeshVertex v) { setVertexFeatureAlignment(v, -2); },
         [](TopoMeshVertex v) { return getVertexFeatureAlignment(v) == -2; }},
        {"star", {6}, [star](TopoMeshVertex v) { setVertexStar(v, star); },
         [star](TopoMeshVertex v) { return getVertexStar(v) == star; }},
        {"wave value", {7}, [](TopoMeshVertex v) { setVertexWaveValue(v, -0.5f); },
         [](TopoMeshVertex v) { return getVertexWaveValue(v) == -0.5f; }},
        {"new", {8}, [](TopoMeshVertex v) { setVertexNew(v, true); }, [](TopoMeshVertex v) { return isVertexNew(v); }},
        {"size limit", {8}, [](TopoMeshVertex v) { setVertexSizeLimit(v, -1.0f); },
         [](TopoMeshVertex v) { return getVertexSizeLimit(v) == -1.0f; }},
        {"transition residual", {8}, [](TopoMeshVertex v) { setVertexTransitionResidual(v, 3.0f); },
         [](TopoMeshVertex v) { return getVertexTransitionResidual(v) == 3.0f; }},
        {"wave sine", {8}, [](TopoMeshVertex v) { setVertexWaveSine(v, 0.125f); },
         [](TopoMeshVertex v) { return getVertexWaveSine(v) == 0.125f; }},
        {"table index", {8}, [](TopoMeshVertex v) { setVertexTableIndex(v, 41); },
         [](TopoMeshVertex v) { return getVertexTableIndex(v) == 41; }},
        {"index", {9}, [](TopoMeshVertex v) { setVertexIndex(v, 7); },
         [](TopoMeshVertex v) { return getVertexIndex(v) == 7; }},
        {"origin list", {10}, [list](TopoMeshVertex v) { setVertexOriginList(v, list); },
         [list](TopoMeshVertex v) { return getVertexOriginList(v) == list; }},
        {"visited", {11}, [](TopoMeshVertex v) { setVertexVisited(v, true); },
         [](TopoMeshVertex v) { return isVertexVisited(v); }},
        {"subdivision level", {12}, [](TopoMeshVertex v) { setVertexSubdLevel(v, 3u); },
         [](TopoMeshVertex v) { return getVertexSubdLevel(v) == 3u; }},
        {"relax weight", {12}, [](TopoMeshVertex v) { setVertexRelaxWeight(v, 0.3f); },
         [](TopoMeshVertex v) { return getVertexRelaxWeight(v) == 0.3f; }},
        {"smooth weight", {12}, [](TopoMeshVertex v) { setVertexSmoothWeight(v, 0.6f); },
         [](TopoMeshVertex v) { return getVertexSmoothWeight(v) == 0.6f; }},
        {"singularity index", {12}, [](TopoMeshVertex v) { setVertexSingularityIndex(v, 0.25f); },
         [](TopoMeshVertex v) { return getVertexSingularityIndex(v) == 0.25f; }},
        {"number", {12}, [](TopoMeshVertex v) { setVertexNumber(v, 12); },
         [](TopoMeshVertex v) { return getVertexNumber(v) == 12; }},
        {"kmax wave length bound", {13}, [](TopoMeshVertex v) { setVertexKmaxWaveLengthUpperBound(v, 8.0f); },
         [](TopoMeshVertex v) { return getVertexKmaxWaveLengthUpperBound(v) == 8.0f; }},
        {"kmin wave length bound", {14}, [](TopoMeshVertex v) { setVertexKminWaveLengthUpperBound(v, 9.0f); },
         [](TopoMeshVertex v) { return getVertexKminWaveLengthUpperBound(v) == 9.0f; }},
        {"average curvature", {14}, [](TopoMeshVertex v) { setVertexAverageCurvature(v, 0.1); },
         [](TopoMeshVertex v) { return getVertexAverageCurvature(v) == 0.1; }},
        {"bridge", {14}, [](TopoMeshVertex v) { setVertexBridge(v, true); },
         [](TopoMeshVertex v) { return isVertexBridge(v); }},
        {"kmax wave length", {15}, [](TopoMeshVertex v) { setVertexKmaxWaveLength(v, 2.0f); },
         [](TopoMeshVertex v) { return getVertexKmaxWaveLength(v) == 2.0f; }},
        {"kmin wave length", {16}, [](TopoMeshVertex v) { setVertexKminWaveLength(v, 4.0f); },
         [](TopoMeshVertex v) { return getVertexKminWaveLength(v) == 4.0f; }},
        {"corner", {17}, [](TopoMeshVertex v) { setVertexCorner(v, true); },
         [](TopoMeshVertex v) { return isVertexCorner(v); }},
    };
    for (Case const& c : cases) {
        // A new mesh for each case is needed because the slots are shared: a value left by an
        // earlier case would appear in the slot list of the next one.
        TopoMesh mesh;
        TopoMeshVertex const v = mesh.allocVertex(Point(0, 0, 0));
        c.set(v);
        EXPECT_EQ(nonZeroSlots(*v, ElementAttributeSlots::kNumVertexSlots), c.slots) << c.name;
        EXPECT_TRUE(c.readsBack(v)) << c.name;
    }
}

// Every edge setter writes the half-edge and its twin, and only the half-edge on the boundary;
// each uses exactly its own slots.
TEST(ElementAttributeSlots, EdgeSettersWriteBothHalfEdges) {
    // Same scheme as for the vertices, but each case runs twice, once on an edge with a twin and
    // once on a boundary edge.
    struct Case {
        char const* name;
        std::vector<int> slots;
        std::function<void(TopoMeshEdge)> set;
        std::function<bool(TopoMeshEdge)> readsBack;
    };
    // Again an address that is only stored and compared, never followed.
    auto* const chain = reinterpret_cast<OriginMultiEdge*>(std::uintptr_t(0x7890));
    std::vector<Case> const cases = {
        {"directions", {0, 1, 2, 3, 4, 5}, [](TopoMeshEdge e) { setEdgeDirections(e, 1, 2, 3, 4, 5, 6); },
         [](TopoMeshEdge e) {
             double d[6];
             getEdgeDirections(e, d[0], d[1], d[2], d[3], d[4], d[5]);
             return d[0] == 1 && d[1] == 2 && d[2] == 3 && d[3] == 4 && d[4] == 5 && d[5] == 6;
         }},
        {"cell weight", {0}, [](TopoMeshEdge e) { setEdgeCellWeight(e, -2.5); },
         [](TopoMeshEdge e) { return getEdgeCellWeight(e) == -2.5; }},
        {"wave lengths", {6, 7}, [](TopoMeshEdge e) { setEdgeWaveLengths(e, 1.5, 2.5); },
         [](TopoMeshEdge e) {
             // The edge wave lengths are read as doubles, whereas the vertex accessors for wave
             // lengths work with floats.
             double kmax, kmin;
             getEdgeWaveLengths(e, kmax, kmin);
             return kmax == 1.5 && kmin == 2.5;
         }},
        {"label", {8}, [](TopoMeshEdge e) { setEdgeLabel(e, -1); }, [](TopoMeshEdge e) { return getEdgeLabel(e) == -1; }},
        {"visited", {9}, [](TopoMeshEdge e) { setEdgeVisited(e, true); }, [](TopoMeshEdge e) { return isEdgeVisited(e); }},
        {"subdivision length", {10}, [](TopoMeshEdge e) { setEdgeSubdLength(e, 0.75); },
         [](TopoMeshEdge e) { return getEdgeSubdLength(e) == 0.75; }},
        {"index", {10}, [](TopoMeshEdge e) { setEdgeIndex(e, 33); }, [](TopoMeshEdge e) { return getEdgeIndex(e) == 33; }},
        {"curve type", {11}, [](TopoMeshEdge e) { setEdgeCurveType(e, 2); },
         [](TopoMeshEdge e) { return getEdgeCurveType(e) == 2; }},
        {"origin chain", {12}, [chain](TopoMeshEdge e) { setEdgeOriginMultiEdge(e, chain); },
         [chain](TopoMeshEdge e) { return getEdgeOriginMultiEdge(e) == chain; }},
        {"dihedral angle", {13}, [](TopoMeshEdge e) { setEdgeDihedralAngle(e, -0.5f); },
         [](TopoMeshEdge e) { return getEdgeDihedralAngle(e) == -0.5f; }},
        {"subdivision level", {14}, [](TopoMeshEdge e) { setEdgeSubdLevel(e, 3); },
         [](TopoMeshEdge e) { return getEdgeSubdLevel(e) == 3; }},
        {"swappable", {15}, [](TopoMeshEdge e) { setEdgeSwappable(e, true); },
         [](TopoMeshEdge e) { return isEdgeSwappable(e); }},
    };
    for (Case const& c : cases) {
        {
            TwoTriangles m;
            TopoMeshEdge const e = m.interior();
            // Has to stop the test on failure, because the twin is dereferenced below.
            ASSERT_TRUE(e->twin());
            c.set(e);
            EXPECT_TRUE(c.readsBack(e)) << c.name;
            // The setter was called on e only, so a correct value here must have been written by
            // the setter itself. The slot check on the twin's own record then rules out stray
            // writes on that side.
            EXPECT_TRUE(c.readsBack(e->twin())) << c.name << " (twin)";
            EXPECT_EQ(nonZeroSlots(*e, ElementAttributeSlots::kNumEdgeSlots), c.slots) << c.name;
            EXPECT_EQ(nonZeroSlots(*e->twin(), ElementAttributeSlots::kNumEdgeSlots), c.slots) << c.name;
        }
        {
            // On the boundary only the half-edge itself is written; its neighbours stay clean.
            TwoTriangles m;
            TopoMeshEdge const e = m.boundary();
            // Makes sure the case really takes the path without a twin; otherwise the count below
            // would be 2 for a correct setter.
            ASSERT_FALSE(e->twin());
            c.set(e);
            EXPECT_TRUE(c.readsBack(e)) << c.name;
            int written = 0;
            // Counts the half-edges that have any non-zero slot, over all six of the two
            // triangles. As e has already read back its value, a count of 1 means that e is the
            // one written.
            for (TopoMeshEdge h : m.mesh.edges()) written += nonZeroSlots(*h, ElementAttributeSlots::kNumEdgeSlots).empty() ? 0 : 1;
            EXPECT_EQ(written, 1) << c.name;
        }
    }
}

// Runs each face setter on one triangle of the pair and checks the slots of both. Faces have no
// twin, so nothing may reach the neighbour across the shared edge.
TEST(ElementAttributeSlots, FaceAccessorsUseTheirSlots) {
    // Being static, it can be used by the lambdas below without a capture.
    static int regionTag = 0; // any address serves as the region record
    struct Case {
        char const* name;
        std::vector<int> slots;
        std::function<void(TopoMeshFace)> set;
        std::function<bool(TopoMeshFace)> readsBack;
    };
    // No case expects slot 7: the normal ends at slot 6 and the label starts at slot 8.
    std::vector<Case> const cases = {
        {"gradient", {0, 1, 2}, [](TopoMeshFace f) { setFaceGradient(f, Vector(1, -2, 0.5)); },
         [](TopoMeshFace f) { return getFaceGradient(f) == Vector(1, -2, 0.5); }},
        {"index", {3}, [](TopoMeshFace f) { setFaceIndex(f, 5); }, [](TopoMeshFace f) { return getFaceIndex(f) == 5; }},
        {"normal", {4, 5, 6}, [](TopoMeshFace f) { setFaceNormal(f, vxLinear::Normal(1, -2, 2)); },
         [](TopoMeshFace f) {
             // The input (1, -2, 2) has length 3, so the expected unit normal is (1/3, -2/3, 2/3).
             // The tolerance of 1e-15 leaves no room for single-precision storage, which would
             // already be off by about 1e-8 in 1/3.
             vxLinear::Normal const n = getFaceNormal(f);
             return n.isValid() && vxLinear::equivalent(n, vxLinear::Normal(1.0 / 3, -2.0 / 3, 2.0 / 3), 1e-15);
         }},
        {"label", {8}, [](TopoMeshFace f) { setFaceLabel(f, -1); }, [](TopoMeshFace f) { return getFaceLabel(f) == -1; }},
        {"visited", {9}, [](TopoMeshFace f) { setFaceVisited(f, true); }, [](TopoMeshFace f) { return isFaceVisited(f); }},
        {"subdivision level", {10}, [](TopoMeshFace f) { setFaceSubdLevel(f, 2); },
         [](TopoMeshFace f) { return getFaceSubdLevel(f) == 2; }},
        {"original size", {11}, [](TopoMeshFace f) { setFaceOriginalSize(f, 4); },
         [](TopoMeshFace f) { return getFaceOriginalSize(f) == 4; }},
        {"fix region", {12}, [](TopoMeshFace f) { setFaceFixRegion(f, reinterpret_cast<Gridlane::FixRegion*>(&regionTag)); },
         [](TopoMeshFace f) { return getFaceFixRegion(f) == reinterpret_cast<Gridlane::FixRegion*>(&regionTag); }},
    };
    for (Case const& c : cases) {
        TwoTriangles m;
        c.set(m.f[0]);
        EXPECT_TRUE(c.readsBack(m.f[0])) << c.name;
        EXPECT_EQ(nonZeroSlots(*m.f[0], ElementAttributeSlots::kNumFaceSlots), c.slots) << c.name;
        // The second face shares an edge with the first and must still be untouched.
        EXPECT_TRUE(nonZeroSlots(*m.f[1], ElementAttributeSlots::kNumFaceSlots).empty()) << c.name;
    }
}

// Pins down what happens when two accessors use the same slot: the last write wins, and the other
// getter reads those bits as its own type. Code that uses one of these attributes must therefore
// be done with the other before it writes.
TEST(ElementAttributeSlots, SharedSlotsReinterpretTheLastValue) {
    TopoMesh mesh;
    TopoMeshVertex const v = mesh.allocVertex(Point(0, 0, 0));
    // Slot 12: the smoothing weight reads back through the relaxation weight and the index.
    setVertexSmoothWeight(v, 0.375f);
    EXPECT_EQ(getVertexRelaxWeight(v), 0.375f);
    EXPECT_EQ(getVertexSingularityIndex(v), 0.375f);
    // Slot 8: a table index overwrites the new flag (the value word is read as a byte).
    setVertexNew(v, true);
    // 256 is 0x100, so its lowest byte is 0 and the flag reads false although the index is not
    // zero. An index of 257 would make it read true.
    setVertexTableIndex(v, 256);
    EXPECT_FALSE(isVertexNew(v));
    // Slot 14: the bridge flag replaces the whole slot, mean curvature included.
    setVertexAverageCurvature(v, 1.0);
    // Writing false is the stricter check. The double 1.0 has the bits 0x3FF0000000000000, whose
    // low byte is already 0, so clearing just that byte would leave 1.0 in place. Reading 0.0
    // below shows that the whole slot was replaced.
    setVertexBridge(v, false);
    EXPECT_EQ(getVertexAverageCurvature(v), 0.0);
    // The remesher writes slot 0 directly as a double; the cell weight of an edge shares slot 0 of
    // the half-edge with the first direction.
    TwoTriangles m;
    // Set through one half-edge and read through the other, so this covers the write to the twin
    // as well as the shared slot. The 9 comes back unchanged because both accessors treat the slot
    // as a double.
    setEdgeDirections(m.interior(), 9, 0, 0, 0, 0, 0);
    EXPECT_EQ(getEdgeCellWeight(m.interior()->twin()), 9.0);
}

TEST(ElementAttributeSlots, FaceGradientIsStoredInSinglePrecision) {
    TwoTriangles m;
    // One value for each effect of the conversion to float: 0.1 is rounded, 1e-40 lies below the
    // smallest normal float (about 1.2e-38) and survives only as a subnormal, and 1e39 exceeds the
    // largest float (about 3.4e38) and becomes infinite.
    setFaceGradient(m.f[0], Vector(0.1, 1e-40, 1e39));
    Vector const g = getFaceGradient(m.f[0]);
    EXPECT_EQ(g.x, double(0.1f));
    // Fails if subnormal floats are flushed to zero on the way through the slot.
    EXPECT_EQ(g.y, double(1e-40f));
    EXPECT_TRUE(std::isinf(g.z));
}

// The edge vectors are (3, 4, 0), (-3, 0, 12) and (0, -4, -12), giving lengths 5, sqrt(153) and
// sqrt(160). The mesh is not twinned here, so neither the lookup nor the length may rely on twins.
TEST(ElementAttributeSlots, EdgeLengthIsTheHalfEdgeVectorLength) {
    TopoMesh mesh;
    TopoMeshVertex const a = mesh.allocVertex(Point(1, 1, 1));
    TopoMeshVertex const b = mesh.allocVertex(Point(4, 5, 1));
    TopoMeshVertex const c = mesh.allocVertex(Point(1, 5, 13));
    mesh.allocTriangle(a, b, c);
    EXPECT_DOUBLE_EQ(edgeLength(TopoMesh::findEdge(a, b)), 5.0);
    EXPECT_DOUBLE_EQ(edgeLength(TopoMesh::findEdge(b, c)), std::sqrt(9.0 + 144.0));
    EXPECT_DOUBLE_EQ(edgeLength(TopoMesh::findEdge(c, a)), std::sqrt(16.0 + 144.0));
}

// ---------------------------------------------------------------------------------------------
// The wave order

namespace {
// Two vertices, a created before b, with the given wave values.
struct WavePair {
    TopoMesh mesh;
    TopoMeshVertex a, b;
    WavePair(float wa, float wb) {
        // The order of these two allocations matters: it decides the result whenever the values
        // are tied.
        a = mesh.allocVertex(Point(0, 0, 0));
        b = mesh.allocVertex(Point(1, 0, 0));
        setVertexWaveValue(a, wa);
        setVertexWaveValue(b, wb);
    }
};
// Moves x down by n representable floats; n = 0 returns x itself. Just below 1 a step is 2^-24,
// about 5.96e-8, so 16 steps make 9.54e-7 and 17 steps make 1.013e-6, one on each side of the
// tolerance of 1e-6.
float ulpsBelow(float x, int n) {
    for (int i = 0; i < n; ++i) x = std::nextafter(x, -1e30f);
    return x;
}
} // namespace

TEST(CompareWaveValue, Cases) {
    struct Case {
        float wa, wb;
        // Must be 1 or -1, since the test also expects the negated value for the swapped pair. Two
        // different vertices never compare as 0 here, even with equal values.
        int expected; // compareWaveValue(a, b), a created first
    };
    // The 17-step rows need double arithmetic. In single precision 1 - 1e-6 rounds to exactly the
    // float 17 steps below 1, so a strict comparison there would treat the pair as tied.
    Case const cases[] = {
        {0.5f, 0.25f, 1},
        {0.25f, 0.5f, -1},
        {0.0f, 0.0f, -1},                 // equal: the earlier vertex is the lower one
        {0.0f, 5e-7f, -1},                // within the tolerance: creation order
        {5e-7f, 0.0f, -1},                // within the tolerance both ways
        {1.0f, ulpsBelow(1.0f, 17), 1},   // 1.01e-6 apart: above the tolerance in double
        {ulpsBelow(1.0f, 17), 1.0f, -1},
        {1.0f, ulpsBelow(1.0f, 16), -1},  // 9.5e-7 apart: within it
        {-1.0f, 1.0f, -1},
    };
    for (Case const& c : cases) {
        WavePair p(c.wa, c.wb);
        EXPECT_EQ(compareWaveValue(p.a, p.b), c.expected) << c.wa << " vs " << c.wb;
        EXPECT_EQ(compareWaveValue(p.b, p.a), -c.expected) << c.wb << " vs " << c.wa;
        // A vertex compared with itself is the one case that gives 0.
        EXPECT_EQ(compareWaveValue(p.a, p.a), 0);
    }
}

// Near the tolerance one bound was tested in double and the other in single precision, so a pair
// could be "greater" both ways. Sweep the neighbourhood of the tolerance at several magnitudes.
TEST(CompareWaveValue, IsAntisymmetricAroundTheTolerance) {
    for (float base : {-1.0f, -0.3f, 0.0f, 1e-3f, 0.5f, 1.0f}) {
        // Computed in single precision, so the sweep is centred on the float nearest to the lower
        // bound.
        float const nearTolerance = base - 1e-6f;
        for (int i = -40; i <= 40; ++i) {
            float other = nearTolerance;
            // Walks |i| floats down for negative i and up for positive i. The width of the sweep
            // depends on the base: around 1 it covers more than the tolerance, and 17 steps up
            // reach the base itself, while around 0 a step is only about 1e-13.
            for (int k = 0; k < std::abs(i); ++k) other = std::nextafter(other, i < 0 ? -1e30f : 1e30f);
            WavePair p(base, other);
            int const ab = compareWaveValue(p.a, p.b);
            int const ba = compareWaveValue(p.b, p.a);
            // Needed before the next check, because 0 for both orders would pass as antisymmetric.
            ASSERT_NE(ab, 0);
            ASSERT_EQ(ab, -ba) << "values " << base << " and " << other;
        }
    }
}

// Ties follow the creation order of the vertices, not where their records lie in memory.
TEST(CompareWaveValue, TiesFollowCreationOrderNotAddress) {
    TopoMesh mesh;
    TopoMeshVertex const first = mesh.allocVertex(Point(0, 0, 0));
    TopoMeshVertex const second = mesh.allocVertex(Point(1, 0, 0));
    // Frees the record that lies below the second one. The handle first must not be used after
    // this.
    ASSERT_TRUE(mesh.deleteVertex(first));
    // The third vertex may take the freed record's memory, below the second one's.
    TopoMeshVertex const third = mesh.allocVertex(Point(2, 0, 0));
    // The test proves something only if address order and creation order disagree. Without the
    // reuse both orders would agree and a comparison by address would pass too, so the test stops
    // here instead.
    ASSERT_LT(reinterpret_cast<std::uintptr_t>(third.get()), reinterpret_cast<std::uintptr_t>(second.get()))
        << "fixture: the pool did not reuse the freed record";
    // Equal values force the tie-break.
    setVertexWaveValue(second, 0.5f);
    setVertexWaveValue(third, 0.5f);
    // Comparing addresses would give 1 here, as the third vertex lies lower in memory; the
    // creation order gives -1.
    EXPECT_EQ(compareWaveValue(second, third), -1);
    EXPECT_EQ(compareWaveValue(third, second), 1);
}
