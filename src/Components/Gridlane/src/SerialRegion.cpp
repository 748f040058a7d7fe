#include "SerialRegion.h"

#include <dlfcn.h>
#include <omp.h>

namespace {

thread_local int t_depth = 0;

using ParallelEntry = void (*)(void (*)(void*), void*, unsigned, unsigned);

// The runtime's own entry point: the next definition after this library's in the lookup order
// (a plain lookup by name would find the definition below again), whichever OpenMP runtime the
// program loaded; the GNU runtime by name where the order gives none.
ParallelEntry runtimeParallel() {
    static ParallelEntry const entry = [] {
        if (void* next = dlsym(RTLD_NEXT, "GOMP_parallel")) return reinterpret_cast<ParallelEntry>(next);
        void* runtime = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
        return runtime ? reinterpret_cast<ParallelEntry>(dlsym(runtime, "GOMP_parallel")) : nullptr;
    }();
    return entry;
}

} // namespace

// The entry point through which compiled code opens a parallel region (fn is the region's body,
// run by every thread of the team). Inside a SerialRegion the body runs at once on the calling
// thread: outside a team, omp_get_num_threads() is 1 and omp_get_thread_num() 0 there, so its
// loops cover their whole range, and its barriers and work-sharing constructs behave as in a team
// of one. Everywhere else the runtime opens the region as always.
extern "C" GL_EXPORT void GOMP_parallel(void (*fn)(void*), void* data, unsigned threads, unsigned flags) {
    ParallelEntry const entry = t_depth > 0 ? nullptr : runtimeParallel();
    if (entry)
        entry(fn, data, threads, flags);
    else
        fn(data);
}

namespace Gridlane {

SerialRegion::SerialRegion() : m_levels(omp_get_max_active_levels()), m_threads(omp_get_max_threads()) {
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
    ++t_depth;
}

SerialRegion::~SerialRegion() {
    --t_depth;
    omp_set_num_threads(m_threads);
    omp_set_max_active_levels(m_levels);
}

bool SerialRegion::active() { return t_depth > 0; }

} // namespace Gridlane
