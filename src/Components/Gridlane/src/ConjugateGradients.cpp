#include "ConjugateGradients.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <omp.h>

namespace Gridlane {

namespace {

// Below this many unknowns the vector loops stay on the calling thread.
constexpr int kParallelEntries = 20000;

// The dot products are summed in kBlocks fixed blocks, added up in order: the same value whatever
// the number of threads.
constexpr int kBlocks = 64;

int blockBegin(int n, int k) { return static_cast<int>(std::int64_t(n) * k / kBlocks); }

double sumOfBlocks(double const* partial) {
    double s = 0.0;
    for (int k = 0; k < kBlocks; ++k)
        s += partial[k];
    return s;
}

double dot(int n, double const* a, double const* b) {
    double partial[kBlocks];
#pragma omp parallel for schedule(static) if (n >= kParallelEntries)
    for (int k = 0; k < kBlocks; ++k) {
        int const end = blockBegin(n, k + 1);
        double s = 0.0;
        for (int i = blockBegin(n, k); i < end; ++i)
            s += a[i] * b[i];
        partial[k] = s;
    }
    return sumOfBlocks(partial);
}

// x += alpha p and r -= alpha q, then returns r . r: the updates and the dot product of one pass,
// each value as the separate loops give it.
double updateAndSquare(int n, double alpha, double const* p, double const* q, double* x, double* r) {
    double partial[kBlocks];
    double const minusAlpha = -alpha;
#pragma omp parallel for schedule(static) if (n >= kParallelEntries)
    for (int k = 0; k < kBlocks; ++k) {
        int const end = blockBegin(n, k + 1);
        double s = 0.0;
        for (int i = blockBegin(n, k); i < end; ++i) {
            x[i] += alpha * p[i];
            r[i] += minusAlpha * q[i];
            s += r[i] * r[i];
        }
        partial[k] = s;
    }
    return sumOfBlocks(partial);
}

// Returns r . z and sets p = z + (r . z / rz) p, in one team: the next direction.
double nextDirection(int n, double rz, double const* r, double const* z, double* p) {
    double partial[kBlocks];
#pragma omp parallel if (n >= kParallelEntries)
    {
#pragma omp for schedule(static)
        for (int k = 0; k < kBlocks; ++k) {
            int const end = blockBegin(n, k + 1);
            double s = 0.0;
            for (int i = blockBegin(n, k); i < end; ++i)
                s += r[i] * z[i];
            partial[k] = s;
        }
        // Every thread adds the blocks up in the same order.
        double const beta = sumOfBlocks(partial) / rz;
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i)
            p[i] = z[i] + beta * p[i];
    }
    return sumOfBlocks(partial);
}

// Every loop of an iteration gives the same bits on any number of threads, so each iteration may
// run on the whole team or on the calling thread alone without changing the iterates. On a busy
// machine the team's many short loops, each ending in a barrier that waits for threads the system
// has put aside, can make an iteration many times slower than one thread alone: the iterations
// are timed, and each runs the way that was faster when last tried; the other way is tried again
// after 8, 32, 128 ... iterations, so that a change of load is followed, and the team no more once
// it has lost three times (a trial of the team on a crowded machine can cost many iterations).
class TeamChoice {
  public:
    explicit TeamChoice(int n) : m_team(omp_get_max_threads()), m_active(n >= kParallelEntries && m_team > 1) {}
    ~TeamChoice() {
        if (m_active)
            omp_set_num_threads(m_team);
    }
    TeamChoice(TeamChoice const&) = delete;
    TeamChoice& operator=(TeamChoice const&) = delete;

    // Before an iteration: sets the thread count it runs with.
    void begin() {
        if (!m_active)
            return;
        bool useTeam = m_seconds[1] <= m_seconds[0];
        if (m_seconds[0] < 0.0 || m_seconds[1] < 0.0) {
            useTeam = m_seconds[1] < 0.0; // the team first, then one thread
        } else if (++m_sinceProbe >= m_probeAfter && (useTeam || m_teamLosses < kTeamTrials)) {
            useTeam = !useTeam; // try the other way again
            m_sinceProbe = 0;
            m_probing = true;
        }
        m_onTeam = useTeam;
        omp_set_num_threads(m_onTeam ? m_team : 1);
        m_start = std::chrono::steady_clock::now();
    }
    // After it: keeps its time as that of the way it ran; after the first iteration of each way and
    // after each trial, the way that lost waits the longer before it is tried again.
    void end() {
        if (!m_active)
            return;
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        double const other = m_seconds[m_onTeam ? 0 : 1];
        bool const firstComparison = other >= 0.0 && m_seconds[m_onTeam ? 1 : 0] < 0.0;
        m_seconds[m_onTeam ? 1 : 0] = seconds;
        if (firstComparison || m_probing) {
            bool const won = seconds < other;
            bool const teamLost = m_onTeam != won;
            if (teamLost)
                ++m_teamLosses;
            m_probeAfter = won || firstComparison ? kFirstProbe : std::min(4 * m_probeAfter, 1024);
        }
        m_probing = false;
    }

  private:
    static constexpr int kFirstProbe = 8;
    static constexpr int kTeamTrials = 3;
    int const m_team;
    bool const m_active;
    bool m_onTeam = true;
    bool m_probing = false;
    double m_seconds[2] = {-1.0, -1.0}; // the last iteration's seconds on one thread, on the team
    int m_sinceProbe = 0;
    int m_probeAfter = kFirstProbe;
    int m_teamLosses = 0;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace

ConjugateGradientsResult conjugateGradients(int n, VectorProduct const& a, VectorProduct const& preconditioner,
                                            double const* b, double* x, double tolerance, int maxIterations,
                                            std::function<bool()> const& stop) {
    ConjugateGradientsResult result;
    if (n <= 0) {
        result.converged = true;
        return result;
    }
    std::vector<double> r, z, p, q;
    try {
        r.resize(std::size_t(n));
        z.resize(std::size_t(n));
        p.resize(std::size_t(n));
        q.resize(std::size_t(n));
    } catch (std::bad_alloc const&) {
        return result;
    }
    double const bNorm = std::sqrt(dot(n, b, b));
    if (!std::isfinite(bNorm))
        return result;
    // r = b - A x
    a(x, q.data());
#pragma omp parallel for schedule(static) if (n >= kParallelEntries)
    for (int i = 0; i < n; ++i)
        r[i] = b[i] - q[i];
    double const goal = tolerance * bNorm;
    double rNorm = std::sqrt(dot(n, r.data(), r.data()));
    auto finish = [&](bool finite) {
        result.relativeResidual = bNorm > 0.0 ? rNorm / bNorm : rNorm;
        result.converged = finite && std::isfinite(rNorm) && rNorm <= goal;
        return result;
    };
    if (!(rNorm > goal))
        return finish(true);

    preconditioner(r.data(), z.data());
    double rz = dot(n, r.data(), z.data());
    p = z;
    TeamChoice team(n);
    while (result.iterations < maxIterations) {
        if (stop && stop())
            return finish(false);
        team.begin();
        a(p.data(), q.data());
        double const pq = dot(n, p.data(), q.data());
        // A direction of no or negative curvature, or a preconditioner that is not positive
        // definite: conjugate gradients cannot go on.
        if (!(pq > 0.0) || !(rz > 0.0) || !std::isfinite(pq))
            return finish(false);
        double const alpha = rz / pq;
        double const rr = updateAndSquare(n, alpha, p.data(), q.data(), x, r.data());
        ++result.iterations;
        rNorm = std::sqrt(rr);
        if (!std::isfinite(rNorm))
            return finish(false);
        if (rNorm <= goal)
            break;
        preconditioner(r.data(), z.data());
        rz = nextDirection(n, rz, r.data(), z.data(), p.data());
        team.end();
    }
    // The recurrence's residual drifts from the true one over many steps: the verdict is the true
    // residual's.
    a(x, q.data());
#pragma omp parallel for schedule(static) if (n >= kParallelEntries)
    for (int i = 0; i < n; ++i)
        r[i] = b[i] - q[i];
    rNorm = std::sqrt(dot(n, r.data(), r.data()));
    bool finite = true;
    for (int i = 0; i < n && finite; ++i)
        finite = std::isfinite(x[i]);
    return finish(finite);
}

} // namespace Gridlane
