// Random, mutated and truncated mapping streams (fixed seeds, so every run sees the same bytes).
// The reader must not crash or leak; what it accepts must write back to a stream that reads again
// to the same bytes, and answer queries without trouble.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MappingFixtures.h"

using namespace mapfix;
using Gridlane::Mapping;

namespace {

// Values that are likely to upset a reader where a count or an index stands.
std::int32_t const kNumbers[] = {0, 1, -1, 2, 3, 255, 65536, 999999, 1000000, 99999999, 100000000,
                                 2147483647, -2147483647 - 1};

std::string mutate(std::string bytes, std::mt19937& rng) {
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n ? n - 1 : 0)(rng); };
    int const rounds = 1 + static_cast<int>(pick(3));
    for (int r = 0; r < rounds; ++r) {
        switch (pick(5)) {
        case 0: // truncate
            bytes.resize(pick(bytes.size() + 1));
            break;
        case 1: // overwrite bytes
            for (int k = 0, n = 1 + static_cast<int>(pick(4)); k < n && !bytes.empty(); ++k)
                bytes[pick(bytes.size())] = static_cast<char>(pick(256));
            break;
        case 2: { // overwrite a word (counts and indices sit on 4-byte boundaries)
            if (bytes.size() < 4) break;
            std::int32_t const value = kNumbers[pick(std::size(kNumbers))];
            bytes.replace(pick(bytes.size() / 4) * 4, 4, reinterpret_cast<char const*>(&value), 4);
            break;
        }
        case 3: { // delete a span
            if (bytes.empty()) break;
            std::size_t const at = pick(bytes.size());
            bytes.erase(at, pick(std::min<std::size_t>(64, bytes.size() - at) + 1));
            break;
        }
        default: { // repeat a span
            if (bytes.empty()) break;
            std::size_t const at = pick(bytes.size());
            std::size_t const n = pick(std::min<std::size_t>(128, bytes.size() - at) + 1);
            bytes.insert(at, bytes.substr(at, n));
            break;
        }
        }
    }
    return bytes;
}

std::string noise(std::mt19937& rng) {
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::string bytes(pick(300), '\0');
    for (char& c : bytes) c = static_cast<char>(pick(256));
    // Small counts up front, so that the reader gets past the first items now and then.
    if (bytes.size() >= 4 && pick(2) == 0) bytes[0] = static_cast<char>(pick(3)), bytes[1] = bytes[2] = bytes[3] = 0;
    return bytes;
}

// Reads one stream; an accepted one must write back to itself (up to padding and marked bytes,
// which are normalised: so compare the second generation) and answer queries.
void feed(std::string const& bytes, int& accepted) {
    std::unique_ptr<Mapping> const m(readMapping(bytes));
    if (!m) return;
    ++accepted;
    std::string const again = streamOf(*m);
    std::unique_ptr<Mapping> const second(readMapping(again));
    ASSERT_TRUE(second);
    ASSERT_EQ(streamOf(*second), again);
    for (int face = -1; face <= 3; ++face)
        for (double u : {-0.5, 0.0, 0.3, 0.5, 1.0})
            for (double v : {0.0, 0.5, 0.7}) {
                SurfacePoint in, a, b;
                in.face = face;
                in.u = u;
                in.v = v;
                ASSERT_EQ(m->mapLocation(in, a), second->mapLocation(in, b));
            }
}

} // namespace

TEST(MappingStreamFuzz, MutatedAndRandomStreams) {
    std::vector<std::string> const samples = {sampleStream(1), sampleStream(2, true), std::string(4, '\0')};
    std::mt19937 rng(20261218u);
    int accepted = 0;
    int const rounds = 3000;
    for (int i = 0; i < rounds; ++i) {
        std::string const bytes = i % 8 == 7 ? noise(rng) : mutate(samples[std::size_t(i) % samples.size()], rng);
        feed(bytes, accepted);
        ASSERT_FALSE(HasFatalFailure()) << "round " << i;
    }
    // Some mutations leave a readable stream (a changed value, an empty mapping); most do not.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, rounds / 2);
}

namespace {

// Where the structural items of a valid stream sit: every count (cell maps, triangles, vertices,
// origins), every cell field and every triangle index, as byte offsets.
struct StreamItems {
    std::vector<std::size_t> counts, cells, indices;
    std::vector<std::int32_t> vertexCounts; // per triangle index: its cell map's vertex count
};

StreamItems itemsOf(std::string const& bytes) {
    StreamItems items;
    std::size_t at = 0;
    auto i32 = [&](std::size_t offset) {
        std::int32_t v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    };
    items.counts.push_back(at);
    int const maps = i32(at);
    at += 4;
    for (int m = 0; m < maps; ++m) {
        items.cells.push_back(at);
        items.counts.push_back(at + 4);
        int const triangles = i32(at + 4);
        at += 8;
        std::size_t const firstIndex = items.indices.size();
        for (int t = 0; t < 3 * triangles; ++t, at += 4) items.indices.push_back(at);
        items.counts.push_back(at);
        int const vertices = i32(at);
        at += 4;
        items.vertexCounts.resize(items.indices.size(), vertices);
        (void)firstIndex;
        for (int v = 0; v < vertices; ++v) {
            at += 4 + 4 + 24 + 4;
            items.counts.push_back(at);
            at += 4 + 56 * std::size_t(i32(at));
        }
    }
    EXPECT_EQ(at, bytes.size()) << "the test's walk of the stream";
    return items;
}

std::string withInt(std::string bytes, std::size_t at, std::int32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
}

// Every answer of an accepted mapping is finite and lies in the box of the mapping's own vertex
// positions, widened by its diagonal and a little for the weights' slack.
bool answersStayInTheBox(MappingImp const& m) {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int c = 0; c < m.numCellMaps(); ++c)
        for (MappingImp::MapVertex const& v : m.cellMap(c).vertices) {
            double const p[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
        }
    double const margin = 1.1 * std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]) + 1e-9;
    for (int face = 0; face < m.numCellMaps(); ++face)
        for (double u = 0.05; u < 1.0; u += 0.15)
            for (double v = 0.05; v < 1.0; v += 0.15) {
                SurfacePoint in, out;
                in.face = face;
                in.u = u;
                in.v = v;
                if (!m.mapLocation(in, out)) continue;
                double const p[3] = {out.x, out.y, out.z};
                for (int a = 0; a < 3; ++a)
                    if (!std::isfinite(p[a]) || p[a] < lo[a] - margin || p[a] > hi[a] + margin) return false;
                if (!std::isfinite(out.u) || !std::isfinite(out.v) || out.face < 0) return false;
            }
    return true;
}

std::unique_ptr<MappingImp> readImp(std::string const& bytes) {
    MemoryStream in(bytes);
    return MappingImp::read(in);
}

} // namespace

// Structural damage (a stream cut short, bytes after it, a count changed, a cell or a triangle
// index that does not fit) is always refused; of single changed bytes anywhere, what is accepted
// still answers inside the mapping's own box.
TEST(MappingStreamFuzz, StructuralMutationsAreRefusedAndFlipsStayInTheBox) {
    std::string const good = sampleStream(2);
    StreamItems const items = itemsOf(good);
    ASSERT_TRUE(readImp(good));
    ASSERT_FALSE(items.indices.empty());

    std::vector<std::pair<std::string, std::string>> structural; // what, bytes
    for (std::size_t n = 0; n < good.size(); n += (n < 64 ? 1 : 7)) structural.emplace_back("cut", good.substr(0, n));
    for (std::size_t extra : {1, 2, 4, 56, 100}) structural.emplace_back("trailing", good + std::string(extra, '\x01'));
    structural.emplace_back("trailing copy", good + good);
    for (std::size_t at : items.counts) {
        std::int32_t value;
        std::memcpy(&value, good.data() + at, 4);
        for (std::int32_t changed : {value + 1, value - 1, value + 2, value * 2 + 1, 0, 999999, -1})
            if (changed != value)
                structural.emplace_back("count at " + std::to_string(at) + " from " + std::to_string(value) + " to " +
                                            std::to_string(changed),
                                        withInt(good, at, changed));
    }
    for (std::size_t at : items.cells) {
        std::int32_t value;
        std::memcpy(&value, good.data() + at, 4);
        structural.emplace_back("cell", withInt(good, at, value + 1));
        structural.emplace_back("cell", withInt(good, at, -1));
    }
    for (std::size_t i = 0; i < items.indices.size(); ++i) {
        std::int32_t const v = items.vertexCounts[i];
        for (std::int32_t changed : {v, v + 5, -1, 2147483647})
            structural.emplace_back("index", withInt(good, items.indices[i], changed));
    }
    int refused = 0;
    for (auto const& [what, bytes] : structural) {
        bool const read = bool(readImp(bytes));
        EXPECT_FALSE(read) << what << ", " << bytes.size() << " bytes";
        refused += !read;
    }

    // Single bytes changed anywhere, with fixed seeds.
    std::mt19937 rng(38u);
    int accepted = 0, flipped = 0;
    for (int round = 0; round < 400; ++round) {
        std::string bytes = good;
        std::size_t const at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng);
        bytes[at] = static_cast<char>(bytes[at] ^ std::uniform_int_distribution<int>(1, 255)(rng));
        ++flipped;
        std::unique_ptr<MappingImp> const m = readImp(bytes);
        if (!m) continue;
        ++accepted;
        EXPECT_TRUE(answersStayInTheBox(*m)) << "byte " << at;
    }
    std::printf("mapping stream: %d of %zu structural mutants refused; %d of %d byte flips accepted (all answering "
                "inside their box), %d refused\n",
                refused, structural.size(), accepted, flipped, flipped - accepted);
}
