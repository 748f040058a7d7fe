#pragma once
// A geometry's property: what the host carries over when it makes one geometry from another
// (its display name, its sculpt layers by name and which of them is active). Read from one
// geometry, written to another.

#include <QString>

#include <vector>

#include "kelvane/Mesh.h"

namespace kelvane {

class GL_EXPORT GeometryProperty {
  public:
    static GeometryProperty Read(Geometry const& geometry);
    // Gives the name, adds the layers the geometry lacks (by position) and makes the same layer
    // active.
    void Write(Geometry& geometry) const;

    QString Name() const { return m_name; }
    std::vector<QString> const& LayerNames() const { return m_layerNames; }
    int ActiveLayer() const { return m_activeLayer; }

  private:
    QString m_name;
    std::vector<QString> m_layerNames;
    int m_activeLayer = -1;
};

}  // namespace kelvane
