#include "SmoothDirectionFields.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <memory>

#include "Cancel.h"
#include "Diagnostics.h"
#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "MeshUtilities.h"
#include "FeatureEdges.h"
#include "GridlaneError.h"
#include "Log.h"
#include "MeshWalks.h"
#include "PrincipalDirections.h"
#include "Quantiles.h"
#include "Solver.h"
#include "UtilVertexEdgeDataTransfer.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Vector;
using vxLinear::Vector2;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * kPi;

std::size_t numberOf(TopoMeshVertex v) { return static_cast<std::size_t>(getVertexIndex(v)); }

Vector kmaxOf(TopoMeshVertex v) {
    Vector kmax, kmin;
    getVertexDirectionVectors(v, kmax, kmin);
    return kmax;
}

// The angle of v's projection into the frame of n; 0 when the projection has no length.
double tangentAngle(Vector const& v, Normal const& n) {
    Vector2 u = toTangentPlane(v, n);
    if (u.normalize() <= 0.0) return 0.0;
    return angleOf(u);
}

// An interior edge is visited once, from the half-edge created first.
bool isFirstOfPair(TopoMeshEdge e) {
    TopoMeshEdge const t = e->twin();
    return t && e->serial() < t->serial();
}

// The mean over all vertices of exp(-(k1 - k2) g (k1 - k2)), in single precision.
float meanCurvatureWeight(TopoMesh const& mesh, float g) {
    float sum = 0.0f;
    for (TopoMeshVertex v : mesh.vertices()) {
        float k1, k2;
        getVertexCurvatures(v, k1, k2);
        float const d = k1 - k2;
        sum += std::exp(-d * g * d);
    }
    return sum / static_cast<float>(mesh.numVertices());
}

// (s c t)^2 with the product rounded to single precision and squared in single precision.
float sharpnessSquare(double product) {
    float const f = static_cast<float>(product);
    return f * f;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DirectionFieldSmoother

DirectionFieldSmoother::DirectionFieldSmoother(TopoMesh* mesh, vx::vector<Vector> const& constraintDirections,
                                               vx::vector<float> const& constraintWeights, bool forceFeatureFrames)
    : m_mesh(mesh), m_forceFeatureFrames(forceFeatureFrames) {
    if (!mesh) GRIDLANE_THROW("DirectionFieldSmoother::DirectionFieldSmoother", "Invalid mesh pointer!");

    m_constraintDirections = constraintDirections;
    m_constraintWeights = constraintWeights;

    std::size_t const n = static_cast<std::size_t>(mesh->numVertices());
    m_normals.resize(n);
    // Formed on the OpenMP threads in mesh order, each worker its own vertex's, then stored by
    // vertex number.
    vx::vector<TopoMeshVertex> const vertices = meshVertexList(*mesh);
    vx::vector<Normal> normals(vertices.size());
    runParallelLoop(static_cast<int>(vertices.size()), ParallelSchedule::Static, [&](int i) {
        TopoMeshVertex const v = vertices[static_cast<std::size_t>(i)];
        Normal normal = vertexNormal(v);
        if (!normal.isValid()) {
            Vector kmax, kmin;
            getVertexDirectionVectors(v, kmax, kmin);
            normal = Normal(cross(kmax, kmin));
        }
        normals[static_cast<std::size_t>(i)] = normal;
    }, kSerialElementLoop);
    for (std::size_t i = 0; i < vertices.size(); ++i) m_normals[numberOf(vertices[i])] = normals[i];

    // The ends of feature edges (boundary half-edges included) are fixed.
    for (TopoMeshVertex v : mesh->vertices()) setVertexVisited(v, false);
    for (TopoMeshEdge e : mesh->edges())
        if (isFeatureEdge(e)) {
            setVertexVisited(e->origin(), true);
            setVertexVisited(e->destination(), true);
        }

    m_unknownIndex.assign(n, -1);
    for (TopoMeshVertex v : mesh->vertices())
        if (!isVertexVisited(v)) m_unknownIndex[numberOf(v)] = m_freeCount++;

    for (TopoMeshEdge e : mesh->edges())
        if (isFirstOfPair(e) && (!isVertexVisited(e->origin()) || !isVertexVisited(e->destination())))
            ++m_edgeRowCount;

    m_smoothWeights.assign(n, 0.0);
    std::size_t const E = static_cast<std::size_t>(m_edgeRowCount);
    std::size_t const F = static_cast<std::size_t>(m_freeCount);
    m_rowStarts.reserve(2 * E + 2 * F + 1);
    m_rowStarts.push_back(0);
    m_columns.reserve(6 * E + 2 * F);
    m_values.reserve(6 * E + 2 * F);
    m_rhs.reserve(2 * E + 2 * F);
    m_rowWeights.reserve(2 * E + 2 * F);
}

DirectionFieldSmoother::~DirectionFieldSmoother() = default;

bool DirectionFieldSmoother::smooth(float characteristicSize, int symmetry, int iterations, float strength) {
    m_symmetry = symmetry;
    double const c = static_cast<double>(characteristicSize * 0.01f) * kPi;
    bool const hasVertices = m_mesh->numVertices() > 0;

    // Sharpness: the largest of 1, 0.8, ... 0.8^5 at which the curvature weights still average
    // 0.7 or more.
    float s = 1.0f;
    for (int reductions = 0; hasVertices;) {
        if (meanCurvatureWeight(*m_mesh, sharpnessSquare(s * c)) >= 0.7f) break;
        s *= 0.8f;
        if (++reductions == 5) break;
    }
    m_sharpness = s;

    // Weights: near 1 where the curvatures agree (the field follows its neighbours), near 0 where
    // they differ (the field keeps the principal direction); 0 on the boundary; 1 - W for a
    // constrained vertex of weight W.
    float const t = strength * strength - 2.5f * strength + 2.0f;
    float const g = sharpnessSquare(s * c * t);
    for (TopoMeshVertex v : m_mesh->vertices()) {
        std::size_t const k = numberOf(v);
        float k1, k2;
        getVertexCurvatures(v, k1, k2);
        float const d = k1 - k2;
        float w = std::exp(-d * g * d);
        if (v->onBoundary()) w = 0.0f;
        if (k < m_constraintWeights.size() && m_constraintWeights[k] != 0.0f) w = 1.0f - m_constraintWeights[k];
        m_smoothWeights[k] = w;
    }

    applyConstraintFrames();

    // The passes share one solver; its factorization goes with the last pass.
    struct DropSolver {
        std::unique_ptr<Gridlane::LinearSolver>& solver;
        ~DropSolver() { solver.reset(); }
    } const dropSolver{m_solver};
    // The system of every pass is the first pass's but for the right-hand sides of the vertex rows,
    // which pull toward the crosses the pass before left: rows 2r and 2r + 1 belong to the r-th free
    // vertex in mesh order. Only those are formed again, on the OpenMP threads.
    vx::vector<TopoMeshVertex> freeVertices;
    freeVertices.reserve(static_cast<std::size_t>(m_freeCount));
    for (TopoMeshVertex v : m_mesh->vertices())
        if (m_unknownIndex[numberOf(v)] >= 0) freeVertices.push_back(v);
    for (int pass = 0; pass < iterations; ++pass) {
        if (cancelRequested()) return false;
        if (pass > 0) {
            runParallelLoop(static_cast<int>(freeVertices.size()), ParallelSchedule::Static, [&](int r) {
                double const a = vertexPowerAngle(freeVertices[static_cast<std::size_t>(r)]);
                m_rhs[2 * static_cast<std::size_t>(r)] = std::cos(a);
                m_rhs[2 * static_cast<std::size_t>(r) + 1] = std::sin(a);
            }, kSerialElementLoop);
            if (!solve()) return false;
            continue;
        }
        buildRows(freeVertices);
        if (!solve()) return false;
    }
    return true;
}

void DirectionFieldSmoother::applyConstraintFrames() {
    if (m_constraintWeights.empty()) return;
    for (TopoMeshVertex v : m_mesh->vertices()) {
        std::size_t const k = numberOf(v);
        if (k >= m_constraintWeights.size() || k >= m_constraintDirections.size()) continue;
        if (!(m_constraintWeights[k] > 1e-6f) || m_constraintDirections[k].length() < 1e-10) continue;

        Vector c = m_constraintDirections[k].normalized();
        Vector const n = m_normals[k];
        Vector const p = cross(n, c).normalized();
        Vector const K = kmaxOf(v);

        // A constraint along the normal gives no tangent cross: nothing is written then.
        if (std::fabs(c.length() - 1.0) > 1e-4 || std::fabs(p.length() - 1.0) > 1e-4) {
            DiagnosticRecord::instance()->problemPoint = v->point();
            GRIDLANE_THROW("DirectionFieldSmoother::smooth",
                           " fabs( vDir.length() - 1.0 ) > 1.0e-4 || fabs( vDir_Kmin.length() - 1.0 ) > 1.0e-4 \n");
        }

        Normal closest;
        int const i = findClosestCrossDirection(K, c, p, closest);
        Vector kmax, kmin;
        if (isVertexVisited(v) && m_forceFeatureFrames) {
            kmax = c;
            kmin = cross(n, c);
            if (i == 1 || i == 3) {
                float k1, k2;
                getVertexCurvatures(v, k1, k2);
                setVertexCurvatures(v, k2, k1);
            }
        } else {
            if (i == 1 || i == 2) c = -c;
            if (i == 0 || i == 2) {
                kmax = c;
                kmin = cross(n, c);
            } else {
                kmin = c;
                kmax = cross(c, n);
            }
        }
        setVertexDirectionVectors(v, kmax, kmin);
    }
}

double DirectionFieldSmoother::vertexPowerAngle(TopoMeshVertex v) const {
    Normal const& n = m_normals[numberOf(v)];
    Vector2 u = toTangentPlane(kmaxOf(v), n);
    if (u.length() > 1e-10)
        u.normalize();
    else
        u = Vector2(1.0, 0.0);
    return angleOf(complexPower(u, m_symmetry));
}

void DirectionFieldSmoother::buildRows(vx::vector<TopoMeshVertex> const& freeVertices) {
    // The rows in their order: two per free vertex in mesh order, then two per interior edge with a
    // free end in half-edge order. Each edge's rows hold 3 entries (both ends free), 2 (the origin
    // fixed) or 1 (the destination fixed): laid out first, then filled on the OpenMP threads.
    vx::vector<TopoMeshEdge> edges;
    edges.reserve(static_cast<std::size_t>(m_edgeRowCount));
    for (TopoMeshEdge e : m_mesh->edges()) {
        if (!isFirstOfPair(e)) continue;
        if (m_unknownIndex[numberOf(e->origin())] < 0 && m_unknownIndex[numberOf(e->destination())] < 0) continue;
        edges.push_back(e);
    }
    std::size_t const vertexRows = 2 * freeVertices.size();
    std::size_t const rows = vertexRows + 2 * edges.size();
    vx::vector<std::size_t> edgeEntries(edges.size() + 1, 0); // entries before edge k's rows
    for (std::size_t k = 0; k < edges.size(); ++k) {
        bool const originFree = m_unknownIndex[numberOf(edges[k]->origin())] >= 0;
        bool const destinationFree = m_unknownIndex[numberOf(edges[k]->destination())] >= 0;
        edgeEntries[k + 1] = edgeEntries[k] + (originFree && destinationFree ? 6 : (destinationFree ? 4 : 2));
    }
    m_rowStarts.resize(rows + 1);
    m_rowStarts[0] = 0;
    m_columns.resize(vertexRows + edgeEntries.back());
    m_values.resize(m_columns.size());
    m_rhs.resize(rows);
    m_rowWeights.resize(rows);

    runParallelLoop(static_cast<int>(freeVertices.size()), ParallelSchedule::Static, [&](int r) {
        TopoMeshVertex const v = freeVertices[static_cast<std::size_t>(r)];
        std::size_t const row = 2 * static_cast<std::size_t>(r);
        // A constraint weight above 1 would make 1 - w negative: no pull then.
        double const weight = std::sqrt(std::max(0.0, 1.0 - m_smoothWeights[numberOf(v)]));
        int const i = m_unknownIndex[numberOf(v)];
        double const a = vertexPowerAngle(v);
        m_columns[row] = 2 * i;
        m_values[row] = 1.0;
        m_rhs[row] = std::cos(a);
        m_columns[row + 1] = 2 * i + 1;
        m_values[row + 1] = 1.0;
        m_rhs[row + 1] = std::sin(a);
        m_rowWeights[row] = m_rowWeights[row + 1] = weight;
        m_rowStarts[row + 1] = static_cast<int>(row + 1);
        m_rowStarts[row + 2] = static_cast<int>(row + 2);
    }, kSerialElementLoop);

    runParallelLoop(static_cast<int>(edges.size()), ParallelSchedule::Static, [&](int k) {
        TopoMeshEdge const h = edges[static_cast<std::size_t>(k)];
        std::size_t const o = numberOf(h->origin());
        std::size_t const d = numberOf(h->destination());
        double const wo = std::clamp(m_smoothWeights[o], 1e-6, 0.999999);
        double const wd = std::clamp(m_smoothWeights[d], 1e-6, 0.999999);
        double const weight = std::sqrt((wo + wd) / 2.0);
        EdgeRows const er = edgeRows(h);
        std::size_t const row = vertexRows + 2 * static_cast<std::size_t>(k);
        std::size_t at = vertexRows + edgeEntries[static_cast<std::size_t>(k)];
        for (int r = 0; r < 2; ++r) {
            for (int j = 0; j < er.entries; ++j) {
                m_columns[at] = er.columns[r][j];
                m_values[at++] = er.values[r][j];
            }
            m_rhs[row + std::size_t(r)] = er.rhs[r];
            m_rowWeights[row + std::size_t(r)] = weight;
            m_rowStarts[row + std::size_t(r) + 1] = static_cast<int>(at);
        }
    }, kSerialElementLoop);
}

DirectionFieldSmoother::EdgeRows DirectionFieldSmoother::edgeRows(TopoMeshEdge h) const {
    TopoMeshVertex const o = h->origin();
    TopoMeshVertex const d = h->destination();
    Vector const E = h->vector();
    double const a = frameAngleDifference(E, E, m_normals[numberOf(o)], m_normals[numberOf(d)]);
    double const C = std::cos(m_symmetry * a);
    double const S = std::sin(m_symmetry * a);
    int const i = m_unknownIndex[numberOf(o)];
    int const j = m_unknownIndex[numberOf(d)];

    // z_o = e^(iNa) z_d, real part first.
    EdgeRows rows;
    if (i >= 0 && j >= 0) {
        rows = {3, {{2 * i, 2 * j, 2 * j + 1}, {2 * i + 1, 2 * j, 2 * j + 1}}, {{-1.0, C, -S}, {-1.0, S, C}}, {0.0, 0.0}};
    } else if (j >= 0) {
        double const b = vertexPowerAngle(o);
        rows = {2, {{2 * j, 2 * j + 1, 0}, {2 * j, 2 * j + 1, 0}}, {{C, -S, 0.0}, {S, C, 0.0}},
                {std::cos(b), std::sin(b)}};
    } else if (i >= 0) {
        double const b = vertexPowerAngle(d);
        rows = {1, {{2 * i, 0, 0}, {2 * i + 1, 0, 0}}, {{-1.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}},
                {std::sin(b) * S - std::cos(b) * C, -(std::sin(b) * C + std::cos(b) * S)}};
    }
    return rows;
}

bool DirectionFieldSmoother::solve() {
    if (m_freeCount == 0 || m_rhs.empty()) return true;

    int const unknowns = 2 * m_freeCount;
    vx::vector<double> x(static_cast<std::size_t>(unknowns), 0.0);
    {
        bool const fresh = !m_solver || m_solver->getNumVariables() != static_cast<unsigned>(unknowns);
        if (fresh) {
            Gridlane::Solver::declareSolvers();
            m_solver = std::make_unique<Gridlane::LinearSolver>(static_cast<unsigned>(unknowns));
        }
        Gridlane::LinearSolver& solver = *m_solver;
        bool ok = solver.setupMatrix(static_cast<int>(m_rhs.size()), unknowns, static_cast<int>(m_values.size()),
                                     m_values.data(), m_rhs.data(), m_columns.data(), m_rowStarts.data(), true,
                                     m_rowWeights.data(), nullptr);
        if (ok) {
            if (fresh) {
                // The passes change only the right-hand side (the vertex rows pull toward the last
                // pass's crosses): the first pass's factorization serves them all.
                solver.setCustomerParameter("keepfactorization", "True");
                solver.setSolverImpl("SolverMKL_PARDISO");
            }
            ok = solver.solve() && solver.getStatus() == Gridlane::Solver::StatusSolved;
        }
        if (ok) solver.getResults(x.data());
        if (ok) ok = std::all_of(x.begin(), x.end(), [](double value) { return std::isfinite(value); });
        if (!ok) {
            logFailure("Direction field smoothing: the linear solve failed; the field keeps its previous "
                       "directions\n");
            return false;
        }
    }

    // Every new cross is built before any is written, so an error leaves the whole field as the
    // previous pass left it.
    double const root = 1.0 / static_cast<double>(m_symmetry);
    struct NewCross {
        TopoMeshVertex v;
        Normal kmax, kmin;
    };
    vx::vector<NewCross> crosses;
    crosses.reserve(static_cast<std::size_t>(m_freeCount));
    for (TopoMeshVertex v : m_mesh->vertices()) {
        std::size_t const k = numberOf(v);
        int const i = m_unknownIndex[k];
        if (i < 0) continue;
        std::size_t const u0 = 2 * static_cast<std::size_t>(i);
        Normal const& n = m_normals[k];
        Vector2 const u = complexPower(Vector2(x[u0], x[u0 + 1]), root);
        Normal const d1(fromTangentPlane(u, n));
        Normal const d2(cross(Vector(n), Vector(d1)));
        Vector kmax, kmin;
        getVertexDirectionVectors(v, kmax, kmin);
        NewCross c{v, Normal(), Normal()};
        alignCrossDirections(Normal(kmax), Normal(kmin), d1, d2, c.kmax, c.kmin);
        if (!c.kmax.isValid()) GRIDLANE_THROW("DirectionFieldSmoother::solve", "Zero kmax vector!");
        if (!c.kmin.isValid()) GRIDLANE_THROW("DirectionFieldSmoother::solve", "Zero kmin vector!");
        crosses.push_back(c);
    }
    for (NewCross const& c : crosses)
        setVertexDirections(c.v, c.kmax.x, c.kmax.y, c.kmax.z, c.kmin.x, c.kmin.y, c.kmin.z);
    return true;
}

void DirectionFieldSmoother::analyseSmoothWeights() {
    int const count = m_mesh->numVertices();
    vx::vector<float> buffer;
    buffer.reserve(static_cast<std::size_t>(count));
    float sum = 0.0f;
    for (TopoMeshVertex v : m_mesh->vertices()) {
        float const w = static_cast<float>(m_smoothWeights[numberOf(v)]);
        setVertexSmoothWeight(v, w);
        sum += w;
        buffer.push_back(w);
    }
    logMessage("Analysing smooth weight distribution:\n");
    logMessage("Average smooth weight: %f\n", count > 0 ? sum / static_cast<float>(count) : 0.0);
    float quantiles[49];
    computeQuantiles(count, buffer.data(), 49, quantiles);
}

// ---------------------------------------------------------------------------------------------

double frameAngleDifference(Vector const& a, Vector const& b, Normal const& na, Normal const& nb) {
    return tangentAngle(a, na) - tangentAngle(b, nb);
}

namespace {

// The cross of a face: the matched mean of its corners' crosses in the face's plane (the mean of
// their N-th powers, taken back to one direction), as a unit vector in that plane. A face whose
// corners cancel out takes its first corner's cross.
Vector faceCross(vxGeom::TopoMeshFace f, Normal const& n, int symmetry) {
    Vector2 sum(0.0, 0.0), first(0.0, 0.0);
    forEachFaceEdge(f, [&](TopoMeshEdge h) {
        Vector2 u = toTangentPlane(kmaxOf(h->origin()), n);
        if (u.normalize() <= 0.0) return;
        Vector2 const p = complexPower(u, symmetry);
        if (first.length() == 0.0) first = p;
        sum = sum + p;
    });
    if (sum.length() < 1e-6) sum = first;
    if (sum.length() <= 0.0) return Vector();
    return fromTangentPlane(complexPower(sum / sum.length(), 1.0 / symmetry), n).normalized();
}

// The angle from the unit vector e to d, counter-clockwise about n.
double angleFrom(Vector const& e, Vector const& d, Normal const& n) {
    return std::atan2(dot(cross(e, d), Vector(n)), dot(e, d));
}

} // namespace

// Each vertex's index reads its own ring and writes only that vertex: the vertices are done on
// the OpenMP threads, each with its own working lists.
void computeSingularityIndices(TopoMesh* mesh, int symmetry) {
    if (!mesh || symmetry < 1) return;
    double const period = kTwoPi / symmetry;
    vx::vector<TopoMeshVertex> const vertices = meshVertexList(*mesh);
    runParallelLoop(static_cast<int>(vertices.size()), ParallelSchedule::Static, [&](int i) {
        TopoMeshVertex const v = vertices[static_cast<std::size_t>(i)];
        if (v->onBoundary() || !v->edge()) {
            setVertexSingularityIndex(v, 0.0f);
            return;
        }
        vx::vector<TopoMeshVertex> ring;
        vx::vector<TopoMeshEdge> spokes;
        vx::vector<Vector> directions; // of the spokes, unit
        vx::vector<Normal> normals;    // of the spokes' faces
        vx::vector<Vector> crosses;    // of the spokes' faces
        oneRing(v, ring, spokes);
        std::size_t const m = spokes.size();
        for (TopoMeshEdge h : spokes) {
            directions.push_back(h->vector().normalized());
            normals.push_back(robustFaceNormal(h->face()));
            crosses.push_back(faceCross(h->face(), normals.back(), symmetry));
        }

        // The angle defect: 2 pi less the corner angles at v.
        double defect = kTwoPi;
        for (std::size_t j = 0; j < m; ++j)
            defect -= std::acos(std::clamp(dot(directions[j], directions[(j + 1) % m]), -1.0, 1.0));

        // The turning of the faces' crosses around v: from face k - 1 into face k across the
        // spoke they share, both measured from that spoke, which is what unfolding the two
        // faces into one plane keeps; each step taken to the nearest rotation of the cross.
        double turning = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            std::size_t const before = (k + m - 1) % m;
            Vector const& e = directions[k];
            double r = angleFrom(e, crosses[k], normals[k]) - angleFrom(e, crosses[before], normals[before]);
            r -= std::floor(r / period + 0.5) * period;
            turning += r;
        }
        setVertexSingularityIndex(v, static_cast<float>((turning + defect) / kTwoPi));
    }, kSerialElementLoop);
}

bool smoothDirectionFields(TopoMesh* mesh, float characteristicSize, Gridlane::Parameters const* parameters,
                           vx::vector<Vector>& constraintDirections, vx::vector<float>& constraintWeights,
                           vx::vector<float>& /*waveLengthLimits*/) {
    if (mesh) {
        int number = 0;
        for (TopoMeshVertex v : mesh->vertices()) setVertexIndex(v, number++);
    }
    bool solved = true;
    try {
        if (!parameters) GRIDLANE_THROW("smoothDirectionFields", "Invalid parameters pointer!");
        auto smoother = std::make_unique<DirectionFieldSmoother>(mesh, constraintDirections, constraintWeights,
                                                                 !parameters->waveSolveWithFeatures);
        solved = smoother->smooth(characteristicSize, parameters->directionSymmetry, parameters->smoothingIterations,
                                  parameters->smoothingStrength);
        smoother->analyseSmoothWeights();
    } catch (GridlaneError* error) {
        error->log();
        delete error;
        return false;
    }
    logMessage("smooth vertex count %d\n", mesh->numVertices());
    return solved;
}
