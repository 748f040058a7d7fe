/*
 * Smooths the selected vertices of a mesh, by plain neighbour averaging or by a weighted shift
 * along the normal, and cuts a mesh into smaller pieces. Both smoothers hand a per-vertex rule to
 * smoothSelected, which collects the results and writes them only after the last vertex, so each
 * rule sees the old positions throughout and a cancelled run changes nothing. The second smoother
 * takes its samples from Neighbourhood, which walks the adjacency table outwards from a vertex.
 */
#include "formwork/editing/MeshSmooth.h"

#include <cmath>
#include <memory>
#include <utility>

#include "bedrock/Geometry.h"
#include "bedrock/Tolerance.h"
#include "formwork/analysis/MeshExtract.h"
#include "formwork/analysis/MeshPartition.h"
#include "formwork/spatial/VisitStamps.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

// A result held back until all vertices are computed.
struct Moved {
    int vertex;
    MeshVertex position;
};

// Runs `compute` (vertex index -> new position, or false to keep it) over the selected vertices
// in ascending order with the shared progress and cancel rule, then writes and announces.
template <class Compute> bool smoothSelected(CompactMesh& mesh, vxUtil::Progress& progress, Compute compute) {
    int const n = mesh.getNumVertices();
    BitVector const& sel = mesh.getSelectedVertices();
    int const selected = sel.count();
    vx::vector<Moved> moved;
    int done = 0;
    for (int v = 0; v < n; ++v) {
        // Counts handled vertices, not indices, so the test repeats at each index while unselected
        // ones are passed over at a multiple of 1000.
        if (done % 1000 == 0) {
            if (progress.cancelled()) return false;
            progress.set(double(done + 1) / std::max(1, selected));
        }
        // The selection may be shorter than the vertex array; vertices beyond its end count as
        // unselected.
        if (v >= sel.size() || !sel.testBit(v)) continue;
        MeshVertex p;
        if (compute(v, p)) moved.push_back({v, p});
        ++done;
    }
    MeshVertex* verts = mesh.getVertices();
    for (Moved const& m : moved) verts[m.vertex] = m.position;
    mesh.modified(MeshModification(mesh, MeshModification::PositionsChanged));
    return true;
}

// The vertices joined to a centre through vertices inside a ball, with their squared distances.
class Neighbourhood {
  public:
    Neighbourhood(CompactMesh const& mesh, MeshAdjVertices const& adjacency, double radius)
        : m_adj(adjacency), m_verts(mesh.getVertices()), m_radius2(radius * radius), m_stamps(mesh.getNumVertices()) {
        m_stack.reserve(1000);
    }

    template <class Visit> void gather(int v, Visit visit) {
        m_stamps.advance();
        // The centre is marked first, so the walk never reports it as its own neighbour.
        m_stamps.mark(v);
        m_centre = m_verts[v].asPoint();
        m_stack.clear();
        push(v);
        while (!m_stack.empty()) {
            // Copied, not referenced, because the entry is popped before it is used.
            auto const [u, d2] = m_stack.back();
            m_stack.pop_back();
            visit(u, d2);
            push(u);
        }
    }

  private:
    void push(int v) {
        if (v >= m_adj.numVertices()) return;
        int const k = m_adj.numNeighbours(v);
        int const* nb = m_adj.neighbours(v);
        for (int j = 0; j < k; ++j) {
            // Marking comes before the distance test, so each vertex is measured once per walk.
            // One outside the ball is not stacked, and the walk does not pass through it.
            if (!m_stamps.testAndMark(nb[j])) continue;
            double const d2 = (m_verts[nb[j]].asPoint() - m_centre).length2();
            if (d2 <= m_radius2) m_stack.emplace_back(nb[j], d2);
        }
    }

    MeshAdjVertices const& m_adj;
    MeshVertex const* m_verts;
    double m_radius2;
    VisitStamps m_stamps;
    vxLinear::Point m_centre;
    vx::vector<std::pair<int, double>> m_stack;
};

} // namespace

bool meshSmoothLaplacian(CompactMesh& mesh, MeshAdjVertices const& adjacency, vxUtil::Progress& progress) {
    MeshVertex const* verts = mesh.getVertices();
    return smoothSelected(mesh, progress, [&](int v, MeshVertex& out) {
        // A vertex beyond the end of the table is treated as having no neighbours and stays where
        // it is.
        int const k = v < adjacency.numVertices() ? adjacency.numNeighbours(v) : 0;
        if (k == 0) return false;
        int const* nb = adjacency.neighbours(v);
        MeshVertex sum;
        for (int j = 0; j < k; ++j) {
            sum.x += verts[nb[j]].x;
            sum.y += verts[nb[j]].y;
            sum.z += verts[nb[j]].z;
        }
        out = MeshVertex(sum.x / float(k), sum.y / float(k), sum.z / float(k));
        return true;
    });
}

bool meshSmoothBilateral(CompactMesh& mesh, MeshAdjVertices const& adjacency, double sigma, vxUtil::Progress& progress) {
    if (mesh.getNumVertices() == 0) return true;
    if (!mesh.hasNormals()) return false;
    // Sigma is both the spread of the distance weight and the radius of the ball, so that weight
    // runs from 1 at the centre to exp(-1/2), about 0.61, at the rim.
    double const a = 1.0 / (2.0 * sigma * sigma);
    Neighbourhood around(mesh, adjacency, sigma);
    MeshVertex const* verts = mesh.getVertices();
    MeshNormal const* normals = mesh.getNormals();
    vx::vector<std::pair<double, double>> samples; // (d^2, h)
    return smoothSelected(mesh, progress, [&](int v, MeshVertex& out) {
        vxLinear::Point const p = verts[v].asPoint();
        vxLinear::Vector const n(normals[v].x, normals[v].y, normals[v].z);
        double const len = n.length();
        if (!(len > 0.0)) return false;
        vxLinear::Vector const unit = n / len;
        samples.clear();
        // The height is signed: the neighbour's offset from the vertex measured along the unit
        // normal.
        around.gather(v, [&](int u, double d2) { samples.emplace_back(d2, dot(verts[u].asPoint() - p, unit)); });
        if (samples.empty()) return false;
        double mean = 0.0;
        for (auto const& s : samples) mean += s.second;
        mean /= double(samples.size());
        double var = 0.0;
        for (auto const& s : samples) var += (s.second - mean) * (s.second - mean);
        var /= double(samples.size());
        // Neighbours at practically one height have no spread, and the weight below divides by it;
        // the vertex stays.
        if (std::fabs(var) < vxLinear::epsilonTol) return false;
        double W = 0.0, H = 0.0;
        for (auto const& [d2, h] : samples) {
            // Near neighbours of small height count most; a height whose square equals the
            // variance has its weight cut to about 0.61.
            double const w = std::exp(-a * d2) * std::exp(-h * h / (2.0 * var));
            W += w;
            H += w * h;
        }
        if (std::fabs(W) < vxLinear::epsilonTol) return false;
        out = MeshVertex(p + n * (H / W));
        return true;
    });
}

bool meshSplit(CompactMesh const& mesh, int size, vx::vector<CompactMesh*>& pieces) {
    pieces.clear();
    if (size <= 3) return false;
    MeshAdjTris adj;
    meshAdjTris(mesh, adj);
    MeshPartition partition(mesh, adj, size);
    vx::list<vx::Reference<MeshSubset>> const subsets = partition.partition();
    // A single subset leaves `pieces` empty and still succeeds, so callers must take an empty
    // result as the mesh being whole.
    if (subsets.size() <= 1) return true;
    pieces.reserve(subsets.size());
    for (auto const& s : subsets) {
        auto piece = std::make_unique<CompactMesh>();
        meshExtract(*piece, mesh, *s);
        // Ownership passes to the caller with the raw pointer. The space reserved above means that
        // push_back need not allocate after the release.
        pieces.push_back(piece.release());
    }
    debugChannel().print("meshSplit: s\n");
    return true;
}

} // namespace vxGeom
