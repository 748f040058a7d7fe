#pragma once
// A stretch of the calling thread's work that runs on that thread alone: the sparse direct
// factorizations and their solves, whose library opens a parallel region (with a team of a fixed
// size) for each of thousands of small loops, one or two per supernode, and calls the BLAS in
// between. On the meshes' systems those loops cost more in starting, waiting and handing over than
// their work gains; a factorization of the wave solve is at best no faster on the team than on one
// thread, and several times slower on it when other work keeps the cores busy.
//
// While a SerialRegion lives on a thread:
//  - every parallel region that thread opens runs its body directly on it, as a team of one would,
//    without the runtime setting a team up and tearing it down (which costs a system call each
//    time, even for a team of one: millions of them in a run);
//  - omp_get_max_threads() is 1, so the BLAS, which takes its thread count from the calling thread's
//    OpenMP setting, runs serially (it must: its threaded kernels wait for one another and would
//    never finish in a region without a team);
//  - no parallel region the thread opens is active (omp_set_max_active_levels(0)), also where the
//    region bypass is not in effect.
// Both OpenMP settings are restored when the region goes. Regions nest. The results are the same to
// the last bit whatever thread count the caller runs with.
//
// The bypass takes effect where the engine's library comes before the OpenMP runtime in the
// process's symbol lookup order (the case when a program links the engine); elsewhere regions are
// merely inactive, with the same results.

namespace Gridlane {

class GL_EXPORT SerialRegion {
  public:
    SerialRegion();
    ~SerialRegion();
    SerialRegion(SerialRegion const&) = delete;
    SerialRegion& operator=(SerialRegion const&) = delete;

    // Whether a SerialRegion lives on the calling thread.
    static bool active();

  private:
    int const m_levels;
    int const m_threads;
};

} // namespace Gridlane
