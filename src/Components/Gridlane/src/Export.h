#pragma once
// The export of the pipeline's state for the getters of Gridlane::Interface: the working mesh with
// up to seven float attributes per vertex, six per face corner and three per face, chosen by the
// phase the run stopped at (debugging views for the host), the arcs and diagnostic places of the
// Morse-Smale complex, the feature edges; the patch layout while it is being built and cleaned;
// and the final quad mesh. The member functions doing it are InterfaceImp's (InterfaceImp.h).

// How many float attributes the state export gives per vertex, per face corner and per face at a
// phase.
struct ExportedAttributeCounts {
    int perVertex = 0;
    int perCorner = 0;
    int perFace = 0;
};

GL_EXPORT ExportedAttributeCounts exportedAttributeCounts(int phase);
