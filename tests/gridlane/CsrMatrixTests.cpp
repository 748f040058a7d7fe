// Record operations and products on compressed-row matrices.

#include <gtest/gtest.h>
#include <omp.h>

#include <random>
#include <vector>

#include "CsrMatrix.h"
#include "DenseReference.h"

using namespace Gridlane;

namespace {

// A record owning new[] copies of the given arrays.
CsrMatrix owned(int rows, int cols, std::vector<double> const& values, std::vector<int> const& columns,
                std::vector<int> const& rowIndex, int base) {
    // The record returned here holds raw new[] arrays, so whoever calls this must end with
    // releaseArrays. The values and columns lists must have the same length, because nnz is taken
    // from the values alone.
    CsrMatrix m;
    m.rows = rows;
    m.cols = cols;
    m.nnz = int(values.size());
    m.indexBase = base;
    // One spare element keeps the allocation from having length zero when the matrix has no
    // entries; nnz does not count it.
    m.values = new double[values.size() + 1];
    m.columns = new int[columns.size() + 1];
    m.rowIndex = new int[rowIndex.size()];
    std::copy(values.begin(), values.end(), m.values);
    std::copy(columns.begin(), columns.end(), m.columns);
    std::copy(rowIndex.begin(), rowIndex.end(), m.rowIndex);
    return m;
}

// These three helpers copy the arrays out, so a result can still be compared after the record is
// changed or released. Indices stay in the record's own base.
std::vector<int> cols(CsrMatrix const& m) { return std::vector<int>(m.columns, m.columns + m.nnz); }
// There is one more start than there are rows: the last one marks the end of the final row.
std::vector<int> starts(CsrMatrix const& m) { return std::vector<int>(m.rowIndex, m.rowIndex + m.rows + 1); }
std::vector<double> vals(CsrMatrix const& m) { return std::vector<double>(m.values, m.values + m.nnz); }

// A random sparse matrix with unsorted columns and some repeated positions.
CsrMatrix randomMatrix(std::mt19937& rng, int rows, int cols_, int base) {
    // Up to four columns are drawn independently per row, which is how a position can repeat. A
    // count of zero leaves the row empty.
    std::uniform_int_distribution<int> count(0, 4), column(0, cols_ - 1);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::vector<double> v;
    // The row starts carry the base as well as the columns do: with base 1 and rows of 2, 0 and 3
    // entries they read 1, 3, 3, 6.
    std::vector<int> c, r{base};
    for (int i = 0; i < rows; ++i) {
        int k = count(rng);
        for (int e = 0; e < k; ++e) {
            c.push_back(column(rng) + base);
            v.push_back(value(rng));
        }
        r.push_back(int(c.size()) + base);
    }
    return owned(rows, cols_, v, c, r, base);
}

// The arrays are decoded with the record's own indexBase, so that field must agree with them
// before this is called.
reference::Dense dense(CsrMatrix const& m) {
    return reference::fromCsr(m.rows, m.cols, vals(m), cols(m), starts(m), m.indexBase);
}

} // namespace

TEST(CsrMatrix, ToOneBased) {
    CsrMatrix m = owned(2, 3, {1, 2, 3}, {2, 0, 1}, {0, 2, 3}, 0);
    ASSERT_TRUE(m.toOneBased());
    EXPECT_EQ(cols(m), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(starts(m), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(m.indexBase, 1);
    // A second call succeeds and shifts nothing: the columns stay 3, 1, 2 instead of becoming 4,
    // 2, 3.
    ASSERT_TRUE(m.toOneBased());
    EXPECT_EQ(cols(m), (std::vector<int>{3, 1, 2}));
    m.releaseArrays();
    // A default record has no arrays to shift, and the call reports that with false.
    CsrMatrix empty;
    EXPECT_FALSE(empty.toOneBased());
}

TEST(CsrMatrix, TrianglesKeepStoredOrderInEitherBase) {
    for (int base : {0, 1}) {
        // Rows: (2:a, 0:b, 1:c), (0:d, 1:e), (2:f, 1:g)
        CsrMatrix m = owned(3, 3, {1, 2, 3, 4, 5, 6, 7}, {2 + base, base, 1 + base, base, 1 + base, 2 + base, 1 + base},
                            {base, 3 + base, 5 + base, 7 + base}, base);
        // The upper triangle keeps entries whose column is at least their row, diagonal included:
        // all three of row 0, then only e (5) from row 1 and f (6) from row 2. That gives row
        // lengths 3, 1, 1.
        ASSERT_TRUE(m.upperTriangle());
        EXPECT_EQ(m.nnz, 5);
        EXPECT_EQ(vals(m), (std::vector<double>{1, 2, 3, 5, 6}));
        EXPECT_EQ(cols(m), (std::vector<int>{2 + base, base, 1 + base, 1 + base, 2 + base}));
        EXPECT_EQ(starts(m), (std::vector<int>{base, 3 + base, 4 + base, 5 + base}));
        m.releaseArrays();

        // upperTriangle cut the first matrix in place, so the lower case needs a fresh copy.
        CsrMatrix l = owned(3, 3, {1, 2, 3, 4, 5, 6, 7}, {2 + base, base, 1 + base, base, 1 + base, 2 + base, 1 + base},
                            {base, 3 + base, 5 + base, 7 + base}, base);
        ASSERT_TRUE(l.lowerTriangle());
        // Row 0 keeps only its diagonal entry b (2), while rows 1 and 2 lie wholly on or below the
        // diagonal and keep both entries, in stored order.
        EXPECT_EQ(vals(l), (std::vector<double>{2, 4, 5, 6, 7}));
        EXPECT_EQ(starts(l), (std::vector<int>{base, 1 + base, 3 + base, 5 + base}));
        l.releaseArrays();
    }
    CsrMatrix missing;
    EXPECT_FALSE(missing.upperTriangle());
}

TEST(CsrMatrix, TransposeInBothBasesReusingMatchingArrays) {
    std::mt19937 rng(7);
    for (int base : {0, 1}) {
        CsrMatrix a = randomMatrix(rng, 6, 4, base);
        CsrMatrix t;
        ASSERT_TRUE(a.transpose(&t));
        // The transposed arrays are in the source's base, and dense() decodes t by its indexBase,
        // so the field is set to match before t is read.
        t.indexBase = base;
        EXPECT_EQ(t.rows, 4);
        EXPECT_EQ(t.cols, 6);
        EXPECT_EQ(t.nnz, a.nnz);
        reference::Dense da = dense(a), dt = dense(t);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(da.at(i, j), dt.at(j, i));
        // The scan starts at the second entry of each row and compares it with the one before.
        // Equality is allowed because repeated positions of the source survive the transpose as
        // separate entries.
        for (int r = 0; r < t.rows; ++r)
            for (int k = t.rowIndex[r] - base + 1; k < t.rowIndex[r + 1] - base; ++k)
                EXPECT_LE(t.columns[k - 1], t.columns[k]) << "ascending within a row";
        // A second transpose into a record that already has the right sizes must write into the
        // same storage, which the unchanged pointer shows.
        double* keptValues = t.values;
        ASSERT_TRUE(a.transpose(&t));
        EXPECT_EQ(t.values, keptValues);
        a.releaseArrays();
        t.releaseArrays();
    }
    CsrMatrix a = owned(1, 1, {1}, {0}, {0, 1}, 0);
    // A null target is refused with false.
    EXPECT_FALSE(a.transpose(nullptr));
    a.releaseArrays();
}

TEST(CsrMatrix, ALargeTransposeOnTheThreadsHasTheSerialOnesEntriesInOrder) {
    // Over a million entries go on the threads, rows split into runs (repeated columns within a
    // row included): every thread count gives the arrays of the one-thread transpose, which
    // places each column's entries by ascending source row.
    std::mt19937 rng(11);
    // The thread count is a setting that outlives the test, so it is saved here and put back at
    // the end.
    int const threadsBefore = omp_get_max_threads();
    for (int base : {0, 1}) {
        CsrMatrix a = randomMatrix(rng, 600000, 90000, base);
        // Rows average two entries, so 600,000 rows give about 1.2 million, above the 1,048,576
        // required here. The assertion stops the test from quietly checking a matrix too small for
        // the threads.
        ASSERT_GE(a.nnz, 1 << 20);
        // These hold the one-thread result that later passes are compared with, so 1 must stay
        // first in the list of thread counts. The local starts also hides the helper of that name,
        // which is why the arrays are copied by hand below.
        std::vector<int> starts, columns;
        std::vector<double> values;
        for (int threads : {1, 2, 3, 4}) {
            omp_set_num_threads(threads);
            CsrMatrix t;
            ASSERT_TRUE(a.transpose(&t)) << threads;
            std::vector<int> s(t.rowIndex, t.rowIndex + t.rows + 1), c(t.columns, t.columns + t.nnz);
            std::vector<double> v(t.values, t.values + t.nnz);
            if (threads == 1) {
                EXPECT_EQ(s.front(), base);
                EXPECT_EQ(s.back(), a.nnz + base);
                for (int r = 0; r < t.rows; ++r)
                    for (int k = s[r] - base + 1; k < s[r + 1] - base; ++k)
                        ASSERT_LE(c[k - 1], c[k]) << "ascending within a row";
                starts = s;
                columns = c;
                values = v;
            } else {
                EXPECT_EQ(s, starts) << threads;
                EXPECT_EQ(c, columns) << threads;
                // Repeated positions have equal columns, so only an exact comparison of the values
                // shows that their order is kept too.
                EXPECT_EQ(v, values) << threads;
            }
            t.releaseArrays();
        }
        a.releaseArrays();
    }
    omp_set_num_threads(threadsBefore);
}

TEST(CsrMatrix, ScaleRowsAndSortRows) {
    CsrMatrix m = owned(2, 3, {1, 2, 3, 4, 5}, {2, 0, 2, 1, 1}, {0, 3, 5}, 0);
    // One factor per row: row 0 is doubled and row 1 negated.
    ASSERT_TRUE(m.scaleRows(std::vector<double>{2, -1}.data()));
    EXPECT_EQ(vals(m), (std::vector<double>{2, 4, 6, -4, -5}));
    // Null factors count as success and leave the values alone, as the sums after the sort
    // confirm.
    EXPECT_TRUE(m.scaleRows(nullptr));
    // Sorting also merges repeated columns by adding them. Row 0 holds 2, 4, 6 at columns 2, 0, 2
    // and becomes 4 at column 0 and 8 at column 2; row 1 adds -4 and -5 into -9. So nnz falls from
    // 5 to 3.
    ASSERT_TRUE(csrSortRows(m));
    EXPECT_EQ(m.nnz, 3);
    EXPECT_EQ(cols(m), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(vals(m), (std::vector<double>{4, 8, -9}));
    EXPECT_EQ(starts(m), (std::vector<int>{0, 2, 3}));
    m.releaseArrays();
}

TEST(CsrMatrix, ProductAndVectorMatchDenseArithmetic) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 20; ++trial) {
        // The three bases follow the low bits of the trial number, so the first eight trials cover
        // every combination. Trial 5, for example, uses bases 1, 0, 1.
        int baseA = trial % 2, baseB = (trial / 2) % 2, baseC = (trial / 4) % 2;
        CsrMatrix a = randomMatrix(rng, 7, 5, baseA);
        CsrMatrix b = randomMatrix(rng, 5, 6, baseB);
        CsrMatrix c;
        c.indexBase = baseC;
        // The product is built in a fixed order: the caller supplies rows + 1 starts,
        // csrProductRowStarts fills them and sets nnz, the caller sizes the other two arrays from
        // nnz, and csrProductFill writes them.
        c.rowIndex = new int[8];
        ASSERT_TRUE(csrProductRowStarts(a, b, &c));
        c.values = new double[c.nnz + 1];
        c.columns = new int[c.nnz + 1];
        ASSERT_TRUE(csrProductFill(a, b, &c));
        reference::Dense da = dense(a), db = dense(b), dc = dense(c);
        for (int i = 0; i < 7; ++i) {
            for (int j = 0; j < 6; ++j) {
                long double s = 0;
                for (int k = 0; k < 5; ++k)
                    s += da.at(i, k) * db.at(k, j);
                EXPECT_NEAR(double(dc.at(i, j)), double(s), 1e-12);
            }
            // The comparison is strict here: a product has each column at most once per row, even
            // though its factors are unsorted and may repeat positions.
            for (int k = c.rowIndex[i] - baseC + 1; k < c.rowIndex[i + 1] - baseC; ++k)
                EXPECT_LT(c.columns[k - 1], c.columns[k]) << "ascending, no repeats";
        }
        // New values of A with the same pattern: the refill matches a fresh fill.
        for (int k = 0; k < a.nnz; ++k)
            a.values[k] *= 1.5;
        // The refill writes only new values into the existing pattern of c. Scaling A by 1.5 must
        // scale each entry of the product by 1.5.
        ASSERT_TRUE(csrProductRefill(a, b, &c));
        reference::Dense dc2 = dense(c);
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 6; ++j)
                EXPECT_NEAR(double(dc2.at(i, j)), 1.5 * double(dc.at(i, j)), 1e-12);

        std::vector<double> x(5), y(7);
        for (int k = 0; k < 5; ++k)
            x[k] = k - 2.0;
        ASSERT_TRUE(csrMultiplyVector(a, -1.0, x.data(), y.data()));
        // A was scaled after da was taken, so the expected vector needs a new dense copy.
        reference::Dense da2 = dense(a);
        for (int i = 0; i < 7; ++i) {
            long double s = 0;
            for (int k = 0; k < 5; ++k)
                s += da2.at(i, k) * x[k];
            EXPECT_NEAR(y[i], -double(s), 1e-12);
        }
        a.releaseArrays();
        b.releaseArrays();
        c.releaseArrays();
    }
}

TEST(CsrMatrix, OneTriangleOfANormalProduct) {
    std::mt19937 rng(5);
    for (int base : {0, 1}) {
        for (CsrPart part : {CsrPart::Upper, CsrPart::Lower}) {
            CsrMatrix a = randomMatrix(rng, 9, 6, base);
            CsrMatrix t;
            ASSERT_TRUE(a.transpose(&t));
            t.indexBase = base;
            CsrMatrix full, half;
            // t is 6 x 9 and a is 9 x 6, so the product is 6 x 6 and needs 7 row starts.
            full.rowIndex = new int[7];
            half.rowIndex = new int[7];
            ASSERT_TRUE(csrProductRowStarts(t, a, &full));
            ASSERT_TRUE(csrProductRowStarts(t, a, &half, part));
            full.values = new double[full.nnz + 1];
            full.columns = new int[full.nnz + 1];
            half.values = new double[half.nnz + 1];
            half.columns = new int[half.nnz + 1];
            ASSERT_TRUE(csrProductFill(t, a, &full));
            ASSERT_TRUE(csrProductFill(t, a, &half, part));
            // Cutting the full product down to the triangle gives the expected result, and the
            // checks below demand exactly equal values, with no tolerance.
            ASSERT_TRUE(part == CsrPart::Upper ? full.upperTriangle() : full.lowerTriangle());
            EXPECT_EQ(starts(half), starts(full));
            EXPECT_EQ(cols(half), cols(full));
            EXPECT_EQ(vals(half), vals(full));
            for (int k = 0; k < a.nnz; ++k)
                a.values[k] = -a.values[k];
            ASSERT_TRUE(csrProductRefill(t, a, &half, part)); // T is the old transpose: values flip sign
            for (int k = 0; k < half.nnz; ++k)
                EXPECT_EQ(half.values[k], -full.values[k]);
            for (CsrMatrix* m : {&a, &t, &full, &half})
                m->releaseArrays();
        }
    }
}

TEST(CsrMatrix, MappedValuesGiveTheBitsOfStoredOnes) {
    std::mt19937 rng(11);
    for (int base : {0, 1}) {
        CsrMatrix a = randomMatrix(rng, 12, 7, base);
        CsrMatrix t;
        ASSERT_TRUE(a.transpose(&t));
        t.indexBase = base;
        // t's entry q is a's entry source[q] (the transposition walks a's rows in order).
        std::vector<int> source(std::size_t(t.nnz)), next(t.rowIndex, t.rowIndex + t.rows);
        // next[c] is the next free slot in row c of t, starting at that row's start. Walking a in
        // row order and advancing the slot after each use repeats the placement of the transpose,
        // so source[q] names the entry of a that landed at q.
        for (int i = 0; i < a.rows; ++i)
            for (int k = a.rowIndex[i] - base; k < a.rowIndex[i + 1] - base; ++k)
                source[std::size_t(next[std::size_t(a.columns[k] - base)]++ - base)] = k;
        CsrMatrix c;
        c.rowIndex = new int[std::size_t(t.rows) + 1];
        ASSERT_TRUE(csrProductRowStarts(t, a, &c, CsrPart::Lower));
        c.values = new double[std::size_t(c.nnz) + 1];
        c.columns = new int[std::size_t(c.nnz) + 1];
        ASSERT_TRUE(csrProductFill(t, a, &c, CsrPart::Lower));
        std::vector<double> const filled = vals(c);
        // C's values kept apart, in reversed order.
        std::vector<int> where(std::size_t(c.nnz));
        // With three entries the map is 2, 1, 0, so a refill that ignored it would put values in
        // the wrong places.
        for (int p = 0; p < c.nnz; ++p)
            where[std::size_t(p)] = c.nnz - 1 - p;
        std::vector<double> apart(std::size_t(c.nnz) + 1, 7.0);
        // This view reads t's values straight out of a through source, without touching t.values.
        MappedValues const gathered{a.values, source.data(), a.nnz};
        for (bool aMapped : {false, true})
            for (bool cMapped : {false, true}) {
                MappedValues const av = aMapped ? gathered : MappedValues{t.values, nullptr, t.nnz};
                MappedValues const cv = cMapped ? MappedValues{apart.data(), where.data(), c.nnz}
                                                : MappedValues{c.values, nullptr, c.nnz};
                // The stored values are overwritten before each pass, so an unmapped target cannot
                // match merely because an earlier pass had filled it.
                std::fill(c.values, c.values + c.nnz, 7.0);
                ASSERT_TRUE(csrProductRefillMapped(t, av, a, c, cv, CsrPart::Lower));
                for (int p = 0; p < c.nnz; ++p)
                    EXPECT_EQ(cMapped ? apart[std::size_t(where[std::size_t(p)])] : c.values[p],
                              filled[std::size_t(p)]);
            }
        std::vector<double> x(std::size_t(t.cols)), stored(std::size_t(t.rows)), mapped(std::size_t(t.rows));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = 0.3 * double(i) - 1.1;
        ASSERT_TRUE(csrMultiplyVector(t, -1.0, x.data(), stored.data()));
        ASSERT_TRUE(csrMultiplyVectorMapped(t, gathered, -1.0, x.data(), mapped.data()));
        EXPECT_EQ(mapped, stored);

        // A map that leaves the values is refused.
        if (!source.empty()) {
            // The valid positions are 0 to a.nnz - 1, so a.nnz is the first one outside. The view
            // gathered was built on source's storage and sees the change without being rebuilt.
            source[0] = a.nnz;
            EXPECT_FALSE(csrMultiplyVectorMapped(t, gathered, 1.0, x.data(), mapped.data()));
            EXPECT_FALSE(csrProductRefillMapped(t, gathered, a, c, MappedValues{c.values, nullptr, c.nnz}));
        }
        for (CsrMatrix* m : {&a, &t, &c})
            m->releaseArrays();
    }
}

TEST(CsrMatrix, RefillRefusesAStalePattern) {
    CsrMatrix a = owned(1, 2, {1}, {0}, {0, 1}, 0);
    // B is the 2 x 2 identity, so the product copies A's single entry: one value at column 0, for
    // which arrays of length 1 are enough.
    CsrMatrix b = owned(2, 2, {1, 1}, {0, 1}, {0, 1, 2}, 0);
    CsrMatrix c;
    c.rowIndex = new int[2];
    ASSERT_TRUE(csrProductRowStarts(a, b, &c));
    c.values = new double[1];
    c.columns = new int[1];
    ASSERT_TRUE(csrProductFill(a, b, &c));
    a.columns[0] = 1; // now reaches column 1 of B, outside C's pattern
    EXPECT_FALSE(csrProductRefill(a, b, &c));
    // B has two columns but A only one row, so the product in this order does not exist.
    EXPECT_FALSE(csrProductRowStarts(b, a, &c)) << "shapes do not multiply";
    a.releaseArrays();
    b.releaseArrays();
    c.releaseArrays();
}

TEST(CsrMatrix, PermuteSymmetricRenumbersEitherTriangleAndSaysWhereEachEntryWent) {
    // The lower triangle of a symmetric 4 x 4 matrix with distinct values.
    std::vector<double> const values = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
    std::vector<int> const columns = {0, 0, 1, 1, 2, 0, 3}, rowIndex = {0, 1, 3, 5, 7};
    CsrMatrix lower = owned(4, 4, values, columns, rowIndex, 0);
    reference::Dense const original = dense(lower);
    // Only the lower triangle is stored, so a position above the diagonal is read from its mirror
    // image.
    auto symmetricAt = [&](int i, int j) { return i >= j ? original.at(i, j) : original.at(j, i); };
    // position[i] is the new number of old row i. Under 2, 0, 3, 1 the entry at (3, 0) belongs to
    // new rows 1 and 2, and is stored at (1, 2) for the upper part or (2, 1) for the lower.
    for (std::vector<int> const& position : {std::vector<int>{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}}) {
        for (CsrPart const part : {CsrPart::Upper, CsrPart::Lower}) {
            CsrMatrix to;
            std::vector<int> where(values.size(), -1);
            ASSERT_TRUE(csrPermuteSymmetric(lower, CsrPart::Lower, position.data(), part, to, where.data()));
            ASSERT_EQ(to.nnz, lower.nnz);
            // Every entry (i, j) of the renumbered matrix is the original's at the rows that
            // landed there, and lies in the part asked for, with its columns ascending.
            std::vector<int> inverse(4);
            // The inverse answers which old row landed at a new number: for 2, 0, 3, 1 it is 1, 3,
            // 0, 2.
            for (int i = 0; i < 4; ++i) inverse[std::size_t(position[std::size_t(i)])] = i;
            for (int r = 0; r < 4; ++r)
                for (int k = to.rowIndex[r]; k < to.rowIndex[r + 1]; ++k) {
                    int const c = to.columns[k];
                    EXPECT_TRUE(part == CsrPart::Upper ? c >= r : c <= r);
                    if (k > to.rowIndex[r]) {
                        EXPECT_LT(to.columns[k - 1], c);
                    }
                    EXPECT_EQ(to.values[k], symmetricAt(inverse[std::size_t(r)], inverse[std::size_t(c)]));
                }
            // where[k] is the place in the result of the source's entry k, so values can be
            // followed without searching.
            for (std::size_t k = 0; k < values.size(); ++k) EXPECT_EQ(to.values[where[k]], values[k]);
            // And back: the matrix it came from, entry for entry.
            CsrMatrix back;
            // Applying the inverse undoes the renumbering. The arrays match exactly because the
            // original already had ascending columns in each row. The map argument can be left
            // out.
            ASSERT_TRUE(csrPermuteSymmetric(to, part, inverse.data(), CsrPart::Lower, back));
            EXPECT_EQ(starts(back), rowIndex);
            EXPECT_EQ(cols(back), columns);
            EXPECT_EQ(vals(back), values);
            to.releaseArrays();
            back.releaseArrays();
        }
    }
    // An entry outside the triangle it is said to be, or a full part, is refused.
    CsrMatrix to;
    std::vector<int> const identity = {0, 1, 2, 3};
    // The entry at (1, 0) lies below the diagonal, which contradicts the claim that the source is
    // an upper triangle.
    EXPECT_FALSE(csrPermuteSymmetric(lower, CsrPart::Upper, identity.data(), CsrPart::Upper, to));
    EXPECT_FALSE(csrPermuteSymmetric(lower, CsrPart::Lower, identity.data(), CsrPart::Full, to));
    lower.releaseArrays();
}

TEST(CsrMatrix, StructureCheck) {
    CsrMatrix good = owned(2, 2, {1, 2}, {0, 1}, {0, 1, 2}, 0);
    EXPECT_TRUE(csrIsValid(good));
    // Each case breaks one part of a valid record and restores it before the next. Here column 2
    // lies outside a matrix with columns 0 and 1.
    good.columns[1] = 2;
    EXPECT_FALSE(csrIsValid(good));
    good.columns[1] = 1;
    // The starts become 0, 3, 2: the middle one passes the two stored entries and the last one
    // falls below it.
    good.rowIndex[1] = 3;
    EXPECT_FALSE(csrIsValid(good));
    good.rowIndex[1] = 1;
    // A base other than 0 or 1 is refused.
    good.indexBase = 2;
    EXPECT_FALSE(csrIsValid(good));
    good.releaseArrays();
}
