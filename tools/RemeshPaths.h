#pragma once
// Checks on the host's file names before the pipeline starts: every output must be creatable
// where its path points, and no output may name one of the input files.

#include <string>
#include <vector>

// A file the host reads or writes, with the words that name it in messages ("OUTPUT",
// "the --lines file").
struct HostPath {
    std::string path;
    std::string role;
};

// Checks, without touching what is there, that each output can be written: a regular file (or
// nothing yet) needs a folder where a file can be created beside it (an empty one is created and
// removed again), a device or a pipe must be writable (it is not opened: a pipe would wait for its
// reader), a directory is refused. No output may be the same file as
// an input (same device and inode, through links and other names), and no two outputs may be
// the same file. False, with one line saying which file and why in `error`, at the first problem.
bool checkHostPaths(std::vector<HostPath> const& inputs, std::vector<HostPath> const& outputs, std::string& error);
