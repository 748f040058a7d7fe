#include "RemeshFaceCount.h"

#include <algorithm>
#include <cmath>

double faceCountTolerance(double goal) { return std::max(0.05 * goal, 10.0); }

double correctedFaceTarget(double goal, std::vector<FaceCountRun> const& runs) {
    FaceCountRun const& last = runs.back();
    double next = last.faces > 0.0 ? last.target * goal / last.faces : goal;
    if (runs.size() >= 2) {
        FaceCountRun const& before = runs[runs.size() - 2];
        double const slope = (last.faces - before.faces) / (last.target - before.target);
        if (std::isfinite(slope) && slope > 0.0) next = last.target + (goal - last.faces) / slope;
    }
    if (!std::isfinite(next)) next = goal;
    return std::max(1.0, std::round(std::clamp(next, goal / 4.0, goal * 4.0)));
}
