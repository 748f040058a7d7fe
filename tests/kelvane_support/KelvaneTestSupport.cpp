/*
 * Gives tests one shared QApplication and a ready-made quad grid. The application is created on
 * the first call to app() and destroyed by a global test environment after the last test.
 */
#include "kelvane_support/KelvaneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvanetest {

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    // Destroying the application here keeps it from lasting into the destruction of static
    // objects.
    void TearDown() override { s_app.reset(); }
    static std::unique_ptr<QApplication> s_app;
};
std::unique_ptr<QApplication> QtEnvironment::s_app;
// QApplication keeps references to its arguments, so they must outlive it and cannot be locals of
// app().
int g_argc = 1;
char g_name[] = "kelvane-tests";
char* g_argv[] = {g_name, nullptr};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QApplication& app() {
    if (!QtEnvironment::s_app) QtEnvironment::s_app = std::make_unique<QApplication>(g_argc, g_argv);
    return *QtEnvironment::s_app;
}

kelvane::Geometry* addGrid(kelvane::Scene& scene, int n, float size) {
    auto* g = new kelvane::Geometry;
    auto* level = new kelvane::SubdivisionLevel;
    level->SetVertexCount((n + 1) * (n + 1));
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) level->SetVertexPosition(i * (n + 1) + j, {j * size, i * size, 0.0f});
    kelvane::Topology& t = level->GetTopology();
    t.SetType(kelvane::Topology::typeQuads);
    t.SetFaceCount(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // For n = 2, face 3 has i = 1 and j = 1, with corners 4, 5, 8, 7: counter-clockwise
            // seen from +z.
            int const f = i * n + j;
            t.SetQuadIndex(f, 0, i * (n + 1) + j);
            t.SetQuadIndex(f, 1, i * (n + 1) + j + 1);
            t.SetQuadIndex(f, 2, (i + 1) * (n + 1) + j + 1);
            t.SetQuadIndex(f, 3, (i + 1) * (n + 1) + j);
        }
    level->UpdateNormals(false);
    g->AddLevel(level, false);
    g->SetActiveLevel(level);
    scene.AddGeometry(g, false);
    return g;
}

}  // namespace kelvanetest
