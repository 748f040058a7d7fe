// Writes a simple generated surface as an OBJ file of quads (and triangles around the disc's
// centre), for runs of the command-line host and the remesh quality report:
//
//   MakeShape torus|cube|disc|cylinder OUTPUT.obj
//   MakeShape torus OUTPUT.obj AROUND ACROSS
//
//   torus     tube radius 0.4 about a circle of radius 1 in z = 0, 96 x 48 quads (closed, genus 1),
//             or AROUND x ACROSS quads (316 x 158: about 100,000 triangles' worth)
//   cube      the cube [-1, 1]^3, 16 x 16 quads per side (closed, sharp edges)
//   disc      the unit disc in z = 0: 64 triangles about the centre, then 23 rings of 64 quads
//             (one boundary loop)
//   cylinder  the open tube of radius 0.5 from z = -1 to z = 1, 64 x 40 quads (two boundary loops)
//
// Faces are oriented outward (the disc towards +z).

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Shape {
    std::vector<std::array<double, 3>> positions;
    std::vector<std::vector<int>> faces; // zero-based corners
};

Shape torus(int nu, int nv, double R, double r) {
    Shape s;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            double const a = kTwoPi * i / nu, b = kTwoPi * j / nv, d = R + r * std::cos(b);
            s.positions.push_back({d * std::cos(a), d * std::sin(a), r * std::sin(b)});
        }
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            int const i1 = (i + 1) % nu, j1 = (j + 1) % nv;
            s.faces.push_back({j * nu + i, j * nu + i1, j1 * nu + i1, j1 * nu + i});
        }
    return s;
}

Shape cube(int n) {
    Shape s;
    std::map<std::array<int, 3>, int> index; // grid point -> vertex, shared along the edges
    auto vertex = [&](std::array<int, 3> const& g) {
        auto [it, added] = index.emplace(g, int(s.positions.size()));
        if (added) s.positions.push_back({-1.0 + 2.0 * g[0] / n, -1.0 + 2.0 * g[1] / n, -1.0 + 2.0 * g[2] / n});
        return it->second;
    };
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side <= n; side += n) {
            int const a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
            for (int v = 0; v < n; ++v)
                for (int u = 0; u < n; ++u) {
                    std::vector<int> face;
                    for (auto [du, dv] : std::array<std::pair<int, int>, 4>{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}) {
                        std::array<int, 3> g{};
                        g[axis] = side;
                        g[a1] = u + du;
                        g[a2] = v + dv;
                        face.push_back(vertex(g));
                    }
                    // (u, v) turns about +axis: reverse on the side that faces -axis.
                    if (side == 0) std::swap(face[1], face[3]);
                    s.faces.push_back(face);
                }
        }
    return s;
}

Shape disc(int rings, int segments) {
    Shape s;
    s.positions.push_back({0.0, 0.0, 0.0});
    for (int r = 1; r <= rings; ++r)
        for (int i = 0; i < segments; ++i) {
            double const a = kTwoPi * i / segments, radius = double(r) / rings;
            s.positions.push_back({radius * std::cos(a), radius * std::sin(a), 0.0});
        }
    auto ring = [&](int r, int i) { return 1 + (r - 1) * segments + i % segments; };
    for (int i = 0; i < segments; ++i) s.faces.push_back({0, ring(1, i), ring(1, i + 1)});
    for (int r = 1; r < rings; ++r)
        for (int i = 0; i < segments; ++i) s.faces.push_back({ring(r, i), ring(r + 1, i), ring(r + 1, i + 1), ring(r, i + 1)});
    return s;
}

Shape cylinder(int around, int along, double radius, double height) {
    Shape s;
    for (int j = 0; j <= along; ++j)
        for (int i = 0; i < around; ++i) {
            double const a = kTwoPi * i / around;
            s.positions.push_back({radius * std::cos(a), radius * std::sin(a), height * (double(j) / along - 0.5)});
        }
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < around; ++i) {
            int const i1 = (i + 1) % around;
            s.faces.push_back({j * around + i, j * around + i1, (j + 1) * around + i1, (j + 1) * around + i});
        }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    std::string const name = argc == 3 || argc == 5 ? argv[1] : "";
    int around = 96, across = 48;
    if (argc == 5) {
        around = std::atoi(argv[3]);
        across = std::atoi(argv[4]);
    }
    Shape shape;
    if (name == "torus" && around >= 3 && across >= 3 && around <= 10000 && across <= 10000) {
        shape = torus(around, across, 1.0, 0.4);
    } else if (argc == 5) {
        std::fprintf(stderr, "usage: %s torus OUTPUT.obj AROUND ACROSS (3 to 10000 each)\n", argv[0]);
        return 2;
    } else if (name == "cube") {
        shape = cube(16);
    } else if (name == "disc") {
        shape = disc(24, 64);
    } else if (name == "cylinder") {
        shape = cylinder(64, 40, 0.5, 2.0);
    } else {
        std::fprintf(stderr, "usage: %s torus|cube|disc|cylinder OUTPUT.obj [AROUND ACROSS, torus only]\n", argv[0]);
        return 2;
    }
    FILE* f = std::fopen(argv[2], "w");
    if (!f) {
        std::perror(argv[2]);
        return 1;
    }
    for (auto const& p : shape.positions) std::fprintf(f, "v %.9g %.9g %.9g\n", p[0], p[1], p[2]);
    for (auto const& face : shape.faces) {
        std::fputc('f', f);
        for (int v : face) std::fprintf(f, " %d", v + 1);
        std::fputc('\n', f);
    }
    if (std::fclose(f) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("%s: %zu vertices, %zu faces\n", name.c_str(), shape.positions.size(), shape.faces.size());
    return 0;
}
