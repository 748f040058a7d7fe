#pragma once
// Fixtures of the engine front end's tests: small input meshes handed over through the interface,
// and stand-ins for the later pipeline pieces (stage functions, complex, layout,
// parameterization) that record what the driver asks of them.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Driver.h"
#include "GridlaneError.h"
#include "Interface.h"
#include "InterfaceImp.h"
#include "PipelineServices.h"

namespace frontend_test {

// A grid of nx by ny cells in the z = 0 plane, cell size 1, as quads or as two triangles per cell.
// Vertex (i, j) is number j * (nx + 1) + i.
inline void setGridInput(Gridlane::Interface& engine, int nx, int ny, bool quads) {
    // Vertices per row, one more than the cells: nx = 2, ny = 1 gives w = 3 and 3 * 2 = 6
    // vertices.
    int const w = nx + 1;
    engine.setNumVertices(w * (ny + 1));
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) engine.setVertexPosition(j * w + i, float(i), float(j), 0.0f);
    // The count announced here has to equal the number of faces set below, which is why triangles
    // double it.
    engine.setNumFaces(quads ? nx * ny : 2 * nx * ny);
    int f = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // Corners run counterclockwise seen from +z. With nx = 2, cell i = 1, j = 0 has a = 1,
            // b = 2, c = 5, d = 4.
            int const a = j * w + i, b = a + 1, c = a + w + 1, d = a + w;
            if (quads) {
                engine.setQuadCorners(f++, a, b, c, d);
            } else {
                // Both triangles share the diagonal a-c and keep the winding of the quad, so
                // neighbouring faces run through their common edge in opposite directions.
                engine.setTriangleCorners(f++, a, b, c);
                engine.setTriangleCorners(f++, a, c, d);
            }
        }
}

inline InterfaceImp& imp(Gridlane::Interface& engine) { return *InterfaceAccess::imp(engine); }

// Walks the mesh's vertex list, so the index means list position and each call costs linear time.
// An index outside the list gives a default-constructed handle, not an error.
inline vxGeom::TopoMeshVertex vertexAt(vxGeom::TopoMesh& mesh, int index) {
    int i = 0;
    for (vxGeom::TopoMeshVertex v : mesh.vertices())
        if (i++ == index) return v;
    return {};
}

// ---- what the stand-ins saw
struct Journal {
    std::vector<std::string> calls;
    void add(std::string s) { calls.push_back(std::move(s)); }
    // Compares whole strings, so an entry with an argument must be asked for with it, as in
    // "persistenceSimplification 1".
    int count(std::string const& s) const {
        int n = 0;
        for (auto const& c : calls) n += c == s;
        return n;
    }
};

// A complex whose steps succeed unless told otherwise.
class FakeComplex : public Gridlane::MSC {
  public:
    // The journal may be null, in which case the steps still run but leave no entries.
    FakeComplex(vxGeom::TopoMesh* mesh, Journal* journal, bool isDual = false)
        : m_mesh(mesh), m_journal(journal), m_isDual(isDual) {}

    bool classifyVertices() override { return step("classifyVertices"); }
    bool improveQuality() override { return step("improveQuality"); }
    bool splitMonkeySaddles() override { return step("splitMonkeySaddles"); }
    bool removeBadSaddles() override { return step("removeBadSaddles"); }
    bool traceMSCPaths() override { return step("traceMSCPaths"); }
    // The mode becomes part of the step name, so a test can make one mode fail while the others
    // succeed.
    bool persistenceSimplification(int mode, Gridlane::Parameters const*) override {
        return step("persistenceSimplification " + std::to_string(mode));
    }
    bool traceBoundaryPaths() override { return step("traceBoundaryPaths"); }
    bool fixMissingPaths() override { return step("fixMissingPaths"); }
    bool calculateTopology() override { return step("calculateTopology"); }
    bool computeQuasiDual() override {
        if (!step("computeQuasiDual")) return false;
        // The dual is built on the first success and kept on later ones, so pointers to it stay
        // valid. It gets no journal, which keeps its own steps out of the record.
        if (!m_dual) m_dual = std::make_unique<FakeComplex>(m_mesh, nullptr, true);
        return true;
    }

    // Null until computeQuasiDual has succeeded once.
    MSC const* quasiDual() const override { return m_dual.get(); }
    int getVertexType(vxGeom::TopoMeshVertex v) const override {
        // Vertices cycle through the types 1 to 7; the dual shifts them by one.
        int const n = static_cast<int>(v.serial() % 7);
        // Serial 8 gives n = 1: type 2 here and 3 in the dual. Serial 6 gives 7 here, and the dual
        // wraps round to 1.
        return 1 + (m_isDual ? (n + 1) % 7 : n);
    }
    // The visitor gets a pointer straight into the stored vertex list, so it must not change
    // `arcs` during the visit.
    void visitArcs(ArcVisitor const& visit) const override {
        for (auto const& arc : arcs) visit(arc.first, arc.second.data(), static_cast<int>(arc.second.size()));
    }
    vxLinear::Point problemPoint() const override { return problem; }
    vxLinear::Point endPoint() const override { return end; }
    vx::vector<vxLinear::Point> const& diagnosticPolyline() const override { return polyline; }

    // Steps that report false.
    std::vector<std::string> failing;
    std::vector<std::pair<bool, std::vector<vxGeom::TopoMeshVertex>>> arcs;
    vxLinear::Point problem{1, 2, 3};
    vxLinear::Point end{4, 5, 6};
    vx::vector<vxLinear::Point> polyline;
    FakeComplex* dual() { return m_dual.get(); }

  private:
    // Records the name before looking for it in `failing`, so a failed step also shows up in the
    // journal.
    bool step(std::string const& name) {
        if (m_journal) m_journal->add(name);
        for (auto const& f : failing)
            if (f == name) return false;
        return true;
    }
    vxGeom::TopoMesh* m_mesh;
    Journal* m_journal;
    bool m_isDual;
    std::unique_ptr<FakeComplex> m_dual;
};

// A layout over chosen working vertices with given patches.
class FakeLayout : public Gridlane::PatchLayout {
  public:
    // Unlike the complex, the layout uses its journal unchecked, so it must not be null.
    FakeLayout(Journal* journal, std::vector<vxGeom::TopoMeshVertex> nodes, std::vector<std::array<int, 4>> patches)
        : m_journal(journal), nodes(std::move(nodes)), patches(std::move(patches)) {}

    int checksum() const override { return 4242; }
    bool hasRepeatedCornerPair() const override { return repeatedCornerPair; }
    int removeValenceOneNodes() override {
        m_journal->add("removeValenceOneNodes");
        // Returns the count before lowering it: a start value of 2 yields 2, 1, 0, so a caller
        // looping until 0 makes three calls. Nodes and patches stay as they are.
        return valenceOnePasses > 0 ? valenceOnePasses-- : 0;
    }
    int removeValenceTwoNodes() override {
        m_journal->add("removeValenceTwoNodes");
        return valenceTwoPasses > 0 ? valenceTwoPasses-- : 0;
    }
    int numPatches() const override { return static_cast<int>(patches.size()); }
    // Neither index is checked; the caller must stay below numPatches() and use corners 0 to 3.
    int getPatchCornerNode(int patch, int corner) const override { return patches[std::size_t(patch)][std::size_t(corner)]; }
    int numNodes() const override { return static_cast<int>(nodes.size()); }
    vxGeom::TopoMeshVertex getNodeVertex(int node) const override { return nodes[std::size_t(node)]; }
    int getNodeValence(int node) const override {
        // `valences` may be shorter than the node list: with {3}, node 0 has valence 3 and later
        // nodes the regular 4.
        return node < static_cast<int>(valences.size()) ? valences[std::size_t(node)] : 4;
    }
    bool isNodeMarked(int node) const override { return node % 2 == 1; }

    bool repeatedCornerPair = false;
    int valenceOnePasses = 0;
    int valenceTwoPasses = 0;
    std::vector<int> valences;

  private:
    Journal* m_journal;

  public:
    // Public because refineLayout copies them from the old layout into the new one.
    std::vector<vxGeom::TopoMeshVertex> nodes;
    std::vector<std::array<int, 4>> patches;
};

class FakeParameterization : public Gridlane::ParameterizationSteps {
  public:
    // The journal is used unchecked and must outlive this object.
    explicit FakeParameterization(Journal* journal) : m_journal(journal) {}
    void calculateEdgeWeights() override { m_journal->add("calculateEdgeWeights"); }
    void createCellMap() override { m_journal->add("createCellMap"); }
    bool calculateCellAdjacency() override {
        m_journal->add("calculateCellAdjacency");
        return adjacencyResult;
    }
    bool calculateCellCoordinates() override {
        m_journal->add("calculateCellCoordinates");
        return coordinatesResult;
    }
    void swapUVLocks() override { m_journal->add("swapUVLocks"); }
    void refineCellCoordinates() override { m_journal->add("refineCellCoordinates"); }

    bool adjacencyResult = true;
    bool coordinatesResult = true;

  private:
    Journal* m_journal;
};

// Every stage function of the later pieces, as stand-ins that record their calls. The complex,
// layout and parameterization they create are the fakes above; `layoutFor` builds the layout
// (by default: four nodes at the first four working vertices, one patch).
struct FakePipeline {
    // The hooks capture `this` and the fakes keep the address of this journal, so the pipeline
    // must neither move nor be destroyed while an engine can still call them.
    Journal journal;
    FakeComplex* complex = nullptr; // owned by the implementation object once created
    // The layout created last; a refinement redirects it to the refined one.
    FakeLayout* layout = nullptr;
    FakeParameterization* parameterization = nullptr;
    std::function<FakeLayout*(InterfaceImp*)> layoutFor;
    bool layoutThrows = false;
    bool refineThrows = false;
    std::map<std::string, bool> results; // stage name -> result of the stages that have one

    // Stages without an entry succeed. The lookup uses find so that asking does not add a false
    // entry to the map.
    bool result(std::string const& name) {
        auto it = results.find(name);
        return it == results.end() ? true : it->second;
    }

    StageHooks hooks() {
        StageHooks h;
        // The generic parameter pack lets these lambdas fit whatever signature a hook has, since
        // the arguments are ignored.
        h.cutFeatureCurves = [this](auto&&...) { journal.add("cutFeatureCurves"); };
        h.tesselate = [this](auto&&...) { journal.add("tesselate"); };
        h.triangulate = [this](auto&&...) { journal.add("triangulate"); };
        h.adaptiveTesselate = [this](auto&&...) { journal.add("adaptiveTesselate"); };
        h.buildFeatureDirectionConstraints = [this](auto&&...) { journal.add("buildFeatureDirectionConstraints"); };
        h.calculatePrincipalDirections = [this](auto&&...) { journal.add("calculatePrincipalDirections"); };
        h.smoothDirectionFields = [this](auto&&...) {
            journal.add("smoothDirectionFields");
            return result("smoothDirectionFields");
        };
        h.calculateWaveLengthField = [this](auto&&...) { journal.add("calculateWaveLengthField"); };
        h.populateDirectionFieldToEdge = [this](auto&&...) { journal.add("populateDirectionFieldToEdge"); };
        h.populateWaveLengthsToEdge = [this](auto&&...) { journal.add("populateWaveLengthsToEdge"); };
        h.minimizeCurlEnergy = [this](auto&&...) {
            journal.add("minimizeCurlEnergy");
            return result("minimizeCurlEnergy");
        };
        h.solveWaveScalarField = [this](auto&&...) {
            journal.add("solveWaveScalarField");
            return result("solveWaveScalarField");
        };
        h.initializeWaveOnFeatures = [this](auto&&...) {
            journal.add("initializeWaveOnFeatures");
            return result("initializeWaveOnFeatures");
        };
        h.solveWaveScalarFieldWithFeatures = [this](auto&&...) {
            journal.add("solveWaveScalarFieldWithFeatures");
            return result("solveWaveScalarFieldWithFeatures");
        };
        h.createComplex = [this](vxGeom::TopoMesh* mesh) {
            journal.add("createComplex");
            complex = new FakeComplex(mesh, &journal);
            return complex;
        };
        // Reports any phase number as present, without a journal entry.
        h.complexHasPhase = [](int) { return true; };
        h.createLayout = [this](InterfaceImp* imp, Gridlane::MSC const*) -> Gridlane::PatchLayout* {
            journal.add("createLayout");
            // Thrown as a pointer to a heap object, so the handler must catch GridlaneError* and
            // delete it. The call is already recorded, and `layout` keeps its previous value.
            if (layoutThrows) throw new GridlaneError("no layout", "createLayout", "test", 1);
            layout = layoutFor ? layoutFor(imp) : defaultLayout(imp);
            return layout;
        };
        h.refineLayout = [this](Gridlane::PatchLayout const* old) -> Gridlane::PatchLayout* {
            journal.add("refineLayout");
            if (refineThrows) throw new GridlaneError("Too low resolution", "refineLayout", "test", 2);
            // The cast is unchecked and holds only because createLayout above makes nothing but
            // FakeLayout objects.
            auto const* o = static_cast<FakeLayout const*>(old);
            // Only nodes and patches carry over. Valences, pass counts and the repeated-pair flag
            // return to their defaults, so a valence of 3 set on the old layout reads 4 on the
            // refined one.
            layout = new FakeLayout(&journal, o->nodes, o->patches);
            return layout;
        };
        // Makes no journal entry, unlike the other create hooks, so install() leaves the journal
        // as it was.
        h.createParameterization = [this](InterfaceImp*) {
            parameterization = new FakeParameterization(&journal);
            return parameterization;
        };
        h.createMapping = [this](Gridlane::ParameterizationSteps const*) -> Gridlane::Mapping* {
            journal.add("createMapping");
            // No mapping is produced; a test can only see that one was requested.
            return nullptr;
        };
        return h;
    }

    // Needs a working mesh with at least four vertices; with fewer, the remaining nodes are
    // default handles. The patch corners are node numbers, not mesh vertex numbers.
    FakeLayout* defaultLayout(InterfaceImp* imp) {
        std::vector<vxGeom::TopoMeshVertex> nodes;
        for (int i = 0; i < 4; ++i) nodes.push_back(vertexAt(*imp->mesh, i));
        return new FakeLayout(&journal, nodes, {{0, 1, 2, 3}});
    }

    // Puts the stand-ins into the engine's pipeline.
    void install(Gridlane::Interface& engine) {
        InterfaceImp& i = imp(engine);
        // The hooks go in first because the replacement parameterization below is created through
        // them.
        i.hooks = hooks();
        i.phases = PhaseTable::standard();
        // The engine made its own parameterization when it was created: the stand-in replaces it.
        delete i.parameterization;
        // Going through the hook also sets this struct's `parameterization` pointer, so tests can
        // change its results before the driver runs.
        i.parameterization = i.hooks.createParameterization(&i);
    }
};

} // namespace frontend_test
