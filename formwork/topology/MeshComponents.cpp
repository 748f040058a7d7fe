// Components, edge lines, subset membership, mesh swap and index-map inversion.

#include "formwork/topology/MeshComponents.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "bedrock/StopWatch.h"
#include "lattix/BitVector.h"
#include "lattix/DebugChannel.h"
#include "lattix/MeshModification.h"

namespace vxGeom {

namespace {

inline bool inRange(int v, int n) { return static_cast<unsigned>(v) < static_cast<unsigned>(n); }

// The edge that continues the line through c beyond its end (forward) or its origin (backward),
// or null: only a vertex of valence 4 lets the line through, along its first outgoing half-edge
// whose faces (its own and its twin's) both differ from c's faces.
TopoMeshEdge continueLine(TopoMeshEdge c, bool forward) {
    TopoMeshVertex const w = forward ? c->destination() : c->origin();
    if (w->valence() != 4) return {};
    TopoMeshFace const f1 = c->face();
    TopoMeshFace const f2 = c->twin() ? c->twin()->face() : TopoMeshFace();
    auto const touchesC = [&](TopoMeshFace f) { return f == f1 || (f2 && f == f2); };
    for (TopoMeshEdgeVertexIterator it(w); it.valid(); it.next()) {
        TopoMeshEdge const s = it.get();
        if (touchesC(s->face())) continue;
        if (s->twin() && touchesC(s->twin()->face())) continue;
        return forward ? s : s->twin();
    }
    return {};
}

} // namespace

int meshComponents(CompactMesh const& mesh, MeshAdjTris const& adjTris, Array<int>* vertexComponent) {
    int const numVertices = mesh.getNumVertices();
    int const numTriangles = mesh.getNumTriangles();
    debugChannel().print("meshComponents(): %d triangles\n", numTriangles);
    vxOS::StopWatch watch;

    // Triangles sharing a vertex are connected, so the components are those of the vertices
    // joined by the triangles' corners: a union-find over the vertices (roots are the smallest
    // index of their tree, paths halved on the way up) in one pass over the triangles. It needs
    // no search through the triangles of each vertex, so `adjTris` is not read.
    Array<int> parentArray(numVertices);
    int* parent = parentArray.data();
    for (int v = 0; v < numVertices; ++v) parent[v] = v;
    auto const find = [parent](int v) {
        while (parent[v] != v) {
            parent[v] = parent[parent[v]];
            v = parent[v];
        }
        return v;
    };
    int const* corners = reinterpret_cast<int const*>(mesh.getTriangles());
    for (int t = 0; t < numTriangles; ++t) {
        int const* c = corners + 3 * static_cast<long long>(t);
        int root = -1;
        for (int j = 0; j < 3; ++j) {
            if (!inRange(c[j], numVertices)) continue;
            int r = find(c[j]);
            if (root < 0) {
                root = r;
            } else if (r != root) {
                if (r < root) std::swap(root, r);
                parent[r] = root;
            }
        }
    }

    // Components are numbered in the order of their lowest triangle; a triangle without a corner
    // inside the mesh stands alone.
    Array<int> labelArray;
    Array<int>& labels = vertexComponent ? *vertexComponent : labelArray;
    labels.resize(numVertices);
    labels.fill(-1);
    int* label = labels.data();
    int count = 0;
    for (int t = 0; t < numTriangles; ++t) {
        int const* c = corners + 3 * static_cast<long long>(t);
        int j = 0;
        while (j < 3 && !inRange(c[j], numVertices)) ++j;
        if (j == 3) {
            ++count;
            continue;
        }
        int const r = find(c[j]);
        if (label[r] < 0) label[r] = count++;
    }
    // Every vertex takes its root's number; a vertex no triangle uses is a root without one (-1).
    for (int v = 0; v < numVertices; ++v) label[v] = label[find(v)];

    debugChannel().print("   %d components: %f s\n", count, watch.clear());
    return count;
}

int meshComponents(TopoMesh& mesh) {
    // Faces by serial (the face list is in creation order, so normally already sorted), for a
    // visited flag per face without touching the faces' attribute slots.
    vx::vector<TopoMeshFace> faces;
    faces.reserve(static_cast<std::size_t>(mesh.numFaces()));
    for (TopoMeshFace f : mesh.faces()) faces.push_back(f);
    vx::vector<TopoMeshFace> bySerial(faces);
    if (!std::is_sorted(bySerial.begin(), bySerial.end())) std::sort(bySerial.begin(), bySerial.end());
    auto const indexOf = [&](TopoMeshFace f) -> std::size_t {
        return static_cast<std::size_t>(std::lower_bound(bySerial.begin(), bySerial.end(), f) - bySerial.begin());
    };

    vx::vector<char> visited(bySerial.size(), 0);
    vx::vector<TopoMeshFace> stack;
    stack.reserve(bySerial.size());
    int count = 0;
    for (TopoMeshFace start : faces) {
        std::size_t const s = indexOf(start);
        if (visited[s]) continue;
        ++count;
        visited[s] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            TopoMeshFace const f = stack.back();
            stack.pop_back();
            TopoMeshEdge const first = f->edge();
            if (!first) continue;
            TopoMeshEdge h = first;
            do {
                TopoMeshEdge const t = h->twin();
                if (t && t->face()) {
                    std::size_t const g = indexOf(t->face());
                    if (g < bySerial.size() && bySerial[g] == t->face() && !visited[g]) {
                        visited[g] = 1;
                        stack.push_back(t->face());
                    }
                }
                h = h->next();
            } while (h && h != first);
        }
    }
    return count;
}

void meshSubsetFromEdge(TopoMesh const& mesh, TopoMeshEdge edge, vx::vector<TopoMeshEdge>& line, bool& open) {
    open = false;
    if (!edge) return;
    constexpr std::size_t maxEdges = 200;
    std::size_t const base = line.size();
    line.push_back(edge);
    open = true;
    bool forward = true;
    TopoMeshEdge c = edge;
    while (line.size() - base < maxEdges) {
        TopoMeshEdge const n = continueLine(c, forward);
        if (n) {
            if (n == edge || n == edge->twin()) {
                open = false;
                break;
            }
            if (forward)
                line.push_back(n);
            else
                line.insert(line.begin() + static_cast<std::ptrdiff_t>(base), n);
            c = n;
        } else if (forward) {
            forward = false;
            c = edge;
        } else {
            break;
        }
    }
}

void meshTriSubsetMembership(CompactMesh const& mesh, vx::list<vx::Reference<MeshSubset>> const& subsets,
                             Remap& remap) {
    int const numTriangles = mesh.getNumTriangles();
    remap.resize(numTriangles, static_cast<int>(subsets.size()));
    std::fill(remap.data(), remap.data() + remap.getDomainSize(), -1);
    int index = 0;
    for (vx::Reference<MeshSubset> const& subset : subsets) {
        if (subset) {
            int const n = subset->getNumTriangles();
            int const* tris = subset->getTriangles();
            for (int k = 0; k < n; ++k) {
                if (inRange(tris[k], numTriangles)) remap.set(tris[k], index);
            }
        }
        ++index;
    }
}

void meshVertSubsetMembership(CompactMesh const& mesh, vx::list<vx::Reference<MeshSubset>> const& subsets,
                              ArrayOfSets& sets) {
    int const numVertices = mesh.getNumVertices();
    Array<int> offsets(numVertices + 1);
    for (vx::Reference<MeshSubset> const& subset : subsets) {
        if (!subset) continue;
        int const n = subset->getNumVertices();
        int const* verts = subset->getVertices();
        for (int k = 0; k < n; ++k) {
            if (inRange(verts[k], numVertices)) ++offsets[verts[k] + 1];
        }
    }
    for (int v = 0; v < numVertices; ++v) offsets[v + 1] += offsets[v];
    Array<int> members(offsets[numVertices], -1);
    Array<int> cursor(offsets.data(), numVertices);
    int index = 0;
    for (vx::Reference<MeshSubset> const& subset : subsets) {
        if (subset) {
            int const n = subset->getNumVertices();
            int const* verts = subset->getVertices();
            for (int k = 0; k < n; ++k) {
                if (inRange(verts[k], numVertices)) members[cursor[verts[k]]++] = index;
            }
        }
        ++index;
    }
    sets.swapArrays(offsets, members);
}

void meshSwap(CompactMesh& a, CompactMesh& b) {
    if (&a == &b) return;
    CompactMesh::swap(a, b);
    MeshModification noticeA(a, MeshModification::IndicesChanged);
    MeshModification noticeB(b, MeshModification::IndicesChanged);
    for (CompactMesh const* m : {&a, &b}) {
        for (int i = 0; i < m->getNumAttributes(); ++i) {
            MeshAttributes const* attributes = m->getAttributes(i);
            if (!attributes) continue;
            noticeA.vertexAttribsModified(attributes->getName());
            noticeB.vertexAttribsModified(attributes->getName());
        }
    }
    for (MeshModification* notice : {&noticeA, &noticeB}) {
        if (a.hasPolygons() || b.hasPolygons()) notice->polygonsModified();
        if (a.hasStripsOrFans() || b.hasStripsOrFans()) notice->stripsAndFansModified();
        if (a.hasTriangleNormals() || b.hasTriangleNormals()) notice->triangleNormalsModified();
        if (a.hasLines() || b.hasLines()) notice->linesModified();
        if (a.hasLineStrips() || b.hasLineStrips()) notice->lineStripsModified();
    }
    a.modified(noticeA);
    b.modified(noticeB);
}

bool invertRemap(Remap const& remap, ArrayOfSets& sets) {
    int const domain = remap.getDomainSize();
    if (domain == 0) {
        sets.clear();
        return true;
    }
    int const* map = remap.data();
    int largest = 0;
    int numPairs = 0;
    for (int i = 0; i < domain; ++i) {
        if (map[i] >= 0) {
            ++numPairs;
            largest = std::max(largest, map[i]);
        }
    }
    // No image at all, or one too large to number the sets with an int.
    if (numPairs == 0 || largest >= INT_MAX - 1) return false;
    int const numSets = largest + 1;
    Array<int> offsets(numSets + 1);
    for (int i = 0; i < domain; ++i) {
        if (map[i] >= 0) ++offsets[map[i] + 1];
    }
    for (int k = 0; k < numSets; ++k) offsets[k + 1] += offsets[k];
    Array<int> members(numPairs);
    Array<int> cursor(offsets.data(), numSets);
    for (int i = 0; i < domain; ++i) {
        if (map[i] >= 0) members[cursor[map[i]]++] = i;
    }
    sets.swapArrays(offsets, members);
    return true;
}

} // namespace vxGeom
