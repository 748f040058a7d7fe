#include "FlipMapping.h"

#include <algorithm>

using namespace kelvane;

namespace {

// Child digits 1 and 2 exchange; the first-level quads 1 and 2 of a triangle too.
constexpr std::uint64_t kDigitRemap[4] = {0, 2, 1, 3};
constexpr std::uint64_t kTriangleRemap[3] = {0, 2, 1};

// A face index split into its high part and its `count` lowest two-bit digits, computed in 64 bits
// so that any level's digits fit.
struct Digits {
    std::uint64_t high;
    std::uint64_t low;
    int count;
};

Digits split(std::uint32_t face, int count) {
    count = std::clamp(count, 0, 16);  // a 32-bit index holds at most 16 digits
    int const bits = 2 * count;
    std::uint64_t const f = face;
    return {bits >= 64 ? 0 : f >> bits, bits == 0 ? 0 : f & ((std::uint64_t(1) << bits) - 1), count};
}

// Puts remapped digits below a (remapped) high part; kNoFace when the result does not fit.
std::uint32_t join(std::uint64_t high, Digits const& d) {
    std::uint64_t low = 0;
    for (int i = 0; i < d.count; ++i) low |= kDigitRemap[(d.low >> (2 * i)) & 3] << (2 * i);
    std::uint64_t const face = (high << (2 * d.count)) | low;
    return face >= FlipMapping::kNoFace ? FlipMapping::kNoFace : static_cast<std::uint32_t>(face);
}

// The entry of a sorted start table that starts the run holding `key`, and the next entry; false
// when the key lies at or past the table's end value (or the table is empty).
bool findRun(std::vector<std::uint32_t> const& table, std::uint64_t key, std::uint64_t& start, std::uint64_t& end) {
    auto it = std::upper_bound(table.begin(), table.end(), key, [](std::uint64_t k, std::uint32_t e) { return k < e; });
    if (it == table.begin() || it == table.end()) return false;
    end = *it;
    start = *(it - 1);
    return true;
}

}  // namespace

// ---- FlipMapping ----

Mesh* FlipMapping::MappedMesh() const { return Level(); }

bool FlipMapping::MapSurfacePoint(SurfacePoint& out, SurfacePoint const& in) {
    Mesh* mesh = MappedMesh();
    auto const* level = dynamic_cast<SubdivisionLevel const*>(in.GetMesh());
    if (!mesh || !level) return false;
    std::uint32_t const face = MapFaceIndex(level, in.Face());
    if (face == kNoFace) return false;
    float x = 0.0f, y = 0.0f;
    in.FaceCoordinates(x, y);
    out.Fill(mesh, face, y, x);
    return true;
}

std::uint32_t FlipMapping::MapFaceIndex(SubdivisionLevel const* level, std::uint32_t face) const { return kNoFace; }

// ---- QuadricMapping ----

std::uint32_t QuadricMapping::MapFaceIndex(SubdivisionLevel const* level, std::uint32_t face) const {
    int const n = level ? level->Index() : -1;
    if (n < 0) return kNoFace;
    Digits const d = split(face, n);
    return join(d.high, d);
}

// ---- TriangularMapping ----

std::uint32_t TriangularMapping::MapFaceIndex(SubdivisionLevel const* level, std::uint32_t face) const {
    int const n = level ? level->Index() : -1;
    if (n < 0) return kNoFace;
    if (n == 0) return face;
    Digits const d = split(face, n - 1);
    return join(3 * (d.high / 3) + kTriangleRemap[d.high % 3], d);
}

// ---- NSideMapping ----

void NSideMapping::Prepare() {
    Mapping::Prepare();
    if (!m_baseStarts.empty()) return;
    SubdivisionLevel* level = Level();
    Geometry* geometry = level ? level->Geometry() : nullptr;
    SubdivisionLevel* base = geometry ? geometry->BaseLevel() : nullptr;
    if (!base || base->FaceCount() == 0) return;
    Topology const& t = base->GetTopology();
    std::uint32_t const faces = static_cast<std::uint32_t>(t.FaceCount());
    m_baseStarts.push_back(0);
    m_levelOneStarts.push_back(0);
    std::uint32_t q = 0, p = 0;
    for (std::uint32_t f = 1; f < faces; ++f) {
        if (t.IsFakeTriangle(static_cast<int>(f))) continue;
        m_baseStarts.push_back(f);
        q += (f - p) + 2;  // a fan of f - p triangles is a polygon of that many corners plus two
        m_levelOneStarts.push_back(q);
        p = f;
    }
    m_baseStarts.push_back(faces);
    m_levelOneStarts.push_back(q + (faces - p) + 2);
}

std::uint32_t NSideMapping::MapFaceIndex(SubdivisionLevel const* level, std::uint32_t face) const {
    int const n = level ? level->Index() : -1;
    if (n < 0) return kNoFace;
    std::uint64_t s = 0, e = 0;
    if (n == 0) {
        if (!findRun(m_baseStarts, face, s, e)) return kNoFace;
        return static_cast<std::uint32_t>(e - face + s - 1);  // the triangles of each fan reverse
    }
    Digits const d = split(face, n - 1);
    if (!findRun(m_levelOneStarts, d.high, s, e)) return kNoFace;
    return join(d.high == s ? s : e - d.high + s, d);  // the quads of a polygon reverse, 0 fixed
}
