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
