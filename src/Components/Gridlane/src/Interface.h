#pragma once
// The engine's handle for the host: hand over a polygon mesh, feature curves, direction
// constraints and a parameter record, run the staged pipeline up to a phase, read the result.
//
// Use: create an Interface; install the callbacks; setParameters; setNumVertices and the vertex
// setters; setNumFaces and the face setters; optionally the feature curves and the vertex
// direction constraints; process(target); then the getters. Below phase 60 the getters report
// the working mesh and its diagnostic attributes, from phase 60 on the final quad mesh.
//
// Units: many of the engine's tolerances are absolute lengths, areas or vector lengths:
// degenerate-triangle and turn tests in the polygon triangulation (areas below 1e-10, turns below
// 1e-5), zero-length tests of edges and normals in the field geometry (1e-5 and 1e-10), slim-face
// and curl tests (areas below 1e-6, the curl energy's midpoint triangles below 1e-5), the
// feature-direction strip widths (1e-6) and the resampling spacing of feature curves (1e-5). They
// are negligible only while the working triangles are much larger than that. Callers should do
// what the command-line host does: move and scale the input to a bounding-box diagonal of 100 (the
// face size with it) and map the result back. At that size the working triangles' edges are about
// 1; at a diagonal of 1 their areas are about 1e-5, and the curl energy loses most of its faces to
// the tests above (the wave lengths then stay as the wave-length field made them).
//
// Indices are zero-based. The setters and getters do not check indices against the sizes the
// caller set (the feature-curve setters and setVertexDirectionConstraint excepted): the caller
// keeps every index within them. One process call may run in the process at a time, whatever the
// interface: the log callback and further pipeline state are process-wide.

#include "Log.h"
#include "Parameters.h"
#include "SurfacePoint.h"

class InterfaceImp;
class InterfaceAccess;

namespace Gridlane {

class Mapping;

// Called after every phase with the fraction of the pipeline done; true cancels the run (see also
// Interface::requestCancel, which stops a phase that is running).
using ProgressCallback = bool (*)(float fraction);
// Returns the exact position on the host's surface of a point given by input face and local
// coordinates. May be called from several threads at once.
using SurfaceCallback = void (*)(SurfacePoint point, double& x, double& y, double& z);
// Stored and never called.
using CancelCustomPositionCallback = void (*)();

class GL_EXPORT Interface {
  public:
    // Curve types: the index of the arc getters.
    static constexpr int ctFlow = 1;
    static constexpr int ctFeature = 2;

    // The phase numbers of process. Every number from 1 to 60 is a phase; those named here run a
    // stage, the others only advance the counter. 62 runs the solver self-tests only.
    enum Phase : int {
        eNoPhase = 0,
        eFeatureCutting = 1,
        eTessellation = 3,
        eTriangulation = 4,
        eFeatureDirectionConstraints = 8,
        ePrincipalDirections = 9,
        eDirectionFieldSmoothing = 10,
        eWaveLengthField = 13,
        eEdgeDataPopulation = 15,
        eCurlEnergyMinimization = 20,
        eAdaptiveTessellation = 25,
        eWaveSolving = 26,
        eClassifyVertices = 30,
        eComputeQuasiDual = 48,
        eCreateLayout = 49,
        eCalculateEdgeWeights = 53,
        eRefineCellCoordinates = 59,
        eFinalMesh = 60,
        eLastPhase = 60,
        eSolverSelfTests = 62,
    };

    Interface();
    ~Interface();
    // An interface owns its implementation object alone: it can be neither copied nor assigned.
    Interface(Interface const&) = delete;
    Interface& operator=(Interface const&) = delete;

    // ---- settings and callbacks

    // Copies the record, then clamps the copy (Parameters::FixIllegalParameters).
    void setParameters(Parameters const& parameters);
    // Keeps at most the first 255 bytes of the name (a null name is the empty name).
    void setModelName(char const* name);
    char const* ModelName() const;
    void setProgressCallback(ProgressCallback callback);
    void setSurfaceCallback(SurfaceCallback callback);
    void setCancelCustomPositionCallback(CancelCustomPositionCallback callback);
    // Installs the process-wide log callback; it serves every interface.
    static void setLogCallback(LogCallback callback);
    // Asks the running process call to stop: its long loops look at the request once per
    // iteration, so the call returns soon (within about a second) and reports the run cancelled,
    // as a progress callback that answers true does. Safe from any thread and from a signal
    // handler. Each process call starts with the request cleared.
    static void requestCancel();

    // ---- running

    // Builds the working mesh on the first call, then runs the phases after the last one reached
    // up to target, one number at a time, and exports the state for the getters. True when every
    // stage that ran succeeded and the run was not cancelled (by the progress callback or
    // requestCancel). A target beyond what this
    // build can run (see lastAvailablePhase) runs nothing: it logs which phase is missing and
    // returns false. Target 62 runs the solver self-tests only: true when each of them solved its
    // system, false (with the failure reason) otherwise. A GridlaneError* that a stage
    // throws and does not handle itself leaves process.
    bool process(Phase target);
    // The highest target process can reach from the current phase with the stages of this build
    // and the current parameters (a stage the parameters skip is no obstacle).
    int lastAvailablePhase() const;
    // The number of the last phase run (0 before any).
    int currentPhase() const;
    // Why the last call of process returned false, in one line for the user: the failed phase,
    // its stage and the stage's reason ("phase 26 (Wave solving) failed: the wave solve accepted no
    // step: ..."). Empty after a call that succeeded or was cancelled.
    char const* getFailureReason() const;

    // A new mapping from the final mesh back to the input surface, owned by the caller; null
    // below phase 60, after a run whose layout or cell connection failed, or without a layout.
    Mapping* getMapping();

    // ---- input

    // Sizes the positions and marked flags to n and clears every marked flag.
    void setNumVertices(int n);
    // Stores the position and grows the bounding box of the input.
    void setVertexPosition(int v, float x, float y, float z);
    void setVertexMarked(int v, bool marked);
    // Logs the diagonal of the positions set so far, then sizes the face list to n.
    void setNumFaces(int n);
    void setFaceSize(int f, int size);
    void setFaceCorner(int f, int corner, int v);
    void setTriangleCorners(int f, int a, int b, int c);
    void setQuadCorners(int f, int a, int b, int c, int d);
    // Sizes the direction constraints to the current vertex count (new entries zero).
    void initVertexDirectionConstraint();
    // Initialises the constraints first when there are none. A vertex outside the vertex count
    // set by setNumVertices is refused with a log line and changes nothing.
    void setVertexDirectionConstraint(int v, float x, float y, float z, float weight);
    // n = 0 changes nothing.
    void setNumFeatureCurves(int n);
    // Outside the curve count: does nothing.
    void setFeatureCurveSize(int curve, int count, bool closed, int type);
    // Outside the curve count or the curve's point count: does nothing.
    void setFeatureCurvePoint(int curve, int point, unsigned face, unsigned second, float a, float b, float x,
                              float y, float z);

    // ---- result

    int getNumVertices() const;
    float getVertexPositionX(int v) const;
    float getVertexPositionY(int v) const;
    float getVertexPositionZ(int v) const;
    // False below phase 60.
    bool getVertexMarked(int v) const;
    int getNumFaces() const;
    int getFaceSize(int f) const;
    int getFaceCorner(int f, int corner) const;
    int getNumVertexAttributes() const;
    int getNumEdgeAttributes() const;
    int getNumFaceAttributes() const;
    float getVertexAttribute(int v, int k) const;
    // Attribute k of the half-edge leaving the given corner of face f.
    float getEdgeAttribute(int f, int corner, int k) const;
    float getFaceAttribute(int f, int k) const;
    int getNumArcs(int type) const;
    int getNumArcVertices(int type, int arc) const;
    int getArcVertex(int type, int arc, int k) const;
    float getArcVertexCoord(int type, int arc, int k, int coord) const;
    int getNumRegionVertices() const;
    float getRegionVertex(int i, int coord) const;
    float getProblematicVertex(int coord) const;
    float getEndVertex(int coord) const;
    // The feature edges of the last export, at every phase: origin x, y, z, end x, y, z, 0, 0, 0.
    int getNumFeatureEdges() const;
    void getFeatureEdge(int i, float& x0, float& y0, float& z0, float& x1, float& y1, float& z1, float& a,
                        float& b, float& c);

  private:
    friend class ::InterfaceAccess;
    InterfaceImp* m_imp;
};

// A byte stream the host implements, for writing a mapping and reading it back. Each call moves
// up to byteCount bytes and returns how many it moved; fewer than asked means the stream ended or
// failed.
class GL_EXPORT Stream {
  public:
    virtual int write(void const* data, int byteCount) = 0;
    virtual int read(void* data, int byteCount) = 0;
    virtual ~Stream();

  protected:
    Stream() = default;
    Stream(Stream const&) = default;
    Stream& operator=(Stream const&) = default;
};

// Where the points of the final quad mesh lie on the input surface. Interface::getMapping builds
// one from a finished run; it copies what it needs, so it outlives the engine, and it can be
// written to a stream and re-created from it without the engine. The caller owns a mapping and
// deletes it through this class.
class GL_EXPORT Mapping {
  public:
    // `in` is a point of the final mesh: in.face a quad face (the patch of the same number), in.u
    // and in.v the coordinates inside that quad. On true, `out` is the point on the input surface:
    // input face, the coordinates inside it and the position. On false (a face that is not in the
    // mapping, a point that no triangle of its cell covers, no input face common to the covering
    // triangle's corners) `out` is left as it was. Only reads the mapping: calls may run at once.
    virtual bool mapLocation(SurfacePoint const& in, SurfacePoint& out) const = 0;
    // Writes the mapping in the mapping stream format (little-endian, no header). False when the
    // stream took fewer bytes than asked at some write; nothing more is written after that.
    virtual bool writeToStream(Stream& stream) const = 0;
    virtual ~Mapping();

    // A new mapping read from a stream written by writeToStream, owned by the caller; null when the
    // stream ends early or holds a count that cannot be right (nothing is kept then).
    static Mapping* createFromStream(Stream& stream);

  protected:
    Mapping() = default;
    Mapping(Mapping const&) = default;
    Mapping& operator=(Mapping const&) = default;
};

} // namespace Gridlane
