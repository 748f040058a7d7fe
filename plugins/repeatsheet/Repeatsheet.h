#pragma once
// The Repeatsheet plug-in's entry points: the initializer the host runs after loading the
// library, the "Tiling Plane..." menu command, and the plane builder.

#include <QString>

#include "kelvane/Kelvane.h"

// Adds the "Tiling Plane..." item to the Create menu and hides the plug-in's six preferences.
GL_EXPORT void InitializeTileablePlanePlugin();

// Runs the tiling-plane dialog and, when it is accepted, builds the plane (with its TileablePlane
// node) and, when asked, the hidden "Extraction Target"; stores the dialog's values as preferences.
GL_EXPORT void CreateTileablePlaneCommand();

// Builds a tiling plane of hRepeat x vRepeat tiles of hDensity x vDensity quads as a new
// geometry in the scene, oriented 0 = XY, 1 = XZ, 2 = YZ; with `extraction`, only the centre tile
// keeps its texture coordinates. Answers the new level's mesh, or null (and builds nothing) when a
// count is below 1, the plane would need more than 2^28 vertices or texture coordinates, or there
// is no kernel.
GL_EXPORT kelvane::Mesh* BuildTileGridGeometry(QString const& name, int hRepeat, int vRepeat, int hDensity,
                                               int vDensity, int orientation, bool extraction);

// True when a camera whose viewing axis (from the looked-at point toward the eye) is `axis` sees
// a plane of the orientation too flat or from behind, so the command suggests rotating the view.
GL_EXPORT bool TilingPlaneNeedsRotateHint(kelvane::Vector const& axis, int orientation);
