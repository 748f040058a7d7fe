#pragma once
// Face mappings between a subdivision level and its mirrored copy.
//
// Mirroring reverses each face's corner order keeping corner 0. With the host's face numbering (a
// face of level n is its level-1 ancestor followed by n - 1 two-bit digits; a quad's children go
// by (u, v) digit, a triangle's three and an m-gon's m level-1 quads by corner), the mirror keeps
// every face's place but exchanges child digits 1 and 2, reverses the level-1 quads of a triangle
// or polygon (k -> m - k, 0 fixed) and, on a base level of polygons stored as fans, reverses each
// fan's triangles. The face coordinates of a point exchange. Mapping twice is the identity, so one
// mapping serves both directions.
//
// A mapping's level is the one it maps onto (MappedMesh); the level a face lies on is given with
// the face. Mappings are tree nodes (the detail transfer finds them among a level's children).

#include <cstdint>
#include <vector>

#include "hostplugins/Bakehouse.h"
#include "kelvane/Kelvane.h"

class GL_EXPORT FlipMapping : public bakehousemodules::Mapping {
  public:
    // The answer for a face that maps to none.
    static constexpr std::uint32_t kNoFace = 0xFFFFFFFFu;

    static kelvane::ClassDesc const* StaticClass();
    kelvane::ClassDesc const* RuntimeClass() const override;

    void SetLevel(kelvane::SubdivisionLevel* level) { m_level.Set(level); }
    kelvane::SubdivisionLevel* Level() const { return static_cast<kelvane::SubdivisionLevel*>(m_level.Get()); }

    // The mesh of the level it maps onto, or none.
    kelvane::Mesh* MappedMesh() const override;
    // `out` gets the mapped mesh, the mirrored face of `in`'s face and `in`'s face coordinates
    // exchanged. False (and `out` unchanged) when there is no mapped mesh, `in` does not lie on a
    // subdivision level, or its face maps to none.
    bool MapSurfacePoint(kelvane::SurfacePoint& out, kelvane::SurfacePoint const& in) override;
    // The face of the mirrored level that corresponds to `face` of `level`; kNoFace here and for a
    // level outside a geometry.
    virtual std::uint32_t MapFaceIndex(kelvane::SubdivisionLevel const* level, std::uint32_t face) const;

  private:
    kelvane::NodeLink m_level;
};

// For levels of a quad base mesh.
class GL_EXPORT QuadricMapping : public FlipMapping {
  public:
    static kelvane::ClassDesc const* StaticClass();
    kelvane::ClassDesc const* RuntimeClass() const override;
    std::uint32_t MapFaceIndex(kelvane::SubdivisionLevel const* level, std::uint32_t face) const override;
};

// For levels of a triangle base mesh.
class GL_EXPORT TriangularMapping : public FlipMapping {
  public:
    static kelvane::ClassDesc const* StaticClass();
    kelvane::ClassDesc const* RuntimeClass() const override;
    std::uint32_t MapFaceIndex(kelvane::SubdivisionLevel const* level, std::uint32_t face) const override;
};

// For levels of a base mesh of polygons stored as triangle fans. Prepare (once, before
// MapFaceIndex) builds two start tables from the base level of the mapped level's geometry: the
// first level-1 face of every polygon and the first base triangle of every polygon, each followed
// by an end value.
class GL_EXPORT NSideMapping : public FlipMapping {
  public:
    static kelvane::ClassDesc const* StaticClass();
    kelvane::ClassDesc const* RuntimeClass() const override;
    // Builds the tables unless they are built already.
    void Prepare() override;
    std::uint32_t MapFaceIndex(kelvane::SubdivisionLevel const* level, std::uint32_t face) const override;

    std::vector<std::uint32_t> const& LevelOneStarts() const { return m_levelOneStarts; }
    std::vector<std::uint32_t> const& BaseStarts() const { return m_baseStarts; }

  private:
    std::vector<std::uint32_t> m_levelOneStarts;
    std::vector<std::uint32_t> m_baseStarts;
};
