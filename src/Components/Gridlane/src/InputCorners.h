#pragma once
// The final quad mesh's corners taken back onto the input surface.
//
// The relaxation of the working mesh rounds off sharp edges that no feature curve marks, so the
// working surface there lies inside the input by a good part of a quad, and the final corners,
// placed on the working surface, with it. The mapping answers a quad's corner from the records of
// the node's corner vertex, moved on their input faces to the point nearest that vertex
// (followPosition): a point on the input surface. The final mesh takes its corners out to the
// input where that point lies well off them along the surface's normal (the caller gives each
// vertex its target); everywhere else (a target within a tenth of the vertex's quad edges)
// nothing moves.
//
// A move is kept only while none of the vertex's quads folds and none loses much of its smallest
// corner value (quadCornerJacobian; a quad below 0.6 nothing, one of 0.9 or more may fall to 0.9):
// the whole move, else half or a quarter of it, else none.
// Vertices on the boundary or a feature curve do not move (they lie on input curves already), and
// neither does a vertex whose point lies more than two of its mean quad edges away (such a point
// is not the one the vertex was made for). Runs on the calling thread, the vertices in index order.

#include <memory>

#include "VertexOrigin.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

// The point of the input surface that the mapping gives for the working vertex v: its first
// origin record moved on its input face to the point nearest v (followPosition). False, `out`
// untouched, for a vertex without records.
GL_EXPORT bool inputPointOf(vxGeom::TopoMeshVertex v, InputTriangles const& input, vxLinear::Point& out);

// The nearest points of the input's triangles (those the table knows all corners of), found
// through the closest-point query over an octree of their corners.
class GL_EXPORT InputNearest {
  public:
    explicit InputNearest(InputTriangles const& input);
    ~InputNearest();
    InputNearest(InputNearest const&) = delete;
    InputNearest& operator=(InputNearest const&) = delete;
    // The point of the input nearest to p among those within `reach` of it; false when there is
    // none (out untouched). The query keeps its scratch between calls: one thread at a time.
    bool nearest(vxLinear::Point const& p, double reach, vxLinear::Point& out);

  private:
    struct Query;
    InputTriangles const& m_input;
    std::unique_ptr<Query> m_query; // null without a triangle
};

// Whether v lies on the boundary or on a feature curve of the working mesh.
GL_EXPORT bool isOnWorkingCurve(vxGeom::TopoMeshVertex v);

struct InputCornerTarget {
    vxLinear::Point at;
    bool movable = false; // false: the vertex stays where it is
};

// Moves each movable vertex of the quads `faces` (four vertex indices each) over `positions`
// towards its target, as described above. A target is taken only when it lies more than
// `fraction` of the vertex's mean quad edge away. Returns the number of vertices moved.
GL_EXPORT int moveCornersOntoInput(vx::vector<vxLinear::Point>& positions, vx::vector<vx::vector<int>> const& faces,
                                   vx::vector<InputCornerTarget> const& targets, double fraction = 0.1);
