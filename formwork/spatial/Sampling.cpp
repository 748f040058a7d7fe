/*
 * Index queries are answered from tables built up front, while the sphere maps and random
 * directions keep no state of their own beyond the shared drand48 generator. In both table classes
 * calculate has to succeed first, since an empty table answers 0 to lookups. Calculate and
 * assignment fill a new array before deleting the old one, so a rejected argument or a failed
 * allocation leaves the previous table in place.
 */
#include "formwork/spatial/Sampling.h"

#include <algorithm>
#include <cmath>

#include "bedrock/Random.h"

namespace vxGeom {

namespace {

constexpr float kTwoPi = 6.2831855f;

// Digit 0 stays 0 in these permutations, so the endless leading zeros of an index add nothing and
// the digit loop may stop when the index is used up. Null marks an unsupported base.
int const* digitPermutation(int base) {
    static int const p3[] = {0, 1, 2};
    static int const p5[] = {0, 3, 2, 1, 4};
    static int const p7[] = {0, 2, 5, 3, 1, 4, 6};
    switch (base) {
    case 3: return p3;
    case 5: return p5;
    case 7: return p7;
    default: return nullptr;
    }
}

} // namespace

HammersleyPermutation2& HammersleyPermutation2::operator=(HammersleyPermutation2 const& o) {
    if (this == &o) return *this;
    int* table = o.m_size > 0 ? new int[static_cast<std::size_t>(o.m_size)] : nullptr;
    if (table) std::copy(o.m_table, o.m_table + o.m_size, table);
    delete[] m_table;
    m_table = table;
    m_size = o.m_size;
    return *this;
}

bool HammersleyPermutation2::calculate(int n) {
    // At n = 15 the largest map2d result is 32768 * 32767 + 32767 = 1073741823, which fits an int;
    // n = 16 would overflow it.
    if (n < 0 || n > 15) return false;
    int const size = 1 << n;
    int* table = new int[static_cast<std::size_t>(size)];
    for (int i = 0; i < size; ++i) {
        int r = 0;
        // Bit 0 weighs size / 2 and bit n - 1 weighs 1: for n = 3, i = 6 (binary 110) gives 2 + 1
        // = 3.
        for (int bit = 0, add = size >> 1; bit < n; ++bit, add >>= 1)
            if (i & (1 << bit)) r += add;
        table[i] = r;
    }
    delete[] m_table;
    m_table = table;
    m_size = size;
    return true;
}

int HammersleyPermutation2::operator[](int i) const {
    if (m_size == 0) return 0;
    // The remainder takes the sign of i: with size 8, i = -3 gives -3, which wraps to entry 5.
    int const k = i % m_size;
    return m_table[k < 0 ? k + m_size : k];
}

int HammersleyPermutation2::map2d(int a, int b) const {
    if (m_size == 0) return 0;
    return m_size * (a & (m_size - 1)) + m_table[b & (m_size - 1)];
}

int HammersleyPermutation2::mapPeriodic(int a, int b) const {
    if (m_size == 0 || b <= 0) return 0;
    // With size 8, a = 11 and b = 4 this is 8 * 3 + table[2] = 26. Masking works because size is a
    // power of two.
    return m_size * ((a % b) & (m_size - 1)) + m_table[(a / b) & (m_size - 1)];
}

// ---------------------------------------------------------------------------------------------
ScrambledHammersleySequence& ScrambledHammersleySequence::operator=(ScrambledHammersleySequence const& o) {
    if (this == &o) return *this;
    float* values = o.m_count > 0 ? new float[static_cast<std::size_t>(o.m_count)] : nullptr;
    if (values) std::copy(o.m_values, o.m_values + o.m_count, values);
    delete[] m_values;
    m_values = values;
    m_base = o.m_base;
    m_count = o.m_count;
    return *this;
}

bool ScrambledHammersleySequence::calculate(int base, int count) {
    int const* perm = digitPermutation(base);
    if (!perm || count < 0) return false;
    float* values = count > 0 ? new float[static_cast<std::size_t>(count)] : nullptr;
    for (int i = 0; i < count; ++i) {
        double sum = 0.0, scale = 1.0 / base;
        // The lowest digit gets the largest weight: in base 5, i = 7 has the digits 2 then 1,
        // permuted to 2 and 3, so the value is 2/5 + 3/25 = 0.52.
        for (int k = i; k > 0; k /= base, scale /= base) sum += perm[k % base] * scale;
        values[i] = float(sum);
    }
    delete[] m_values;
    m_values = values;
    m_base = base;
    m_count = count;
    return true;
}

float ScrambledHammersleySequence::operator[](int i) const {
    if (m_count == 0) return 0.0f;
    int const k = i % m_count;
    return m_values[k < 0 ? k + m_count : k];
}

// ---------------------------------------------------------------------------------------------
void mapSphericalToUniformCartesian(float u, float v, vxLinear::VectorFlt& out) {
    // Equal steps in z cut bands of equal area from a sphere, so z = 2v - 1 keeps the samples
    // uniform. v = 0 is the pole z = -1; v outside [0, 1] gives NaN.
    float const theta = std::acos(2.0f * v - 1.0f);
    float const phi = kTwoPi * u;
    out = vxLinear::VectorFlt(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
}

void mapSphericalCapToUniformCartesian(float u, float v, float height, vxLinear::VectorFlt& out) {
    float const a = v * height;
    // This is sqrt(1 - z * z) for z = 1 - a: a = 0.5 gives r = sqrt(0.75). Here v = 0 is the pole
    // z = 1, opposite to the sphere map.
    float const r = std::sqrt(a * (2.0f - a));
    float const phi = kTwoPi * u;
    out = vxLinear::VectorFlt(std::cos(phi) * r, std::sin(phi) * r, 1.0f - a);
}

void mapUniformCartesianToSpherical(vxLinear::VectorFlt const& d, float& u, float& v) {
    // Rounding can push z of a unit vector just past 1, where acos would return NaN.
    float const theta = std::acos(std::clamp(d.z, -1.0f, 1.0f));
    float const s = std::sin(theta);
    if (std::fabs(s) < 0.001f) {
        u = 0.0f;
    } else {
        u = std::atan2(d.y / s, d.x / s) / kTwoPi;
        // atan2 covers -pi to pi, so d = (0, -1, 0) first gives -0.25 and becomes 0.75.
        if (u < 0.0f) u += 1.0f;
    }
    v = (std::cos(theta) + 1.0f) * 0.5f;
}

void randomUnitVector(vxLinear::Vector& out) {
    for (;;) {
        double const z = 2.0 * vxUtil::drand48() - 1.0;
        double const y = 2.0 * vxUtil::drand48() - 1.0;
        double const x = 2.0 * vxUtil::drand48() - 1.0;
        double const l2 = x * x + y * y + z * z;
        // Points outside the ball would favour the cube's corners. The lower bound avoids dividing
        // by a tiny length; both limits depend on length alone, so directions stay uniform.
        if (l2 < 1.0 && l2 >= 0.01) {
            double const l = std::sqrt(l2);
            out = vxLinear::Vector(x / l, y / l, z / l);
            return;
        }
    }
}

void computeHemisphereVectors(vxLinear::Vector const& normal, vx::vector<vxLinear::Vector>& out) {
    for (vxLinear::Vector& v : out) {
        randomUnitVector(v);
        // Mirroring maps one hemisphere onto the other, so the result stays uniform without
        // redrawing.
        if (vxLinear::dot(v, normal) < 0.0) v = -v;
    }
}

} // namespace vxGeom
