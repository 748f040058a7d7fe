#pragma once
// A closed triangulated block pierced by a grid of square through-holes: a surface of genus
// holesX * holesY (7 x 19 gives genus 133).
//
// Seen from above, the block is a grid of (2 holesX + 1) x (2 holesY + 1) unit squares, the squares
// of odd column and odd row being the holes; each square is cut into `cells` x `cells` quads on
// the top and bottom faces, and every wall (outside and inside the holes) has `layers` rows of
// quads over the block's height of 1. Every quad is split into two triangles, all oriented outwards.

#include <array>
#include <map>
#include <tuple>
#include <vector>

namespace benchmeshes {

struct HoledBlock {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<int, 3>> triangles;
};

inline HoledBlock makeHoledBlock(int holesX, int holesY, int cells = 2, int layers = 2) {
    int const nx = (2 * holesX + 1) * cells; // fine cells along x
    int const ny = (2 * holesY + 1) * cells;
    auto solid = [&](int i, int j) {
        if (i < 0 || j < 0 || i >= nx || j >= ny) return false;
        return !((i / cells) % 2 == 1 && (j / cells) % 2 == 1);
    };
    HoledBlock block;
    std::map<std::tuple<int, int, int>, int> index; // (grid i, grid j, layer) -> vertex
    auto vertex = [&](int i, int j, int layer) {
        auto const key = std::make_tuple(i, j, layer);
        auto const it = index.find(key);
        if (it != index.end()) return it->second;
        int const v = static_cast<int>(block.positions.size());
        block.positions.push_back({float(i) / float(cells), float(j) / float(cells), float(layer) / float(layers)});
        index.emplace(key, v);
        return v;
    };
    // A quad a b c d, counter-clockwise seen from outside.
    auto quad = [&](int a, int b, int c, int d) {
        block.triangles.push_back({a, b, c});
        block.triangles.push_back({a, c, d});
    };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            if (!solid(i, j)) continue;
            quad(vertex(i, j, layers), vertex(i + 1, j, layers), vertex(i + 1, j + 1, layers),
                 vertex(i, j + 1, layers));
            quad(vertex(i, j, 0), vertex(i, j + 1, 0), vertex(i + 1, j + 1, 0), vertex(i + 1, j, 0));
            // The square's edges counter-clockwise seen from above, each with the neighbour across
            // it: where that is empty, a wall whose outside lies to the right of the edge.
            int const edges[4][6] = {{i, j, i + 1, j, i, j - 1},
                                     {i + 1, j, i + 1, j + 1, i + 1, j},
                                     {i + 1, j + 1, i, j + 1, i, j + 1},
                                     {i, j + 1, i, j, i - 1, j}};
            for (auto const& e : edges) {
                if (solid(e[4], e[5])) continue;
                for (int l = 0; l < layers; ++l)
                    quad(vertex(e[0], e[1], l), vertex(e[2], e[3], l), vertex(e[2], e[3], l + 1),
                         vertex(e[0], e[1], l + 1));
            }
        }
    return block;
}

} // namespace benchmeshes
