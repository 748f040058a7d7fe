#pragma once
// Shared pieces of the framework tests: a QApplication for the widget tests (made when the tests
// run, not when they are listed) and a plane-of-quads builder.

#include <QApplication>

#include "kelvane/Kelvane.h"

namespace kelvanetest {

// The process's QApplication (offscreen in the test runs).
QApplication& app();

// A geometry in the scene with one level: an n x n grid of unit quads in the XY plane, vertex
// (i, j) at index i*(n+1)+j, position (j, i, 0) scaled by `size`.
kelvane::Geometry* addGrid(kelvane::Scene& scene, int n, float size = 1.0f);

}  // namespace kelvanetest
