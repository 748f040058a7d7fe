#pragma once
// Feature curves for the command-line host: read from a text file of polylines over the input
// vertices, or chained from the input edges sharper than a crease angle, and turned into the form
// the engine's curve setters take.

#include <string>
#include <vector>

#include "RemeshInput.h"

// A feature curve over input vertices (zero-based), in order. A closed curve repeats its first
// vertex at the end, so that its closing edge is part of it.
struct HostCurve {
    std::vector<int> vertices;
    bool closed = false;
};

// Reads a curve file: one curve per line, given by the numbers of its vertices as in the OBJ file
// (counted from 1), separated by blanks; a curve whose last number repeats its first is closed.
// Blank lines and lines starting with '#' are skipped. Every curve needs at least two vertices,
// and consecutive vertices must differ and be joined by an edge of the mesh. False, with one line
// saying what is wrong (and where) in `error`, when the file cannot be read or breaks these rules.
bool readCurveFile(std::string const& path, HostMesh const& mesh, std::vector<HostCurve>& curves, std::string& error);

// Renumbers the curves' vertices after dropUnusedVertices (newIndex from it). Curves run along
// edges of faces, so every vertex they name stays.
void renumberCurveVertices(std::vector<HostCurve>& curves, std::vector<int> const& newIndex);

// Appends the crease curves of the mesh: every edge between two faces whose normals lie more than
// angleDegrees apart is a crease edge; crease edges are chained into polylines that run from one
// vertex where their number is not two to the next such vertex, and into closed loops where they
// close. Edges of the boundary and edges next to a face without area are not creases. The curves
// come in a fixed order (by vertex number).
void appendCreaseCurves(HostMesh const& mesh, double angleDegrees, std::vector<HostCurve>& curves);

// A curve point as the engine's setter takes it: an input face, the half of a quad in a mesh that
// mixes face sizes, local coordinates inside the face (or half) and the position.
struct CurvePointPlacement {
    unsigned face = 0;
    unsigned second = 0;
    float a = 0.0f;
    float b = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Places every vertex of every curve on a face that holds it (a triangle before a quad, the lowest
// face number first) at the local coordinates of that corner, the way the engine reads them for
// this mesh: in an all-triangle mesh, or on a triangle of a mixed mesh, corners 0, 1, 2 are (0, 0),
// (1, 0), (0, 1); in an all-quad mesh corners 0 to 3 are (0, 0), (1, 0), (1, 1), (0, 1); on a quad
// of a mixed mesh corners 0, 1, 2 are (0, 0), (1, 0), (0, 1) of half 0 and corner 3 is (0, 1) of
// half 1. out receives one list per curve. False, with the reason in `error`, for a vertex that
// lies on no face of at most four corners (the engine cannot place such a point).
bool placeCurvePoints(HostMesh const& mesh, std::vector<HostCurve> const& curves,
                      std::vector<std::vector<CurvePointPlacement>>& out, std::string& error);
