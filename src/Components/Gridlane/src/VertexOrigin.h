#pragma once
// Where the vertices of the working mesh came from on the host's input surface.
//
// Every working vertex may hold a list of origin records, one per input face it touches: the
// input face, local coordinates inside it, the position, and the marked flag of the input vertex
// it stems from. The input mesh assembly gives every input vertex its records; whenever a stage
// inserts a vertex (on an edge, inside a face, on a cut curve) one of the operations below gives
// the new vertex records interpolated from its neighbours. The final mesh and the mapping place
// their points on the sculpted surface through these records.
//
// Ownership: a vertex's list lives on the heap and is owned by the vertex alone; its pointer sits
// in vertex slot 10 (setVertexOriginList / getVertexOriginList). The operations here that give a
// vertex a new list free the list it held before. Whoever removes a vertex from the mesh frees its
// list first (freeVertexOriginList) or hands it on to a new owner; whoever destroys a working
// mesh frees all lists first (freeAllVertexOriginLists, or destroyWorkingMesh in InputAssembly.h).
// A vertex without a list (null) has no known origin.
//
// The origin switch: one process-wide flag, off when the library is loaded, that decides whether
// the stages that cut and remesh record origins through setVertexOriginIfEnabled and the
// setVertexOrigin*Point* operations. The pipeline turns it on; nothing in the engine turns it off.
// Like the rest of the pipeline's process-wide state it is meant for one run at a time.

#include <array>
#include <cstddef>
#include <cstdint>

#include "ElementAttributeSlots.h"
#include "SurfacePoint.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// 56 bytes: a surface point followed by the marked flag (7 bytes of padding follow). The mapping
// stream stores records in exactly this layout.
struct VertexOrigin {
    Gridlane::SurfacePoint point;
    bool marked = false;
};

static_assert(sizeof(VertexOrigin) == 56, "origin records are stored in this layout");
static_assert(offsetof(VertexOrigin, marked) == 48, "origin records are stored in this layout");

using VertexOriginList = vx::vector<VertexOrigin>;

// ---- the origin switch (exported)
GL_EXPORT void enableVertexOriginInfo();
GL_EXPORT void disableVertexOriginInfo();
GL_EXPORT bool isVertexOriginInfoEnabled();

// A record on input face `face` at local coordinates (u, v), standing for position `at`, not marked.
GL_EXPORT VertexOrigin originRecord(int face, double u, double v, vxLinear::Point const& at);

// ---- ownership

// Gives v the list (which v now owns; null for none) and frees the list v held before, unless it
// is the same list.
GL_EXPORT void replaceVertexOriginList(vxGeom::TopoMeshVertex v, VertexOriginList* list);
// Frees v's list and leaves v without one.
GL_EXPORT void freeVertexOriginList(vxGeom::TopoMeshVertex v);
// Frees the list of every vertex of the mesh and leaves them all without one. Call it before the
// mesh is destroyed: the mesh itself never frees what its slots point to.
GL_EXPORT void freeAllVertexOriginLists(vxGeom::TopoMesh& mesh);

// ---- interpolation (each gives v a new list, freeing the old one, or leaves v as it was)

// Where v lies on the input surface: its first origin record's point placed by the host's surface
// callback when one is given, else the record's stored position. False, out untouched, for a
// vertex without origin records. The callback is called as the host installed it (it may be called
// from several threads at once).
GL_EXPORT bool originSurfacePosition(vxGeom::TopoMeshVertex v,
                                     void (*callback)(Gridlane::SurfacePoint, double&, double&, double&),
                                     vxLinear::Point& out);

// v was inserted on the segment from a to b. When a and b both have lists, v gets a new list with,
// for every record s of a (in order) and every record r of b (in order) on the same input face, the
// blend (1 - t) s + t r of u, v, x, y, z, marked when both s and r are; t = |a - v| / |a - b|
// (rounded to float). The list may be empty; a or b without a list leaves v as it was.
// When a and b lie at the same place (t undefined), v gets a copy of a's records instead.
// A v that does not lie on the segment is reported (a log line, the places in the diagnostic
// record) and still gets the blended records. Does not look at the origin switch.
GL_EXPORT void setVertexOrigin(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b);
// setVertexOrigin when the origin switch is on; nothing otherwise.
GL_EXPORT void setVertexOriginIfEnabled(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a,
                                        vxGeom::TopoMeshVertex b);
// v at the centre of a, b and c. At the first record of a (in order) whose input face also has a
// record in b's and in c's list, v gets a new list with one record on that face: the mean of the
// three first matching records' u, v, x, y, z, not marked. Any of the three without a list or with
// an empty list, or no face common to all three, leaves v as it was. Does not look at the switch.
GL_EXPORT void setVertexOriginFromThree(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b,
                                        vxGeom::TopoMeshVertex c);

// The following work only while the origin switch is on. uv carries the local coordinates in x, y.

// v gets a new list with the single record (face, uv, position, not marked).
GL_EXPORT void setVertexOriginRecord(vxGeom::TopoMeshVertex v, int face, vxLinear::Vector const& uv,
                                     vxLinear::Point const& position);
// When w has a list: its first record r on the given face gives v the single record (face,
// (1 - t) r.uv + t uv, (1 - t) r.position + t position, not marked). No such record leaves v as it
// was.
GL_EXPORT void setVertexOriginBetweenVertexAndPoint(vxGeom::TopoMeshVertex v, vxGeom::TopoMeshVertex w, int face,
                                                    vxLinear::Vector const& uv, vxLinear::Point const& position,
                                                    double t);
// setVertexOriginBetweenVertexAndPoint(v, w, face, uv, position, 1 - t).
GL_EXPORT void setVertexOriginBetweenPointAndVertex(vxGeom::TopoMeshVertex v, int face, vxLinear::Vector const& uv,
                                                    vxLinear::Point const& position, vxGeom::TopoMeshVertex w,
                                                    double t);
// setVertexOriginRecord(v, face, (1 - t) uv1 + t uv2, (1 - t) position1 + t position2).
GL_EXPORT void setVertexOriginBetweenPoints(vxGeom::TopoMeshVertex v, int face, vxLinear::Vector const& uv1,
                                            vxLinear::Point const& position1, vxLinear::Vector const& uv2,
                                            vxLinear::Point const& position2, double t);

// ---- records that follow the working mesh

// The input's triangles, each corner where the records of the input vertex at that corner place
// it: a record at a corner's local coordinates ((0, 0), (1, 0), (0, 1) of the unit triangle) holds
// that corner's position. Empty unless the input was all triangles: records at the unit square's
// far corner (1, 1) or beyond the unit triangle's long side, or at the negative coordinates of the
// circle layout, mean another layout.
class GL_EXPORT InputTriangles {
  public:
    explicit InputTriangles(vxGeom::TopoMesh const& mesh);

    // The corner k (0 to 2) whose local coordinates are (u, v), or -1.
    static int cornerAt(double u, double v);
    static void cornerCoordinates(int k, double& u, double& v);

    // The three corners of the face; null when a corner is not known.
    std::array<vxLinear::Point, 3> const* corners(int face) const;
    // One more than the largest face index with a record (0 for an empty table).
    int faceCount() const { return static_cast<int>(m_found.size()); }
    // The known faces with a corner at exactly the point p, in increasing order (the faces round
    // an input vertex).
    vx::vector<int> facesAt(vxLinear::Point const& p) const;

  private:
    struct CornerOf {
        double x, y, z;
        int face;
    };
    vx::vector<std::array<vxLinear::Point, 3>> m_corners;
    vx::vector<std::uint8_t> m_found; // per face, one bit per corner found
    vx::vector<CornerOf> m_byPoint;   // the corners of the known faces, by position then face
};

// The records of a working vertex moved to the point of their input face nearest to the vertex's
// position. The smoothing of the working mesh moves vertices in space while their records stay
// where the vertex was made, so the record and the vertex the final mesh is built on may lie a good
// part of a quad apart; the map takes the vertex's place on the surface from its records. Each
// record stays on its own face: a vertex inside one input face moves inside it, one on an input
// edge (two faces) along that edge, and a vertex with records on more faces (an input vertex)
// stays. So every triangle whose corners share an input face goes on sharing it and its points
// blend on that face. Records on faces the table does not know stay as they are.
GL_EXPORT VertexOriginList followPosition(VertexOriginList const& records, vxLinear::Point const& p,
                                          InputTriangles const& input);
