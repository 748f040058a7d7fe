#pragma once
// Cancelling a running pipeline from inside its long loops.
//
// One request serves the whole process, like the log. The host asks for it (from any thread, or
// from a signal handler: requestCancel only stores a lock-free flag), or its progress callback
// answers true; the driver clears it when a run starts. Long loops (solver iterations,
// tessellation and smoothing rounds, per-vertex estimates, path searches) call cancelRequested
// once per iteration and leave early when it is true; what they leave behind is unfinished but
// consistent, and the driver then ends the run as cancelled. The check is a relaxed atomic load,
// cheap enough for every iteration and safe from worker threads.

GL_EXPORT void requestCancel();
GL_EXPORT void clearCancelRequest();
GL_EXPORT bool cancelRequested();
