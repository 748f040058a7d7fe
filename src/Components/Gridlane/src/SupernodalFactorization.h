#pragma once
// The numeric supernodal Cholesky factorization of SparseCholesky, over the sparse library's own
// supernodal analysis, on the OpenMP threads with the same bits on any number of them.
//
// The analysis (ordering, supernodes and their row patterns) stays the library's, and so does
// the solve: the factor's values are written into the library's factor record in its layout
// (supernode s holds columns super[s] .. super[s+1]-1 and the rows s[pi[s]] .. s[pi[s+1]-1], the
// first ones being those columns; its values lie column by column at x + px[s], one column of all
// its rows after the other), and the record is marked as the library's own numeric factorization
// marks it.
//
// Each supernode is factorized left-looking: its columns of A are gathered, the updates of every
// descendant whose rows reach into its columns are subtracted one after the other in ascending
// supernode number (each one product by a serial BLAS call into a buffer, then scattered), and its
// diagonal block is factorized and the rows below it solved. A supernode starts once all its
// children in the supernodal elimination tree are done: the threads take whole subtrees (largest
// first), and the thread that finishes a supernode's last child goes on with that supernode. What
// a supernode computes does not depend on which thread computes it nor on when: every sum is in a
// fixed order, and every BLAS call has the same arguments and runs on the thread that makes it
// (the threads set their BLAS to one thread each; inside a parallel region the OpenMP build of the
// BLAS runs serially anyway).
//
// The top of the tree (the supernodes of at least kWide columns and their ancestors) has few
// supernodes but much of the work: it is factorized by all threads together, after all the other
// supernodes, each of its supernodes split into tiles of kTile rows and columns. Every tile goes
// through the same steps in the same order: the columns of A, the updates of the descendants in
// ascending order, then right-looking the products of the finished tiles to its left, one tile
// column after the other, and its own factorization (the diagonal tile's Cholesky factor, or the
// solve with it). The steps are tasks that start as soon as what they read is final (a tile column
// of the tree top that updates a later supernode once that whole supernode is done): the threads
// take the ready tasks, those of the earlier supernodes and tile columns first, and the tiles of
// the next supernodes take their updates while the last tiles of the previous one are factorized.
// The tiles depend on the sizes alone and each tile's steps keep their order, so that the bits do
// not depend on the threads either.
//
// A supernode whose diagonal block is not positive definite stops the factorization of its
// ancestors; the others go on, so that the failed column reported is the first one, as with a
// factorization in supernode order.

#include <cstddef>
#include <vector>

#include <cholmod.h>

namespace Gridlane {

class SupernodalFactorization {
  public:
    // Whether this factorization serves the library's symbolic factor `factor`: a supernodal one
    // with int indices and double values.
    static bool serves(cholmod_factor const& factor);

    // The tree and the lists of updates of the symbolic factor `factor` (which serves()). False on
    // a failed allocation, or when a supernode's rows below its columns are not all rows of the
    // supernodes they reach, or when the tree top's tasks would not all come to run (nothing kept).
    bool prepare(cholmod_factor const& factor);
    bool prepared() const { return m_n > 0 || m_nsuper > 0; }
    void clear();

    // Factorizes the matrix P A P^T given as its lower triangle in compressed columns (columnStarts
    // n + 1, rows ascending or not, at or below the diagonal, inside the factor's pattern, no
    // repeats) into `factor`, the record prepare() read, whose values must be allocated (xsize
    // doubles). `threads`: the most threads to use (1: the calling thread alone). Returns n on
    // success, kNoMemory when a workspace cannot be allocated, otherwise the first column whose
    // pivot is not positive.
    static constexpr std::size_t kNoMemory = ~std::size_t(0);
    std::size_t factorize(cholmod_factor& factor, int const* columnStarts, int const* rows, double const* values,
                          int threads) const;

    // The columns of one tile of a wide supernode, and the width from which a supernode is wide.
    static constexpr int kTile = 128;
    static constexpr int kWide = 2 * kTile;

  private:
    struct Workspace;
    // Supernode s: true when it succeeded (its factor columns are final).
    bool factorizeSupernode(cholmod_factor& factor, int s, int const* columnStarts, int const* rows,
                            double const* values, Workspace& work, std::size_t& failedColumn) const;
    // The tree top's tasks, by the calling thread's whole team (every thread of it calls this, or
    // one thread alone).
    struct TopRun;
    void runTop(TopRun& run, cholmod_factor& factor, int const* columnStarts, int const* rows, double const* values,
                Workspace& work) const;
    void runTopTask(TopRun& run, int task, cholmod_factor& factor, int const* columnStarts, int const* rows,
                    double const* values, Workspace& work) const;
    bool prepareTop(cholmod_factor const& factor);

    int m_n = 0;
    int m_nsuper = 0;
    std::vector<int> m_parent;      // the supernodal elimination tree (-1 at a root)
    std::vector<int> m_children;    // children per supernode
    std::vector<int> m_leaves;      // supernodes without children, ascending, that are not tiled
    // The wide supernodes and their ancestors (the top of the tree, where the tree alone gives the
    // threads little to do in parallel) are factorized after all others, one after the other in
    // ascending order, each one in tiles by all threads; m_tiledList holds them in that order.
    std::vector<char> m_tiled;
    std::vector<int> m_tiledList;
    // The tree top's tasks: kind, the place of their supernode in m_tiledList, two tile numbers
    // and a third (the tile column read, the tile column of A, or the updates' segment), the
    // number of tasks each one waits for, and those that wait for it (m_topNext from
    // m_topNextStart[task]). A segment of a supernode's updates ends before each update from a
    // supernode of the tree top (m_topSegments of supernode t from m_topSegmentStart[t]: the first
    // update of each segment; the last one ends with the supernode's updates).
    enum TopKind : char { kColumnsOfA, kUpdates, kProduct, kFactor, kDone };
    struct TopTask {
        TopKind kind;
        int supernode; // its place in m_tiledList
        int i, j, k;
    };
    std::vector<TopTask> m_top;
    std::vector<int> m_topWaits;
    std::vector<std::size_t> m_topNextStart;
    std::vector<int> m_topNext;
    std::vector<int> m_topSegmentStart;
    std::vector<std::size_t> m_topSegments;
    std::vector<int> m_topDone; // per supernode of the tree top: its kDone task
    // The work of each supernode's subtree, its first supernode, and whether every subtree is
    // the range from its first supernode to its root (then the threads take whole subtrees).
    std::vector<double> m_subtreeWork;
    std::vector<int> m_first;
    bool m_postordered = false;
    // The updates of supernode s: entries m_updateStart[s] .. m_updateStart[s+1]-1, ascending in
    // the descendant; the descendant d = m_updateSource[u] reaches s with its rows at local
    // positions m_updateFirst[u] .. m_updateLast[u]-1 (the rows in s's columns).
    std::vector<std::size_t> m_updateStart;
    std::vector<int> m_updateSource;
    std::vector<int> m_updateFirst;
    std::vector<int> m_updateLast;
    std::size_t m_bufferSize = 0;   // the largest update (rows x columns)
};

} // namespace Gridlane
