#pragma once
// Where the mapping places the working vertices on the input surface when the smoothing has moved
// them off the points their origin records name.
//
// followPosition (VertexOrigin.h) moves each record on its own face only: a vertex inside an input
// face follows its position inside it, one on an input edge slides along that edge and one at an
// input vertex stays. Where the smoothing rounds off a sharp edge that no feature holds, the
// vertices along the edge end up inside the surface, and the point of the edge nearest to them can
// lie a quad size off the quad they are corners of, while one of the two faces passes much closer.
//
// Here a vertex's records go to the point nearest to the vertex over all the faces its records
// name together (nearestOnTheirFaces), so a vertex on an edge may leave it for either face, and an
// input vertex for any face round it; a vertex on an input edge may also leave for a face round
// either end of the edge (the smoothing can slide it past the edge's two faces on an input coarser
// than the working mesh). A triangle of a cell map whose corners then share no input face, but lie
// on two faces that share an input edge, is laid out on those two faces unfolded into one plane
// about the edge and cut along the edge (splitAcrossInputEdges): each part blends on its own face,
// and the points of the cut lie on the edge with records on both faces, so the map stays
// continuous. A triangle whose corners lie on faces round one input vertex o is laid out on o's fan
// unfolded about o (each side turning round o by less than a half turn) and cut along every input
// edge from o that it crosses, and at o where o lies inside it (the point of that cut has a record
// on every face round o). A side whose ends lie a half turn or more apart round o either way (where
// the faces' angles at o add up to more than a full turn, or at the border) has no straight line
// in the unfolded fan: it runs through o, straight from each end on its own face, and is cut at o.
// A working edge is cut at points that depend on its two ends alone, so both triangles on it, in
// every cell map that holds it, cut it alike.
//
// Where that is not possible the vertices go only part of the way, or keep what followPosition
// gives them: FollowedOrigins decides once for the whole working mesh, going round its triangles
// until every triangle whose corners shared a face before either still shares one or can be laid
// out as above, turned the same way round on the input surface as before (a triangle that lay flat
// on its face before, the way the input faces run).

#include <unordered_map>

#include "Mapping.h"
#include "VertexOrigin.h"
#include "bedrock/Containers.h"
#include "lattix/TopoMesh.h"

namespace Gridlane {

// The records moved to the point nearest to p over all the input faces they name (and, for records
// on two faces, also over the faces round the corners of those two), one record for every one of
// those faces that holds the point (one inside a face, those of an edge on it, those of a corner
// at it), in the order the faces are looked at (the named faces in the order they first appear,
// then each one's corners in turn, the faces round a corner in increasing order), each keeping the
// marked flag of the first record on its face (not marked on a face the records did not name).
// The first face in that order wins a tie. A list naming a face the table does not know (or a face
// of next to no area), an empty list or a position that is not finite gives followPosition's
// answer; a face round a corner that the table does not know, or of next to no area, is passed
// over.
GL_EXPORT VertexOriginList nearestOnTheirFaces(VertexOriginList const& records, vxLinear::Point const& p,
                                               InputTriangles const& input);

// The records the mapping gives every working vertex that has records (see above). The mesh must
// not change while this lives.
class GL_EXPORT FollowedOrigins {
  public:
    FollowedOrigins(vxGeom::TopoMesh const& mesh, InputTriangles const& input);

    // The records of v on the input surface; null for a vertex without records or not of the mesh.
    VertexOriginList const* of(vxGeom::TopoMeshVertex v) const;
    // How many vertices left their records' common part (an edge or a vertex of the input).
    int leftTheirCommonPart() const { return m_left; }

  private:
    std::unordered_map<vxGeom::TopoMeshVertex, std::size_t> m_index; // looked up only, never walked
    vx::vector<VertexOriginList> m_lists;
    vx::vector<std::uint8_t> m_has;
    int m_left = 0;
};

// Cuts every triangle of the cell map whose corners' records share no input face but lie on two
// faces with an input edge between them, or on faces round one input vertex, as described above;
// the new vertices (on an input edge, with a record on each of its two faces, and at the input
// vertex, with a record on each face round it) follow the map's vertices, the parts take the
// triangle's place and follow the map's triangles. Other triangles stay as they are. Returns how
// many were cut.
GL_EXPORT int splitAcrossInputEdges(MappingImp::CellMap& map, InputTriangles const& input);

} // namespace Gridlane
