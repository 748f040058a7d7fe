#pragma once
// Texture coordinates for grid meshes: a uniform spread of a texture rectangle over the grid,
// and the chord-length parameterization, which measures along every row and every column the
// cumulative 3D edge length normalised to 0 .. 1, maps uniform texture coordinates to those
// chord-length coordinates by bilinear interpolation, and inverts that map on a raster.
//
// Grids need at least two rows and two columns: with one, a cell has no size. Such grids are
// refused (false) rather than divided by.

#include <vector>

#include "bedrock/Geometry.h"
#include "bedrock/String.h"
#include "lattix/GridMesh.h"
#include "lattix/MeshAttributes.h"

namespace vxGeom {

// Allocates a two-float attribute `name` on the mesh and spreads `range` evenly over the grid,
// vertex (r, c) at u = umin' + c / (C - 1) (umax' - umin'), v likewise with r, where the range is
// first narrowed to floats towards the inside and then inset by `border` grid cells on each side
// (border 0 spans the whole range, 1 leaves one cell of margin). False (nothing allocated) for a
// grid of fewer than two rows or columns.
GL_EXPORT bool createUniformParameterization(GridMesh& mesh, vxString::CString const& name, vxLinear::Range2d const& range,
                                             double border);

class GL_EXPORT ChordLengthParameterization {
  public:
    // The attribute name under which the host keeps chord-length coordinates.
    static constexpr char const* attrName = "ChordLengthUVs";

    ChordLengthParameterization() = default;
    ChordLengthParameterization(ChordLengthParameterization const&) = default;
    ChordLengthParameterization& operator=(ChordLengthParameterization const&) = default;

    bool isMeasured() const { return m_columns > 1 && m_rows > 1; }

    // Measures the chord parameters of every row and column and keeps the texture range. False,
    // and the object unmeasured, for a grid of fewer than two rows or columns.
    bool measureChordLengths(GridMesh const& mesh, vxLinear::Range2d const& range);
    // For each (u, v) of `uniform`, the chord-length coordinate into `chord` (bilinear over the
    // grid cell holding it; coordinates outside the range are only normalised). Both attributes
    // must hold two components and the same non-zero number of elements; otherwise, or before
    // measuring, nothing happens and false is returned.
    bool createChordLengthMapping(MeshAttributes const& uniform, MeshAttributes& chord) const;
    // The inverse map on a width x height raster over the chord-length unit square (border in
    // cells): every sample covered by the grid gets, at element x + y width of `out`, the uniform
    // texture coordinate that maps to it; uncovered samples keep their values. Refused (false)
    // before measuring, for a raster the scan converter refuses, and when `out` does not hold two
    // components for each of the width x height samples.
    bool invertChordLengthMapping(int width, int height, float border, MeshAttributes& out);

    static void pointSamplerCB(void* self, int x, int y, float a, float b);

    // Chord parameter of vertex (r, c) along its row, and along its column.
    float rowParam(int r, int c) const { return m_rowParams[std::size_t(r * m_columns + c)]; }
    float columnParam(int r, int c) const { return m_columnParams[std::size_t(c * m_rows + r)]; }

  private:
    void pointSampler(int x, int y, float a, float b);

    int m_columns = 0;
    int m_rows = 0;
    float m_umin = 0, m_umax = 0, m_vmin = 0, m_vmax = 0;
    std::vector<float> m_rowParams;
    std::vector<float> m_columnParams;
    MeshAttributes* m_target = nullptr;
    int m_rasterWidth = 0;
    float m_cornerU[3] = {};
    float m_cornerV[3] = {};
};

// The longest row and the longest column of the grid, as sums of 3D edge lengths.
GL_EXPORT void measureMaximumChordLengths(GridMesh const& mesh, float& longestRow, float& longestColumn);

} // namespace vxGeom
