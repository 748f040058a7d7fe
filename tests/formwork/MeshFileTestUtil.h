#pragma once
// Helpers of the mesh file tests: a scratch folder per test, whole-file reads and writes,
// generated meshes, and a snapshot that tells whether a mesh changed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "lattix/CompactMesh.h"

namespace meshtest {

namespace fs = std::filesystem;

// A fresh folder for the running test, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        m_path = fs::temp_directory_path() / ("gl_meshfile_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    std::string file(std::string const& name) const { return (m_path / name).string(); }

  private:
    fs::path m_path;
};

inline std::string readFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(std::string const& path, std::string const& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A grid of (nx + 1) x (ny + 1) vertices over [0, nx * step] x [0, ny * step], each cell split into
// two triangles (a b c), (a c d); z is a gentle wave so every coordinate takes many values.
inline vxGeom::CompactMesh makeGrid(int nx, int ny, float step = 0.1f) {
    vxGeom::CompactMesh m((nx + 1) * (ny + 1), 2 * nx * ny);
    vxGeom::MeshVertex* v = m.getVertices();
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            v[j * (nx + 1) + i] = {float(i) * step, float(j) * step, 0.25f * std::sin(0.37f * float(i + 2 * j))};
    vxGeom::MeshTriangle* t = m.getTriangles();
    int k = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            int const a = j * (nx + 1) + i, b = a + 1, c = b + nx + 1, d = a + nx + 1;
            t[k++] = {a, b, c};
            t[k++] = {a, c, d};
        }
    return m;
}

// Everything the readers may replace, to tell whether a failed read left a mesh alone.
struct MeshSnapshot {
    int numVertices = 0, numTriangles = 0, numPolygons = 0, numAttributes = 0;
    std::vector<vxGeom::MeshVertex> vertices;
    std::vector<vxGeom::MeshTriangle> triangles;
    std::vector<vxGeom::MeshNormal> normals;
    std::vector<int> polygonCorners;
    int selectedVertices = 0;

    explicit MeshSnapshot(vxGeom::CompactMesh const& m)
        : numVertices(m.getNumVertices()), numTriangles(m.getNumTriangles()), numPolygons(m.getNumPolygons()),
          numAttributes(m.getNumAttributes()), vertices(m.getVertices(), m.getVertices() + m.getNumVertices()),
          triangles(m.getTriangles(), m.getTriangles() + m.getNumTriangles()),
          polygonCorners(m.getPolygonCorners(), m.getPolygonCorners() + m.getNumPolygonCorners()),
          selectedVertices(m.getSelectedVertices().count()) {
        if (m.hasNormals()) normals.assign(m.getNormals(), m.getNormals() + m.getNumVertices());
    }
    bool operator==(MeshSnapshot const& o) const {
        // Bitwise on positions so that NaN coordinates compare as well.
        return numVertices == o.numVertices && numTriangles == o.numTriangles && numPolygons == o.numPolygons &&
               numAttributes == o.numAttributes && vertices.size() == o.vertices.size() &&
               std::memcmp(vertices.data(), o.vertices.data(), vertices.size() * sizeof(vxGeom::MeshVertex)) == 0 &&
               triangles == o.triangles && normals == o.normals && polygonCorners == o.polygonCorners &&
               selectedVertices == o.selectedVertices;
    }
};

// A mesh the readers must either replace completely or leave exactly as it is: it has normals, a
// custom attribute, a selection and a polygon list that no file read produces.
inline vxGeom::CompactMesh makeSentinel() {
    vxGeom::CompactMesh m = makeGrid(2, 1);
    m.allocNormalArray()[0] = {0, 0, 1};
    m.allocAttributes("W", 1);
    m.getSelectedVertices().resize(m.getNumVertices());
    m.getSelectedVertices().setBit(1);
    int const counts[] = {4};
    int const corners[] = {0, 1, 4, 3};
    m.setPolygons(1, counts, corners);
    return m;
}

// Counts the change notices of a mesh.
struct NoticeCounter {
    int count = 0;
    int lastType = -1;
    void onModified(vxGeom::MeshModification const& m) {
        ++count;
        lastType = m.getType();
    }
};

// The structural promises of a successful read: every index refers to a vertex, polygon counts
// add up and every face has at least three corners.
inline ::testing::AssertionResult meshIsConsistent(vxGeom::CompactMesh const& m) {
    int const nv = m.getNumVertices();
    for (int i = 0; i < m.getNumTriangles(); ++i)
        for (int k = 0; k < 3; ++k)
            if (m.getTriangles()[i][k] < 0 || m.getTriangles()[i][k] >= nv)
                return ::testing::AssertionFailure() << "triangle " << i << " corner " << k << " out of range";
    long long sum = 0;
    for (int i = 0; i < m.getNumPolygons(); ++i) {
        if (m.getPolygonCounts()[i] < 3) return ::testing::AssertionFailure() << "polygon " << i << " too small";
        sum += m.getPolygonCounts()[i];
    }
    if (sum != m.getNumPolygonCorners()) return ::testing::AssertionFailure() << "polygon counts do not add up";
    for (int i = 0; i < m.getNumPolygonCorners(); ++i)
        if (m.getPolygonCorners()[i] < 0 || m.getPolygonCorners()[i] >= nv)
            return ::testing::AssertionFailure() << "polygon corner " << i << " out of range";
    return ::testing::AssertionSuccess();
}

} // namespace meshtest
