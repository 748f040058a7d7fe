#pragma once
// Stand-in of the Seamfree plug-in's texture-coordinate generator: a node kept under a geometry's
// base level with the settings the generator unwraps with.

#include <QString>

#include "kelvane/Kelvane.h"

namespace seamfree {

class GL_EXPORT UVGeneratorNode : public kelvane::TreeNode {
  public:
    static kelvane::ClassDesc const* StaticClass();
    kelvane::ClassDesc const* RuntimeClass() const override;
    // The tree node's part, then the method, the island count and the seam list.
    void Serialize(kelvane::Stream& s) override;

    int Method() const { return m_method; }
    void SetMethod(int m) { m_method = m; }
    int Islands() const { return m_islands; }
    void SetIslands(int n) { m_islands = n; }
    QString Seams() const { return m_seams; }
    void SetSeams(QString const& s) { m_seams = s; }

  private:
    int m_method = 0;
    int m_islands = 1;
    QString m_seams;
};

}  // namespace seamfree
