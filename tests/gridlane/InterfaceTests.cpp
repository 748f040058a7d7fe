// The engine interface: settings, input setters and what the getters report before and after
// the working mesh is built.

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <type_traits>

#include "FrontEndFixtures.h"
#include "Interface.h"
#include "InterfaceImp.h"
#include "LogCapture.h"

using Gridlane::Interface;
using frontend_test::imp;

// A copy would leave two interfaces holding one implementation object. The check runs at compile
// time, so making the class copyable stops the tests from building.
static_assert(!std::is_copy_constructible_v<Interface> && !std::is_copy_assignable_v<Interface>,
              "an interface owns its implementation object alone");

// The name must be an empty string and not null: EXPECT_STREQ treats the two as different.
TEST(Interface, NewInterfaceIsEmpty) {
    Interface engine;
    InterfaceImp const& i = imp(engine);
    EXPECT_STREQ(engine.ModelName(), "");
    EXPECT_EQ(engine.currentPhase(), 0);
    EXPECT_EQ(engine.getNumVertices(), 0);
    EXPECT_EQ(engine.getNumFaces(), 0);
    EXPECT_EQ(engine.getNumFeatureEdges(), 0);
    EXPECT_EQ(i.mesh, nullptr);
    EXPECT_EQ(i.complex, nullptr);
    EXPECT_EQ(i.layout, nullptr);
    EXPECT_FALSE(i.failed);
    EXPECT_TRUE(i.bounds.isEmpty());
    // The bounds start inverted, with the minima (from index 0) at FLT_MAX and the maxima (from
    // index 3) at -FLT_MAX, so the first position given replaces both.
    EXPECT_EQ(i.bounds[0], FLT_MAX);
    EXPECT_EQ(i.bounds[3], -FLT_MAX);
    // Before a build the diagnostic point reads 0; after one an unset point reads FLT_MAX, so a
    // caller can't use one value for both states.
    EXPECT_EQ(engine.getProblematicVertex(0), 0.0f);
    EXPECT_EQ(engine.getMapping(), nullptr);
}

// The percent signs must come back as given: if the name were passed to a printf-style call as its
// format, %s and %n would read and write through arguments that don't exist.
TEST(Interface, ModelNameIsABoundedCopyNeverAFormat) {
    Interface engine;
    engine.setModelName("bunny %s %n %d");
    EXPECT_STREQ(engine.ModelName(), "bunny %s %n %d");

    // Of 300 characters the first 255 are kept; the rest is cut without an error.
    std::string const longName(300, 'q');
    engine.setModelName(longName.c_str());
    EXPECT_EQ(std::string(engine.ModelName()), std::string(255, 'q'));

    // Exactly 255 characters fit whole, so the limit doesn't count the terminator.
    std::string const exact(255, 'e');
    engine.setModelName(exact.c_str());
    EXPECT_EQ(std::string(engine.ModelName()), exact);

    // Null clears the name set before instead of leaving it or being read.
    engine.setModelName(nullptr);
    EXPECT_STREQ(engine.ModelName(), "");
}

TEST(Interface, VertexSettersAndBounds) {
    Interface engine;
    engine.setNumVertices(3);
    engine.setVertexPosition(0, 1.0f, 2.0f, 3.0f);
    engine.setVertexPosition(1, -1.0f, 0.5f, 4.0f);
    engine.setVertexMarked(1, true);
    InterfaceImp const& i = imp(engine);
    EXPECT_EQ(i.vertices[1].y, 0.5);
    EXPECT_TRUE(i.vertexMarked[1]);
    // The bounds hold the minima in 0 to 2 and the maxima in 3 to 5. The least x (-1) and the
    // greatest z (4) both come from vertex 1, the second one set, so they grow with each call
    // here.
    EXPECT_EQ(i.bounds[0], -1.0f);
    EXPECT_EQ(i.bounds[5], 4.0f);
    // The getters never report input marks below phase 60.
    EXPECT_FALSE(engine.getVertexMarked(1));

    // Giving the count again starts the marks afresh, even when the number is the same.
    engine.setNumVertices(3);
    EXPECT_FALSE(i.vertexMarked[1]);
}

TEST(Interface, SetNumFacesLogsTheDiagonalOfThePositionsSoFar) {
    LogCapture log;
    Interface engine;
    engine.setNumVertices(2);
    engine.setVertexPosition(0, 0.0f, 0.0f, 0.0f);
    engine.setVertexPosition(1, 3.0f, 4.0f, 0.0f);
    engine.setNumFaces(2);
    // The box spans 3 by 4 by 0, so its diagonal is sqrt(9 + 16) = 5. The positions have to be set
    // before the face count for this. The whole log is compared, so the earlier setters must log
    // nothing.
    EXPECT_EQ(LogCapture::text(), "diagonal length = 5.000000\n");
    // Only the last of the five corners is set; the others must read 0.
    engine.setFaceSize(0, 5);
    engine.setFaceCorner(0, 4, 1);
    engine.setTriangleCorners(1, 0, 1, 0);
    EXPECT_EQ(imp(engine).faces[0], (vx::vector<int>{0, 0, 0, 0, 1}));
    EXPECT_EQ(engine.getFaceSize(1), 3);
    EXPECT_EQ(engine.getFaceCorner(1, 1), 1);
    // The triangle and quad setters size the face themselves, so the same face goes from 3 corners
    // to 4 without a call to setFaceSize.
    engine.setQuadCorners(1, 1, 0, 1, 0);
    EXPECT_EQ(engine.getFaceSize(1), 4);
}

// Before setNumVertices the constraint arrays are empty: the constraint is refused instead of
// being written past their end.
TEST(Interface, DirectionConstraintBeforeVerticesIsRefused) {
    LogCapture log;
    Interface engine;
    engine.setVertexDirectionConstraint(3, 1.0f, 0.0f, 0.0f, 0.5f);
    EXPECT_TRUE(imp(engine).constraintDirections.empty());
    EXPECT_TRUE(LogCapture::contains("setVertexDirectionConstraint: vertex 3 is outside the 0 vertices set"));

    engine.setNumVertices(4);
    engine.setVertexDirectionConstraint(3, 1.0f, 2.0f, 3.0f, 0.5f);
    // With 4 vertices the valid indices are 0 to 3. Both -1 and 4 (one past the end) are refused,
    // and the sizes checked below stay 4.
    engine.setVertexDirectionConstraint(-1, 1.0f, 2.0f, 3.0f, 0.5f);
    engine.setVertexDirectionConstraint(4, 1.0f, 2.0f, 3.0f, 0.5f);
    InterfaceImp const& i = imp(engine);
    ASSERT_EQ(i.constraintDirections.size(), 4u);
    ASSERT_EQ(i.constraintWeights.size(), 4u);
    EXPECT_EQ(i.constraintDirections[3], vxLinear::Vector(1.0, 2.0, 3.0));
    EXPECT_EQ(i.constraintWeights[3], 0.5f);
    // A vertex without a constraint keeps a zero direction and a zero weight.
    EXPECT_EQ(i.constraintDirections[0], vxLinear::Vector());
    EXPECT_EQ(i.constraintWeights[0], 0.0f);
}

TEST(Interface, FeatureCurveSettersIgnoreIndicesOutsideTheCurves) {
    Interface engine;
    InterfaceImp const& i = imp(engine);
    engine.setNumFeatureCurves(2);
    engine.setFeatureCurveSize(1, 3, true, 2);
    engine.setNumFeatureCurves(0); // changes nothing
    ASSERT_EQ(i.featureCurves.size(), 2u);
    EXPECT_TRUE(i.curveClosed[1]);
    EXPECT_EQ(i.curveTypes[1], 2);
    EXPECT_FALSE(i.curveClosed[0]);
    EXPECT_EQ(i.curveTypes[0], 0);

    // A point sized and never set.
    FeatureCurvePoint const& unset = i.featureCurves[1][2];
    // These values tell a point that was sized but not set from one that was given, as the setter
    // below overwrites them.
    EXPECT_EQ(unset.face, 0xFFFFFFFFu);
    EXPECT_EQ(unset.second, 0u);
    EXPECT_EQ(unset.a, -1.0f);
    EXPECT_EQ(unset.b, -1.0f);

    engine.setFeatureCurvePoint(1, 0, 7, 9, 0.25f, 0.5f, 1.0f, 2.0f, 3.0f);
    FeatureCurvePoint const& p = i.featureCurves[1][0];
    EXPECT_EQ(p.face, 7u);
    EXPECT_EQ(p.second, 9u);
    EXPECT_EQ(p.a, 0.25f);
    EXPECT_EQ(p.z, 3.0);

    // Out of range: nothing changes, nothing is written anywhere.
    engine.setFeatureCurvePoint(-1, 0, 1, 1, 0, 0, 0, 0, 0);
    // Curve 2 equals the curve count and point 3 equals the size of curve 1, so both lie one past
    // the end. Curve 0 was never sized, so even its point 0 is out of range.
    engine.setFeatureCurvePoint(2, 0, 1, 1, 0, 0, 0, 0, 0);
    engine.setFeatureCurvePoint(1, 3, 1, 1, 0, 0, 0, 0, 0);
    engine.setFeatureCurvePoint(1, -1, 1, 1, 0, 0, 0, 0, 0);
    engine.setFeatureCurvePoint(0, 0, 1, 1, 0, 0, 0, 0, 0);
    engine.setFeatureCurveSize(5, 3, true, 1);
    engine.setFeatureCurveSize(-1, 3, true, 1);
    EXPECT_EQ(i.featureCurves[0].size(), 0u);
    EXPECT_EQ(i.featureCurves[1][2].face, 0xFFFFFFFFu);
    EXPECT_EQ(i.featureCurves.size(), 2u);
}

TEST(Interface, CallbacksAreStoredPerInterface) {
    Interface a;
    Interface b;
    // The lambdas capture nothing, so they convert to plain function pointers, which can be
    // compared below.
    auto progress = [](float) { return false; };
    auto surface = [](Gridlane::SurfacePoint, double&, double&, double&) {};
    auto cancel = []() {};
    a.setProgressCallback(progress);
    a.setSurfaceCallback(surface);
    a.setCancelCustomPositionCallback(cancel);
    EXPECT_EQ(imp(a).progressCallback, static_cast<Gridlane::ProgressCallback>(progress));
    EXPECT_EQ(imp(a).surfaceCallback, static_cast<Gridlane::SurfaceCallback>(surface));
    EXPECT_EQ(imp(a).cancelCallback, static_cast<Gridlane::CancelCustomPositionCallback>(cancel));
    EXPECT_EQ(imp(b).progressCallback, nullptr);

    // The log callback is process-wide.
    LogCapture log;
    Gridlane::LogCallback const capture = currentLogCallback();
    // The callback is cleared through the class and put back through an instance, which shows that
    // both reach the same one. Putting it back also leaves the capture installed as it was.
    Interface::setLogCallback(nullptr);
    EXPECT_EQ(currentLogCallback(), nullptr);
    b.setLogCallback(capture);
    EXPECT_EQ(currentLogCallback(), capture);
}

// After the build the getters report the compacted working mesh; unreferenced input vertices are
// dropped and later ones move down.
TEST(Interface, GettersReportTheWorkingMeshAfterTheBuild) {
    Interface engine;
    engine.setNumVertices(5);
    engine.setVertexPosition(0, 9.0f, 9.0f, 9.0f); // used by no face
    engine.setVertexPosition(1, 0.0f, 0.0f, 0.0f);
    engine.setVertexPosition(2, 1.0f, 0.0f, 0.0f);
    engine.setVertexPosition(3, 1.0f, 1.0f, 0.0f);
    engine.setVertexPosition(4, 0.0f, 1.0f, 0.0f);
    engine.setNumFaces(1);
    engine.setQuadCorners(0, 1, 2, 3, 4);
    EXPECT_TRUE(engine.process(Interface::eNoPhase));

    EXPECT_EQ(engine.getNumVertices(), 4);
    // Working vertex 1 is input vertex 2, because input vertex 0 was dropped.
    EXPECT_EQ(engine.getVertexPositionX(1), 1.0f);
    EXPECT_EQ(engine.getVertexPositionY(3), 1.0f);
    ASSERT_EQ(engine.getNumFaces(), 1);
    ASSERT_EQ(engine.getFaceSize(0), 4);
    // The face was given corners 1, 2, 3, 4; each moves down by one, to 0, 1, 2, 3.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(engine.getFaceCorner(0, k), k);
    EXPECT_EQ(engine.getNumVertexAttributes(), 0);
    EXPECT_EQ(engine.getNumFeatureEdges(), 4);
    // The dropped vertex (at x = 9) has no surface and leaves the bounds, and the compaction map
    // says where each input vertex went.
    EXPECT_EQ(imp(engine).bounds[3], 1.0f);
    // Indexed by input vertex: -1 marks the dropped one, the others hold their working index.
    EXPECT_EQ(imp(engine).compactionMap, (vx::vector<int>{-1, 0, 1, 2, 3}));
    // The diagnostic points are unset after an export.
    EXPECT_EQ(engine.getProblematicVertex(2), FLT_MAX);
    EXPECT_EQ(engine.getEndVertex(0), FLT_MAX);

    // Input given after the build does not reach the working mesh.
    engine.setNumVertices(1);
    // The second call succeeds on the mesh already built, so the count stays 4 and not the 1 just
    // given.
    EXPECT_TRUE(engine.process(Interface::eNoPhase));
    EXPECT_EQ(engine.getNumVertices(), 4);
}

TEST(Interface, BrokenInputBuildsNoMeshAndProcessFails) {
    LogCapture log;
    Interface engine;
    engine.setNumVertices(3);
    // The points (0, 0), (1, 1) and (2, 4) are not on one line, so the bad corner index is what
    // makes the build fail.
    for (int v = 0; v < 3; ++v) engine.setVertexPosition(v, float(v), float(v * v), 0.0f);
    engine.setNumFaces(1);
    engine.setTriangleCorners(0, 0, 1, 7); // corner outside the vertices
    EXPECT_FALSE(engine.process(Interface::eNoPhase));
    EXPECT_EQ(imp(engine).mesh, nullptr);
    EXPECT_EQ(engine.currentPhase(), 0);
    EXPECT_TRUE(LogCapture::contains("names vertex 7"));
    EXPECT_TRUE(LogCapture::contains("Cannot run the pipeline: the working mesh could not be built from the input"));
    // The input stays as the host gave it.
    EXPECT_EQ(engine.getNumVertices(), 3);
    // With no working mesh the getters still read the input, including the corner that was
    // refused.
    EXPECT_EQ(engine.getFaceCorner(0, 2), 7);
}
