// The curl energy at the scale the command-line host hands the engine its models: on a torus a
// field of quads must grow along the big circle with the distance from the axis (the cells of a
// curl-free field keep the number of quads around each circle), and the stage must get there from
// wave lengths that do not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "CrossFieldCurl.h"
#include "ElementAttributeSlots.h"
#include "FeatureCuttingFixtures.h"
#include "FrontEndFixtures.h"
#include "Interface.h"
#include "InterfaceImp.h"
#include "LogCapture.h"
#include "Parameters.h"
#include "RemeshInput.h"
#include "WaveFieldFixtures.h"

namespace {

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

// What the edge wave lengths say about the torus of tube radius r about a circle of radius R.
struct TorusWaves {
    double outerOverInner = 0.0; // mean kmin (along the big circle) wave length, outer over inner equator
    double curlResidual = 0.0;   // the sum of the squared curl residuals of every face
};

TorusWaves measure(TopoMesh& mesh, double R, double r) {
    double outer = 0.0, inner = 0.0;
    int outerCount = 0, innerCount = 0;
    for (TopoMeshEdge e : mesh.edges()) {
        Point const a = e->origin()->point(), b = e->destination()->point();
        double const d = 0.5 * (std::hypot(a.x, a.y) + std::hypot(b.x, b.y));
        double kmax, kmin;
        getEdgeWaveLengths(e, kmax, kmin);
        if (d > R + 0.9 * r) outer += kmin, ++outerCount;
        if (d < R - 0.9 * r) inner += kmin, ++innerCount;
    }
    TorusWaves w;
    if (outerCount > 0 && innerCount > 0 && inner > 0.0) w.outerOverInner = (outer / outerCount) / (inner / innerCount);
    for (TopoMeshFace f : mesh.faces()) {
        double r1 = 0.0, r2 = 0.0;
        calculateFaceWaveCurl(f, r1, r2);
        w.curlResidual += r1 * r1 + r2 * r2;
    }
    return w;
}

TEST(CurlAtHostScale, TheStageShapesTheWaveLengthsOfATorus) {
    // The fixture's torus (tube radius 1 about a circle of radius 3), moved and scaled as the host
    // does with every model.
    cuttest::PolyMesh torus;
    {
        wavefix::Torus t(72, 24);
        for (TopoMeshVertex v : t.mesh.vertices()) torus.positions.push_back(v->point());
        std::vector<TopoMeshVertex> order(t.mesh.vertices().begin(), t.mesh.vertices().end());
        for (TopoMeshFace f : t.mesh.faces()) {
            torus.faces.emplace_back();
            TopoMeshEdge h = f->edge();
            do {
                torus.faces.back().push_back(int(std::find(order.begin(), order.end(), h->origin()) - order.begin()));
                h = h->next();
            } while (h != f->edge());
        }
    }
    double const diagonal = std::sqrt(8.0 * 8.0 + 8.0 * 8.0 + 2.0 * 2.0);
    double const scale = kEngineModelDiagonal / diagonal;
    for (Point& p : torus.positions) p = Point(p.x * scale, p.y * scale, p.z * scale);

    LogCapture log;
    Gridlane::Interface engine;
    cuttest::feed(engine, torus);
    Gridlane::Parameters p;
    p.targetFaceCount = 600.0f;
    p.waveLengthBlend = 1.0f; // the wave-length field starts every quad at the target size
    p.edgeLengthRatio = 0.03f;
    engine.setParameters(p);
    ASSERT_TRUE(engine.process(static_cast<Gridlane::Interface::Phase>(19))) << LogCapture::text();
    TopoMesh& mesh = *frontend_test::imp(engine).mesh;
    TorusWaves const before = measure(mesh, 3.0 * scale, scale);
    ASSERT_TRUE(engine.process(static_cast<Gridlane::Interface::Phase>(20))) << LogCapture::text();
    TorusWaves const after = measure(mesh, 3.0 * scale, scale);
    std::printf("[ curl     ] outer / inner wave length %.3f -> %.3f (a curl-free field: 2), curl residual %.4g -> "
                "%.4g\n",
                before.outerOverInner, after.outerOverInner, before.curlResidual, after.curlResidual);

    // The outer equator is twice as far from the axis as the inner one.
    EXPECT_LT(before.outerOverInner, 1.2);
    EXPECT_GT(after.outerOverInner, 1.5);
    EXPECT_LT(after.curlResidual, 0.5 * before.curlResidual);
}

} // namespace
