// Random, mutated and truncated mapping streams (fixed seeds, so every run sees the same bytes).
// The reader must not crash or leak; what it accepts must write back to a stream that reads again
// to the same bytes, and answer queries without trouble.

#include <gtest/gtest.h>

#include <cstdint>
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
