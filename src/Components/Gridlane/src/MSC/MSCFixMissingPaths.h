#pragma once
// Region path connection: growing an arc from its current end vertex to a fixed target vertex
// along a shortest path over mesh edges inside a region of the complex.
//
// A region is given as four vectors the caller owns and the functions may rewrite: its vertices V,
// its faces F, its edges E (arc-free interior half-edges) and the arcs A along its border, as
// collectRegion and collectRegionArcs fill them from a seed face. The path avoids saddles and
// vertices of the other direction's kind, may use the border arcs that lead to the target, stops
// at the first vertex that carries a node or an arc, and the region is refined (at most twice)
// when no path fits.
//
// Marks: the vertex index (0 allowed and not settled, 1 settled or excluded) and the edge label
// (1 blocked); every function puts back -1 on what it marked.

#include <map>
#include <set>

#include "MSC/MSCImp.h"

namespace Gridlane {

// Connects arc (whose last vertex is start) to end inside the region of seed. When F is empty the
// region is gathered from seed first (V, F, E and A). end and then start are appended to V. When
// no path is found the region is refined (refineRegion, keeping keepEdges whole) and the search
// runs again, at most twice; with a star, the arc is then cut back to its saddle and restarts at
// the deepest of the star's wedge (whose place the refinement may have moved). After a refinement
// the refined triangles are merged back (coarsenRegion, the vertices of V kept) and V, F and E
// describe the coarsened region: F its faces, V and E the free vertices and arc-free edges of
// those faces. mode 1: a path that ends on another arc follows that arc to its end; any other
// mode makes a junction there. True when the arc was connected.
GL_EXPORT bool ConnectInRegion(MSCImp& complex, vxGeom::TopoMeshFace seed,
                               vx::vector<vxGeom::TopoMeshEdge> const& keepEdges, vxGeom::TopoMeshVertex start,
                               vxGeom::TopoMeshVertex end, MSCArc* arc, vx::vector<vxGeom::TopoMeshVertex>& V,
                               vx::vector<vxGeom::TopoMeshFace>& F, vx::vector<vxGeom::TopoMeshEdge>& E,
                               vx::vector<MSCArc*>& A, int mode, VertexStar* star, int wedge);

// One try: when start is end, the arc ends at end's node (false when end has no node). Otherwise
// the edges of blockedEdges are closed, a path is searched (FindRegionPath) and the arc extended
// along it: to the node on the path's end, or through the arc met there (a junction, or with mode
// 1 along that arc to its end). False when no path was found.
GL_EXPORT bool ConnectAlongRegionPath(MSCImp& complex, vxGeom::TopoMeshFace seed, vxGeom::TopoMeshVertex start,
                                      vxGeom::TopoMeshVertex end, MSCArc* arc, vx::vector<vxGeom::TopoMeshVertex>& V,
                                      vx::vector<vxGeom::TopoMeshVertex> const& blockedVertices,
                                      vx::vector<vxGeom::TopoMeshEdge> const& blockedEdges, vx::vector<MSCArc*>& A,
                                      int mode);

// The path from start toward end through the region's candidates, cut at the first vertex after
// start that carries a node or an arc, which becomes end; A is replaced by the border arcs the
// search could use. Empty when there is no path. A start on the boundary that is not a saddle, in
// a region that is not all boundary, takes end's vertex type instead and gives no path. V becomes
// the candidate set.
GL_EXPORT vx::vector<vxGeom::TopoMeshVertex> FindRegionPath(MSCImp& complex, vxGeom::TopoMeshFace seed,
                                                            vxGeom::TopoMeshVertex start, vxGeom::TopoMeshVertex& end,
                                                            vx::vector<vxGeom::TopoMeshVertex>& V,
                                                            vx::vector<vxGeom::TopoMeshVertex> const& blockedVertices,
                                                            vx::vector<MSCArc*>& A, bool ascending);

// Replaces V by the vertices a path of the given direction may use, ordered by creation: the
// region's vertices that are not saddles nor of the other direction's kind (nor other extrema
// when end is one); the vertices of the border arcs of the path's type that lead to end (those
// arcs go to usedArcs, their usable vertices also to arcVertices, from each arc's last vertex to
// its first); start and end. Blocked vertices are never taken from the arcs.
GL_EXPORT void CollectPathCandidates(MSCImp& complex, vxGeom::TopoMeshVertex start, vxGeom::TopoMeshVertex end,
                                     vx::vector<vxGeom::TopoMeshVertex>& V,
                                     vx::vector<vxGeom::TopoMeshVertex> const& blockedVertices,
                                     vx::vector<MSCArc*> const& A, vx::vector<MSCArc*>& usedArcs,
                                     vx::vector<vxGeom::TopoMeshVertex>& arcVertices, bool ascending,
                                     bool boundaryOnly);

// Dijkstra over the candidates (Euclidean edge lengths summed in single precision; edges labelled
// 1 closed; with boundaryOnly only boundary edges). The path from end back to start; when end is
// not reached, the first reached arc vertex whose predecessor is start or carries no arc becomes
// end. Empty when neither. Among equal distances the vertex that entered the open list last is
// settled first.
GL_EXPORT vx::vector<vxGeom::TopoMeshVertex> ShortestRegionPath(MSCImp& complex, vxGeom::TopoMeshVertex start,
                                                                vxGeom::TopoMeshVertex& end,
                                                                vx::vector<vxGeom::TopoMeshVertex> const& candidates,
                                                                vx::vector<vxGeom::TopoMeshVertex> const& arcVertices,
                                                                bool boundaryOnly);

// ---------------------------------------------------------------------------------------------
// The missing-path repair: after the paths and the boundary paths are traced, the arcs cut the
// surface into regions that are to become the quad cells. A region is correct when one saddle
// lies on its border, or two saddles and four corners; otherwise a saddle wedge pointing into it
// has no arc (status 1) or it is not a quad (status 2 with two saddles, 3 otherwise). The phase
// repairs small defects, cuts the surface into FixRegion records, and repairs them in rounds.
//
// Every face carries its region in face slot 12 (getFaceFixRegion) while the phase runs; the
// slot is null everywhere when it ends, thrown or not. Face and edge labels are borrowed as marks
// and put back to -1.

// Orders nodes by their vertex's table index, so that walks over a region's saddles do not depend
// on where the records happen to be allocated.
struct NodeOrder {
    bool operator()(MSCNode const* a, MSCNode const* b) const;
};

class GL_EXPORT FixRegion {
  public:
    using RegionList = vx::list<FixRegion*>;
    using RegionSet = std::set<FixRegion*>;
    using NodeList = vx::vector<MSCNode*>;

    // Takes over the content of from (which is left empty) and points its faces here.
    FixRegion(MSCImp* msc, FixRegion& from);
    // Fills and classifies the region of seed (searchRegion).
    FixRegion(MSCImp* msc, vxGeom::TopoMeshFace seed);
    FixRegion(FixRegion const&) = delete;
    FixRegion& operator=(FixRegion const&) = delete;

    // The saddle wedges whose saddle-deepest edge lies inside the region, per border saddle. Throws
    // "case 3's wedgeDeepests is wrong" and "boundary case 0, and default happened" for wedge
    // sets that cannot be ordered.
    void collectUntouchedSaddleDeepest();
    // Sets m_status from the untouched wedges, the saddle count and the corner list.
    void checkCorrectness();
    // Empties the region: vectors, maps and corner list; status 0.
    void clear();

    // ---- corner lists
    // Builds m_nodes, the corners around the region (saddles alternating with end nodes), from one
    // node list per border saddle. 0 on success; else a failure code (1 one saddle, 2..5 and 7 a
    // failing case, 3 a saddle with more than four border arcs, 6 the lists do not close, 8 no
    // saddle) with problem the saddle to blame. An arc that is open fails its case.
    int collectNodes(MSCNode*& problem);
    bool collectNodeLists_CaseOne(MSCNode* S, vx::vector<MSCArc*>& arcs, NodeList& list);
    bool collectNodeLists_CaseTwo(MSCNode* S, vx::vector<MSCArc*>& arcs, NodeList& list);
    // Reorders arcs to (right, both sides, left).
    bool collectNodeLists_CaseThree(MSCNode* S, vx::vector<MSCArc*>& arcs, NodeList& list);
    // Reorders arcs by ring position. Fails when no arc closes the region on the right.
    bool collectNodeLists_CaseFour(MSCNode* S, vx::vector<MSCArc*>& arcs, NodeList& list);

    // ---- repairs by status; N receives the new regions of the area, D the consumed regions
    bool fix(RegionList& N, RegionSet& D);
    bool fixRegionWithMissingPaths(RegionList& N, RegionSet& D);
    void connectMissingPaths(RegionList& N);
    MSCArc* fixByConnectToEnd(vxGeom::TopoMeshVertex s, int b, vxGeom::TopoMeshVertex t, bool ascending);
    void checkEnd(MSCNode* S, MSCNode* E, bool ascending);
    MSCArc* addExtremumAtDeepest(vxGeom::TopoMeshVertex s, int w, bool ascending);
    bool fixRegionWithNonQuadTwoSaddles(RegionList& N, RegionSet& D);
    bool fixRegionWithNonQuadMoreSaddles(RegionList& N, RegionSet& D);
    // N stays empty on every failure, which is logged; the complex is then as before.
    void addNewSaddleAndFourArcs(RegionList& N, MSCNode*& problem);
    // m is null when no place was found (a refinement round that splits nothing).
    void findNewSaddlePosition(vxGeom::TopoMeshVertex& m, MSCNode* S, vx::vector<vxGeom::TopoMeshVertex>& f,
                               vx::vector<vxGeom::TopoMeshFace>& faces);
    void fixRegionWithBridge(MSCNode* problem, RegionList& N, RegionSet& D, bool moreSaddles);

    MSCImp* m_msc;
    int m_status = 0; // 0 correct, 1 missing paths, 2 not a quad with two saddles, 3 not a quad otherwise
    vx::vector<vxGeom::TopoMeshVertex> m_vertices;
    vx::vector<vxGeom::TopoMeshEdge> m_edges;
    vx::vector<vxGeom::TopoMeshFace> m_faces; // the first is the seed
    vx::vector<MSCArc*> m_arcs;
    std::map<MSCNode*, vx::vector<MSCArc*>, NodeOrder> m_saddleArcs;
    std::map<MSCNode*, vx::list<int>, NodeOrder> m_untouchedWedges;
    NodeList m_nodes;
    bool m_done = false;

  private:
    // Side of a border arc of S: situation 0 one side, 1 both sides, 2 twin side; left as defined
    // for the one- and twin-side situations. Reads the face labels collectNodes sets.
    struct ArcSide {
        int situation;
        bool left;
    };
    ArcSide arcSide(MSCNode const* S, MSCArc const* a) const;
    void addRegionElementsAround(vxGeom::TopoMeshVertex c);
};

// The phase: repairs the missing paths and non-quad regions. Throws GridlaneError.
GL_EXPORT void FixMissingPaths(MSCImp& complex);
// Every maximum or minimum vertex without a node is re-typed.
GL_EXPORT void DemoteLooseExtrema(MSCImp& complex);
// A saddle wedge whose deepest already lies on an arc of the wedge's direction gets a two-vertex
// arc ending there. A deepest on a boundary arc of the other direction is skipped with a log
// line; on an interior arc it throws.
GL_EXPORT void AddArcsOnlyHaveTwoVertices(MSCImp& complex);
// One region per face not yet covered, in mesh face order, appended to list.
GL_EXPORT void CollectFixRegions(MSCImp& complex, FixRegion::RegionList& list);
// Empties R and fills and classifies it from seed; R's faces point to R.
GL_EXPORT void searchRegion(FixRegion& R, vxGeom::TopoMeshFace seed);
// Merges away the incorrect regions with one border saddle by removing the saddle. A region left
// with no saddle is marked done and logged.
GL_EXPORT void RemoveOneSaddleIncorrectRegions(MSCImp& complex, FixRegion::RegionList& list);
// Removes the arcs (which start at one saddle) and merges the regions beside them into R; T gets
// the other regions, whose faces no longer point to them.
GL_EXPORT void RemoveSaddleAndMergeRegions(MSCImp& complex, vx::vector<MSCArc*> const& arcs, FixRegion& R,
                                           FixRegion::RegionSet& T);
GL_EXPORT void TraceUntouchedWedges(FixRegion& R);
// R's faces are re-cut into new regions appended to list; R itself is left as it is.
GL_EXPORT void SplitIntoFixRegions(MSCImp& complex, FixRegion& R, FixRegion::RegionList& list);
// Repair rounds until one changes nothing (or a round limit is reached, logged); frees every
// region, empties the list and clears the region of every face of the mesh.
GL_EXPORT void RunRegionFixes(MSCImp& complex, FixRegion::RegionList& list);
// Sorts S's arcs by ring position and copies them; true when there are four and opposite arcs
// differ in direction.
GL_EXPORT bool IsNonAlternatingSaddle(MSCImp& complex, MSCNode* S, vx::vector<MSCArc*>& arcs);
// Sorts S's arcs by ring position and copies them; true when S lies inside the surface and has
// fewer arcs than its star has wedges: a wedge the repairs left without an arc (the bridge repair
// removes dangling arcs of the saddles round a merged region and nothing traces them again).
GL_EXPORT bool IsIncompleteInteriorSaddle(MSCImp& complex, MSCNode* S, vx::vector<MSCArc*>& arcs);
// The phase's last repair: every saddle that is non-alternating or incomplete (above) goes with
// its arcs (ends left without arcs go too).
GL_EXPORT void RemoveUnrepairedSaddles(MSCImp& complex);
// Chains the node lists (reordered) into a cycle: each list starts with the end of the one
// before. False when they do not close.
GL_EXPORT bool sortNodeLists(FixRegion& region, vx::vector<FixRegion::NodeList>& lists);
GL_EXPORT void CollectArcSideRegions(MSCImp& complex, MSCArc* arc, FixRegion::RegionSet& regions);
// Clears the slot of the region's faces that still point to it and frees it.
GL_EXPORT void FreeFixRegion(FixRegion* region);
// Clears the slot of every mesh face that points to one of the regions, frees them and empties
// the set.
GL_EXPORT void FreeFixRegions(MSCImp& complex, FixRegion::RegionSet& regions);

} // namespace Gridlane
