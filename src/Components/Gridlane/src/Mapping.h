#pragma once
// The mapping from the final quad mesh back to the input surface, and its stream format.
//
// A mapping holds one cell map per patch of the layout (patch p is face p of the final mesh).
// A cell map is the part of the parameterized working mesh around its cell, laid out in the
// cell's frame: triangles over map vertices that carry the cell coordinates (u, 1 - v), the
// working position and the vertex's origin records, moved on their input faces to the points
// nearest to the working position (FollowedOrigins in OriginFollowing.h). A triangle whose corners
// then lie on two input faces with an edge between them is cut along that edge, each part on its
// own face (splitAcrossInputEdges); the points of the cut are map vertices with records on both
// faces. A query finds the triangle of the cell map that covers its (u, v) and blends the origin
// records of the triangle's corners on an input face they share (a wedge, a triangle two of whose
// corners are one working vertex laid at two places, only where no other triangle holds the
// point). A corner of the square where a vertex of the
// map sits (the cell's corner vertex, the final mesh's vertex there) answers with that vertex,
// from its own first record when no triangle has it. A point inside a side of the square that the
// cell across it shares (found by the positions of the map vertices at the side's two ends) answers,
// where the two cells' deepest triangles over it answer apart, from a pair of their triangles over
// it whose answers agree, the same pair from either cell; where no pair agrees, both cells answer
// with the lower cell's part of the pair that lies closest (nearer than the side is long). Where
// one cell's map holds such a point only with a wedge, or not at all (a gap between two fans laid
// apart next to a corner node), and the point lies farther than kInsideTolerance from the side's
// ends, it takes the answer of the cell across the side (of the lower cell where both hold it only
// with a wedge). A point just inside the square next to a corner, or next to a side that the cell
// across it shares, answers from a triangle over it that runs on from the corner's or the side's
// answer, where the deepest does not (followFrom).
//
// Stream format (little-endian, no header, no padding between items):
//   i32 cell-map count C, then C cell maps, each:
//     i32 cell, i32 triangle count T, T x (3 x i32 vertex indices),
//     i32 vertex count V, then V vertices, each:
//       f32 u, f32 v (1 - cell v), 3 x f64 position, i32 fill order, i32 origin count O,
//       O x 56-byte origin records: i32 face, 4 zero bytes, 5 x f64 (u, v, x, y, z), 1 byte
//       marked (0 or 1), 7 zero bytes.
// The writer sends each item with one write of its size (a triangle 12 bytes, a position 24, an
// origin record 56); the reader reads the same items.

#include <array>
#include <functional>
#include <memory>

#include "Interface.h"
#include "VertexOrigin.h"
#include "bedrock/Containers.h"
#include "lattix/TopoMesh.h"

namespace Gridlane {

// What the mapping is built from: the parameterized working mesh and the walk between its cells.
struct MappingSource {
    vxGeom::TopoMesh* mesh = nullptr; // the working mesh; its face labels and vertex table indices are overwritten
    int patchCount = 0;               // the layout's patch count (0 without a layout)
    bool hasCells = false;            // the parameterization holds one cell record per patch (phase 55 ran)
    // Where vertex q lies in the frame of cell `cell` (the walk from that cell at depth 0 with no
    // previous cell); false when the walk fails.
    std::function<bool(int cell, vxGeom::TopoMeshVertex q, double& u, double& v)> locate;
    // The vertex at corner k (0 to 3) of cell `cell`, or null (optional).
    std::function<vxGeom::TopoMeshVertex(int cell, int k)> cornerVertex;
    // The cell across side `side` (0 to 3) of cell `cell`, -1 for none, and the map that takes
    // coordinates in that neighbour's frame into the cell's frame across that side (optional, both
    // or neither; they need cornerVertex).
    std::function<int(int cell, int side)> neighbour;
    std::function<void(int cell, int side, double& u, double& v)> acrossSide;
    // Whether the parameterization holds vertex q at fixed coordinates (a locked corner, or a vertex
    // of a chain laid along a side: a feature curve or the boundary); optional. Only such vertices
    // and the cell's corners sit exactly on a side line of a cell map: a vertex that the walk clamps
    // onto a side is moved a float step out of the square.
    std::function<bool(vxGeom::TopoMeshVertex q)> isLocked;
};

class GL_EXPORT MappingImp final : public Mapping {
  public:
    // Cell maps are built only for a patch count below this; a stream with this many or more is
    // refused.
    static constexpr int kMaxCellMaps = 1000000;
    // A stream whose cell map claims this many triangles or vertices or more, or a vertex with this
    // many origin records or more, is refused (far beyond any working mesh the engine can hold).
    static constexpr int kMaxTrianglesPerCell = 100000000;
    static constexpr int kMaxVerticesPerCell = 100000000;
    static constexpr int kMaxOriginsPerVertex = 1000000;
    // A query passes when the largest signed distance of (u, v) to the edges of its best triangle
    // is below kInsideTolerance; its weights must lie within [kWeightLow, ...] with a sum of at most
    // kWeightSumHigh.
    static constexpr float kInsideTolerance = 0.001f;
    static constexpr float kWeightLow = -0.01f;
    static constexpr float kWeightSumHigh = 1.01f;

    struct MapVertex {
        float u = 0.0f; // cell u
        float v = 0.0f; // 1 - cell v
        vx::vector<VertexOrigin> origins;
        double x = 0.0, y = 0.0, z = 0.0; // the working position when the mapping was built
        int fillOrder = 0; // queue position of the triangle that added the vertex (0: the seed triangle)
    };
    struct MapTriangle {
        int index[3] = {0, 0, 0}; // into the cell map's vertices
    };
    struct CellMap {
        int cell = 0; // the patch
        vx::vector<MapVertex> vertices;
        vx::vector<MapTriangle> triangles;
    };
    using CellMaps = vx::vector<std::unique_ptr<CellMap>>;

    // Builds the mapping of a parameterized working mesh.
    //
    // With 0 < patchCount < kMaxCellMaps there is one cell map per patch, else none. They stay empty
    // unless hasCells is set and a mesh and a locate function are given. Otherwise each cell with a
    // seed is filled by a flood over the triangles of the working mesh, from the face of the seed's
    // outgoing half-edge: the seed is the vertex of that cell (a non-negative cell value below
    // patchCount, with an outgoing half-edge) whose (u, v) lies nearest to (0.5, 0.5), the first in
    // mesh order on a tie. A triangle is added when locate places its three corners in the cell's
    // frame; the flood goes on across an edge whose segment in that frame overlaps the open unit
    // square in u and in v. A corner that cannot be located ends that triangle (nothing spreads from
    // it). A corner vertex of the cell (cornerVertex) that the flood did not reach starts it again
    // from the triangles round it: round a node on the boundary the walk can lay the working
    // vertices next to the node outside the square, so that no edge leads from the square to the
    // node, and the square's corner would answer from a triangle quads away from it. A cell without
    // a seed (smaller than the working mesh's triangles, it holds no vertex but its locked corners)
    // is flooded from its corner vertices' fans alone, when cornerVertex is given. Faces that are
    // not triangles add nothing. Overwrites every face label and vertex table
    // index of the mesh (afterwards: the face labels say which cell map last reached a face).
    //
    // Where the walk lays two sheets of the working mesh into one frame (around a node of valence
    // other than 4 the frames of its cells need not close up), the triangles between the sheets
    // would answer queries in the square with points quads away. So each cell is flooded twice:
    // the first flood finds which way round the frame runs (the sign of the area in (u, v) of most
    // triangles with a corner in the square); in the second, a triangle turned the other way
    // spreads only across edges whose ends both lie near the square. Then a cell map leaves out the
    // triangles turned the other way (but those at a corner of the square where a vertex of the map
    // sits), those drawn out in (u, v), against their longest side in space, to more than eight
    // times the median, and those that cover a corner of the square where a vertex of the map sits
    // without having that vertex and lie away from it in space, unless one of those alone covers a
    // part of the square (sampled on a 13 x 13 grid). Such a triangle next to the vertex
    // (where the vertex's fan does not reach round the corner) is split at the vertex instead,
    // when each of its three parts has an input face that all its corners' records share.
    //
    // The two cells of a side lay the triangles that straddle it out alike only when each corner
    // comes into both frames the same way: around a node of valence 3 the three cells are each
    // other's neighbours, and a vertex of the third cell comes straight into each frame, a quarter
    // turn apart. So a triangle with a corner in a third cell that straddles the side between its
    // cell and a neighbour (as laid by either) is laid, in both cell maps, as the one of the two
    // that holds more of its corners lays it (the lower cell on a tie; a triangle with no corner in
    // either keeps its layout), the other taking that layout over across the side (neighbour and
    // acrossSide). The flood spreads from such a triangle as from its own layout too.
    //
    // The map vertices take their records from FollowedOrigins, decided once for the whole working
    // mesh; last, every cell map's triangles whose corners' records lie on two input faces across
    // an edge of the input are cut along it (splitAcrossInputEdges, OriginFollowing.h).
    explicit MappingImp(MappingSource const& source);
    // A mapping of the given cell maps (cell map i answers face i).
    explicit MappingImp(CellMaps cellMaps);
    ~MappingImp() override;
    MappingImp(MappingImp const&) = delete;
    MappingImp& operator=(MappingImp const&) = delete;

    bool mapLocation(SurfacePoint const& in, SurfacePoint& out) const override;
    bool writeToStream(Stream& stream) const override;

    // Reads a mapping that is the whole stream; null when the stream ends early or holds bytes
    // after the mapping, a count is negative or at or above its cap (kMaxCellMaps and the others
    // above), a cell map's cell is not its place in the stream, a triangle names a vertex outside
    // its map (or one vertex twice), a value is not finite, a fill order goes back, an origin
    // record has a negative face or face coordinates outside [-2, 2], or an origin record's
    // position lies far outside the box of the map vertices' positions (farther than the box's
    // diagonal). Memory grows with what was read, never with a count alone. The stream has no
    // check value: a changed byte inside a coordinate or a position that keeps these rules reads
    // as a slightly different mapping, and the input face count is not in the stream, so an
    // origin face is only checked for being negative.
    static std::unique_ptr<MappingImp> read(Stream& stream);

    int numCellMaps() const { return static_cast<int>(m_cellMaps.size()); }
    CellMap const& cellMap(int i) const { return *m_cellMaps[static_cast<std::size_t>(i)]; }

  private:
    // The cell across a side line of a cell map's square (lines u = 0, u = 1, v = 0, v = 1 of the
    // map's coordinates), the line of its own square that it is, and whether that runs the other
    // way; cell -1 for none. Two squares share a line where the map vertices at the line's two
    // ends (the cells' corner vertices) have the same positions and no third square has them.
    struct SideLink {
        int cell = -1;
        int line = -1;
        bool reversed = false;
        double length = 0.0; // between the line's two ends in space (also without a cell across; 0 without both ends)
    };
    void linkSides();
    // Where the two cells of a shared side answer a point of it apart, the answer of cell `face`
    // at (u, v) on line `line` of its square from a pair of triangles over the point that agree,
    // else the lower cell's answer of the closest pair (nearer than the side's length); `out` holds
    // the cell's own answer and keeps it where the first answers agree or no pair is that near.
    void answerOnASharedSide(int face, float u, float v, int line, SurfacePoint& out) const;
    // Where the point (u, v) inside side `line` of cell `face`'s square lies in the square of the
    // cell across that side, and whether it lies farther than kInsideTolerance from the side's
    // ends (nearer, the corner's fan answers, shared by more cells than these two); false without
    // a cell across.
    struct SidePlace {
        SideLink const* link = nullptr;
        float u = 0.0f, v = 0.0f;
        bool clearOfTheEnds = false;
    };
    bool placeAcross(int face, float u, float v, int line, SidePlace& out) const;

    // Where the deepest triangle's answer at (u, v) in cell `face`, `out`, lies apart from the
    // map's answer at `foot` (a corner of the square, or a point of a side that the cell across it
    // shares) `distance` away in the square, with `length` the size of the square there in space:
    // the answer of the triangle over the point that runs on from the foot, within
    // (kAgree + 4 * distance) * length of the foot's answer (those that hold the point first, then
    // those that are not wedges, then the deepest, the first on a tie); `out` stays where none does.
    void followFrom(SurfacePoint const& foot, float distance, double length, int face, float u, float v,
                    SurfacePoint& out) const;

    // Two answers within this share of a side's length agree.
    static constexpr double kAgree = 1e-5;

    CellMaps m_cellMaps;
    vx::vector<std::array<SideLink, 4>> m_sides;
};

} // namespace Gridlane
