#include "RemeshFaceCount.h"

#include <algorithm>
#include <cmath>

double faceCountTolerance(double goal) { return std::max(0.05 * goal, 10.0); }

double correctedFaceTarget(double goal, std::vector<FaceCountRun> const& runs) {
    FaceCountRun const& last = runs.back();
    double next = last.faces > 0.0 ? last.target * goal / last.faces : goal;
    if (runs.size() >= 2) {
        // Where the runs lie on both sides of the goal, the line through the closest run on each
        // side brackets it; otherwise the line through the last two.
        FaceCountRun const* below = nullptr;
        FaceCountRun const* above = nullptr;
        for (FaceCountRun const& r : runs) {
            if (r.faces < goal && (!below || r.faces > below->faces)) below = &r;
            if (r.faces > goal && (!above || r.faces < above->faces)) above = &r;
        }
        FaceCountRun const& a = below && above ? *below : runs[runs.size() - 2];
        FaceCountRun const& b = below && above ? *above : last;
        double const slope = (b.faces - a.faces) / (b.target - a.target);
        if (std::isfinite(slope) && slope > 0.0) next = b.target + (goal - b.faces) / slope;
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
