#pragma once
// Integral properties of a set of closed triangle meshes taken together as one solid: surface
// area, enclosed volume, first and second moments of the volume, and a surface centroid. Volume
// and moments are surface integrals by the divergence theorem against one chosen coordinate axis,
// evaluated triangle by triangle in closed form on the single-precision positions. For closed,
// outward-wound meshes the three axes agree up to rounding; inward winding flips the signs of the
// volume and the moments.

#include "bedrock/Containers.h"
#include "lattix/CompactMesh.h"

namespace vxGeom {

class GL_EXPORT MeshMassCalculator {
  public:
    // The axis of the divergence form.
    enum Axis : int { X = 0, Y = 1, Z = 2 };

    // A calculator over a copy of the list (the references keep the meshes alive). Null
    // references are allowed and count as meshes without triangles.
    explicit MeshMassCalculator(vx::list<vx::Reference<CompactMesh>> const& meshes) : m_meshes(meshes) {}

    // The sum of the meshes' surface areas (meshArea on positions, identity placement).
    double calculateArea() const;
    // The enclosed volume: the sum over all triangles of Nx (x0 + x1 + x2 - 3c) / 6 with Nx the x
    // component of (P1 - P0) x (P2 - P0) and c the middle in x of the last mesh's bounding box
    // (the reference only moves the origin of the integration). Logs each mesh's box line.
    double calculateVolume() const;
    // The integrals of x, y and z over the volume; all three 0 for an axis other than X, Y, Z.
    void calculateFirstMom(double& x, double& y, double& z, Axis axis) const;
    // The integrals of x^2, y^2 and z^2 over the volume; all three 0 for another axis.
    void calculateSecondMom(double& x, double& y, double& z, Axis axis) const;
    // The mean of the area-weighted surface centroids of the meshes that have area (a mesh
    // without triangles, or whose triangles have no area, has no centroid and is left out of the
    // mean). Returns false, with all three 0, when no mesh has area (an empty list included).
    bool calculateCentroid(double& x, double& y, double& z) const;

  private:
    vx::list<vx::Reference<CompactMesh>> m_meshes;
};

} // namespace vxGeom
