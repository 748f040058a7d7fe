/*
 * Builds a transformed copy of a multi-level geometry and places it in the scene beside the
 * original. The base level is duplicated and transformed, the finer levels are subdivided anew,
 * and the source is then moved in place onto the copy so that details can pass between levels of
 * equal index. Curves, selections, layer vectors and state follow before the source is moved back.
 * FlipMapping objects translate source faces and points into those of the copy. A shared list of
 * records pairs originals with copies and finally drives their order under the scene root.
 */
#include "FlipGeometry.h"

#include <memory>

#include "hostplugins/Bakehouse.h"
#include "hostplugins/Reprojector.h"
#include "hostplugins/Seamfree.h"
#include "kelvane/GeometryProperty.h"
#include "kelvane/Group.h"

using namespace kelvane;

namespace {

char const* const kTopologyVersionAttribute = "TopologyVersion_HackForSymmetryWhenSubdivide";

// The detail transfer's flags: positions, every level, sculpt layers, mappings cleaned up after.
constexpr int kTransferFlags = reprojector::Reprojector::flagPositions | reprojector::Reprojector::flagAllLevels |
                               reprojector::Reprojector::flagLayers | reprojector::Reprojector::flagCleanUp;
// Stops the build if the library's flag values change and the combination is no longer 27.
static_assert(kTransferFlags == 27);

// Undoes the in-place mirror of the source however the copy's construction ends.
class SourceRestorer {
  public:
    // Expects the source to be transformed already, since it only stores the way back. The matrix
    // must be invertible.
    SourceRestorer(Geometry* source, Matrix const& matrix) : m_source(source), m_inverse(matrix.Inverse()) {}
    // Recomputes the positions with the inverse instead of reading a saved copy, so they return to
    // within float rounding.
    ~SourceRestorer() { TransformLevelVertices(m_source, m_inverse); }
    SourceRestorer(SourceRestorer const&) = delete;
    SourceRestorer& operator=(SourceRestorer const&) = delete;

  private:
    // Not owned; the geometry must outlive this object.
    Geometry* m_source;
    Matrix m_inverse;
};

// The ancestor of `node` whose parent is `root`; none when the chain ends elsewhere.
TreeNode* topLevelAncestor(TreeNode* node, TreeNode const* root) {
    while (node && node->Parent() != root) node = node->Parent();
    // A node directly under root is returned itself; a null node gives null.
    return node;
}

// Valid indices run from 0 to FaceCount() - 1: with 6 faces, 5 passes and 6 does not.
bool faceExists(Mesh const* mesh, std::uint32_t face) {
    return face != FlipMapping::kNoFace && face < static_cast<std::uint32_t>(mesh->FaceCount());
}

}  // namespace

// Returns null without a kernel or base level. The caller decides ownership: the detail transfer
// hands the mapping to a level node, the curve copy keeps it in a unique_ptr.
FlipMapping* CreateFlipMapping(Geometry const* geometry) {
    Application* kernel = Kernel();
    SubdivisionLevel const* base = geometry ? geometry->BaseLevel() : nullptr;
    if (!kernel || !base) return nullptr;
    // The base level's topology decides for the whole geometry. Polygons are tested first, so the
    // quad and triangle choices apply only to a base without them.
    ClassDesc const* kind = base->GetTopology().HasPolygons() ? NSideMapping::StaticClass()
                            : base->GetTopology().Type() == Topology::typeQuads ? QuadricMapping::StaticClass()
                                                                                  : TriangularMapping::StaticClass();
    return static_cast<FlipMapping*>(kernel->CreateClassInstance(kind));
}

// On a null return nothing has been added to records and the source has not been moved. Otherwise
// the geometry pair comes first, followed by the curve pairs.
Geometry* BuildFlippedGeometry(Geometry* source, Matrix const& matrix, std::vector<FlipRenameRecord>& records) {
    if (!source || !source->BaseLevel()) return nullptr;
    // Goes from the active level down to level 1, for example 3, 2, 1, before the base level is
    // duplicated below.
    for (SubdivisionLevel* level = source->ActiveLevel(); level && level->Index() > 0; level = level->NextCoarser())
        level->Update(true);
    // Must precede the transform of the source, because the copy gets the matrix on its own. In
    // the other order a mirror in x would take 2 to -2 and back to 2 in the copy.
    Geometry* copy = CreateFlippedGeometry(source, matrix);
    if (!copy) return nullptr;
    records.push_back({source->StringID(), source, copy});
    TransformLevelVertices(source, matrix);
    {
        // Needs a name: an unnamed temporary would move the source back at once, before the
        // transfer. The closing brace of this block ends its life.
        SourceRestorer const restore(source, matrix);
        TransferDetailsThroughMappings(source, copy);
        CopyCurvesAndSelections(source, copy, records);
        // Follows the transfer, whose flags include the sculpt layers. The source had only its
        // vertex positions transformed, not its layer vectors.
        TransformLayerVectors(copy, matrix);
        CopyGeometryState(source, copy);
        // Needs the curve records as well, so it comes after CopyCurvesAndSelections.
        PlaceNextToOriginal(records);
    }
    // The mappings hung on the copy's levels serve only the transfer; the curve copy uses a
    // separate one.
    RemoveFlipMappings(copy);
    return copy;
}

Geometry* CreateFlippedGeometry(Geometry* source, Matrix const& matrix) {
    Application* kernel = Kernel();
    if (!kernel || !source || !source->BaseLevel()) return nullptr;
    auto* base = dynamic_cast<SubdivisionLevel*>(source->BaseLevel()->Duplicate());
    auto* transformation = dynamic_cast<kelvane::Transformation*>(GroupNode::Transformation(source)->Duplicate());
    auto* copy = static_cast<Geometry*>(kernel->CreateClassInstance(Geometry::StaticClass()));
    copy->AddLevel(base, false);
    // Carried over before any level is subdivided, and only if the source holds it as an integer.
    if (Attribute const* version = source->AttributeByID(kTopologyVersionAttribute);
        version && version->Type() == attributeInt) {
        if (Attribute* mine = copy->AddAttribute(kTopologyVersionAttribute, attributeInt))
            mine->SetValueFromString(version->ValueAsString());
    }
    GeometryProperty::Read(*source).Write(*copy);
    GroupNode::AddToScene(*kernel->Scene(), copy, transformation);
    // Applied while the copy has only its base level, so the finer levels are subdivided from
    // transformed positions.
    copy->ApplyMatrix(matrix);
    // Level 0 is the duplicate, so a source with 4 levels needs three passes. Each pass refines
    // the level made by the one before.
    for (int i = 1; i < source->LevelCount(); ++i) {
        std::uint8_t const* b = source->Level(i)->Settings().bytes;
        // The bytes follow the parameter order of Subdivide, not their index: b[6] goes last.
        SubdivisionLevel* finer = copy->HighestLevel()->Subdivide(b[2], b[4], b[5], b[7], b[8], b[9], b[6]);
        // The copy then keeps fewer levels. The detail transfer handles the levels both have,
        // while CopyCurvesAndSelections returns without copying because the counts differ.
        if (!finer) break;
        finer->SetStringID(source->Level(i)->StringID());
    }
    SubdivisionLevel const* active = source->ActiveLevel();
    // With levels 0 to 2 and level 1 active, the face flags of level 2 are all cleared and those
    // of level 1 all set.
    if (active && active != source->HighestLevel()) {
        Topology& highest = copy->HighestLevel()->GetTopology();
        for (int f = 0; f < highest.FaceCount(); ++f) highest.SetFaceFlag(f, false);
        if (SubdivisionLevel* level = copy->Level(active->Index())) {
            copy->SetActiveLevel(level);
            for (int f = 0; f < level->FaceCount(); ++f) level->GetTopology().SetFaceFlag(f, true);
        }
    }
    return copy;
}

// Every level stores its own positions, so each is transformed. The weight of 1 lets a translation
// in the matrix take effect. A null geometry is a no-op.
void TransformLevelVertices(Geometry* geometry, Matrix const& matrix) {
    for (SubdivisionLevel* level = geometry ? geometry->BaseLevel() : nullptr; level; level = level->NextFiner()) {
        for (int v = 0; v < level->VertexCount(); ++v)
            level->SetVertexPosition(v, matrix.Transform(level->VertexPosition(v), 1.0f));
        level->IncreaseStamp();
    }
}

void TransformLayerVectors(Geometry* geometry, Matrix const& matrix) {
    for (SubdivisionLevel* level = geometry ? geometry->BaseLevel() : nullptr; level; level = level->NextFiner())
        for (int layer = 0; layer < geometry->LayerCount(); ++layer) {
            LayerMeshData* data = geometry->LayerData(layer, level);
            // A layer need not hold data on every level.
            if (!data || data->EntryCount() == 0) continue;
            // Entries are rewritten in place: index and vertex stay, only the vector changes.
            for (int e = 0; e < data->EntryCount(); ++e)
                data->SetEntry(e, data->EntryVertex(e), matrix.Transform(data->EntryVector(e), 1.0f), false);
        }
}

void TransferDetailsThroughMappings(Geometry* source, Geometry* copy) {
    // Stops at the first level the copy lacks. Each level gets a mapping of its own, set to the
    // source level of the same index and attached before the transfer runs.
    for (int i = 0; i < source->LevelCount() && copy->Level(i); ++i) {
        FlipMapping* mapping = CreateFlipMapping(source);
        mapping->SetLevel(source->Level(i));
        copy->Level(i)->AddChild(mapping, false);
    }
    // Kept as an index because it has to find the matching level in both geometries. Both are
    // raised to their highest level for the transfer and put back afterwards; a copy without that
    // level stays at its highest.
    int const activeIndex = source->ActiveLevel() ? source->ActiveLevel()->Index() : 0;
    source->SetActiveLevel(source->HighestLevel());
    copy->SetActiveLevel(copy->HighestLevel());
    reprojector::Reprojector reprojector;
    reprojector.TransferDetails(source, copy, false, kTransferFlags);
    if (SubdivisionLevel* level = source->Level(activeIndex)) source->SetActiveLevel(level);
    if (SubdivisionLevel* level = copy->Level(activeIndex)) copy->SetActiveLevel(level);
}

void CopyCurvesAndSelections(Geometry* source, Geometry* copy, std::vector<FlipRenameRecord>& records) {
    Application* kernel = Kernel();
    // Levels are matched by index from here on, so both sides must have the same number.
    if (!kernel || source->LevelCount() != copy->LevelCount()) return;
    Scene* scene = kernel->Scene();
    // This mapping is never attached to a node, so the smart pointer frees it on every return.
    std::unique_ptr<FlipMapping> const mapping(CreateFlipMapping(source));
    if (!mapping) return;
    if (mapping->IsKindOf(NSideMapping::StaticClass())) {
        mapping->SetLevel(copy->ActiveLevel());
        mapping->Prepare();
    }

    std::vector<KelvaneCurve*> curves;  // the scene's curves before any is added
    for (int i = 0; i < scene->CurveCount(); ++i) curves.push_back(scene->Curve(i));
    for (KelvaneCurve* curve : curves) {
        SubdivisionLevel* level = FindCurveLevel(curve, source);
        SubdivisionLevel* copyLevel = level ? copy->Level(level->Index()) : nullptr;
        if (!copyLevel) continue;
        records.push_back({curve->StringID(), curve, CopyFlippedCurve(mapping.get(), curve, level, copyLevel)});
    }

    SubdivisionLevel* active = source->ActiveLevel();
    SubdivisionLevel* copyActive = copy->ActiveLevel();
    if (active && copyActive && active->GetTopology().HasSelectedFaces()) {
        Topology const& from = active->GetTopology();
        for (int f = 0; f < from.FaceCount(); ++f) {
            std::uint32_t const g = mapping->MapFaceIndex(active, static_cast<std::uint32_t>(f));
            // Writes the unselected state too, so a mapped face ends up like its source face
            // whatever it held before.
            if (faceExists(copyActive, g))
                copyActive->GetTopology().SetFaceSelected(static_cast<int>(g), from.IsFaceSelected(f), true, true);
        }
    }

    TreeNode* root = scene->RootNode();
    for (int k = 0;; ++k) {
        auto* set = static_cast<SelectionSet*>(root->ChildByClass(SelectionSet::StaticClass(), k));
        if (!set) break;
        std::size_t const entries = set->Entries().size();  // entries added below are not visited
        for (std::size_t e = 0; e < entries; ++e) {
            auto* level = dynamic_cast<SubdivisionLevel*>(set->Entries()[e].mesh.Get());
            SubdivisionLevel* copyLevel = level && level->Geometry() == source ? copy->Level(level->Index()) : nullptr;
            if (!copyLevel) continue;
            // Filled completely before AddEntry, so no reference into the entry list is held while
            // that list grows. Faces without a counterpart are dropped.
            std::vector<std::uint32_t> faces;
            for (std::uint32_t f : set->Entries()[e].faces) {
                std::uint32_t const g = mapping->MapFaceIndex(level, f);
                if (faceExists(copyLevel, g)) faces.push_back(g);
            }
            set->AddEntry(copyLevel, std::move(faces));
        }
    }
}

// Returns a curve already added to the scene, which is why the caller walks a list taken
// beforehand. It may have fewer points than the original, or none.
KelvaneCurve* CopyFlippedCurve(FlipMapping* mapping, KelvaneCurve* curve, SubdivisionLevel* sourceLevel,
                               SubdivisionLevel* copyLevel) {
    Application* kernel = Kernel();
    // One mapping serves curves on different levels, so it is set again for each curve.
    mapping->SetLevel(copyLevel);
    auto* flipped = static_cast<KelvaneCurve*>(kernel->CreateClassInstance(KelvaneCurve::StaticClass()));
    flipped->SetGeometry(copyLevel->Geometry());
    for (int i = 0; i < curve->PointCount(); ++i) {
        SurfacePoint const& on = curve->Point(i).surface;
        // Points on another mesh or another level are left out.
        if (on.GetMesh() != sourceLevel) continue;
        float x = 0.0f, y = 0.0f;
        on.FaceCoordinates(x, y);
        bakehousemodules::TargetLocation location;
        location.Fill(sourceLevel, on.Face(), x, y, 1.0f);
        CurvePoint point;
        if (!mapping->MapSurfacePoint(point.surface, location)) continue;
        // Read from the surface point before Align is called on it.
        point.position = point.surface.WorldPosition();
        point.surface.Align();
        flipped->AddPoint(point);
    }
    if (curve->HasValue()) flipped->SetValue(curve->Value());
    kernel->Scene()->AddCurve(flipped, 0);
    return flipped;
}

// The first point lying on the geometry settles the level, even if later points lie on others;
// CopyFlippedCurve then skips those.
SubdivisionLevel* FindCurveLevel(KelvaneCurve const* curve, Geometry const* geometry) {
    for (int i = 0; i < curve->PointCount(); ++i) {
        Mesh* mesh = curve->Point(i).surface.GetMesh();
        if (mesh && mesh->Geometry() == geometry) return dynamic_cast<SubdivisionLevel*>(mesh);
    }
    return nullptr;
}

void CopyGeometryState(Geometry* source, Geometry* copy) {
    Scene* scene = Kernel()->Scene();
    // The copy becomes active only in place of the source; another active geometry stays so.
    if (scene->ActiveGeometry() == source) scene->SetActiveGeometry(copy);
    copy->SetVisible(source->Visible());
    copy->SetLocked(source->Locked());
    ClassDesc const* uvClass = seamfree::UVGeneratorNode::StaticClass();
    // A source without this node leaves the copy's base level untouched.
    if (TreeNode* generator = source->BaseLevel()->ChildByClass(uvClass, false))
        generator->CopyTo(copy->BaseLevel()->ChildByClass(uvClass, true));
}

void PlaceNextToOriginal(std::vector<FlipRenameRecord> const& records) {
    TreeNode* root = Kernel()->Scene()->RootNode();
    for (FlipRenameRecord const& r : records) {
        // Only direct children of root are reordered, so a nested object moves together with its
        // whole top-level branch. A record with either side outside the tree is skipped.
        TreeNode* original = topLevelAncestor(dynamic_cast<TreeNode*>(r.original), root);
        TreeNode* flipped = topLevelAncestor(dynamic_cast<TreeNode*>(r.flipped), root);
        if (original && flipped) root->MoveChild(flipped, original);
    }
}

void RemoveFlipMappings(Geometry* geometry) {
    // One call per level matches the single mapping that the transfer attached there.
    for (int i = 0; i < geometry->LevelCount(); ++i) geometry->Level(i)->DeleteChildByClass(FlipMapping::StaticClass());
}
