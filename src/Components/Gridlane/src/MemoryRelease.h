#pragma once
// Handing freed memory back to the system.
//
// The allocator keeps what the engine frees for its own reuse: the pages stay resident, and
// allocations freed by worker threads stay in those threads' pools, which the pipeline's thread
// seldom draws on. A large buffer, on the other hand, is mapped afresh from the system. Before a
// stage makes its largest allocation (a sparse factor) and after a stage has freed its working
// data, the freed pages are given back, so that the peak resident memory holds what is in use.

// Returns the free pages of every allocation pool to the system. Takes about a millisecond when
// there is little to return; the contents of live allocations are not touched.
GL_EXPORT void returnFreedMemory();

// From now on, for the rest of the process, every allocation of 1 MB or more gets a mapping of its
// own, which goes back to the system when it is freed. By default the allocator raises that bound
// to the size of the largest such block freed so far (up to 32 MB), and the engine frees blocks of
// tens of megabytes early in every run: its blocks of a few megabytes (the solvers' vectors, the
// Jacobian's rows, the threads' scratch) then come from the pools, where freed ones stay resident
// and split the free room, so that the peak resident memory holds more than is in use. A host
// that runs the engine as its main work calls this once at its start; one whose own allocations
// fare better with the default need not. Returns false where the setting is not available.
GL_EXPORT bool separateLargeAllocations();
