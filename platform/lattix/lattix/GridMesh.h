#pragma once
// A mesh whose vertices form a grid of columns x rows, stored row after row: vertex (r, c) is at
// index r * columns + c. Every cell of two or more rows and columns is split into two triangles,
// (r, c) (r, c + 1) (r + 1, c + 1) and (r, c) (r + 1, c + 1) (r + 1, c), cells row by row.

#include "lattix/CompactMesh.h"

namespace vxGeom {

class GridMesh : public CompactMesh {
  public:
    GridMesh() = default;
    // columns x rows vertices at the origin (negative counts act as 0) and the cell triangles.
    GridMesh(int columns, int rows) { setGridSize(columns, rows); }

    int getNumColumns() const { return m_columns; }
    int getNumRows() const { return m_rows; }
    int index(int row, int column) const { return row * m_columns + column; }

    void setGridSize(int columns, int rows) {
        m_columns = columns > 0 ? columns : 0;
        m_rows = rows > 0 ? rows : 0;
        setNumVertices(m_columns * m_rows);
        int const cells = m_columns > 1 && m_rows > 1 ? (m_columns - 1) * (m_rows - 1) : 0;
        setNumTriangles(2 * cells);
        MeshTriangle* t = getTriangles();
        for (int r = 0; r + 1 < m_rows; ++r) {
            for (int c = 0; c + 1 < m_columns; ++c) {
                int const a = index(r, c), b = index(r, c + 1), d = index(r + 1, c + 1), e = index(r + 1, c);
                *t++ = MeshTriangle(a, b, d);
                *t++ = MeshTriangle(a, d, e);
            }
        }
    }

  private:
    int m_columns = 0;
    int m_rows = 0;
};

} // namespace vxGeom
