#pragma once
// Visibility of points, lines and triangles in a view: geometry is taken to clip space with a
// single-precision projective matrix (row vectors: X = x e0 + y e4 + z e8 + e12, and so on) and
// compared with the view volume -W <= X, Y, Z <= W (a point on the boundary is inside).
//
// - Per-vertex outcodes and a whole-set verdict: clipVertices, projectVertices, evaluatePoint.
// - Clip::LineAlgorithm: is a line strip, a set of segments or a mesh's wireframe visible, and
//   which segments are, reported one by one to a caller's function.
// - Clip::TriangleAlgorithm: is a mesh's surface visible, every triangle clipped to the view
//   volume (clipTriangle) and the pieces reported as triangle fans to a caller's function, with
//   optional selection filtering and face culling.
//
// Outcode bits: 1 X < -W, 2 X > W (only when bit 1 is clear), 4 Y < -W, 8 Y > W, 16 Z < -W,
// 32 Z > W; 0 is inside.
//
// A segment is visible when a part of it lies in the volume (widened by a millionth of W): one
// with an end inside always is; otherwise it must cross a face of the volume that its outside end
// lies beyond, at a point within the other two slabs.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "bedrock/Matrix.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshTypes.h"
#include "lattix/PointMesh.h"

namespace vxGeom {

namespace Clip {

using HPoint = vxLinear::Point4;

// 0: every vertex is beyond one and the same plane (the set is invisible); 1: no vertex is inside
// but the set is not rejected that way; 2: at least one vertex is inside.
enum Result { Outside = 0, Crossing = 1, Inside = 2 };

struct Vertex {
    float X = 0, Y = 0, Z = 0, W = 0;
    int outcode = 0;
};

// The outcode of a clip-space point.
GL_EXPORT int outcode(float X, float Y, float Z, float W);

// points: three floats per point. A count of 0 or less gives Outside.
GL_EXPORT Result clipVertices(float const* points, int count, vxLinear::ProjMatrixFlt const& matrix);
GL_EXPORT Result clipVertices(PointMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix);
// Fills `out` with the clip-space vertices and their outcodes. With stopAtInside, the first inside
// vertex empties `out` and answers Inside at once.
GL_EXPORT Result projectVertices(float const* points, int count, vxLinear::ProjMatrixFlt const& matrix,
                                 vx::vector<Vertex>& out, bool stopAtInside);
GL_EXPORT Result projectVertices(PointMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix, vx::vector<Vertex>& out,
                                 bool stopAtInside);
// The point is inside the volume.
GL_EXPORT bool evaluatePoint(float x, float y, float z, vxLinear::ProjMatrixFlt const& matrix);

// Called with the unclipped clip-space ends of each visible segment; the answer is not used.
using LineFunc = bool (*)(void* user, HPoint const& start, HPoint const& end);
// Called with each fan triangle of a clipped triangle; false stops the evaluation.
using TriangleFunc = bool (*)(void* user, HPoint const& a, HPoint const& b, HPoint const& c);

class GL_EXPORT LineAlgorithm {
  public:
    LineAlgorithm() = default;
    LineAlgorithm(LineAlgorithm const&) = default;
    LineAlgorithm& operator=(LineAlgorithm const&) = default;
    ~LineAlgorithm() = default;

    // Without a function the evaluations stop at the first visible segment.
    void setLineFunc(LineFunc func, void* user);
    // Consecutive points (strip), pairs (0, 1), (2, 3), ... (segments), or every triangle's three
    // edges (a triangle stops at its first visible edge). True when anything is visible.
    bool evaluateStrip(float const* points, int count, vxLinear::ProjMatrixFlt const& matrix);
    bool evaluateSegments(float const* points, int count, vxLinear::ProjMatrixFlt const& matrix);
    bool evaluateMesh(CompactMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix);
    // The strip segment being reported (-1 after setLineFunc).
    int getLineSegmentNum() const { return m_segment; }

  private:
    bool evaluateSegment(int i, int j);
    bool intersectsFace(Vertex const& p, Vertex const& q, int faces) const;
    bool intersectsEdge(Vertex const& p, Vertex const& q, int faces) const;
    bool intersectsCorner(Vertex const& p, Vertex const& q) const;
    bool intersects(Vertex const& p, Vertex const& q, int axis) const;

    vx::vector<Vertex> m_vertices;
    LineFunc m_func = nullptr;
    void* m_user = nullptr;
    int m_segment = -1;
};

class GL_EXPORT TriangleAlgorithm {
  public:
    TriangleAlgorithm() = default;
    TriangleAlgorithm(TriangleAlgorithm const&) = default;
    TriangleAlgorithm& operator=(TriangleAlgorithm const&) = default;
    ~TriangleAlgorithm() = default;

    // Without a function the evaluation stops at the first visible triangle.
    void setTriangleFunc(TriangleFunc func, void* user);
    void setSelectedTrianglesOnly(bool on) { m_selectedOnly = on; }
    void setCullFaces(bool cullFront, bool cullBack) {
        m_cullFront = cullFront;
        m_cullBack = cullBack;
    }
    void setClockwiseFront(bool on) { m_clockwiseFront = on; }
    // Front-facing test in x and y (counter-clockwise, s >= 0, is front unless clockwise-front is
    // set); stores and returns whether the face is culled. For the triangle function to call.
    bool cullFace(vxLinear::PointFlt const& a, vxLinear::PointFlt const& b, vxLinear::PointFlt const& c);
    // True when a triangle is visible (and, after a cullFace in the triangle function, not culled).
    bool evaluateMesh(CompactMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix);
    int getTriangleNum() const { return m_triangle; }
    bool isFrontFacing() const { return m_frontFacing; }
    // The texture coordinates of the fan triangle being reported (zero without texture
    // coordinates).
    void getUVs(MeshUV& a, MeshUV& b, MeshUV& c) const {
        a = m_uvs[0];
        b = m_uvs[1];
        c = m_uvs[2];
    }

  private:
    bool evaluateTriangle(int i, int j, int k);

    vx::vector<Vertex> m_vertices;
    TriangleFunc m_func = nullptr;
    void* m_user = nullptr;
    int m_mask = 15;
    MeshUV const* m_meshUVs = nullptr;
    MeshUV m_uvs[3];
    int m_triangle = 0;
    bool m_selectedOnly = false;
    bool m_clockwiseFront = false;
    bool m_cullFront = false;
    bool m_cullBack = false;
    bool m_frontFacing = false;
    bool m_culled = false;
    bool m_continue = true;
};

} // namespace Clip

// A clip vertex: components 0 to 3 are X, Y, Z, W, 7 and 8 are u and v; the rest are free.
struct ClipVert {
    double c[16] = {};
};

// A polygon of up to ten clip vertices; bit k of the mask asks for component k to be interpolated
// where the polygon is clipped.
struct ClipPolygon {
    static constexpr int maxVertices = 10;
    int count = 0;
    int mask = 15;
    ClipVert v[maxVertices];
};

// Bounds of X/W, Y/W and Z/W.
struct ClipBox {
    double minX = -1, maxX = 1, minY = -1, maxY = 1, minZ = -1, maxZ = 1;
};

enum IntersectionResult { IntersectionOutside = 0, IntersectionClipped = 1, IntersectionInside = 2 };

// Clips the polygon to the box in homogeneous coordinates (Sutherland-Hodgman, planes in the order
// min x, max x, min y, max y, min z, max z). Outside: the count becomes 0.
GL_EXPORT IntersectionResult clipTriangle(ClipPolygon& polygon, ClipBox const& box);

} // namespace vxGeom
