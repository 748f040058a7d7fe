/*
 * Types each mesh vertex by how often the wave value crosses the vertex's own value around its
 * ring of neighbours, and keeps the runs of higher and lower neighbours as wedges for saddles.
 * Bridge flags must be set first, because they turn would-be saddles into regular vertices. The
 * bridge test cuts a patch around each crease vertex and counts its Euler characteristic. It works
 * through labels, indices and visited flags stored on the mesh itself, so every test must leave
 * them at their rest values for the next one.
 */
#include "MSC/MSCClassifyVertices.h"

#include <algorithm>
#include <set>
#include <string>

#include "Cancel.h"
#include "Log.h"
#include "MeshUtilities.h"
#include "MeshWalks.h"
#include "PrincipalDirections.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

namespace Gridlane {

// A star that was not attached to its vertex belongs to this loop and is freed here. A cancel
// request stops between vertices, so the remaining ones keep whatever type and star they had
// before.
void classifyAllVertices(MSCImp& complex) {
    detectBridgeVertices(complex, 90.0, 4);
    for (TopoMeshVertex v : complex.mesh()->vertices()) {
        if (cancelRequested()) return;
        VertexStar* star = buildVertexStar(complex, v);
        if (getVertexStar(v) != star) {
            delete star;
        }
    }
}

namespace {

// The edge's label as a region-boundary count mark (see EulerCharacters).
void clearMarks(vx::vector<TopoMeshFace> const& F, vx::vector<TopoMeshEdge> const& E,
                vx::vector<TopoMeshVertex> const& V) {
    // The rest values are label -1, index -1 and not visited. The next patch may overlap this one
    // and relies on finding them outside its own lists.
    for (TopoMeshEdge e : E) setEdgeLabel(e, -1);
    for (TopoMeshFace f : F) setFaceVisited(f, false);
    for (TopoMeshVertex v : V) {
        setVertexIndex(v, -1);
        setVertexVisited(v, false);
    }
}

} // namespace

// While this runs, an edge label means: -1 not in the region, 1 inside, 2 on the boundary, 3 on
// the boundary and already walked. A vertex index holds the number of boundary edges at the
// vertex, and a visited face is one still in the region. Elements outside the lists must be at
// rest on entry, or they would be taken for part of the region.
void EulerCharacters(MSCImp&, vx::vector<TopoMeshFace>& F, vx::vector<TopoMeshEdge>& E, vx::vector<TopoMeshVertex>& V,
                     vx::vector<vx::vector<TopoMeshEdge>>& loops, int& characteristic, int& boundaryCount) {
    static char const* const kFunction = "Gridlane::EulerCharacters";
    for (TopoMeshEdge e : E) setEdgeLabel(e, 1);
    for (TopoMeshFace f : F) setFaceVisited(f, true);
    for (TopoMeshVertex v : V) setVertexIndex(v, 0);

    auto bump = [](TopoMeshVertex v, int by) { setVertexIndex(v, getVertexIndex(v) + by); };
    vx::vector<TopoMeshVertex> pinched;
    auto notePinched = [&](TopoMeshVertex v) {
        // Each boundary curve through a vertex adds two edges, so an ordinary boundary vertex
        // counts 2 and one where two curves touch counts 4. The visited flag keeps a vertex from
        // being queued twice.
        if (getVertexIndex(v) > 3 && !isVertexVisited(v)) {
            pinched.push_back(v);
            setVertexVisited(v, true);
        }
    };
    // The region boundary: edges without a twin or with a face outside the region.
    for (TopoMeshEdge e : E) {
        TopoMeshEdge const t = e->twin();
        bool const outside = !t || !isFaceVisited(e->face()) || !t->face() || !isFaceVisited(t->face());
        // Testing the label keeps an edge from being counted twice if both its halves are listed.
        if (outside && getEdgeLabel(e) != 2) {
            setEdgeLabel(e, 2);
            bump(e->origin(), 1);
            bump(e->destination(), 1);
            notePinched(e->origin());
            notePinched(e->destination());
        }
    }
    // Non-manifold vertices (more than two boundary edges) leave the region with their faces.
    for (std::size_t k = 0; k < pinched.size(); ++k) {
        // Copied, not referenced: removing this fan can expose new pinched vertices, which are
        // appended to the same vector during the loop and may move its storage.
        TopoMeshVertex const b = pinched[k];
        vx::vector<TopoMeshFace> fan;
        vx::vector<TopoMeshEdge> opposite;
        faceFan(b, fan, opposite);
        for (TopoMeshFace f : fan) {
            if (!isFaceVisited(f)) continue;
            forEachFaceEdge(f, [&](TopoMeshEdge h) {
                // The mark lives on both halves (edge setters write the twin).
                if (getEdgeLabel(h) == 2) {
                    // Removing a face toggles its edges. A boundary edge loses its last region
                    // face and drops out, while an inner edge becomes boundary. A spoke shared by
                    // two removed faces goes 1, 2, -1, and its end counts go up and back down, so
                    // it vanishes without a trace.
                    setEdgeLabel(h, -1);
                    bump(h->origin(), -1);
                    bump(h->destination(), -1);
                } else if (h->twin() && h->twin()->face() && isFaceVisited(h->twin()->face())) {
                    setEdgeLabel(h, 2);
                    bump(h->origin(), 1);
                    bump(h->destination(), 1);
                }
            });
        }
        // A second pass, because the counts are final only after all faces of the fan have toggled
        // their edges. A corner that now counts 0 has no region face left and is dropped with
        // index -1; other corners may have become pinched themselves.
        for (TopoMeshFace f : fan) {
            if (!isFaceVisited(f)) continue;
            setFaceVisited(f, false);
            forEachFaceEdge(f, [&](TopoMeshEdge h) {
                TopoMeshVertex const c = h->origin();
                if (getVertexIndex(c) == 0)
                    setVertexIndex(c, -1);
                else
                    notePinched(c);
            });
        }
        setVertexVisited(b, false);
    }
    // The final reset sees only the kept lists. That is enough because dropped edges, faces and
    // vertex indices already hold their rest values. Two triangles touching at one vertex lose
    // everything here: the shared vertex counts 4, both faces go, and the characteristic ends at
    // 0.
    if (!pinched.empty()) {
        vx::vector<TopoMeshEdge> keptE;
        vx::vector<TopoMeshVertex> keptV;
        vx::vector<TopoMeshFace> keptF;
        vx::vector<TopoMeshEdge> droppedE;
        vx::vector<TopoMeshVertex> droppedV;
        vx::vector<TopoMeshFace> droppedF;
        for (TopoMeshEdge e : E) (getEdgeLabel(e) != -1 ? keptE : droppedE).push_back(e);
        for (TopoMeshVertex v : V) (getVertexIndex(v) != -1 ? keptV : droppedV).push_back(v);
        for (TopoMeshFace f : F) (isFaceVisited(f) ? keptF : droppedF).push_back(f);
        for (TopoMeshVertex v : droppedV) setVertexVisited(v, false);
        E.swap(keptE);
        V.swap(keptV);
        F.swap(keptF);
    }
    characteristic = int(V.size()) - int(E.size()) + int(F.size());

    // Boundary loops, walked through the edges still marked 2 (walked ones get 3).
    boundaryCount = 0;
    // Marks are reset before throwing because detectBridgeVertices catches the error and carries
    // on. An edge left at 2 could otherwise be picked up as a boundary spoke in the next patch.
    auto fail = [&](int line, char const* format, int value, bool withValue) {
        clearMarks(F, E, V);
        if (withValue) throwGridlaneError(kFunction, mscfile::kClassify, line, format, value);
        throwGridlaneError(kFunction, mscfile::kClassify, line, "%s", format);
    };
    // Starts at the edge's origin and keeps taking a spoke labelled 2 until the current vertex has
    // none. For a triangle with edges ab, bc, ca, starting at ab, the walk takes ca, then bc, and
    // stops at b. First and last edge share b, so the loop closes.
    for (TopoMeshEdge e : E) {
        if (getEdgeLabel(e) != 2) continue;
        vx::vector<TopoMeshEdge> loop{e};
        setEdgeLabel(e, 3);
        TopoMeshVertex current = e->origin();
        std::size_t const bound = E.size() + 1;
        for (;;) {
            vx::vector<TopoMeshVertex> ring;
            vx::vector<TopoMeshEdge> spokes;
            oneRing(current, ring, spokes);
            TopoMeshEdge next;
            for (TopoMeshEdge s : spokes)
                if (getEdgeLabel(s) == 2) {
                    next = s;
                    break;
                }
            if (!next || loop.size() > bound) break;
            setEdgeLabel(next, 3);
            loop.push_back(next);
            current = next->origin() == current ? next->destination() : next->origin();
        }
        if (loop.size() < 3) fail(256, "Error!%d\n", int(loop.size()), true);
        TopoMeshEdge const first = loop.front(), last = loop.back();
        bool const closes = first->origin() == last->origin() || first->origin() == last->destination() ||
                            first->destination() == last->origin() || first->destination() == last->destination();
        if (!closes) fail(263, "Error!\n", 0, false);
        loops.push_back(std::move(loop));
        ++boundaryCount;
    }
    clearMarks(F, E, V);
    // Each loop counts as if a face were glued into it. A single triangle gives 3 - 3 + 1 = 1,
    // plus one loop makes 2; an annulus gives 0 plus two loops, also 2.
    characteristic += boundaryCount;
    if (characteristic != 2)
        logMessage("cha = %d, (v, e, f, b) = ( %d, %d, %d, %d)\n", characteristic, int(V.size()), int(E.size()),
                   int(F.size()), boundaryCount);
}

// Resets every mark on the mesh before testing, which gives EulerCharacters the clean start it
// needs. Only ends of steep edges are tested; all other vertices end with the bridge flag off.
void detectBridgeVertices(MSCImp& complex, double angle, int rings) {
    vxGeom::TopoMesh& mesh = *complex.mesh();
    std::set<TopoMeshVertex> sharp; // ordered by creation
    // The dihedral angles (two face normals each, read only) on the OpenMP threads; the marks and
    // the sharp set in edge order on this one.
    vx::vector<TopoMeshEdge> const edges = meshEdgeList(mesh);
    // One byte per edge, so each thread writes its own element and no locking is needed.
    vx::vector<unsigned char> steep(edges.size(), 0);
    runParallelLoop(static_cast<int>(edges.size()), ParallelSchedule::Static, [&](int k) {
        steep[static_cast<std::size_t>(k)] = dihedralAngleInDeg(edges[static_cast<std::size_t>(k)]) > angle ? 1 : 0;
    }, kSerialElementLoop);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        TopoMeshEdge const e = edges[k];
        setEdgeLabel(e, -1);
        setEdgeVisited(e, false);
        if (steep[k]) {
            sharp.insert(e->origin());
            sharp.insert(e->destination());
        }
    }
    for (TopoMeshFace f : mesh.faces()) setFaceVisited(f, false);
    for (TopoMeshVertex v : mesh.vertices()) {
        setVertexBridge(v, false);
        setVertexVisited(v, false);
        setVertexIndex(v, -1);
    }
    int count = 0;
    for (TopoMeshVertex v : sharp) {
        if (isVertexBridge(v)) continue;
        vx::vector<TopoMeshVertex> V;
        vx::vector<TopoMeshEdge> E;
        vx::vector<TopoMeshFace> F;
        collectRings(v, rings, V, E, F);
        // The rings serve only to measure a radius, the distance to their farthest vertex. The
        // patch is then collected again by that distance, so its extent does not follow the uneven
        // reach of the rings.
        double r = 0.0;
        for (TopoMeshVertex u : V) r = std::max(r, (u->point() - v->point()).length());
        V.clear();
        E.clear();
        F.clear();
        collectWithinRadius(v, float(r), V, E, F);
        vx::vector<vx::vector<TopoMeshEdge>> loops;
        int characteristic = 2, boundaries = 0;
        try {
            EulerCharacters(complex, F, E, V, loops, characteristic, boundaries);
        } catch (GridlaneError* error) {
            // A broken boundary walk is a matter of the heuristic, not of the complex: the
            // neighbourhood is not a clean disc, so the vertex is taken as a bridge.
            std::string reason = error->message;
            while (!reason.empty() && reason.back() == '\n') reason.pop_back();
            logMessage("Bridge test at a vertex (%g, %g, %g): %s; taken as a bridge vertex\n", v->point().x,
                       v->point().y, v->point().z, reason.c_str());
            // The error is thrown as a pointer, so it must be freed here. A characteristic of 0
            // then sends the vertex into the bridge branch below.
            delete error;
            characteristic = 0;
        }
        if (characteristic != 2) {
            setVertexBridge(v, true);
            ++count;
        }
    }
    logMessage("numBridgeVertices = %d\n", count);
}

// A comparison of 1 means v lies above the neighbour and -1 below. The signs split the ring into
// alternating runs, one wedge each, and the number of wedges decides the type. The sign flip
// between wedges relies on there being no third result.
VertexStar* buildVertexStar(MSCImp& complex, TopoMeshVertex v) {
    VertexStar* star = getVertexStar(v);
    if (star)
        star->m_wedges.clear();
    else
        star = new VertexStar(v);

    vx::vector<TopoMeshVertex> n;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(v, n, spokes);
    int const N = int(n.size());
    bool const boundary = v->onBoundary();
    if (N == 0) {
        complex.setVertexType(v, eRegular);
        return star;
    }
    auto compare = [&](TopoMeshVertex a, TopoMeshVertex b) { return compareWaveValue(a, b); };
    int const s0 = compare(v, n[0]);
    int k = 0;
    for (int i = 1; i < N; ++i)
        if (compare(v, n[std::size_t(i)]) != s0) {
            // k is the first neighbour whose sign differs from that of n[0], so a run starts there
            // and a closed ring walked from k never splits a run at the end of the list. It stays
            // 0 when all neighbours lie on one side of v.
            k = i;
            break;
        }

    vx::vector<Wedge>& wedges = star->m_wedges;
    // A boundary ring is not wrapped around, so the run before k becomes a wedge of its own. Its
    // deepest vertex is fixed to the ring's first neighbour, as the last wedge's is to the last
    // neighbour further down.
    if (boundary && k > 0) {
        Wedge w;
        w.m_ascending = s0 == -1;
        w.m_deepest = n[0];
        w.m_vertices.assign(n.begin(), n.begin() + k);
        wedges.push_back(std::move(w));
    }
    int s = s0;
    int i = k;
    bool firstWedge = true;
    bool done = false;
    while (!done) {
        // Position k already has the opposite sign to s0, so even the first wedge flips, except
        // when k is 0 and the whole ring has one sign.
        if (!(firstWedge && k == 0 && i == 0)) s = -s;
        firstWedge = false;
        Wedge w;
        w.m_ascending = s == -1;
        TopoMeshVertex best = n[std::size_t(i)];
        int taken = 0;
        for (;;) {
            TopoMeshVertex const q = n[std::size_t(i)];
            w.m_vertices.push_back(q);
            // Picks the highest neighbour in an ascending wedge (s is -1) and the lowest in a
            // descending one (s is 1).
            if (compare(best, q) == s) best = q;
            ++taken;
            if (boundary) {
                ++i;
                if (i >= N) {
                    done = true;
                    break;
                }
            } else {
                i = (i + 1) % N;
                if (i == k) {
                    done = true;
                    break;
                }
            }
            if (compare(v, n[std::size_t(i)]) != s) break;
        }
        w.m_deepest = best;
        wedges.push_back(std::move(w));
    }
    if (boundary && k > 0 && !wedges.empty()) wedges.back().m_deepest = n[std::size_t(N - 1)];

    // With signs + + - - + - around an inner vertex, k is 2 and the wedges are {2,3}, {4}, {5},
    // {0,1}: four, a saddle. Closed rings with a sign change always give an even count; odd counts
    // above one come from boundary vertices and are typed regular.
    int const m = int(wedges.size());
    int type = eRegular;
    if (!boundary && k == 0)
        type = s0 == 1 ? eMaximum : eMinimum;
    else if (m == 1)
        type = s0 == 1 ? eMaximum : eMinimum;
    else if (m == 2)
        type = eRegular;
    else if (m == 4)
        type = eSaddle;
    else if (m % 2 == 1 || m < 5)
        type = eRegular;
    else if (!boundary)
        type = eMonkeySaddle;
    else {
        // A boundary vertex keeps four wedges: wedges 1 to 3 merged into one.
        vx::vector<Wedge> reduced;
        // Six wedges up, down, up, down, up, down become up, down, up, down, so directions still
        // alternate. The merged wedge also holds the neighbours of wedge 2, which lie on the other
        // side of v's value, but its deepest vertex comes from wedge 1 alone.
        reduced.push_back(wedges[0]);
        Wedge merged;
        merged.m_ascending = !wedges[0].m_ascending;
        merged.m_deepest = wedges[1].m_deepest;
        for (int j = 1; j <= 3; ++j)
            merged.m_vertices.insert(merged.m_vertices.end(), wedges[std::size_t(j)].m_vertices.begin(),
                                     wedges[std::size_t(j)].m_vertices.end());
        reduced.push_back(std::move(merged));
        reduced.push_back(wedges[4]);
        reduced.push_back(wedges[5]);
        wedges.swap(reduced);
        type = eSaddle;
    }
    complex.setVertexType(v, type);
    // The bridge flag matters only here: a bridge vertex that is a maximum or minimum keeps its
    // type, while a saddle becomes regular and gets no star.
    if (type == eSaddle || type == eMonkeySaddle) {
        if (isVertexBridge(v)) {
            complex.setVertexType(v, eRegular);
            if (getVertexStar(v) == star) setVertexStar(v, nullptr); // the caller frees it
        } else {
            setVertexStar(v, star);
        }
    } else if (getVertexStar(v) == star) {
        // A rebuilt star of a vertex that is no longer a saddle is detached; the caller frees it.
        setVertexStar(v, nullptr);
    }
    return star;
}

} // namespace Gridlane
