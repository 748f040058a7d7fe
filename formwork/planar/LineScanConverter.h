#pragma once
// Rasterisation of a 2D line segment in unit coordinates onto a pixel grid with Bresenham's
// algorithm, calling a function for every pixel visited with the position along the segment that
// the pixel corresponds to.
//
// Pixel (i, j) lies at (i sx + ox, j sy + oy) with sx = 1 / (width - 1 + 2 border), ox = border sx
// (rows likewise). A point of the segment falls on the pixel whose index that position gives,
// rounded outward over the segment's span (to the nearest pixel along an axis on which both ends
// agree) and clamped to the grid. A grid with no step (a width
// or height below 1, or of 1 with border 0) or a missing callback is refused: nothing is visited.

#include "bedrock/Geometry.h"
#include "formwork/spatial/SampleAxis.h"
#include "lattix/MeshTypes.h"

namespace vxGeom {

class GL_EXPORT LineScanConverter {
  public:
    // (user, column, row, parameter along the segment (0 at the first vertex, 1 at the second),
    // true when the pixels run from the second vertex towards the first).
    using PixelFn = void (*)(void* user, int column, int row, double t, bool reversed);

    LineScanConverter(int width, int height, float border, PixelFn fn, void* user);

    bool isValid() const { return m_columns.valid && m_rows.valid && m_fn; }
    // Rasterises the segment between the x and y of a and b (z is ignored) and returns the number
    // of pixels visited; 0 when refused.
    int scanLine(MeshVertex const& a, MeshVertex const& b);

  private:
    int bresenhams(int x0, int y0, int x1, int y1);

    SampleAxis m_columns;
    SampleAxis m_rows;
    vxLinear::ParamLine m_segment;
    PixelFn m_fn = nullptr;
    void* m_user = nullptr;
};

} // namespace vxGeom
