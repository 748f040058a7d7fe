#pragma once
// Integral properties of a set of closed triangle meshes taken together as one solid: surface
// area, enclosed volume, first and second moments of the volume, and a surface centroid. Volume
// and moments are surface integrals by the divergence theorem, evaluated per triangle in closed
// form against one chosen axis; for closed, outward-wound meshes every axis gives the same values
// up to rounding (inward winding negates them).

#include "bedrock/Containers.h"
#include "lattix/CompactMesh.h"

namespace vxGeom {

class GL_EXPORT MeshMassCalculator {
  public:
    // The axis of the divergence form.
    enum Axis { X = 0, Y = 1, Z = 2 };

    // A calculator over a copy of the list (the references keep the meshes alive).
    explicit MeshMassCalculator(vx::list<vx::Reference<CompactMesh>>& meshes);
    MeshMassCalculator(MeshMassCalculator const&) = default;
    MeshMassCalculator& operator=(MeshMassCalculator const&) = default;

    // The sum of the meshes' surface areas.
    double calculateArea() const;
    // The enclosed volume (negative for inward winding).
    double calculateVolume() const;
    // The integrals of x, y and z over the volume; 0, 0, 0 for an axis other than 0, 1, 2.
    void calculateFirstMom(double& x, double& y, double& z, Axis axis) const;
    // The integrals of x^2, y^2 and z^2 over the volume; 0, 0, 0 for another axis.
    void calculateSecondMom(double& x, double& y, double& z, Axis axis) const;
    // The mean of the meshes' area-weighted surface centroids; meshes without area are left out
    // of the mean, and with none left the centroid is the origin.
    void calculateCentroid(double& x, double& y, double& z) const;

  private:
    template <class F> void forEachTriangle(F&& f) const;
    // Sets x, y, z to the sums over every triangle of term(triangle, coordinate); 0 for an axis
    // other than 0, 1, 2.
    template <class Term> void accumulateMoments(double& x, double& y, double& z, int axis, Term&& term) const;

    vx::list<vx::Reference<CompactMesh>> m_meshes;
};

} // namespace vxGeom
