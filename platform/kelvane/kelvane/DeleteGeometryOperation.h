#pragma once
// The host's undoable deletion of geometries.
//
// The operation holds a list of geometries. Its executions alternate: the first takes the
// geometries out of the scene (with the curves drawn on them), the second puts everything back
// where it was, the third takes it out again, and so on. Nodes taken out are not destroyed: they
// move to the kernel's DeletedNodes and live until the kernel ends, so node pointers in stored
// forms keep resolving. The stored form carries the list, where each node was and the execution
// count, so an operation re-created from it goes on where its predecessor stopped.

#include <vector>

#include "kelvane/Mesh.h"
#include "kelvane/Operation.h"

namespace kelvane {

class GL_EXPORT DeleteGeometryOperation : public Operation {
  public:
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    // Adds a geometry to the list; false (and nothing changes) for none or one already held.
    bool AddGeometry(Geometry* geometry);
    bool Holds(Geometry const* geometry) const;
    int GeometryCount() const { return static_cast<int>(m_geometries.size()); }
    // Null when the geometry was destroyed meanwhile.
    Geometry* GetGeometry(int i) const;
    int ExecutionCount() const { return m_executions; }
    // Whether the next execution deletes (rather than restores).
    bool DeletesNext() const { return m_executions % 2 == 0; }

    // Deletes or restores; false without a kernel.
    bool Execute() override;
    // Stored form: the execution count, then the geometries and the curves taken with them, each
    // list as a count and per node: the node, its parent and its place among the parent's
    // children when it was taken out. Counts that the bytes left cannot hold fail the stream.
    void Serialize(Stream& s) override;

  private:
    struct Place {
        NodeLink node;
        NodeLink parent;
        int index = -1;
    };
    void Delete();
    void Restore();

    std::vector<Place> m_geometries;
    std::vector<Place> m_curves;
    int m_executions = 0;
};

}  // namespace kelvane
