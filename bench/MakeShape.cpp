// Writes a simple generated surface as an OBJ file of quads (and triangles around the disc's
// centre), for runs of the command-line host and the remesh quality report:
//
//   MakeShape torus|cube|disc|cylinder|perforated OUTPUT.obj
//   MakeShape torus OUTPUT.obj AROUND ACROSS
//
//   torus     tube radius 0.4 about a circle of radius 1 in z = 0, 96 x 48 quads (closed, genus 1),
//             or AROUND x ACROSS quads (316 x 158: about 100,000 triangles' worth)
//   cube      the cube [-1, 1]^3, 16 x 16 quads per side (closed, sharp edges)
//   disc      the unit disc in z = 0: 64 triangles about the centre, then 23 rings of 64 quads
//             (one boundary loop)
//   cylinder  the open tube of radius 0.5 from z = -1 to z = 1, 64 x 40 quads (two boundary loops)
//   perforated the square [-1, 1]^2, bent to z = 0.2 sin(pi x / 2) sin(pi y / 2), with 10 x 10 round
//             holes of radius 0.05, one in the middle of every 0.2 x 0.2 cell; 3 rings of 16 quads
//             about each hole (101 boundary loops)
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

// Cells x cells square cells over [-1, 1]^2, each with a round hole in its middle: every cell is
// meshed by `rings` rings of 4 x perSide quads from its hole out to its square border, the square's
// points shared with the neighbouring cells.
Shape perforated(int cells, int perSide, int rings, double radius) {
    Shape s;
    std::map<std::pair<long, long>, int> border; // shared square points by their grid position
    int const around = 4 * perSide;
    long const grid = long(cells) * perSide;
    double const cell = 2.0 / cells;
    auto place = [](double x, double y) {
        double const kHalfPi = kTwoPi / 4.0;
        return std::array<double, 3>{x, y, 0.2 * std::sin(kHalfPi * x) * std::sin(kHalfPi * y)};
    };
    for (int cj = 0; cj < cells; ++cj)
        for (int ci = 0; ci < cells; ++ci) {
            double const cx = -1.0 + (ci + 0.5) * cell, cy = -1.0 + (cj + 0.5) * cell;
            // Border point i of the cell (counter-clockwise from its lower left corner) on the grid.
            auto borderPoint = [&](int i, long& gx, long& gy) {
                int const side = i / perSide, step = i % perSide;
                long const x0 = long(ci) * perSide, y0 = long(cj) * perSide;
                long const corner[4][2] = {{x0, y0}, {x0 + perSide, y0}, {x0 + perSide, y0 + perSide}, {x0, y0 + perSide}};
                long const dir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
                gx = corner[side][0] + dir[side][0] * step;
                gy = corner[side][1] + dir[side][1] * step;
            };
            std::vector<std::vector<int>> ring(std::size_t(rings + 1), std::vector<int>(std::size_t(around)));
            for (int i = 0; i < around; ++i) {
                long gx, gy;
                borderPoint(i, gx, gy);
                double const bx = -1.0 + 2.0 * double(gx) / double(grid), by = -1.0 + 2.0 * double(gy) / double(grid);
                // The hole's point at the border point's angle about the centre.
                double const a = std::atan2(by - cy, bx - cx);
                double const hx = cx + radius * std::cos(a), hy = cy + radius * std::sin(a);
                for (int r = 0; r <= rings; ++r) {
                    if (r == rings) {
                        auto [it, added] = border.emplace(std::make_pair(gx, gy), int(s.positions.size()));
                        if (added) s.positions.push_back(place(bx, by));
                        ring[std::size_t(r)][std::size_t(i)] = it->second;
                        continue;
                    }
                    double const t = double(r) / rings;
                    ring[std::size_t(r)][std::size_t(i)] = int(s.positions.size());
                    s.positions.push_back(place(hx + t * (bx - hx), hy + t * (by - hy)));
                }
            }
            for (int r = 0; r < rings; ++r)
                for (int i = 0; i < around; ++i) {
                    int const i1 = (i + 1) % around;
                    s.faces.push_back({ring[std::size_t(r)][std::size_t(i)], ring[std::size_t(r + 1)][std::size_t(i)],
                                       ring[std::size_t(r + 1)][std::size_t(i1)], ring[std::size_t(r)][std::size_t(i1)]});
                }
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
    } else if (name == "perforated") {
        shape = perforated(10, 4, 3, 0.05);
    } else {
        std::fprintf(stderr, "usage: %s torus|cube|disc|cylinder|perforated OUTPUT.obj [AROUND ACROSS, torus only]\n", argv[0]);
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
