#pragma once
// The process-wide diagnostic record: where a stage met a problem, for the host to show.

#include <cfloat>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"

class GL_EXPORT DiagnosticRecord {
  public:
    // The largest float, as a double: the value of an unset point's coordinates.
    static constexpr double kUnset = static_cast<double>(FLT_MAX);

    // The one record of the process, created on first use and never destroyed. Written and read
    // on the pipeline's thread only.
    static DiagnosticRecord* instance();

    // Both points back to unset, region points emptied.
    void reset();

    vxLinear::Point problemPoint;
    vxLinear::Point endPoint;
    vx::vector<vxLinear::Point> regionPoints;

  private:
    DiagnosticRecord();
};
