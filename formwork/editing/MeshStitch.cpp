#include "formwork/editing/MeshStitch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/analysis/MeshOrient.h"
#include "formwork/editing/MeshConvertRep.h"
#include "formwork/editing/MeshStitchSeam.h"
#include "formwork/spatial/MeshCache.h"
#include "formwork/spatial/MeshLineTopology.h"
#include "formwork/topology/MeshComponents.h"

namespace vxGeom {

namespace {

using vxLinear::Point;
using GraphPoint = MeshLineTopology::Point;
using GraphEdge = MeshLineTopology::Edge;

// A loop with fewer samples takes no part.
constexpr int minSamples = 10;

// A place on a boundary loop: on the loop's edge from its k-th vertex to the next, at
// t P(k) + (1 - t) P(k + 1).
struct Sample {
    int loop;
    int edge;
    float t;
};

// The samples of the usable loops and the line mesh made of them: one strip per usable loop.
class Sampler {
  public:
    // False when fewer than two chosen loops are usable, when the samples would not fit an int
    // index, or when a loop names a vertex outside the mesh.
    bool build(CompactMesh const& mesh, MeshBoundaries const& boundaries, std::vector<int> const& chosen,
               double distance);

    CompactMesh const& lineMesh() const { return m_lines; }
    int loopOfStrip(int strip) const { return m_stripLoop[static_cast<std::size_t>(strip)]; }
    // The sample of a topology point; null for a point that was never placed.
    Sample const* sampleOf(GraphPoint const& p) const;

  private:
    std::vector<Sample> m_samples;
    std::vector<int> m_stripLoop;
    std::vector<int> m_stripFirst;
    std::vector<int> m_stripCount;
    CompactMesh m_lines;
};

bool Sampler::build(CompactMesh const& mesh, MeshBoundaries const& boundaries, std::vector<int> const& chosen,
                    double distance) {
    int const numVertices = mesh.getNumVertices();
    MeshVertex const* positions = mesh.getVertices();
    double const spacing = distance / 5.0;
    auto vertex = [&](int loop, int k) -> MeshVertex const& {
        return positions[boundaries.getStart(loop)[k % boundaries.getLength(loop)]];
    };
    // The number of samples inside the loop's k-th edge, plus one for its start.
    auto edgeSamples = [&](int loop, int k) {
        double const m = std::floor(vxLinear::distance(vertex(loop, k).asPoint(), vertex(loop, k + 1).asPoint()) / spacing + 0.5);
        return std::max(1.0, m);
    };

    // Which loops are usable, and how many samples that makes.
    std::vector<int> usable;
    double total = 0.0;
    for (int loop : chosen) {
        // Reversing windings can renumber the loops where two of them meet at a vertex: indices
        // that no longer name a loop are ignored like any other.
        if (loop >= boundaries.size()) continue;
        int const n = boundaries.getLength(loop);
        int const* indices = boundaries.getStart(loop);
        if (std::any_of(indices, indices + n, [&](int v) { return v < 0 || v >= numVertices; })) return false;
        double count = 0.0;
        for (int k = 0; k < n && count < INT_MAX; ++k) count += edgeSamples(loop, k);
        if (count < minSamples) continue;
        usable.push_back(loop);
        total += count;
    }
    if (usable.size() < 2 || total >= INT_MAX) return false;

    std::vector<MeshVertex> vertices;
    vertices.reserve(static_cast<std::size_t>(total));
    std::vector<std::vector<int>> strips;
    std::vector<MeshLine> lines;
    lines.reserve(static_cast<std::size_t>(total));
    for (int loop : usable) {
        int const first = static_cast<int>(m_samples.size());
        for (int k = 0; k < boundaries.getLength(loop); ++k) {
            int const m = static_cast<int>(edgeSamples(loop, k));
            for (int i = 0; i < m; ++i) m_samples.push_back(Sample{loop, k, 1.0f - float(i) / float(m)});
        }
        int const count = static_cast<int>(m_samples.size()) - first;
        std::vector<int> strip(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            Sample const& s = m_samples[static_cast<std::size_t>(first + i)];
            // Single precision, as the line mesh stores it.
            vxLinear::PointFlt const a = vertex(loop, s.edge).asPointFlt();
            vxLinear::PointFlt const b = vertex(loop, s.edge + 1).asPointFlt();
            vertices.emplace_back(vxLinear::lerp(b, a, s.t));
            strip[static_cast<std::size_t>(i)] = first + i;
            lines.emplace_back(first + i, first + (i + 1) % count);
        }
        strips.push_back(std::move(strip));
        m_stripLoop.push_back(loop);
        m_stripFirst.push_back(first);
        m_stripCount.push_back(count);
    }
    m_lines.copyVertices(vertices.data(), static_cast<int>(vertices.size()));
    m_lines.getLineStrips().assign(strips);
    m_lines.setNumLines(static_cast<int>(lines.size()));
    std::copy(lines.begin(), lines.end(), m_lines.getLines());
    return true;
}

Sample const* Sampler::sampleOf(GraphPoint const& p) const {
    if (p.boundary < 0 || p.boundary >= static_cast<int>(m_stripLoop.size())) return nullptr;
    std::size_t const strip = static_cast<std::size_t>(p.boundary);
    if (p.position < 0 || p.position >= m_stripCount[strip]) return nullptr;
    return &m_samples[static_cast<std::size_t>(m_stripFirst[strip] + p.position)];
}

// Which vertex of the half-edge copy each topology point stands at. Points are grouped by vertex
// (through the vertex's serial, which outlives the vertex), so that when a seam removes one
// vertex into another every point of the first moves to the second.
class PointVertexMap {
  public:
    void set(GraphPoint const* p, TopoMeshVertex v) {
        m_vertex[p] = v;
        m_group[v.serial()].push_back(p);
    }
    TopoMeshVertex get(GraphPoint const* p) const {
        auto it = m_vertex.find(p);
        return it == m_vertex.end() ? TopoMeshVertex() : it->second;
    }
    // Every point at the vertex of serial `from` now stands at `to`.
    void moveGroup(std::uint64_t from, TopoMeshVertex to) {
        if (from == to.serial()) return;
        auto it = m_group.find(from);
        if (it == m_group.end()) return;
        std::vector<GraphPoint const*> moved = std::move(it->second);
        m_group.erase(it);
        std::vector<GraphPoint const*>& target = m_group[to.serial()];
        for (GraphPoint const* p : moved) {
            m_vertex[p] = to;
            target.push_back(p);
        }
    }

  private:
    std::unordered_map<GraphPoint const*, TopoMeshVertex> m_vertex;
    std::unordered_map<std::uint64_t, std::vector<GraphPoint const*>> m_group;
};

// One call's work on the half-edge copy of the region around the boundaries.
class Stitcher {
  public:
    Stitcher(CompactMesh& mesh, MeshAdjTris const& adjacency, MeshBoundaries const& boundaries, Sampler const& sampler,
             double tolerance);

    // Inserts the vertices where facing stretches begin and end, then sews every facing pair;
    // false when a seam could not be sewn.
    bool run(MeshLineTopology::TopologyAlg const& topology);
    void merge() { m_rep->merge(); }

  private:
    TopoMeshVertex loopVertex(int loop, int k) const {
        int const n = m_boundaries.getLength(loop);
        return m_rep->getTopoMeshVertex(m_boundaries.getStart(loop)[k % n]);
    }
    void placePoints(MeshLineTopology::TopologyAlg const& topology);
    bool stitchPairs(MeshLineTopology::TopologyAlg const& topology);

    MeshBoundaries const& m_boundaries;
    Sampler const& m_sampler;
    double m_tolerance;
    std::unique_ptr<MeshModifyRep> m_rep;
    TopoMesh* m_topo = nullptr;
    PointVertexMap m_points;
};

Stitcher::Stitcher(CompactMesh& mesh, MeshAdjTris const& adjacency, MeshBoundaries const& boundaries,
                   Sampler const& sampler, double tolerance)
    : m_boundaries(boundaries), m_sampler(sampler), m_tolerance(tolerance) {
    // Every boundary vertex, chosen or not, and two rings of triangles around them.
    BitVector vertices(mesh.getNumVertices()), triangles;
    for (int v : boundaries.sequence.indices)
        if (v >= 0 && v < vertices.size()) vertices.setBit(v);
    meshGrowRegion(mesh, adjacency, vertices, triangles, 2);
    m_rep = std::make_unique<MeshModifyRep>(mesh, triangles, vertices, adjacency);
    m_topo = &m_rep->extract();
}

bool Stitcher::run(MeshLineTopology::TopologyAlg const& topology) {
    placePoints(topology);
    return stitchPairs(topology);
}

void Stitcher::placePoints(MeshLineTopology::TopologyAlg const& topology) {
    // Points inside each boundary edge (loop, k), with their parameters, in the order met.
    std::map<std::pair<int, int>, std::vector<std::pair<float, GraphPoint const*>>> onEdge;
    std::unordered_set<GraphPoint const*> seen;
    for (MeshLineTopology::EdgeIterator it(topology); it.valid(); it.next()) {
        vx::Reference<GraphEdge> const e = it.getEdge();
        if (e->isLinear()) {
            for (vx::Reference<GraphPoint> const& p : {e->getFirstPoint(), e->getSecondPoint()}) {
                if (!seen.insert(p.get()).second) continue;
                if (Sample const* s = m_sampler.sampleOf(*p)) onEdge[{s->loop, s->edge}].emplace_back(s->t, p.get());
            }
            continue;
        }
        // A circular pair starts at the nearer end of its sample's edge.
        GraphPoint const* p = e->getFirstPoint().get();
        if (Sample const* s = m_sampler.sampleOf(*p)) {
            TopoMeshVertex const v = loopVertex(s->loop, s->t > 0.5f ? s->edge : s->edge + 1);
            if (v) m_points.set(p, v);
        }
    }
    // Cut each boundary edge at its points, nearest its start first: every cut splits what is
    // left of the edge, at the point's parameter relative to that piece.
    for (auto& [key, points] : onEdge) {
        TopoMeshVertex start = loopVertex(key.first, key.second);
        TopoMeshVertex const end = loopVertex(key.first, key.second + 1);
        if (!start || !end) continue;
        std::stable_sort(points.begin(), points.end(), [](auto const& a, auto const& b) { return a.first > b.first; });
        double previous = 1.0;
        for (auto const& [t, p] : points) {
            double const x = t / previous;
            if (x != 1.0) {
                TopoMeshEdge const piece = TopoMesh::findEdge(start, end);
                if (!piece) break;
                start = meshSplitEdge(*m_topo, piece, vxLinear::lerp(end->point(), start->point(), x));
                previous = t;
            }
            m_points.set(p, start);
        }
    }
}

bool Stitcher::stitchPairs(MeshLineTopology::TopologyAlg const& topology) {
    std::unordered_set<GraphEdge const*> handled;
    for (MeshLineTopology::EdgeIterator it(topology); it.valid(); it.next()) {
        vx::Reference<GraphEdge> const e = it.getEdge();
        if (handled.count(e.get())) continue;
        vx::Reference<GraphEdge> const twin = e->getTwin();
        handled.insert(e.get());
        handled.insert(twin.get());
        MeshStitchSeam seam(*m_topo);
        seam.getVertexRemovedSignal().connect<MeshModifyRep>(m_rep.get(), &MeshModifyRep::removeVertex);

        if (e->isCircular()) {
            TopoMeshVertex const a = m_points.get(e->getFirstPoint().get());
            TopoMeshVertex const b = m_points.get(twin->getSecondPoint().get());
            if (!a || !b) continue;
            if (!seam.stitchCircular(a, b, m_tolerance, true) && seam.changedMesh()) return false;
            continue;
        }
        if (e->isTwinReversed()) continue;
        TopoMeshVertex const a1 = m_points.get(e->getFirstPoint().get());
        TopoMeshVertex const a2 = m_points.get(e->getSecondPoint().get());
        TopoMeshVertex const b1 = m_points.get(twin->getSecondPoint().get());
        TopoMeshVertex const b2 = m_points.get(twin->getFirstPoint().get());
        // Nothing to sew between ends without a place, or along a stretch shrunk to a point.
        if (!a1 || !a2 || !b1 || !b2 || a1 == a2 || b1 == b2) continue;
        // The serials are taken now: the losing side's vertices are gone after the stitch.
        std::uint64_t const serials[4] = {a1.serial(), a2.serial(), b1.serial(), b2.serial()};
        if (!seam.stitch(a1, a2, b1, b2, m_tolerance, true)) {
            if (seam.changedMesh()) return false;
            continue;
        }
        if (seam.preservedA()) {
            m_points.moveGroup(serials[2], a1);
            m_points.moveGroup(serials[3], a2);
        } else {
            m_points.moveGroup(serials[0], b1);
            m_points.moveGroup(serials[1], b2);
        }
    }
    return true;
}

// Reverses the winding of the components of the listed seed triangles (each component once),
// remembering the seeds so that a failed call can reverse them back.
class Reversals {
  public:
    explicit Reversals(CompactMesh& mesh) : m_mesh(mesh) {}

    void reverse(MeshAdjTris const& adjacency, std::vector<int> const& seeds) {
        Array<int> component;
        meshComponents(m_mesh, adjacency, &component);
        std::unordered_set<int> done;
        for (int t : seeds) {
            int const c = component[m_mesh.getTriangles()[t].v[0]];
            if (!done.insert(c).second) continue;
            if (meshReverseWinding(m_mesh, adjacency, t)) m_seeds.push_back(t);
        }
    }
    // Reverses back every component reversed so far.
    void undo() {
        for (auto it = m_seeds.rbegin(); it != m_seeds.rend(); ++it)
            meshReverseWinding(m_mesh, *m_cache.getAdjTris(m_mesh), *it);
        m_seeds.clear();
    }
    SimpleMeshCache& cache() { return m_cache; }

  private:
    CompactMesh& m_mesh;
    SimpleMeshCache m_cache;
    std::vector<int> m_seeds;
};

// At most two attempts: when the proximity analysis asks for boundaries to be reversed, the
// components are reversed and the analysis runs again on the mesh as it is then.
bool stitchAttempts(CompactMesh& mesh, vx::Reference<MeshAdjTris> adjacency, vx::Reference<MeshBoundaries> boundaries,
                    std::vector<int> const& chosen, double distance, double stitchTolerance, Reversals& reversals) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (adjacency->numVertices() != mesh.getNumVertices()) return false;
        Sampler sampler;
        if (!sampler.build(mesh, *boundaries, chosen, distance)) return false;
        MeshLineTopology::TopologyAlg topology(sampler.lineMesh());
        if (!topology.compute(distance)) return false;

        BitVector const& orientation = topology.getOrientation();
        if (orientation.count() > 0) {
            if (attempt > 0) return false;
            // The component at the first triangle around each flagged loop's first vertex.
            std::vector<int> seeds;
            for (int strip = 0; strip < orientation.size(); ++strip) {
                if (!orientation.testBit(strip)) continue;
                int const v = boundaries->getStart(sampler.loopOfStrip(strip))[0];
                if (adjacency->numTris(v) > 0) seeds.push_back(adjacency->triIndices(v)[0]);
            }
            reversals.reverse(*adjacency, seeds);
            adjacency = reversals.cache().getAdjTris(mesh);
            boundaries = reversals.cache().getBoundaries(mesh);
            continue;
        }

        Stitcher stitcher(mesh, *adjacency, *boundaries, sampler, stitchTolerance);
        if (!stitcher.run(topology)) return false;
        stitcher.merge();
        return true;
    }
    return false;
}

} // namespace

bool meshStitch(CompactMesh& mesh, vx::Reference<MeshAdjTris> adjacency, vx::Reference<MeshBoundaries> boundaries,
                vx::vector<int> const& loops, double distance, double stitchTolerance) {
    if (!adjacency || !boundaries || !(distance > 0.0) || !std::isfinite(distance)) return false;
    std::vector<int> chosen;
    for (int loop : loops)
        if (loop >= 0 && loop < boundaries->size()) chosen.push_back(loop);
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());

    Reversals reversals(mesh);
    if (stitchAttempts(mesh, std::move(adjacency), std::move(boundaries), chosen, distance, stitchTolerance, reversals))
        return true;
    reversals.undo();
    return false;
}

bool meshStitch(CompactMesh& mesh, vx::Reference<MeshAdjTris> adjacency, vx::Reference<MeshBoundaries> boundaries,
                double distance, double stitchTolerance) {
    vx::vector<int> all;
    for (int loop = 0; boundaries && loop < boundaries->size(); ++loop) all.push_back(loop);
    return meshStitch(mesh, std::move(adjacency), std::move(boundaries), all, distance, stitchTolerance);
}

} // namespace vxGeom
