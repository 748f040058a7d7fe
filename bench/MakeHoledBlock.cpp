// Writes the holed block of HoledBlock.h as an OBJ file, for runs of the command-line host on a
// surface of high genus:
//
//   MakeHoledBlock OUTPUT.obj [holesX holesY [cells layers]]     (default 7 x 19 holes: genus 133)

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "HoledBlock.h"

// Builds the block, counts its distinct edges and writes it out, then prints a genus derived from
// the mesh itself rather than from the hole counts, so the figure also checks the generator.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: %s OUTPUT.obj [holesX holesY [cells layers]]\n", argv[0]);
        return 2;
    }
    // The argument count is 2, 4 or 6 here, so argv[3] exists whenever argv[2] does.
    int const holesX = argc > 2 ? std::atoi(argv[2]) : 7;
    int const holesY = argc > 2 ? std::atoi(argv[3]) : 19;
    int const cells = argc > 4 ? std::atoi(argv[4]) : 2;
    int const layers = argc > 4 ? std::atoi(argv[5]) : 2;
    if (holesX < 0 || holesY < 0 || cells < 1 || layers < 1) {
        std::fprintf(stderr, "holes must not be negative, cells and layers at least 1\n");
        return 2;
    }
    benchmeshes::HoledBlock const block = benchmeshes::makeHoledBlock(holesX, holesY, cells, layers);
    std::set<std::pair<int, int>> edges;
    for (auto const& t : block.triangles)
        for (int c = 0; c < 3; ++c) {
            int const a = t[c], b = t[(c + 1) % 3];
            // Smaller index first, so the two triangles that run along an edge in opposite
            // directions count it once.
            edges.emplace(a < b ? a : b, a < b ? b : a);
        }
    // V - E + F is 2 - 2 * genus for a closed connected surface: genus 133 gives -264, and (2 +
    // 264) / 2 is 133 again.
    long const euler = long(block.positions.size()) - long(edges.size()) + long(block.triangles.size());
    FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    for (auto const& p : block.positions) std::fprintf(f, "v %g %g %g\n", p[0], p[1], p[2]);
    // OBJ counts vertices from 1.
    for (auto const& t : block.triangles) std::fprintf(f, "f %d %d %d\n", t[0] + 1, t[1] + 1, t[2] + 1);
    // Buffered output may fail only when flushed here.
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%zu vertices, %zu triangles, genus %ld\n", block.positions.size(), block.triangles.size(),
                (2 - euler) / 2);
    return 0;
}
