#pragma once
// Samples over the unit square and directions over spheres: a base-2 bit-reversal permutation
// with 2D index maps (HammersleyPermutation2), the scrambled radical inverse in base 3, 5 or 7
// (ScrambledHammersleySequence), area-preserving maps between the unit square and the sphere or a
// spherical cap, and random unit vectors drawn from the process-wide drand48 generator.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"

namespace vxGeom {

class GL_EXPORT HammersleyPermutation2 {
  public:
    HammersleyPermutation2() = default;
    HammersleyPermutation2(HammersleyPermutation2 const& o) { *this = o; }
    HammersleyPermutation2& operator=(HammersleyPermutation2 const& o);
    ~HammersleyPermutation2() { delete[] m_table; }

    // The 2^n entries i with their n low bits reversed, for 0 <= n <= 15; false (table unchanged)
    // for any other n.
    bool calculate(int n);
    int size() const { return m_size; }
    // table[i mod size]; 0 before a calculate.
    int operator[](int i) const;
    // size * (a mod size) + table[b mod size] (both wrapped by masking); 0 before a calculate.
    int map2d(int a, int b) const;
    // size * ((a mod b) mod size) + table[(a / b) mod size]; 0 before a calculate or for b <= 0.
    int mapPeriodic(int a, int b) const;

  private:
    int* m_table = nullptr;
    int m_size = 0;
};

class GL_EXPORT ScrambledHammersleySequence {
  public:
    ScrambledHammersleySequence() = default;
    ScrambledHammersleySequence(ScrambledHammersleySequence const& o) { *this = o; }
    ScrambledHammersleySequence& operator=(ScrambledHammersleySequence const& o);
    ~ScrambledHammersleySequence() { delete[] m_values; }

    // count values of the radical inverse in base 3, 5 or 7 with Faure's digit permutation; false
    // (values unchanged) for another base or a negative count.
    bool calculate(int base, int count);
    int base() const { return m_base; }
    int count() const { return m_count; }
    // values[i mod count]; 0 before a calculate (or with no values).
    float operator[](int i) const;

  private:
    float* m_values = nullptr;
    int m_base = 0;
    int m_count = 0;
};

// (u, v) in the unit square to a direction on the unit sphere (uniform to uniform).
GL_EXPORT void mapSphericalToUniformCartesian(float u, float v, vxLinear::VectorFlt& out);
// (u, v) to a direction on the cap z >= 1 - height (1: upper hemisphere, 2: whole sphere).
GL_EXPORT void mapSphericalCapToUniformCartesian(float u, float v, float height, vxLinear::VectorFlt& out);
// The inverse of the sphere map for unit vectors (u = 0 at the poles).
GL_EXPORT void mapUniformCartesianToSpherical(vxLinear::VectorFlt const& d, float& u, float& v);
// A random unit vector, uniform over the sphere (rejection sampling in the unit ball).
GL_EXPORT void randomUnitVector(vxLinear::Vector& out);
// Replaces every element of out (its size is the caller's) by a random unit vector on the side of
// normal.
GL_EXPORT void computeHemisphereVectors(vxLinear::Vector const& normal, vx::vector<vxLinear::Vector>& out);

} // namespace vxGeom
