#pragma once
// Persistence simplification of the complex: a saddle and one of its extrema cancel each other.
// The saddle goes with its arcs, the extremum at the candidate arc's end goes, and the arcs that
// ended at that extremum are rerouted to another extremum of the same type at the saddle (the
// target). Each pass has a kind that decides which saddle arcs are candidates and in what order;
// the pipeline runs the passes by mode (ten modes, see PersistenceSimplification).
//
// The working mesh's vertex visited flag serves as the constrained mark during a call: set on both
// ends of every boundary and feature edge, clear elsewhere; cleared everywhere when the call ends.
//
// Errors are GridlaneError pointers thrown to the wrapper of the running step.

#include <cstdint>
#include <map>
#include <unordered_map>

#include "MSC/MSCImp.h"

namespace Gridlane {

// The kinds of simplification pass. No kind has the value 8.
enum SimplificationKind : int {
    eSimplifyByWave = 0,         // arcs to low-contrast extrema, by wave value
    eSimplifyValenceOne = 1,     // extrema of valence one
    eSimplifyValenceTwo = 2,     // extrema of valence two
    eSimplifyCloseCriticals = 3, // extrema close to the opposite one
    eSimplifySingular3454 = 4,
    eSimplifySingular3445 = 5,
    eSimplifySingular3355 = 6,
    eSimplifySingular3455 = 7, // no rule accepts an arc of this kind
    eSimplifyBadBoundary = 9,  // bad configurations at the boundary
    // An interior saddle whose two arcs of one direction end at the same extremum: its quasi-dual
    // cell would have that extremum at two opposite corners, a patch no quad can stand for. The
    // saddle cancels with the nearer (in wave value) of its two other ends.
    eSimplifyPinchedSaddle = 10,
};

// A candidate arc, from a saddle (node 0) to an extremum (node 1), and its sort value. A null arc
// stands for no candidate.
struct SimplificationCandidate {
    MSCArc* arc = nullptr;
    float value = 0.0f;
};
// The candidates of a pass in ascending order of value, equal values in the order they came.
// Erasing an arc's candidates is constant time: the entries stay behind and are skipped (an arc
// collected again after an erase gets live entries again).
class GL_EXPORT CandidateList {
  public:
    void push_back(SimplificationCandidate const& c);
    // Every entry of the arc goes (only the pointer is compared).
    void erase(MSCArc const* arc);
    void clear();
    bool empty();
    // The first live candidate; the list must not be empty.
    SimplificationCandidate front();
    // The live candidates in order.
    vx::vector<SimplificationCandidate> entries() const;
    std::size_t size() const { return m_entries.size(); }

  private:
    struct Key {
        float value;
        std::uint64_t order;
        bool operator<(Key const& o) const { return value < o.value || (value == o.value && order < o.order); }
    };
    struct Entry {
        SimplificationCandidate candidate;
        std::uint64_t generation;
    };
    bool live(Entry const& e) const;
    std::map<Key, Entry> m_entries;
    std::unordered_map<MSCArc const*, std::uint64_t> m_generation;
    std::uint64_t m_order = 0;
};

// The candidate of arc for the kind, with the kind's value: the wave value at the end node's vertex
// (kind 0), 0 or 1 by whether the end node has valence one (kind 1) or two (kind 2), the end
// node's valence (kinds 3 to 9; 0 without end node).
GL_EXPORT SimplificationCandidate makeCandidate(MSCArc* arc, int kind);
// Erases every entry of the arc (only compares the pointer).
inline void eraseCandidates(CandidateList& list, MSCArc const* arc) { list.erase(arc); }

// Sets the visited flag on both ends of every boundary edge and every feature edge (curve type
// above 1) and clears it on every other vertex.
GL_EXPORT void MarkConstrainedVertices(MSCImp& complex);

// The driver: mode 0 runs a pass of kind 0, modes 2, 4, 5, 6 and 7 one pass of kinds 3, 4, 5, 6
// and 7, modes 1 and 3 none. Modes 8, 9 and 10 repeat the passes 0, 3, 4, 5, 6, 7, 1 (and 2 in
// modes 9 and 10; mode 10 with parameters.fixBoundaryPass runs 9 second, and mode 10 ends every
// repetition with the pinched-saddle pass) until a repetition removes no arc and no node (at most
// 100 repetitions); then, unless mode 10 runs the boundary
// pass, the quality improvement in its feature mode. Finally modes 8 to 10 check that no extremum
// of valence one is left (in modes 8 and 9 boundary extrema are exempt: only the boundary pass
// may remove them; "Still has valence one node!%d\n" fails the step) and logs "Still has valence 2
// node!%d\n" for an interior extremum of valence two without a one-sided arc left by modes 9 and 10.
GL_EXPORT void PersistenceSimplification(MSCImp& complex, vx::list<VertexStar>& saddles, int mode,
                                         Parameters const& parameters);
// Frees the saddle's star and makes its vertex a plain vertex of the complex (its constrained mark
// kept); its former deepest vertices are typed anew from the saddles still next to them.
GL_EXPORT void ReleaseSaddleVertex(MSCImp& complex, vxGeom::TopoMeshVertex v);
// The check that ends modes 8 to 10 (see above).
GL_EXPORT void CheckRemainingNodes(MSCImp& complex, int mode);
// One pass of the kind.
// Junctions (among the given ones) that no arc leaves any more, since the arc the others ran on
// along was removed: the arcs ending there are detached and left open (to be routed to an end
// again, or removed), and a junction left with no arc is freed. Returns the arcs opened, in the
// order of the junctions and of their arcs. Each junction must be alive.
GL_EXPORT vx::vector<MSCArc*> OpenArcsAtDeadJunctions(MSCImp& complex, vx::vector<MSCNode*> const& junctions);
GL_EXPORT void PersistenceSimplification(MSCImp& complex, vx::list<VertexStar>& saddles, int kind);

// Cancels the candidate's saddle with its extremum. True when the saddle went and endArcs (arcs
// without end node now) must be rerouted to target; false when nothing was cancelled or the pair
// was cancelled completely (a valence-one extremum).
GL_EXPORT bool InitializeSimplification(MSCImp& complex, SimplificationCandidate const& candidate,
                                        CandidateList& list, vx::vector<MSCArc*>& endArcs,
                                        vxGeom::TopoMeshVertex& target, int kind);
// Deletes every arc of the saddle (their candidates erased; for kinds 2 to 9 the saddles at the
// far ends collected again) and resets the saddle's vertex.
GL_EXPORT void PrepareSimplificationOrDeleteSaddleArcs(MSCImp& complex, MSCNode* saddle, MSCNode* removed,
                                                       CandidateList& list, int kind);
// Cuts the end arcs back to two vertices and joins them where they meet (junctions), so that
// what is left to reroute are arcs whose last vertex carries no node and lies on that arc alone.
// aPath: the vertices of the cancelled arc, saddle first.
GL_EXPORT void CreateJunctionAndUpdateEndArcs(MSCImp& complex, vx::vector<MSCArc*>& endArcs, CandidateList& list,
                                              vxGeom::TopoMeshVertex removedVertex,
                                              vxGeom::TopoMeshVertex saddleVertex, MSCNode* removed,
                                              bool ascending, int kind,
                                              vx::vector<vxGeom::TopoMeshVertex> const& aPath);

// Moves an extremum node along the boundary, one vertex per step (to the last one-ring neighbour
// when forward, else to the first), until it merges into a node or reaches target. At least one
// step. An extremum without arcs met on the way (one a repair emptied) is freed and walked over,
// unless it is of the node's own kind and stands on target. "The precondition of MergeNodesOnBoundary is not valid!\n" without node or target; "Can't
// merge saddle node!from->type() = %d\n" for a node that is not an extremum.
GL_EXPORT void MergeNodesOnBoundary(MSCImp& complex, MSCNode* node, vxGeom::TopoMeshVertex target, bool forward);

// ---- candidate rules

// The neighbourhood of a candidate arc at its saddle: the candidate, the opposite (i + 2), the next
// (i + 1) and the previous (i + 3) arc in fan order and the valences of their end nodes; for a
// boundary saddle of three arcs (candidate = the middle one) the previous arc is null.
struct SaddleInfo {
    MSCArc* candidate = nullptr;
    MSCArc* opposite = nullptr;
    MSCArc* next = nullptr;
    MSCArc* previous = nullptr;
    int Bq = 0, Br = 0, Bs = 0, Bp = 0;
    // The candidate's extremum may go.
    bool removable = false;
    // Kind 3: the opposite extremum is the neighbouring extremum of the candidate's along their
    // feature curve.
    bool adjacentOnCurve = false;
};
// Fills info and arcs (the saddle's arcs in fan order); 0 when the neighbourhood is incomplete,
// else 1. A boundary saddle of three arcs whose neighbourhood holds a junction fails with "Error!\n".
GL_EXPORT int getSaddleInfo(MSCImp& complex, MSCArc* arc, MSCNode* saddle, vx::vector<MSCArc*>& arcs,
                            SaddleInfo& info, int kind);

// getSaddleInfo for the arc at its own start node; false without start node or when incomplete.
GL_EXPORT bool readSaddleInfo(MSCImp& complex, MSCArc* arc, SaddleInfo& info, int kind);

// The extrema of a kind-3 candidate (candidate, next, opposite, previous) and their arcs.
struct CloseCriticalsShape {
    vxGeom::TopoMeshVertex ends[4];
    MSCArc* arcs[4] = {nullptr, nullptr, nullptr, nullptr};
};
// The cosine of the alignment angle of closeCriticalsShapeTest: 15 degrees.
inline constexpr double kCloseCriticalsAlignment = 0.96592582628906831;
// True when the candidate and the opposite arc are short against the other two (ratio below 0.4),
// their extrema nearly coincide, or the extrema lie along a cross direction (within 15 degrees)
// and the two arcs are shorter than a fifth of that direction's wave length (over the cosine).
GL_EXPORT bool closeCriticalsShapeTest(CloseCriticalsShape const& shape);

} // namespace Gridlane
