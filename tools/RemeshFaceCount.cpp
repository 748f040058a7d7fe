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

FurtherRun judgeFurtherRun(double goal, double bestFaces, double againFaces) {
    // The share of the best miss so far that a further run's miss must be within to be taken.
    constexpr double kCloserShare = 2.0 / 3.0;
    double const bestMiss = std::fabs(bestFaces - goal), miss = std::fabs(againFaces - goal);
    if (miss <= faceCountTolerance(goal) || miss <= kCloserShare * bestMiss) return FurtherRun::eTake;
    return (againFaces - goal) * (bestFaces - goal) < 0.0 ? FurtherRun::eTryAgain : FurtherRun::eStop;
}
