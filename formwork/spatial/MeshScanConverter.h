#pragma once
// Rasterisation of triangles lying in the unit square of a 2D parameter space onto a grid of
// width x height sample points, reporting every sample inside a triangle with its barycentric
// weights.
//
// Sample (column i, row j) lies at u = i * columnStep + columnOffset, v = j * rowStep + rowOffset
// with step = 1 / (size - 1 + 2 border) and offset = border * step: border 0 puts the outermost
// samples on the square's edges, a positive border pulls them inside by `border` steps.
//
// A grid with no step (a width or height below 1, or of 1 with border 0: the step would be
// 1 / 0) is refused: isValid() is false and nothing is ever scanned.

#include "formwork/spatial/SampleAxis.h"
#include "lattix/MeshTypes.h"

namespace vxGeom {

class GL_EXPORT MeshScanConverter {
  public:
    // (user, column, row, weight of the second corner, weight of the third corner).
    using PointSampleFn = void (*)(void* user, int column, int row, float a, float b);
    // (user, columns, rows) of the clamped sample rectangle of a triangle about to be scanned.
    using TriangleFn = void (*)(void* user, int columns, int rows);

    MeshScanConverter(int width, int height, float border);

    bool isValid() const { return m_columns.valid && m_rows.valid; }
    void setPointSampleCB(PointSampleFn fn, void* user) {
        m_pointFn = fn;
        m_pointUser = user;
    }
    void setTriangleCB(TriangleFn fn, void* user) {
        m_triangleFn = fn;
        m_triangleUser = user;
    }

    // The parameter-space position of a sample.
    float sampleU(int column) const { return m_columns.position(column); }
    float sampleV(int row) const { return m_rows.position(row); }

    // Reports every sample inside the triangle given by the x and y of a, b, c (edges included)
    // to the point function, with weight a of b and weight b of c (the weight of a is 1 - a - b),
    // and returns their number. A triangle wholly outside the unit square, a triangle of (near)
    // zero area, an invalid grid or a missing point function report nothing and return 0.
    int scanTriangle(MeshVertex const& a, MeshVertex const& b, MeshVertex const& c);

  private:
    int scanSpan(MeshVertex const& a, MeshVertex const& b, MeshVertex const& c, int first, int last, int row);

    SampleAxis m_columns;
    SampleAxis m_rows;
    float m_sorted[6] = {};
    PointSampleFn m_pointFn = nullptr;
    void* m_pointUser = nullptr;
    TriangleFn m_triangleFn = nullptr;
    void* m_triangleUser = nullptr;
};

} // namespace vxGeom
