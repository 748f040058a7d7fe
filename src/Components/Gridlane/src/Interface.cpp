/*
 * Implements the host's handle as a thin layer over one InterfaceImp, which holds the input, the
 * run state and the exported result. Setters write straight into its arrays, process hands it to
 * runPipeline, and getters read the arrays back, with the phase reached deciding whether they
 * answer from the working arrays or the final mesh. Sizes have to be set before the entries they
 * make room for: vertices before positions, faces before face sizes, face sizes before corners,
 * curves before curve points. Most indices go unchecked into the arrays, while the feature-curve
 * and direction-constraint setters test theirs first.
 */
#include "Interface.h"

#include "Cancel.h"

#include <cstring>

#include "InterfaceImp.h"
#include "Log.h"

namespace Gridlane {

namespace {
// The phase from which the final mesh replaces the working one, for both getMapping and the
// getters below, so the two switch together.
constexpr int kFinalPhase = PhaseTable::kLastPhase;
} // namespace

Interface::Interface() : m_imp(new InterfaceImp()) {}

// m_imp is a raw owning pointer released only here, which is why the class forbids copying: two
// handles on one implementation would delete it twice.
Interface::~Interface() {
    delete m_imp;
    m_imp = nullptr;
}

// ---- settings and callbacks

void Interface::setParameters(Parameters const& parameters) {
    m_imp->parameters = parameters;
    m_imp->parameters.FixIllegalParameters();
}

void Interface::setModelName(char const* name) {
    char* const out = m_imp->modelName;
    // The capacity counts the terminating zero, so the loop below stops at capacity - 1 bytes and
    // the write of the terminator stays inside the buffer.
    std::size_t const capacity = InterfaceImp::kModelNameCapacity;
    if (!name) {
        out[0] = '\0';
        return;
    }
    // A bounded copy: a longer name keeps its first 255 bytes.
    std::size_t n = 0;
    while (n + 1 < capacity && name[n] != '\0') ++n;
    // memmove rather than memcpy because the name may be the pointer ModelName returned, in which
    // case source and destination are the same buffer.
    std::memmove(out, name, n);
    out[n] = '\0';
}

// Points into the implementation's own buffer: the next setModelName changes the text, and the
// pointer ends with the interface.
char const* Interface::ModelName() const { return m_imp->modelName; }

void Interface::setProgressCallback(ProgressCallback callback) { m_imp->progressCallback = callback; }

void Interface::setSurfaceCallback(SurfaceCallback callback) { m_imp->surfaceCallback = callback; }

void Interface::setCancelCustomPositionCallback(CancelCustomPositionCallback callback) {
    m_imp->cancelCallback = callback;
}

// The leading :: is needed: without it the name would find this member itself and the call would
// recurse without end. The same holds for requestCancel below.
void Interface::setLogCallback(LogCallback callback) { ::setLogCallback(callback); }

void Interface::requestCancel() { ::requestCancel(); }

// ---- running

bool Interface::process(Phase target) { return runPipeline(*m_imp, static_cast<int>(target)); }

int Interface::lastAvailablePhase() const { return m_imp->phases.lastAvailable(m_imp->phase, m_imp->hooks, &m_imp->parameters);
}

int Interface::currentPhase() const { return m_imp->phase; }

// The text belongs to the implementation's string, so a host that wants to keep it past the next
// process call or the interface's life should copy it.
char const* Interface::getFailureReason() const { return m_imp->failureReason.c_str(); }

Mapping* Interface::getMapping() {
    InterfaceImp& imp = *m_imp;
    // Reaching the last phase is not enough, since a run can get there with its failed flag set;
    // the layout must exist as well.
    if (imp.phase < kFinalPhase || imp.failed || !imp.layout) return nullptr;
    if (!imp.hooks.createMapping || !imp.parameterization) return nullptr;
    // Each successful call asks the hook for another mapping and nothing is cached here, so the
    // caller has one object to delete per call.
    return imp.hooks.createMapping(imp.parameterization);
}

// ---- input

void Interface::setNumVertices(int n) {
    std::size_t const size = n > 0 ? static_cast<std::size_t>(n) : 0;
    // resize keeps the positions already stored below the new size, whereas assign on the next
    // line resets every flag, old entries included.
    m_imp->vertices.resize(size);
    m_imp->vertexMarked.assign(size, false);
}

void Interface::setVertexPosition(int v, float x, float y, float z) {
    m_imp->vertices[static_cast<std::size_t>(v)] = vxLinear::Point(x, y, z);
    // The box is only ever extended here: setting the same vertex twice leaves both positions
    // inside it.
    m_imp->bounds.extend(x, y, z);
}

void Interface::setVertexMarked(int v, bool marked) { m_imp->vertexMarked[static_cast<std::size_t>(v)] = marked; }

void Interface::setNumFaces(int n) {
    logMessage("diagonal length = %lf\n", static_cast<double>(m_imp->bounds.diagonalLength()));
    m_imp->faces.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
}

void Interface::setFaceSize(int f, int size) {
    // Corners added by the resize name vertex 0 until setFaceCorner replaces them; corners already
    // there keep their vertex. A negative size gives an empty face.
    m_imp->faces[static_cast<std::size_t>(f)].resize(size > 0 ? static_cast<std::size_t>(size) : 0, 0);
}

void Interface::setFaceCorner(int f, int corner, int v) {
    m_imp->faces[static_cast<std::size_t>(f)][static_cast<std::size_t>(corner)] = v;
}

void Interface::setTriangleCorners(int f, int a, int b, int c) {
    setFaceSize(f, 3);
    setFaceCorner(f, 0, a);
    setFaceCorner(f, 1, b);
    setFaceCorner(f, 2, c);
}

void Interface::setQuadCorners(int f, int a, int b, int c, int d) {
    setFaceSize(f, 4);
    setFaceCorner(f, 0, a);
    setFaceCorner(f, 1, b);
    setFaceCorner(f, 2, c);
    setFaceCorner(f, 3, d);
}

void Interface::initVertexDirectionConstraint() {
    std::size_t const n = m_imp->vertices.size();
    // resize, not assign: constraints already set survive a repeated call, and only added vertices
    // get a zero direction with zero weight.
    m_imp->constraintDirections.resize(n, vxLinear::Vector());
    m_imp->constraintWeights.resize(n, 0.0f);
}

void Interface::setVertexDirectionConstraint(int v, float x, float y, float z, float weight) {
    InterfaceImp& imp = *m_imp;
    // The arrays are sized from the vertex count only while they are empty. With 100 vertices at
    // the first constraint they hold 100 entries; after a later setNumVertices(200), vertex 150 is
    // refused until initVertexDirectionConstraint is called again.
    if (imp.constraintDirections.empty()) initVertexDirectionConstraint();
    // Before setNumVertices the arrays are still empty: an index outside them is refused rather
    // than written past their end.
    if (v < 0 || static_cast<std::size_t>(v) >= imp.constraintDirections.size() ||
        static_cast<std::size_t>(v) >= imp.constraintWeights.size()) {
        logMessage("setVertexDirectionConstraint: vertex %d is outside the %d vertices set; the constraint is "
                   "ignored\n",
                   v, static_cast<int>(imp.constraintDirections.size()));
        return;
    }
    imp.constraintDirections[static_cast<std::size_t>(v)] = vxLinear::Vector(x, y, z);
    imp.constraintWeights[static_cast<std::size_t>(v)] = weight;
}

void Interface::setNumFeatureCurves(int n) {
    // Returns before the resize, so zero leaves curves already stored in place; a negative count
    // goes on and empties the three lists. These lists are always sized together, which lets the
    // setters below test the index against featureCurves alone.
    if (n == 0) return;
    std::size_t const size = n > 0 ? static_cast<std::size_t>(n) : 0;
    m_imp->featureCurves.resize(size);
    m_imp->curveClosed.resize(size, false);
    m_imp->curveTypes.resize(size, 0);
}

void Interface::setFeatureCurveSize(int curve, int count, bool closed, int type) {
    InterfaceImp& imp = *m_imp;
    if (curve < 0 || static_cast<std::size_t>(curve) >= imp.featureCurves.size()) return;
    std::size_t const c = static_cast<std::size_t>(curve);
    // Has to come before setFeatureCurvePoint, which drops points beyond this count without a
    // message. Points already stored below the new count are kept.
    imp.featureCurves[c].resize(count > 0 ? static_cast<std::size_t>(count) : 0, FeatureCurvePoint());
    imp.curveClosed[c] = closed;
    imp.curveTypes[c] = type;
}

void Interface::setFeatureCurvePoint(int curve, int point, unsigned face, unsigned second, float a, float b, float x,
                                     float y, float z) {
    InterfaceImp& imp = *m_imp;
    if (curve < 0 || static_cast<std::size_t>(curve) >= imp.featureCurves.size()) return;
    vx::vector<FeatureCurvePoint>& points = imp.featureCurves[static_cast<std::size_t>(curve)];
    if (point < 0 || static_cast<std::size_t>(point) >= points.size()) return;
    FeatureCurvePoint& p = points[static_cast<std::size_t>(point)];
    p.face = face;
    p.second = second;
    p.a = a;
    p.b = b;
    p.x = x;
    p.y = y;
    p.z = z;
}

// ---- result

namespace {
// Looks at the phase alone, not at the failed flag. Indices and counts taken before the final
// phase do not carry over to the final mesh, so a host should ask for the counts again after each
// process call.
bool showsFinalMesh(InterfaceImp const& imp) { return imp.phase >= kFinalPhase; }
} // namespace

int Interface::getNumVertices() const {
    return static_cast<int>(showsFinalMesh(*m_imp) ? m_imp->finalVertices.size() : m_imp->vertices.size());
}

float Interface::getVertexPositionX(int v) const {
    auto const& points = showsFinalMesh(*m_imp) ? m_imp->finalVertices : m_imp->vertices;
    return static_cast<float>(points[static_cast<std::size_t>(v)].x);
}

float Interface::getVertexPositionY(int v) const {
    auto const& points = showsFinalMesh(*m_imp) ? m_imp->finalVertices : m_imp->vertices;
    return static_cast<float>(points[static_cast<std::size_t>(v)].y);
}

float Interface::getVertexPositionZ(int v) const {
    auto const& points = showsFinalMesh(*m_imp) ? m_imp->finalVertices : m_imp->vertices;
    return static_cast<float>(points[static_cast<std::size_t>(v)].z);
}

bool Interface::getVertexMarked(int v) const {
    // Flags given through setVertexMarked are not read back here: below the final phase the answer
    // is false whatever the host set.
    return showsFinalMesh(*m_imp) ? bool(m_imp->finalMarked[static_cast<std::size_t>(v)]) : false;
}

int Interface::getNumFaces() const {
    return static_cast<int>(showsFinalMesh(*m_imp) ? m_imp->finalFaces.size() : m_imp->faces.size());
}

int Interface::getFaceSize(int f) const {
    auto const& list = showsFinalMesh(*m_imp) ? m_imp->finalFaces : m_imp->faces;
    return static_cast<int>(list[static_cast<std::size_t>(f)].size());
}

int Interface::getFaceCorner(int f, int corner) const {
    auto const& list = showsFinalMesh(*m_imp) ? m_imp->finalFaces : m_imp->faces;
    return list[static_cast<std::size_t>(f)][static_cast<std::size_t>(corner)];
}

int Interface::getNumVertexAttributes() const { return showsFinalMesh(*m_imp) ? 0 : m_imp->numVertexAttributes; }

int Interface::getNumEdgeAttributes() const { return showsFinalMesh(*m_imp) ? 0 : m_imp->numEdgeAttributes; }

int Interface::getNumFaceAttributes() const { return showsFinalMesh(*m_imp) ? 0 : m_imp->numFaceAttributes; }

float Interface::getVertexAttribute(int v, int k) const {
    if (showsFinalMesh(*m_imp)) return 0.0f;
    // One flat array, a row of numVertexAttributes values per vertex: with 3 attributes, attribute
    // 1 of vertex 2 is at 2 * 3 + 1 = 7. Face attributes use the same layout.
    return m_imp->vertexAttributes[static_cast<std::size_t>(v) * static_cast<std::size_t>(m_imp->numVertexAttributes) +
                                   static_cast<std::size_t>(k)];
}

float Interface::getEdgeAttribute(int f, int corner, int k) const {
    if (showsFinalMesh(*m_imp)) return 0.0f;
    // Here each face has its own array with a row per corner, since faces differ in corner count:
    // with 4 attributes, attribute 2 at corner 3 is at 3 * 4 + 2 = 14.
    return m_imp->edgeAttributes[static_cast<std::size_t>(f)]
                                [static_cast<std::size_t>(corner) * static_cast<std::size_t>(m_imp->numEdgeAttributes) +
                                 static_cast<std::size_t>(k)];
}

float Interface::getFaceAttribute(int f, int k) const {
    if (showsFinalMesh(*m_imp)) return 0.0f;
    return m_imp->faceAttributes[static_cast<std::size_t>(f) * static_cast<std::size_t>(m_imp->numFaceAttributes) +
                                 static_cast<std::size_t>(k)];
}

// type indexes the array directly, so it has to be ctFlow or ctFeature; there is no shift to a
// zero-based index.
int Interface::getNumArcs(int type) const { return showsFinalMesh(*m_imp) ? 0 : m_imp->numArcs[type]; }

int Interface::getNumArcVertices(int type, int arc) const {
    return showsFinalMesh(*m_imp) ? 0 : m_imp->arcVertexCounts[type][static_cast<std::size_t>(arc)];
}

int Interface::getArcVertex(int type, int arc, int k) const {
    return showsFinalMesh(*m_imp) ? 0 : m_imp->arcVertices[type][static_cast<std::size_t>(arc)][static_cast<std::size_t>(k)];
}

float Interface::getArcVertexCoord(int type, int arc, int k, int coord) const {
    // Coordinates lie as consecutive x, y, z triples per arc: coordinate 2 of vertex 4 is at 3 * 4
    // + 2 = 14. The region points below are packed the same way in a single array.
    if (showsFinalMesh(*m_imp)) return 0.0f;
    return static_cast<float>(
        m_imp->arcCoordinates[type][static_cast<std::size_t>(arc)][3 * static_cast<std::size_t>(k) +
                                                                   static_cast<std::size_t>(coord)]);
}

int Interface::getNumRegionVertices() const { return showsFinalMesh(*m_imp) ? 0 : m_imp->numRegionPoints; }

float Interface::getRegionVertex(int i, int coord) const {
    if (showsFinalMesh(*m_imp)) return 0.0f;
    return static_cast<float>(m_imp->regionPoints[3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(coord)]);
}

float Interface::getProblematicVertex(int coord) const {
    return showsFinalMesh(*m_imp) ? 0.0f : static_cast<float>(m_imp->problemPoint[coord]);
}

float Interface::getEndVertex(int coord) const {
    return showsFinalMesh(*m_imp) ? 0.0f : static_cast<float>(m_imp->endPoint[coord]);
}

// Unlike the getters above, the feature edges have no phase test, so they stay readable once the
// final mesh is shown.
int Interface::getNumFeatureEdges() const { return m_imp->numFeatureEdges; }

void Interface::getFeatureEdge(int i, float& x0, float& y0, float& z0, float& x1, float& y1, float& z1, float& a,
                               float& b, float& c) {
    vx::vector<double> const& e = m_imp->featureEdges[static_cast<std::size_t>(i)];
    // The order of this table is the order of the values in the stored edge, so the two must
    // change together; each stored edge needs at least nine values.
    float* const out[9] = {&x0, &y0, &z0, &x1, &y1, &z1, &a, &b, &c};
    for (std::size_t k = 0; k < 9; ++k) *out[k] = static_cast<float>(e[k]);
}

} // namespace Gridlane
