#pragma once
// Error codes raised (as vxUtil::Error) and caught inside the solver back ends. They never leave
// the operation that raises them; the sparse back end keeps the last one for inspection.
// Copies are renumbered from 0 as they are made and new arrays are complete before old ones are
// freed, so no separate index-base or release failure exists.

#include "bedrock/Error.h"

namespace Gridlane {

enum SolverErrorCode : int {
    // Record operations on compressed-row matrices.
    kErrorAllocBuilding = 101,  // "BadAlloc" while building new arrays

    // Sparse direct solve.
    kErrorAllocCopy = 201,           // "BadAlloc": copy of A or its transpose
    kErrorAllocRowStarts = 202,      // "BadAlloc": row starts of the normal matrix
    kErrorTranspose = 204,           // "Transposing of A failed"
    kErrorAnalyseProduct = 205,      // "Analysing the structure of AtA failed"
    kErrorAllocProduct = 206,        // "BadAlloc": values or columns of the normal matrix
    kErrorFillProduct = 207,         // "Solving AtA failed"
    kErrorAllocRhsOrSquare = 209,    // "BadAlloc": right-hand side (least squares) or copy of A
    kErrorSort = 211,                // "Sorting ANew failed"
    kErrorUpperSquare = 212,         // "Converting ANew to upper triangle matrix failed" (the triangle
                                     // a symmetric factorization reads)
    kErrorAllocRhsSquare = 214,      // "BadAlloc": right-hand side (square)
    kErrorFactorization = 215,       // "PARDISO: Error: no. %d during solving"
};

} // namespace Gridlane
