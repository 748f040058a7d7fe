#pragma once
// Fixtures of the mapping tests and benchmark: a flat working mesh cut into square cells with
// analytic cell coordinates (what the cell parameterization would leave), the walk between those
// cells, and a byte stream in memory.

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ElementAttributeSlots.h"
#include "InputAssembly.h"
#include "Interface.h"
#include "Mapping.h"
#include "VertexOrigin.h"
#include "bedrock/Containers.h"
#include "lattix/BoundingBox.h"
#include "lattix/TopoMesh.h"

namespace mapfix {

using ::originRecord;

using Gridlane::MappingImp;
using Gridlane::MappingSource;
using Gridlane::SurfacePoint;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshVertex;

// The input: a flat grid of n x n unit squares in z = 0 (vertex (i, j) at (i, j, 0)), each square
// split into the counter-clockwise triangles (i,j) (i+1,j) (i+1,j+1) and (i,j) (i+1,j+1) (i,j+1),
// assembled into a working mesh with origin records as the engine makes them (one record per
// input triangle at a corner, local coordinates on the unit triangle).
//
// The cells: cellsX x cellsY squares of `side` grid squares each, cell index ci + cellsX * cj.
// A vertex belongs to the cell it lies in (the later cell on a shared side, the last cell at the
// far border), with u = X - ci and v = Y - cj, (X, Y) being its position in cell units. Mirrored
// cells run the other way round: v = cj + 1 - Y. The corner 0 of every cell is its locked corner
// (cell value -(cell + 1)). locate takes a vertex into the frame of any cell at most one step away
// in each direction (the affine step across the shared sides); farther cells fail.
struct CellGrid {
    int cellsX = 0, cellsY = 0, side = 0;
    bool mirrored = false;
    WorkingMeshPtr mesh;
    std::vector<std::array<vxLinear::Point, 3>> inputTriangles; // the corners of input face f

    CellGrid(int cellsX_, int cellsY_, int side_, bool mirrored_ = false)
        : cellsX(cellsX_), cellsY(cellsY_), side(side_), mirrored(mirrored_) {
        int const nx = cellsX * side, ny = cellsY * side;
        vx::vector<vxLinear::Point> points;
        vx::vector<bool> marked;
        vx::vector<vx::vector<int>> faces;
        vxGeom::BoundingBox bounds;
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                points.push_back(vxLinear::Point(i, j, 0.0));
                marked.push_back(false);
                bounds.extend(float(i), float(j), 0.0f);
            }
        auto at = [nx](int i, int j) { return j * (nx + 1) + i; };
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        for (auto const& f : faces)
            inputTriangles.push_back({points[std::size_t(f[0])], points[std::size_t(f[1])], points[std::size_t(f[2])]});
        AssembledInputMesh assembled;
        std::string error;
        if (!assembleInputMesh(points, marked, faces, bounds, assembled, &error)) std::abort();
        mesh = std::move(assembled.mesh);
        for (TopoMeshVertex v : mesh->vertices()) {
            double const X = v->point().x / side, Y = v->point().y / side;
            int const ci = std::min(int(std::floor(X)), cellsX - 1), cj = std::min(int(std::floor(Y)), cellsY - 1);
            int const cell = ci + cellsX * cj;
            double const u = X - ci, w = Y - cj;
            bool const corner = u == 0.0 && w == 0.0;
            setVertexCell(v, corner ? -(cell + 1) : cell);
            setVertexCellU(v, float(u));
            setVertexCellV(v, float(mirrored ? 1.0 - w : w));
        }
    }

    int numCells() const { return cellsX * cellsY; }

    // The vertex's position in cell units, from its own cell and coordinates.
    void cellUnits(TopoMeshVertex q, double& X, double& Y) const {
        int cell = getVertexCell(q);
        if (cell < 0) cell = -(cell + 1);
        double const v = getVertexCellV(q);
        X = cell % cellsX + double(getVertexCellU(q));
        Y = cell / cellsX + (mirrored ? 1.0 - v : v);
    }

    bool locate(int cell, TopoMeshVertex q, double& u, double& v) const {
        double X = 0.0, Y = 0.0;
        cellUnits(q, X, Y);
        int const ki = cell % cellsX, kj = cell / cellsX;
        if (std::abs(int(std::floor(X)) - ki) > 1 || std::abs(int(std::floor(Y)) - kj) > 1) return false;
        u = X - ki;
        v = mirrored ? kj + 1 - Y : Y - kj;
        return true;
    }

    MappingSource source() const {
        MappingSource s;
        s.mesh = mesh.get();
        s.patchCount = numCells();
        s.hasCells = true;
        s.locate = [this](int cell, TopoMeshVertex q, double& u, double& v) { return locate(cell, q, u, v); };
        return s;
    }

    // Where a query (cell, u, v) of the final mesh should land, in model coordinates.
    void expectedPosition(int cell, double u, double v, double& x, double& y) const {
        double const cellV = 1.0 - v; // the final quad's v runs against the cell's
        x = (cell % cellsX + u) * side;
        y = (cell / cellsX + (mirrored ? 1.0 - cellV : cellV)) * side;
    }
};

// A byte stream in memory. Reads move what is left, up to the size asked for; writes stop at
// `writeLimit` bytes in all.
struct MemoryStream : Gridlane::Stream {
    std::string bytes;
    std::size_t position = 0;
    std::size_t writeLimit = std::string::npos;
    int writes = 0;

    MemoryStream() = default;
    explicit MemoryStream(std::string data) : bytes(std::move(data)) {}

    int write(void const* data, int count) override {
        ++writes;
        std::size_t const room = writeLimit == std::string::npos ? std::size_t(count)
                                                                 : std::min(std::size_t(count), writeLimit - bytes.size());
        bytes.append(static_cast<char const*>(data), room);
        return int(room);
    }
    int read(void* data, int count) override {
        std::size_t const n = std::min(std::size_t(count), bytes.size() - position);
        std::memcpy(data, bytes.data() + position, n);
        position += n;
        return int(n);
    }
};

// The stream of a mapping; empty when the writer reports a failure.
inline std::string streamOf(Gridlane::Mapping const& mapping) {
    MemoryStream out;
    return mapping.writeToStream(out) ? out.bytes : std::string();
}

inline Gridlane::Mapping* readMapping(std::string const& bytes) {
    MemoryStream in(bytes);
    return Gridlane::Mapping::createFromStream(in);
}

// A valid stream of a small mapping built from a 2 x 2 cell grid.
inline std::string sampleStream(int side = 2, bool mirrored = false) {
    CellGrid grid(2, 2, side, mirrored);
    MappingImp const mapping(grid.source());
    return streamOf(mapping);
}

} // namespace mapfix
