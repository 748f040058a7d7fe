#pragma once
// Why a mesh file reader refused a file: the line (counting from 1) and what is wrong with it, in
// words for the user.

#include <string>

namespace vxGeom {

struct MeshFileProblem {
    long long line = 0; // 0: the problem is not on one line (the file cannot be opened or read)
    std::string reason;

    // "line <line>: <reason>", or the reason alone when it is not on one line.
    std::string text() const { return line > 0 ? "line " + std::to_string(line) + ": " + reason : reason; }
};

} // namespace vxGeom
