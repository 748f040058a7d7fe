/*
 * Turns a quasi-dual complex into a layout of four-sided patches over the working mesh, simplifies
 * that layout in place and can refine it into one with four patches for each old one. The first
 * constructor numbers the mesh vertices and copies nodes, arc chains and vertex ownership out of
 * the complex; the refining constructor needs a layout whose status is 0. Side s of a patch runs
 * from corner s to corner s + 1 (mod 4), and its chain includes both end vertices. Nodes and
 * patches refer to each other by index, so corners, nodePatches, valences and vertexPatch must
 * change together.
 */
#include "ProcessMSC.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>

#include "Diagnostics.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "InterfaceImp.h"
#include "LayoutBorderCorners.h"
#include "LayoutCurveCorners.h"
#include "MSC/MSCImp.h"
#include "VertexOrigin.h"

using vxGeom::TopoMeshVertex;

namespace Gridlane {

namespace {

constexpr char const* kFile = "src/Components/Gridlane/src/ProcessMSC";
constexpr char const* kConstructor = "Gridlane::MSCResult::MSCResult";

// Only the first entry of the vertex's origin list decides; a vertex without a list, or with an
// empty one, counts as unmarked.
bool markedOf(TopoMeshVertex v) {
    vx::vector<VertexOrigin> const* const origins = getVertexOriginList(v);
    return origins && !origins->empty() && origins->front().marked;
}

// A negative index would wrap to a huge position, so -1 corners have to be filtered out before
// they get here.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

} // namespace

// The mesh belongs to the owner and is null without one, which is why the methods below test the
// result before using it.
vxGeom::TopoMesh* MSCResult::mesh() const { return owner ? owner->mesh : nullptr; }

// ---------------------------------------------------------------------------------------------
// Construction from the quasi-dual

MSCResult::MSCResult(InterfaceImp* owner_, MSC const* quasiDual) {
    // Stays 1 until the last statement of the constructor sets 0, so an early exit never looks
    // like a finished layout.
    status = 1;
    owner = owner_;
    vxGeom::TopoMesh* const m = mesh();
    int count = 0;
    // These numbers index vertexPatch and vertexListed, so renumbering the mesh later would detach
    // both tables from their vertices.
    if (m)
        for (TopoMeshVertex v : m->vertices()) setVertexIndex(v, count++);

    vx::vector<MSCNode const*> complexNodes;
    if (quasiDual) quasiDual->listNodes(complexNodes);
    // Maps the complex's node pointers to positions in nodes, because cells name their corners by
    // pointer while patches store indices.
    vx::map<MSCNode const*, int> nodeIndex;
    for (MSCNode const* n : complexNodes) {
        nodeIndex[n] = int(nodes.size());
        Node node;
        node.vertex = quasiDual->nodeVertex(n);
        node.marked = node.vertex && markedOf(node.vertex);
        nodes.push_back(node);
    }
    // 0 is also a real patch number, so vertexListed is what tells a vertex of patch 0 from one
    // that no patch lists.
    vertexPatch.assign(at(count), 0);
    vertexListed.assign(at(count), 0);
    int const cells = quasiDual ? quasiDual->numCells() : 0;
    patches.resize(at(cells));

    // A later call overwrites an earlier one: a vertex on an arc shared by patches 2 and 5 ends up
    // in patch 5, because cells are handled in rising order.
    auto listVertex = [&](TopoMeshVertex v, int patch) {
        int const i = getVertexIndex(v);
        if (!validIndex(i, vertexPatch.size())) return;
        vertexPatch[at(i)] = patch;
        vertexListed[at(i)] = 1;
    };
    // Stores the two ends of the offending arc in the diagnostic record before raising the error;
    // an empty arc has no ends, so the record's points are left as they were.
    auto topologyError = [&](vx::vector<TopoMeshVertex> const& arc) {
        DiagnosticRecord* const d = DiagnosticRecord::instance();
        if (!arc.empty()) {
            d->problemPoint = arc.front()->point();
            d->endPoint = arc.back()->point();
        }
        throwGridlaneError(kConstructor, kFile, __LINE__, "## Quasi-Dual MSC topo structure error!");
    };

    vx::vector<MSCNode const*> cellNodes;
    vx::vector<MSCArc const*> cellArcs;
    for (int a = 0; a < cells; ++a) {
        quasiDual->cellNodes(a, cellNodes);
        quasiDual->cellArcs(a, cellArcs);
        // Both counts are tested before the loops below, which read exactly four nodes and four
        // arcs.
        if (cellNodes.size() != 4 || cellArcs.size() != 4) {
            // A patch that is not four-sided: nothing later can use a partial layout, so none is
            // kept (the final mesh then has no faces).
            status = 2;
            patches.clear();
            nodes.clear();
            nodePatches.clear();
            return;
        }
        Patch& patch = patches[at(a)];
        for (int j = 0; j < 4; ++j) {
            auto const it = nodeIndex.find(cellNodes[at(j)]);
            if (it == nodeIndex.end()) {
                // The flag goes on the owner because an exception leaving a constructor leaves no
                // MSCResult behind to carry it.
                if (owner) owner->failed = true;
                throwGridlaneError(kConstructor, kFile, __LINE__, "Incorrect MSC, reference to a non existing node");
            }
            patch.corner[j] = it->second;
        }
        for (TopoMeshVertex v : quasiDual->cellVertices(a)) listVertex(v, a);
        for (MSCArc const* arc : cellArcs)
            for (TopoMeshVertex v : quasiDual->arcVertices(arc)) listVertex(v, a);
        for (int j = 0; j < 4; ++j) {
            // Arc j of a cell joins nodes j - 1 and j, while side s starts at corner s. So arc 0,
            // between nodes 3 and 0, becomes side 3, and arc 1 becomes side 0.
            int const s = (j + 3) % 4;
            vx::vector<TopoMeshVertex> const& chain = quasiDual->arcVertices(cellArcs[at(j)]);
            if (chain.empty()) topologyError(chain);
            TopoMeshVertex const first = chain.front(), last = chain.back();
            // Accepts the chain in either direction, as two neighbouring patches share one arc and
            // walk it opposite ways.
            auto joins = [&](TopoMeshVertex p, TopoMeshVertex q) {
                return (first == p && last == q) || (first == q && last == p);
            };
            if (!joins(nodes[at(patch.corner[s])].vertex, nodes[at(patch.corner[j])].vertex)) topologyError(chain);
            // The arc is kept as the identity of the side: splitSide uses it to give both
            // neighbours of an arc the same split vertex.
            patch.sourceArc[s] = cellArcs[at(j)];
            TopoMeshVertex const sv = quasiDual->nodeVertex(cellNodes[at(s)]);
            TopoMeshVertex const jv = quasiDual->nodeVertex(cellNodes[at(j)]);
            if (!joins(sv, jv)) topologyError(chain);
            // Each side is stored running from corner s to corner s + 1, so a chain that comes the
            // other way round is reversed. Refinement relies on this when it hands out first and
            // second halves.
            if (first == sv && last == jv)
                patch.side[s] = chain;
            else
                patch.side[s].assign(chain.rbegin(), chain.rend());
        }
    }
    updateNodePatches();
    status = 0;
}

// Rebuilds valences and patch lists from the corners alone. A patch that has a node at two corners
// adds 2 to its valence and appears twice in its list; the clean-up methods depend on that count.
void MSCResult::updateNodePatches() {
    nodePatches.assign(nodes.size(), {});
    for (Node& n : nodes) n.valence = 0;
    for (std::size_t p = 0; p < patches.size(); ++p)
        for (int c : patches[p].corner) {
            if (c < 0) continue;
            ++nodes[at(c)].valence;
            nodePatches[at(c)].push_back(int(p));
        }
}

// Sums in unsigned arithmetic, where overflow wraps by definition. The sum doesn't depend on the
// order of patches or nodes, so two layouts that differ only by a reordering of equal terms give
// the same value.
int MSCResult::checksum() const {
    std::uint32_t sum = 0;
    for (Patch const& p : patches) {
        for (int c : p.corner) sum += std::uint32_t(c);
        for (auto const& side : p.side)
            for (TopoMeshVertex v : side) sum += std::uint32_t(getVertexIndex(v));
    }
    for (Node const& n : nodes) sum += std::uint32_t(getVertexIndex(n.vertex) + n.valence);
    for (int e : vertexPatch) sum += std::uint32_t(e);
    return static_cast<int>(sum);
}

// ---------------------------------------------------------------------------------------------
// Accessors

int MSCResult::getPatchCornerNode(int patch, int corner) const {
    // The range checks in these accessors are asserts and vanish when NDEBUG is defined, so
    // callers have to pass valid numbers themselves.
    assert(validIndex(patch, patches.size()) && corner >= 0 && corner < 4);
    return patches[at(patch)].corner[corner];
}
TopoMeshVertex MSCResult::getNodeVertex(int node) const {
    assert(validIndex(node, nodes.size()));
    return nodes[at(node)].vertex;
}
int MSCResult::getNodeValence(int node) const {
    assert(validIndex(node, nodes.size()));
    return nodes[at(node)].valence;
}
bool MSCResult::isNodeMarked(int node) const {
    assert(validIndex(node, nodes.size()));
    return nodes[at(node)].marked;
}
// The corner must hold a node; a corner set to -1 by removeNode can't be looked up.
TopoMeshVertex MSCResult::getPatchCornerVertex(int patch, int corner) const {
    return getNodeVertex(getPatchCornerNode(patch, corner));
}
int MSCResult::getPatchCornerValence(int patch, int corner) const {
    return getNodeValence(getPatchCornerNode(patch, corner));
}
int MSCResult::getVertexPatch(TopoMeshVertex v) const {
    assert(validIndex(getVertexIndex(v), vertexPatch.size()));
    return vertexPatch[at(getVertexIndex(v))];
}
// Counts vertices, not edges, with both corners included: a side of three edges has size 4.
int MSCResult::getPatchSideSize(int patch, int side) const {
    assert(validIndex(patch, patches.size()) && side >= 0 && side < 4);
    return int(patches[at(patch)].side[side].size());
}
TopoMeshVertex MSCResult::getPatchSideVertex(int patch, int side, int position) const {
    assert(validIndex(position, at(getPatchSideSize(patch, side))));
    return patches[at(patch)].side[side][at(position)];
}
// Returns a copy, which stays as it was when a later clean-up edits the lists. A patch number can
// occur more than once in it.
vx::vector<int> MSCResult::getNodePatches(int node) const {
    assert(validIndex(node, nodePatches.size()));
    return nodePatches[at(node)];
}

// ---------------------------------------------------------------------------------------------
// Clean-up

void MSCResult::removeNode(int n) {
    int const last = int(nodes.size()) - 1;
    nodes[at(n)] = nodes[at(last)];
    nodePatches[at(n)] = nodePatches[at(last)];
    nodes.resize(at(last));
    nodePatches.resize(at(last));
    for (Patch& p : patches)
        for (int& c : p.corner) {
            // The order matters. With n = 2 and last = 5, corner 2 becomes -1 and corner 5 becomes
            // 2; testing for last first would turn the moved node's corners into -1 as well.
            if (c == n) c = -1;
            if (c == last) c = n;
        }
}

// Takes p out of its corners' lists and valences, gives its vertices to heir and moves the last
// patch into the gap. Patch numbers held by a caller, heir included, may change with this.
void MSCResult::removePatch(int p, int heir) {
    // Runs once for each corner, so a node at two corners of p loses two list entries and two from
    // its valence, matching how updateNodePatches counted them.
    for (int c : patches[at(p)].corner) {
        if (c < 0) continue;
        vx::vector<int>& list = nodePatches[at(c)];
        auto const it = std::find(list.begin(), list.end(), p);
        if (it != list.end()) list.erase(it);
        --nodes[at(c)].valence;
    }
    int const last = int(patches.size()) - 1;
    // Nothing has to move when p is the last patch, and the general path below would copy the
    // patch onto itself and then index past the shortened array.
    if (p == last) {
        for (int& e : vertexPatch)
            if (e == p) e = heir;
        patches.pop_back();
        return;
    }
    patches[at(p)] = patches[at(last)];
    patches.pop_back();
    // The moved patch keeps its corners but has a new number, so its nodes' lists must say p where
    // they said last.
    for (int c : patches[at(p)].corner) {
        if (c < 0) continue;
        for (int& e : nodePatches[at(c)])
            if (e == last) e = p;
    }
    // Two steps per entry: p's vertices go to the heir, then the moved patch's follow it (an heir
    // that was the last patch is now at p).
    for (int& e : vertexPatch) {
        // With p = 1, last = 4 and heir = 4, an entry 1 becomes 4 and then 1 again, which is where
        // the heir now sits. With heir = 2, entry 1 stays at 2 and entry 4 becomes 1.
        if (e == p) e = heir;
        if (e == last) e = p;
    }
}

// Removes folded patches: a node with a single patch whose two neighbouring corners are the same
// node, so that two sides of the patch lie against each other. Returns how many were removed.
// Nodes already passed aren't visited again, even when a removal lowers their valence.
int MSCResult::removeValenceOneNodes() {
    int removed = 0;
    for (int i = 0; i < int(nodes.size());) {
        if (nodes[at(i)].valence != 1 || nodePatches[at(i)].empty()) {
            ++i;
            continue;
        }
        int const c = nodePatches[at(i)].front();
        Patch const& patch = patches[at(c)];
        int j = 0;
        while (j < 4 && patch.corner[j] != i) ++j;
        if (j == 4) {
            ++i;
            continue;
        }
        // The corners on both sides of i must be one node d. For i at corner 1, corners 2 and 0
        // are compared.
        int const d = patch.corner[(j + 1) % 4];
        if (d < 0 || d != patch.corner[(j + 3) % 4]) {
            ++i;
            continue;
        }
        int heir = -1;
        // d lists c twice, since it holds two of its corners, so the search skips c rather than
        // taking the first entry.
        for (int q : nodePatches[at(d)])
            if (q != c) {
                heir = q;
                break;
            }
        // A fold whose far node has no other patch has nowhere to give its vertices: it stays.
        if (heir < 0) {
            ++i;
            continue;
        }
        // The node goes first: that sets its corner in c to -1, which removePatch skips. In the
        // other order the patch would already be gone when the node's corner is cleared. The index
        // i isn't advanced, because the last node has moved into this slot.
        removeNode(i);
        removePatch(c, heir);
        ++removed;
    }
    return removed;
}

// Merges the two patches around a node that has only those two, when they share both sides that
// meet there; the union is again four-sided. Returns the number of merges.
int MSCResult::removeValenceTwoNodes() {
    int removed = 0;
    for (int i = 0; i < int(nodes.size());) {
        if (nodes[at(i)].valence != 2 || nodePatches[at(i)].size() != 2) {
            ++i;
            continue;
        }
        int const d = nodePatches[at(i)][0], c = nodePatches[at(i)][1];
        // One patch listed twice would merge with itself.
        if (d == c) {
            ++i;
            continue;
        }
        Patch& pd = patches[at(d)];
        Patch const& pc = patches[at(c)];
        int j = 0, k = 0;
        while (j < 4 && pd.corner[j] != i) ++j;
        while (k < 4 && pc.corner[k] != i) ++k;
        // The patches run round i in the same sense, so the corner after i in one must be the
        // corner before i in the other, on both sides. Otherwise they don't share two sides and
        // the union wouldn't have four corners.
        if (j == 4 || k == 4 || pc.corner[(k + 3) % 4] != pd.corner[(j + 1) % 4] ||
            pd.corner[(j + 3) % 4] != pc.corner[(k + 1) % 4]) {
            ++i;
            continue;
        }
        // o and u are the corners opposite i in the two patches, g and e the shared neighbours of
        // i as numbered in pd, and h is the corner of pc that equals g.
        int const o = (j + 2) % 4, g = (j + 3) % 4, e = (j + 1) % 4, h = (k + 1) % 4, u = (k + 2) % 4;
        // The union's corners and sides, each taken from one of the two patches.
        struct Take {
            Patch const* patch;
            int index;
        };
        // With i at corner 0 of both patches, the union has corners pd 2, pd 3, pc 2, pd 1 and
        // sides pd 2, pc 1, pc 2, pd 1. Each side still starts at the corner with its own number.
        Take const cornerFrom[4] = {{&pd, o}, {&pd, g}, {&pc, u}, {&pd, e}};
        Take const sideFrom[4] = {{&pd, o}, {&pc, h}, {&pc, u}, {&pd, e}};
        // Built in a separate patch because the tables above point into pd, which must stay intact
        // until everything has been read.
        Patch merged;
        for (int t = 0; t < 4; ++t) {
            merged.corner[t] = cornerFrom[t].patch->corner[cornerFrom[t].index];
            merged.side[t] = sideFrom[t].patch->side[sideFrom[t].index];
            merged.sourceArc[t] = sideFrom[t].patch->sourceArc[sideFrom[t].index];
        }
        int const newCorner = pc.corner[u];
        pd = merged;
        // The opposite corner of pc now belongs to d too. It is added here, and removePatch takes
        // c away from it below, so its valence ends unchanged, while the two shared neighbours
        // each lose one.
        if (newCorner >= 0) {
            ++nodes[at(newCorner)].valence;
            nodePatches[at(newCorner)].push_back(d);
        }
        // The removed node's slot is refilled by the last node; c's by the last patch.
        removeNode(i);
        removePatch(c, d);
        ++removed;
    }
    return removed;
}

// Returns the split operation that the turnSides methods pass on. The callable holds plain
// pointers to the mesh or complex, so it must not outlive them. Without a mesh the result is
// empty.
WorkingEdgeSplit MSCResult::workingEdgeSplit() const {
    vxGeom::TopoMesh* const m = mesh();
    if (!m) return {};
    // Splits go through the complex, which keeps every attribute of the working mesh (and its own
    // tables) up to date; an edge it refuses is not split.
    MSCImp* const complex = owner ? dynamic_cast<MSCImp*>(owner->complex) : nullptr;
    WorkingEdgeSplit split = [m](vxGeom::TopoMeshEdge e) { return splitWorkingEdgeAtMidpoint(*m, e); };
    if (complex)
        split = [complex](vxGeom::TopoMeshEdge e) {
            TopoMeshVertex w;
            vx::vector<vxGeom::TopoMeshFace> faces;
            vx::vector<TopoMeshVertex> vertices;
            vx::vector<vxGeom::TopoMeshEdge> edges;
            try {
                // Only w is needed here; the lists of new faces, vertices and edges are dropped.
                splitEdgeAtMidpoint(w, *complex, e->face(), e, faces, vertices, edges);
            } catch (GridlaneError* error) {
                // An edge along an arc: the layout has taken what it needs of the complex's arcs.
                delete error;
                return splitWorkingEdgeAtMidpoint(*complex->mesh(), e);
            }
            return w;
        };
    return split;
}

int MSCResult::turnSidesAtReflexBorderCorners() {
    vxGeom::TopoMesh* const m = mesh();
    if (!m) return 0;
    // The qualified name is needed: inside the class, the plain name finds this member, which
    // takes no arguments, and hides the namespace function.
    return Gridlane::turnSidesAtReflexBorderCorners(*this, *m, workingEdgeSplit());
}

int MSCResult::turnSidesAtFlatCurveCorners() {
    vxGeom::TopoMesh* const m = mesh();
    if (!m) return 0;
    return Gridlane::turnSidesAtFlatCurveCorners(*this, *m, workingEdgeSplit());
}

int MSCResult::turnSidesAtCrowdedBorderNodes() {
    vxGeom::TopoMesh* const m = mesh();
    if (!m) return 0;
    return Gridlane::turnSidesAtCrowdedBorderNodes(*this, *m, workingEdgeSplit());
}

// Looks for two different patches that run from node a to node b in the same direction. Neighbours
// across a shared side run it in opposite directions, so such a hit means two sides join the same
// pair of nodes. It reads nodePatches, which must be up to date.
bool MSCResult::hasRepeatedCornerPair() const {
    for (std::size_t p = 0; p < patches.size(); ++p)
        for (int s = 0; s < 4; ++s) {
            int const a = patches[p].corner[s], b = patches[p].corner[(s + 1) % 4];
            if (a < 0 || b < 0) continue;
            for (int q : nodePatches[at(a)]) {
                if (q == int(p)) continue;
                for (int t = 0; t < 4; ++t)
                    if (patches[at(q)].corner[t] == a && patches[at(q)].corner[(t + 1) % 4] == b) return true;
            }
        }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Refinement

int MSCResult::findOrAddNode(TopoMeshVertex v) {
    auto const it = vertexNode.find(v);
    if (it != vertexNode.end()) return it->second;
    int const index = int(nodes.size());
    vertexNode[v] = index;
    Node node;
    node.vertex = v;
    node.marked = markedOf(v);
    nodes.push_back(node);
    return index;
}

// Cuts a side in two at a vertex near its middle that isn't a node yet. The split vertex ends
// first and starts second. Returns a null vertex, with both halves untouched, when there is none
// to use.
TopoMeshVertex MSCResult::splitSide(vx::vector<TopoMeshVertex> const& chain, MSCArc const* arc,
                                    vx::vector<TopoMeshVertex>& first, vx::vector<TopoMeshVertex>& second) {
    TopoMeshVertex split;
    // The neighbour sees the same arc reversed, and its own search could pick another vertex: in a
    // chain of 6 the middle is position 2 from one end, which is position 3 from the other. The
    // first choice is therefore reused.
    auto const known = arcSplitVertex.find(arc);
    if (known != arcSplitVertex.end()) {
        split = known->second;
    } else {
        int const n = int(chain.size());
        int const m = (n - 1) / 2;
        auto isFree = [&](int position) {
            int const index = getVertexIndex(chain[at(position)]);
            return validIndex(index, vertexIsNode.size()) && !vertexIsNode[at(index)];
        };
        // Searches outwards from the middle, trying the later position first. For n = 6 the order
        // is 2, 3, 1, 4, 0, 5.
        for (int i = 0; i < n && !split; ++i) {
            if (m + i < n && isFree(m + i))
                split = chain[at(m + i)];
            else if (m - i >= 0 && isFree(m - i))
                split = chain[at(m - i)];
        }
        // A failed search is stored as well, so the other patch on this arc gets the same null
        // result.
        arcSplitVertex[arc] = split;
    }
    if (!split) return split;
    int const index = getVertexIndex(split);
    // Taken vertices are marked so that no other arc's split and no patch centre can land on them.
    if (validIndex(index, vertexIsNode.size())) vertexIsNode[at(index)] = 1;
    auto const where = std::find(chain.begin(), chain.end(), split);
    if (where == chain.end()) return TopoMeshVertex();
    first.assign(chain.begin(), where + 1);
    second.assign(where, chain.end());
    return split;
}

// Builds the refined layout: coarse patch e becomes patches 4e to 4e + 3, and sub-patch k keeps
// coarse corner k as its own corner k. An unfinished coarse layout only passes its status on.
MSCResult::MSCResult(Refine, MSCResult const& coarse) {
    status = 1;
    owner = coarse.owner;
    if (coarse.status != 0) {
        status = coarse.status;
        return;
    }
    vertexPatch = coarse.vertexPatch;
    vertexListed = coarse.vertexListed;
    std::size_t const P = coarse.patches.size();
    patches.resize(4 * P);
    vx::vector<float> bestSpread(P, FLT_MAX);
    vx::vector<TopoMeshVertex> centre(P);
    vertexIsNode.assign(coarse.vertexPatch.size(), 0);
    auto markNode = [&](TopoMeshVertex v) {
        int const i = getVertexIndex(v);
        if (validIndex(i, vertexIsNode.size())) vertexIsNode[at(i)] = 1;
    };
    // All coarse nodes are marked before the first split, as a chain may also run through the
    // corner of a patch handled later.
    for (Patch const& p : coarse.patches)
        for (int c : p.corner)
            if (c >= 0) markNode(coarse.nodes[at(c)].vertex);

    auto tooLow = [&]() {
        status = 4;
        throwGridlaneError(kConstructor, kFile, __LINE__, "Too low resolution");
    };
    for (std::size_t e = 0; e < P; ++e) {
        Patch const& cp = coarse.patches[e];
        Patch* sub = &patches[4 * e];
        for (int k = 0; k < 4; ++k) sub[k].corner[k] = findOrAddNode(coarse.nodes[at(cp.corner[k])].vertex);
        // Side s: its first half goes to sub-patch s, its second half to sub-patch s + 1.
        TopoMeshVertex splits[4];
        for (int s = 0; s < 4; ++s) {
            // Side s runs from corner s to corner s + 1, so each half lands in the sub-patch at
            // its end, still as side s. The two sides of a sub-patch that meet at the centre get
            // no chain here.
            splits[s] = splitSide(cp.side[s], cp.sourceArc[s], sub[s].side[s], sub[(s + 1) % 4].side[s]);
            if (!splits[s]) tooLow();
        }
        for (int s = 0; s < 4; ++s) {
            int const node = findOrAddNode(splits[s]);
            // The split of side s is the corner after coarse corner s in sub-patch s and the
            // corner before coarse corner s + 1 in the next. For s = 3 those are corner 0 of
            // sub-patch 3 and corner 3 of sub-patch 0.
            sub[s].corner[(s + 1) % 4] = node;
            sub[(s + 1) % 4].corner[s] = node;
        }
    }

    // Centres (the vertex whose distances to the four corners spread least) and quadrants.
    if (vxGeom::TopoMesh* const m = mesh()) {
        for (TopoMeshVertex v : m->vertices()) {
            int const index = getVertexIndex(v);
            if (!validIndex(index, vertexPatch.size()) || !vertexListed[at(index)]) continue;
            // Read from the coarse table, since vertexPatch is being overwritten with refined
            // numbers in this same loop.
            int const e = coarse.vertexPatch[at(index)];
            if (!validIndex(e, P)) continue;
            float d[4];
            for (int k = 0; k < 4; ++k)
                d[k] = static_cast<float>((v->point() - coarse.nodes[at(coarse.patches[at(e)].corner[k])].vertex->point()).length());
            float const lo = std::min(std::min(d[0], d[1]), std::min(d[2], d[3]));
            float const hi = std::max(std::max(d[0], d[1]), std::max(d[2], d[3]));
            float const spread = hi - lo;
            // Each vertex belongs to one coarse patch, so no two patches can choose the same
            // centre. The strict comparison keeps the first vertex in mesh order when spreads are
            // equal.
            if (spread < bestSpread[at(e)] && !vertexIsNode[at(index)]) {
                bestSpread[at(e)] = spread;
                centre[at(e)] = v;
            }
            int quadrant = 0;
            // Exact comparison works because lo is one of the four values; when corners are
            // equally near, the highest number wins.
            for (int k = 1; k < 4; ++k)
                if (d[k] == lo) quadrant = k;
            // A vertex of coarse patch 3 that lies nearest to corner 2 goes to patch 14.
            vertexPatch[at(index)] = 4 * e + quadrant;
        }
    }
    for (std::size_t e = 0; e < P; ++e) {
        if (!centre[e]) tooLow(); // no free vertex inside the patch
        int const node = findOrAddNode(centre[e]);
        Patch* sub = &patches[4 * e];
        // The centre sits opposite the coarse corner, at corner (k + 2) % 4 of sub-patch k.
        sub[0].corner[2] = node;
        sub[1].corner[3] = node;
        sub[2].corner[0] = node;
        sub[3].corner[1] = node;
    }
    // Has to wait until all corners are set, because it indexes nodes by them and counts each one.
    updateNodePatches();
    status = 0;
}

} // namespace Gridlane
