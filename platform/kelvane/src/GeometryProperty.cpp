/*
 * Copies a geometry's name, layer names and active layer index into a value object and writes them
 * onto a geometry.
 */
#include "kelvane/GeometryProperty.h"

namespace kelvane {

GeometryProperty GeometryProperty::Read(Geometry const& geometry) {
    GeometryProperty p;
    p.m_name = geometry.Name();
    for (int i = 0; i < geometry.LayerCount(); ++i) p.m_layerNames.push_back(geometry.LayerName(i));
    p.m_activeLayer = geometry.ActiveLayerIndex();
    return p;
}

void GeometryProperty::Write(Geometry& geometry) const {
    geometry.SetName(m_name);
    // Adds just the layers beyond those present: with 2 present and 5 stored, names 2 to 4 are
    // added and the first two stay as they are.
    for (int i = geometry.LayerCount(); i < static_cast<int>(m_layerNames.size()); ++i) geometry.AddLayer(m_layerNames[i]);
    geometry.SetActiveLayer(m_activeLayer);
}

}  // namespace kelvane
