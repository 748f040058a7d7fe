#pragma once
// The mirrored copy of a geometry (flip modes 0 to 5).
//
// The copy's base level is the source's, mirrored; its finer levels are made by subdividing with
// the source's settings; the sculpted detail (positions and sculpt-layer vectors) comes from the
// source through the Reprojector's detail transfer and face mappings (FlipMapping.h), for which the
// source is mirrored in place and restored afterwards, bit for bit. Curves, the face selection,
// selection-set entries, the texture-coordinate generator, visibility, lock, the active geometry
// and the place in the scene tree follow.
//
// Curves are re-created on the copy (a record per curve lets the flip rename them); the originals
// go with their geometry when it is deleted. A selection set keeps its entries on the source and
// gains mapped entries on the copy, so that whichever of the two the scene holds has its faces.

#include <vector>

#include "FlipMapping.h"
#include "FlipOperation.h"

// Builds the mirrored copy of `source` (in the scene from the start), appends a record for it and
// one per re-created curve, and answers it; none when the source has no base level.
GL_EXPORT kelvane::Geometry* BuildFlippedGeometry(kelvane::Geometry* source, kelvane::Matrix const& matrix,
                                                  std::vector<FlipRenameRecord>& records);
// The copy with its levels, before any detail arrives.
GL_EXPORT kelvane::Geometry* CreateFlippedGeometry(kelvane::Geometry* source, kelvane::Matrix const& matrix);
// Every level's vertex positions become Transform(p, 1) (no face changes).
GL_EXPORT void TransformLevelVertices(kelvane::Geometry* geometry, kelvane::Matrix const& matrix);
// Every sculpt-layer vector of every level becomes Transform(v, 1).
GL_EXPORT void TransformLayerVectors(kelvane::Geometry* geometry, kelvane::Matrix const& matrix);
// The source's detail carried onto the copy through one face mapping per level.
GL_EXPORT void TransferDetailsThroughMappings(kelvane::Geometry* source, kelvane::Geometry* copy);
// Curves, face selection and selection-set entries of the source carried onto the copy (nothing
// when the level counts differ).
GL_EXPORT void CopyCurvesAndSelections(kelvane::Geometry* source, kelvane::Geometry* copy,
                                       std::vector<FlipRenameRecord>& records);
// The curve re-created on `copyLevel` from its points on `sourceLevel`, added to the scene.
GL_EXPORT kelvane::KelvaneCurve* CopyFlippedCurve(FlipMapping* mapping, kelvane::KelvaneCurve* curve,
                                                  kelvane::SubdivisionLevel* sourceLevel,
                                                  kelvane::SubdivisionLevel* copyLevel);
// The level of `geometry` that the curve's first point on it lies on, or none.
GL_EXPORT kelvane::SubdivisionLevel* FindCurveLevel(kelvane::KelvaneCurve const* curve, kelvane::Geometry const* geometry);
// Active geometry, visibility, lock and the texture-coordinate generator.
GL_EXPORT void CopyGeometryState(kelvane::Geometry* source, kelvane::Geometry* copy);
// Moves each flipped object's top-level ancestor to just after the original's.
GL_EXPORT void PlaceNextToOriginal(std::vector<FlipRenameRecord> const& records);
// Destroys the face mappings under the geometry's levels.
GL_EXPORT void RemoveFlipMappings(kelvane::Geometry* geometry);
// A new face mapping for levels of `geometry`'s kind of base mesh (owned by the caller).
GL_EXPORT FlipMapping* CreateFlipMapping(kelvane::Geometry const* geometry);
