#pragma once
// Meeting a face count asked for: the layout of the quads can make more or fewer faces than the
// wave lengths planned (extra nodes on thin parts and at crease ends, rows that merge), so the host
// runs the engine again at a corrected target while the count is off by more than a tolerance.

#include <vector>

// A run of the engine: the face count it was asked for and the one it made.
struct FaceCountRun {
    double target = 0.0;
    double faces = 0.0;
};

// How far a count may be from `goal` and still meet it: 5 % of the goal, and never less than ten
// faces (a handful of faces more or less at a small target is no reason to run again).
double faceCountTolerance(double goal);

// The target to ask for next so that the engine makes `goal` faces, from the runs so far (at least
// one): on the line through the closest run on each side of the goal where there are runs on both
// sides, otherwise through the last two runs, where the count grew with the target; otherwise in
// proportion to the last run. A whole number from goal / 4 to 4 goal, and at least 1.
double correctedFaceTarget(double goal, std::vector<FaceCountRun> const& runs);

// What the host does with a further run, made at a corrected target, against the best run so far.
enum class FurtherRun {
    eTake,     // it meets the count, or misses by at most two thirds of the best run's miss
    eTryAgain, // not taken, but it lies on the other side of the goal: the line through the two runs
               // brackets the count, so one more run on that line is worth its time
    eStop      // not taken, and the count does not follow the target closely enough to chase it
};
// A coarser run of a part whose features hold the count up gains a few faces and loses quads to
// folds; where the count does not follow the target (the smallest quads the shape allows, or the
// layout's own rows), further runs only cost time. Both stop; a run past the goal does not.
FurtherRun judgeFurtherRun(double goal, double bestFaces, double againFaces);
