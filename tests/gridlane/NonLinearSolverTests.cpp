// Levenberg-Marquardt and double-dogleg: convergence, stop codes, log lines, bounds, failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <omp.h>

#include "Cancel.h"
#include "DenseReference.h"
#include "Equation.h"
#include "LogCapture.h"
#include "Solver.h"
#include "SolverNonLinear.h"

using namespace Gridlane;

namespace {

// A residual term given by two functions of the unknowns it lists.
class Term : public Equation {
  public:
    using Residual = std::function<double(double const*)>;
    using Gradient = std::function<void(double const*, vx::vector<double>&)>;
    Term(vx::vector<int> const& v, Residual r, Gradient g) : Equation({}, v, 1.0), m_r(std::move(r)), m_g(std::move(g)) {}
    int getType() const override { return 0; }
    int getNumVariables() const override { return int(variables.size()); }
    double getResidual(double const* x) const override { return m_r(x); }
    void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const override {
        m_g(x, values);
        indices.insert(indices.end(), variables.begin(), variables.end());
    }

  private:
    Residual m_r;
    Gradient m_g;
};

// s * (x[i] - c)
Term* linear(int i, double c, double s = 1.0) {
    return new Term({i}, [=](double const* x) { return s * (x[i] - c); },
                    [=](double const*, vx::vector<double>& g) { g.push_back(s); });
}

// A constant residual whose gradient entry on x[i] is zero.
Term* constant(int i, double c) {
    return new Term({i}, [=](double const*) { return c; }, [](double const*, vx::vector<double>& g) { g.push_back(0.0); });
}

Term* arctangent(int i) {
    return new Term({i}, [=](double const* x) { return std::atan(x[i]); },
                    [=](double const* x, vx::vector<double>& g) { g.push_back(1.0 / (1.0 + x[i] * x[i])); });
}

Term* decay(int i) {
    return new Term({i}, [=](double const* x) { return std::exp(-x[i]); },
                    [=](double const* x, vx::vector<double>& g) { g.push_back(-std::exp(-x[i])); });
}

// Distance of (px, py) from the circle with centre (x0, x1) and radius x2.
Term* circleDistance(double px, double py) {
    return new Term(
        {0, 1, 2}, [=](double const* x) { return std::hypot(px - x[0], py - x[1]) - x[2]; },
        [=](double const* x, vx::vector<double>& g) {
            double const d = std::hypot(px - x[0], py - x[1]);
            g.push_back(-(px - x[0]) / d);
            g.push_back(-(py - x[1]) / d);
            g.push_back(-1.0);
        });
}

// The two terms x + 1 and lambda x^2 + x - 1: minimum at 0 with F = 2, where Gauss-Newton
// converges linearly at the rate lambda.
void addSlowPair(std::vector<Term*>& terms, double lambda) {
    terms.push_back(linear(0, -1.0));
    terms.push_back(new Term({0}, [=](double const* x) { return lambda * x[0] * x[0] + x[0] - 1.0; },
                             [=](double const* x, vx::vector<double>& g) { g.push_back(2.0 * lambda * x[0] + 1.0); }));
}

struct Problem {
    Problem() = default;
    Problem(std::vector<Term*> terms_, std::vector<double> start_) : terms(std::move(terms_)), start(std::move(start_)) {}
    std::vector<Term*> terms; // handed to the solver, which deletes them
    std::vector<double> start;
    double precision = 1e-10;
    int iters = 20;
    std::map<std::string, std::string> parameters;
};

struct Outcome {
    bool ok = false;
    std::vector<double> x;
    int stop = -1;
    double finalError = 0.0;
    std::string log;
};

int gradientEntries(std::vector<Term*> const& terms) {
    int n = 0;
    for (Term const* t : terms)
        n += int(t->variables.size());
    return n;
}

Outcome run(char const* method, Problem p, std::shared_ptr<NormalEquationsAnalysis> analysisAhead = nullptr) {
    Solver::declareSolvers();
    LogCapture capture;
    NonLinearSolver solver(int(p.start.size()));
    solver.precision = p.precision;
    solver.iters = p.iters;
    if (!p.parameters.count("JacobianNonZero"))
        p.parameters["JacobianNonZero"] = std::to_string(gradientEntries(p.terms));
    for (Term* t : p.terms)
        solver.addEquation(t);
    for (auto const& [k, v] : p.parameters)
        solver.setCustomerParameter(k.c_str(), v.c_str());
    solver.setInitialValues(p.start.data(), int(p.start.size()));
    solver.setSolverImpl(method);
    if (analysisAhead)
        if (auto* impl = dynamic_cast<NonLinearLeastSquaresImpl*>(solver.getSolverImpl()))
            impl->setStepAnalysis(std::move(analysisAhead));
    Outcome o;
    o.ok = solver.solve();
    o.x.resize(p.start.size());
    solver.getResults(o.x.data());
    if (auto* impl = dynamic_cast<NonLinearLeastSquaresImpl*>(solver.getSolverImpl())) {
        o.stop = impl->lastStopCode();
        o.finalError = impl->getResult(nullptr);
    }
    o.log = LogCapture::text();
    return o;
}

int countOf(std::string const& text, std::string const& piece) {
    int n = 0;
    for (std::size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + piece.size()))
        ++n;
    return n;
}

// History lines "k, a, b, c".
int historyLines(std::string const& log) {
    int n = 0;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The last message of a run can share its line with the first history row.
        std::size_t digits = line.find_first_of("0123456789");
        if (digits != std::string::npos) {
            std::size_t comma = line.find(", ", digits);
            if (comma != std::string::npos && line.find_first_not_of("0123456789", digits) == comma &&
                (digits == 0 || line.compare(0, 21, "Solving terminated! U") == 0))
                ++n;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return n;
}

char const* const kMethods[] = {"SolverLMA", "SolverDoubleDogLeg"};

} // namespace

TEST(NonLinearSolver, BothMethodsFitALineInTheLeastSquaresSense) {
    std::vector<double> const t{0, 1, 2, 3, 4, 5}, noise{0.1, -0.2, 0.05, 0.0, -0.1, 0.15};
    reference::Dense a{6, 2, std::vector<long double>(12)};
    std::vector<double> y(6);
    for (int i = 0; i < 6; ++i) {
        y[i] = 2 * t[i] + 1 + noise[i];
        a.at(i, 0) = t[i];
        a.at(i, 1) = 1;
    }
    std::vector<double> const expected = reference::solveLeastSquares(a, y);
    for (char const* method : kMethods) {
        Problem p;
        for (int i = 0; i < 6; ++i) {
            double ti = t[i], yi = y[i];
            p.terms.push_back(new Term({0, 1}, [=](double const* x) { return x[0] * ti + x[1] - yi; },
                                       [=](double const*, vx::vector<double>& g) {
                                           g.push_back(ti);
                                           g.push_back(1.0);
                                       }));
        }
        p.start = {0, 0};
        p.precision = 1e-12;
        Outcome o = run(method, p);
        ASSERT_TRUE(o.ok) << method;
        EXPECT_NEAR(o.x[0], expected[0], 1e-6) << method;
        EXPECT_NEAR(o.x[1], expected[1], 1e-6) << method;
    }
}

TEST(NonLinearSolver, BothMethodsFitACircle) {
    // Exact points on the circle of centre (1, -2) and radius 3, then the same points moved off it.
    std::vector<double> const offsets{0.02, -0.03, 0.01, 0.04, -0.02, 0.0, 0.03, -0.01};
    for (bool noisy : {false, true}) {
        std::vector<std::vector<double>> found;
        for (char const* method : kMethods) {
            Problem p;
            for (int k = 0; k < 8; ++k) {
                double const angle = 0.7 * k + 0.2, r = 3.0 + (noisy ? offsets[k] : 0.0);
                p.terms.push_back(circleDistance(1.0 + r * std::cos(angle), -2.0 + r * std::sin(angle)));
            }
            p.start = {0.5, -1.0, 1.0};
            p.precision = 1e-12;
            p.iters = 100;
            Outcome o = run(method, p);
            ASSERT_TRUE(o.ok) << method;
            if (!noisy) {
                EXPECT_NEAR(o.x[0], 1.0, 1e-6) << method;
                EXPECT_NEAR(o.x[1], -2.0, 1e-6) << method;
                EXPECT_NEAR(o.x[2], 3.0, 1e-6) << method;
            }
            found.push_back(o.x);
        }
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(found[0][j], found[1][j], 1e-6) << "the two methods agree, unknown " << j;
    }
}

namespace {

// circleDistance, listing its unknowns in the opposite order at every other gradient: the
// Jacobian's pattern keeps its rows and columns but moves entries within a row.
class TurningCircleDistance : public Equation {
  public:
    TurningCircleDistance(double px, double py) : Equation({}, {0, 1, 2}, 1.0), m_plain(circleDistance(px, py)) {}
    int getType() const override { return 0; }
    int getNumVariables() const override { return 3; }
    double getResidual(double const* x) const override { return m_plain->getResidual(x); }
    void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const override {
        vx::vector<double> v;
        vx::vector<int> i;
        m_plain->getGradient(x, v, i);
        if (++m_calls % 2 == 0) {
            std::reverse(v.begin(), v.end());
            std::reverse(i.begin(), i.end());
        }
        values.insert(values.end(), v.begin(), v.end());
        indices.insert(indices.end(), i.begin(), i.end());
    }

  private:
    std::unique_ptr<Term> m_plain;
    mutable int m_calls = 0;
};

} // namespace

TEST(NonLinearSolver, AJacobianWhoseEntriesMoveWithinTheirRowsIsTransposedAfresh) {
    for (char const* method : kMethods) {
        std::vector<double> found[2];
        for (bool turning : {false, true}) {
            Solver::declareSolvers();
            LogCapture capture;
            NonLinearSolver solver(3);
            solver.precision = 1e-12;
            solver.iters = 100;
            for (int k = 0; k < 8; ++k) {
                double const angle = 0.7 * k + 0.2, r = 3.0 + 0.01 * (k % 3);
                double const px = 1.0 + r * std::cos(angle), py = -2.0 + r * std::sin(angle);
                solver.addEquation(turning ? static_cast<Equation*>(new TurningCircleDistance(px, py))
                                           : circleDistance(px, py));
            }
            solver.setCustomerParameter("JacobianNonZero", "24");
            std::vector<double> const start = {0.5, -1.0, 1.0};
            solver.setInitialValues(start.data(), 3);
            solver.setSolverImpl(method);
            ASSERT_TRUE(solver.solve()) << method;
            found[turning].resize(3);
            solver.getResults(found[turning].data());
        }
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(found[1][j], found[0][j], 1e-9) << method << " unknown " << j;
    }
}

TEST(NonLinearSolver, ACancelRequestEndsTheIterations) {
    for (char const* method : kMethods) {
        Problem p;
        for (int k = 0; k < 8; ++k) p.terms.push_back(circleDistance(1.0 + 3.0 * std::cos(0.7 * k), 3.0 * std::sin(0.7 * k)));
        p.start = {0.5, -1.0, 1.0};
        p.iters = 100;
        requestCancel();
        Outcome const o = run(method, p);
        clearCancelRequest();
        EXPECT_EQ(countOf(o.log, "iter: "), 0) << method;
        EXPECT_EQ(o.x, p.start) << method; // no step taken
    }
}

TEST(NonLinearSolver, StopCodesAndFinalMessages) {
    struct Case {
        char const* what;
        char const* method;
        std::function<Problem()> problem;
        int stop;
        bool ok;
        char const* finalLine;
    };
    auto smallResidual = [] { return Problem{{linear(0, 1.0), linear(0, 1.0)}, {1.0}}; };
    auto smallGradient = [] { return Problem{{linear(0, 0.0), linear(0, 2.0)}, {1.0}}; };
    auto smallStep = [] {
        Problem p{{linear(0, 100.0, 1000.0), linear(0, 100.002, 1000.0)}, {100.0}};
        p.precision = 1e-3;
        return p;
    };
    auto hugeStep = [] {
        Problem p{{linear(0, 100.0), linear(0, 100.0)}, {0.0}};
        p.precision = 0.1;
        return p;
    };
    auto oneIteration = [] {
        Problem p;
        for (int k = 0; k < 8; ++k)
            p.terms.push_back(circleDistance(1.0 + 3 * std::cos(0.7 * k), -2.0 + 3 * std::sin(0.7 * k)));
        p.start = {0.5, -1.0, 1.0};
        p.iters = 1;
        return p;
    };
    auto tooFewJacobianEntries = [] {
        Problem p{{linear(0, 1.0), linear(0, 2.0)}, {0.0}};
        p.parameters["JacobianNonZero"] = "1";
        return p;
    };
    auto noBigGain = [] { return Problem{{decay(0), decay(0), constant(0, 1.0)}, {0.0}}; };
    // Linear convergence at the rate 0.9 towards F = 2: every step gains far less than 1 % of F.
    auto smallDecrease = [] {
        Problem p;
        addSlowPair(p.terms, 0.9);
        p.start = {1.0};
        p.iters = 50;
        p.parameters["MinRelativeDecrease"] = "0.01";
        return p;
    };

    Case const cases[] = {
        {"small residual", "SolverLMA", smallResidual, 1, true, "Solving terminated! Small residual is reached!\n"},
        {"small gradient", "SolverLMA", smallGradient, 2, true, "Solving terminated! Small gradient is reached!\n"},
        {"small step", "SolverLMA", smallStep, 3, true, "Solving terminated! Small x increment!\n"},
        {"huge step", "SolverLMA", hugeStep, 4, true, "Solving terminated! Singular matrix!\n"},
        {"limit", "SolverLMA", oneIteration, 5, true, "Solving terminated! Max iteration iteration number(1) reached\n"},
        {"Jacobian overflow", "SolverLMA", tooFewJacobianEntries, 6, false, "Solving terminated! Unknown reason!"},
        {"small decrease", "SolverLMA", smallDecrease, 8, true, "Solving terminated! Small relative decrease!\n"},
        {"small residual", "SolverDoubleDogLeg", smallResidual, 1, true, "Solving terminated! Small residual is reached!\n"},
        {"small gradient", "SolverDoubleDogLeg", smallGradient, 2, true, "Solving terminated! Small gradient is reached!\n"},
        {"small step", "SolverDoubleDogLeg", smallStep, 3, true, "Solving terminated! Small x increment!\n"},
        {"limit", "SolverDoubleDogLeg", oneIteration, 5, true,
         "Solving terminated! Max iteration iteration number(1) reached\n"},
        {"no big gain", "SolverDoubleDogLeg", noBigGain, 6, true, "Solving terminated! No big gain anymore!\n"},
        {"Jacobian overflow", "SolverDoubleDogLeg", tooFewJacobianEntries, 7, false, "Solving terminated! Fail!\n"},
    };
    for (Case const& c : cases) {
        Outcome o = run(c.method, c.problem());
        EXPECT_EQ(o.stop, c.stop) << c.method << ": " << c.what;
        EXPECT_EQ(o.ok, c.ok) << c.method << ": " << c.what;
        EXPECT_EQ(countOf(o.log, c.finalLine), 1) << c.method << ": " << c.what << "\n" << o.log;
        EXPECT_EQ(countOf(o.log, "Solving terminated!"), 1) << c.method << ": " << c.what;
    }
    // Stopped at once: the unknowns are untouched.
    for (char const* method : kMethods) {
        EXPECT_EQ(run(method, smallResidual()).x[0], 1.0);
        EXPECT_EQ(run(method, smallStep()).x[0], 100.0);
    }
}

TEST(NonLinearSolver, LevenbergMarquardtTrace) {
    Problem p{{arctangent(0), arctangent(0)}, {3.0}};
    Outcome o = run("SolverLMA", p);
    ASSERT_TRUE(o.ok);
    double const r = std::atan(3.0);
    char expected[200];
    std::snprintf(expected, sizeof expected, "The initial error is %g(%g)\nTau is 0.1\niter: 0\n", r * r, r * r / 2);
    EXPECT_EQ(o.log.rfind(expected, 0), 0u) << o.log;
    // The first full step overshoots: four refusals, then a step is taken.
    EXPECT_EQ(countOf(o.log, "Fail, residual is not reducing, changing damping factor to "), 4);
    EXPECT_EQ(countOf(o.log, ", nu to 32\n"), 1);
    EXPECT_EQ(countOf(o.log, "Success, gain ratio is "), countOf(o.log, "iter: ") - 1);
    EXPECT_EQ(countOf(o.log, "changing damping factor to"), countOf(o.log, "Fail") + countOf(o.log, "Success"));
    EXPECT_EQ(historyLines(o.log), 20);
    EXPECT_NE(o.log.find("\n0, "), std::string::npos);
    EXPECT_NE(o.log.find("\n19, 0, 0, 0\n"), std::string::npos) << "rows of iterations never run are zero";
    EXPECT_NEAR(o.x[0], 0.0, 1e-9);
    EXPECT_NEAR(o.finalError, 0.0, 1e-15);
}

// The gain ratios the trace reports, in order.
std::vector<double> gainRatios(std::string const& log) {
    std::vector<double> out;
    std::string const key = "Success, gain ratio is ";
    for (std::size_t p = log.find(key); p != std::string::npos; p = log.find(key, p + key.size()))
        out.push_back(std::atof(log.c_str() + p + key.size()));
    return out;
}

TEST(NonLinearSolver, LevenbergMarquardtPredictsTheGainOfTheDampingItApplies) {
    // Linear terms whose J^T J diagonal is far from 1 (2 x 40^2 and 2 x 0.05^2): the linear model
    // is exact, so every accepted step must recover exactly the gain the model predicted for the
    // damping mu D_jj actually applied. A gain predicted for mu alone is off by the diagonal.
    Problem p{{linear(0, 2.0, 40.0), linear(0, 2.0, 40.0), linear(1, -3.0, 0.05), linear(1, -3.0, 0.05)}, {0.0, 0.0}};
    p.iters = 40;
    Outcome o = run("SolverLMA", p);
    ASSERT_TRUE(o.ok);
    std::vector<double> const ratios = gainRatios(o.log);
    ASSERT_FALSE(ratios.empty()) << o.log;
    for (double rho : ratios) EXPECT_NEAR(rho, 1.0, 1e-4) << o.log;
    EXPECT_NEAR(o.x[0], 2.0, 1e-6);
    EXPECT_NEAR(o.x[1], -3.0, 1e-6);
}

TEST(NonLinearSolver, LevenbergMarquardtRecoversFromRefusalsWithLargeDamping) {
    // Rosenbrock's valley from its classic start: early trials are refused until the damping is far
    // above 1. Each trial damps the undamped diagonal, so the step solve stays positive definite
    // and the solve walks the valley to (1, 1); damping a damped diagonal by (1 - mu) would make it
    // negative and end the solve on a failed step solve.
    auto valley = new Term({0, 1}, [](double const* x) { return 10.0 * (x[1] - x[0] * x[0]); },
                           [](double const* x, vx::vector<double>& g) {
                               g.push_back(-20.0 * x[0]);
                               g.push_back(10.0);
                           });
    auto floor = new Term({0}, [](double const* x) { return 1.0 - x[0]; },
                          [](double const*, vx::vector<double>& g) { g.push_back(-1.0); });
    auto atStart = new Term({1}, [](double const*) { return 0.0; }, [](double const*, vx::vector<double>& g) { g.push_back(0.0); });
    Problem p{{valley, floor, atStart}, {-1.2, 1.0}};
    p.iters = 200;
    Outcome o = run("SolverLMA", p);
    ASSERT_TRUE(o.ok);
    EXPECT_GT(countOf(o.log, "Fail, residual is not reducing"), 0) << "the case must exercise refusals";
    EXPECT_EQ(countOf(o.log, "Unknown reason"), 0) << o.log;
    EXPECT_NEAR(o.x[0], 1.0, 1e-6);
    EXPECT_NEAR(o.x[1], 1.0, 1e-6);
}

TEST(NonLinearSolver, LevenbergMarquardtJudgesTheDecreaseOnlyOnceTheDampingHasSettled) {
    // With "MinRelativeDecrease" (the wave solves' value) the solve must still reach the minimum
    // when its damping stands high for a while: steps damped hard gain little because they are
    // short, not because the minimum is near, and judged on those the solve stops far from it.
    auto valley = [] {
        // A curved valley with a weak floor, from (-2, 1): the damping stays high while the solve
        // creeps round the bend, and trials refused in a row raise it by orders of magnitude.
        auto bend = new Term({0, 1}, [](double const* x) { return x[1] - x[0] * x[0]; },
                             [](double const* x, vx::vector<double>& g) {
                                 g.push_back(-2.0 * x[0]);
                                 g.push_back(1.0);
                             });
        auto floor = new Term({0}, [](double const* x) { return 0.01 * (1.0 - x[0]); },
                              [](double const*, vx::vector<double>& g) { g.push_back(-0.01); });
        auto atStart = new Term({1}, [](double const*) { return 0.0; },
                                [](double const*, vx::vector<double>& g) { g.push_back(0.0); });
        return Problem{{bend, floor, atStart}, {-2.0, 1.0}};
    };
    auto steep = [] {
        // Steep linear terms: the damping starts at tau times a diagonal of 2e6, and the first
        // steps move a hundred-thousandth of the way.
        return Problem{{linear(0, 1.0, 1000.0), linear(0, 1.0, 1000.0)}, {0.0}};
    };
    struct Case {
        char const* what;
        std::function<Problem()> problem;
        std::vector<double> minimum;
    } const cases[] = {
        {"valley", valley, {1.0, 1.0}},
        {"steep start", steep, {1.0}},
    };
    for (Case const& c : cases) {
        Problem p = c.problem();
        p.iters = 200;
        p.precision = 1e-14;
        p.parameters["MinRelativeDecrease"] = "0.003";
        Outcome o = run("SolverLMA", p);
        ASSERT_TRUE(o.ok) << c.what << "\n" << o.log;
        for (std::size_t i = 0; i < c.minimum.size(); ++i)
            EXPECT_NEAR(o.x[i], c.minimum[i], 1e-3) << c.what << "\n" << o.log;
    }
}

TEST(NonLinearSolver, LevenbergMarquardtRepeatsNoTrialThatTheDampingLeavesUnchanged) {
    // The arctangent trace on a scale of 1e-7: the damping starts at 1e-4 times a diagonal of
    // 2e-16, far too small to change 1 + mu, and the first full step overshoots. The trials until
    // mu passes the precision of 1 + mu solve the same matrix: their step and residuals are
    // computed once, and each is refused as before.
    int evaluations = 0;
    auto scaled = [&evaluations] {
        return new Term({0}, [&evaluations](double const* x) { ++evaluations; return 1e-7 * std::atan(x[0]); },
                        [](double const* x, vx::vector<double>& g) { g.push_back(1e-7 / (1.0 + x[0] * x[0])); });
    };
    Problem p{{scaled(), scaled()}, {3.0}};
    p.precision = 1e-30; // the gradient starts near 1e-15
    Outcome o = run("SolverLMA", p);
    ASSERT_TRUE(o.ok) << o.log;
    int const refusals = countOf(o.log, "Fail, residual is not reducing");
    int const steps = countOf(o.log, "Success, gain ratio is ");
    EXPECT_GT(refusals, 5) << o.log;
    EXPECT_GT(steps, 0);
    // Two terms evaluated at the start and at every trial computed: at least four of the first
    // refusals (mu from 2e-20 to 2e-17) made no evaluation of their own.
    int const trialsComputed = evaluations / 2 - 1;
    EXPECT_LE(trialsComputed, refusals + steps - 4) << o.log;
    EXPECT_NEAR(o.x[0], 0.0, 1e-6) << o.log;
}

TEST(NonLinearSolver, DoubleDogLegTrace) {
    Problem p{{arctangent(0), arctangent(0)}, {3.0}};
    Outcome o = run("SolverDoubleDogLeg", p);
    ASSERT_TRUE(o.ok);
    double const r = std::atan(3.0);
    char expected[200];
    std::snprintf(expected, sizeof expected, "The initial error is %g(%g)\nThe initial radius is 0.4\niter: 0\n", r * r,
                  r * r / 2);
    EXPECT_EQ(o.log.rfind(expected, 0), 0u) << o.log;
    EXPECT_EQ(countOf(o.log, "Fail, residual is not reducing, changing radius to 1.8, 0\n"), 1) << o.log;
    EXPECT_GT(countOf(o.log, ", changing radius to "), 2);
    EXPECT_EQ(historyLines(o.log), 20);
    EXPECT_NEAR(o.x[0], 0.0, 1e-9);
}

TEST(NonLinearSolver, AdditionalIterationsGrowTheLimitTo220) {
    for (bool additional : {false, true}) {
        Problem p;
        addSlowPair(p.terms, 0.97);
        p.start = {1.0};
        p.precision = 0.0;
        if (additional)
            p.parameters["AdditionalIters"] = "True";
        Outcome o = run("SolverLMA", p);
        int const limit = additional ? 220 : 20;
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.stop, 5);
        EXPECT_EQ(countOf(o.log, "iter: "), limit);
        EXPECT_EQ(countOf(o.log, "Max iteration iteration number(" + std::to_string(limit) + ") reached\n"), 1);
        EXPECT_EQ(historyLines(o.log), limit);
    }
}

TEST(NonLinearSolver, InitialDampingFromTheErrorPerTerm) {
    // Two terms x + a at x = 0: the error per term is a^2 / 2.
    double const exact = std::sqrt(0.02); // a^2 / 2 is exactly 0.01
    struct Case {
        double a;
        char const* tau;
    };
    Case const cases[] = {
        {exact, "Tau is 0.001\n"},
        {std::nextafter(exact, 1.0), "Tau is 0.01\n"},
        {std::nextafter(exact, 0.0), "Tau is 0.001\n"},
        {0.01, "Tau is 0.0001\n"},
        {1.0, "Tau is 0.1\n"},
        {0.3, "Tau is 0.01\n"},
    };
    for (Case const& c : cases) {
        Outcome o = run("SolverLMA", Problem{{linear(0, -c.a), linear(0, -c.a)}, {0.0}});
        EXPECT_EQ(countOf(o.log, c.tau), 1) << c.a << "\n" << o.log.substr(0, 80);
        EXPECT_TRUE(o.ok);
        EXPECT_NEAR(o.x[0], -c.a, 1e-9);
    }
}

TEST(NonLinearSolver, BoundsKeepTheUnknownsInside) {
    for (char const* method : kMethods) {
        Problem p{{linear(0, 5.0), linear(0, 5.0), linear(1, -7.0), linear(1, -7.0)}, {0.0, 0.0}};
        p.parameters["LowBound"] = "-0.999999";
        p.parameters["UpBound"] = "0.999999";
        Outcome o = run(method, p);
        EXPECT_EQ(o.x[0], 0.999999) << method;
        EXPECT_EQ(o.x[1], -0.999999) << method;
        // Once the bound stops all progress, Levenberg-Marquardt's refusals raise the damping
        // until the step is negligible; it keeps the point it reached.
        if (std::string(method) == "SolverLMA") {
            EXPECT_TRUE(o.ok);
            EXPECT_EQ(o.stop, 3);
        }
    }
}

TEST(NonLinearSolver, UnknownThatNoTermReadsFailsCleanly) {
    for (char const* method : kMethods) {
        Problem p{{linear(0, 1.0), linear(1, 2.0), linear(0, 3.0), linear(1, 4.0)}, {0.0, 0.0, 0.0}};
        Outcome o = run(method, p);
        EXPECT_FALSE(o.ok) << method;
        EXPECT_EQ(o.stop, std::string(method) == "SolverLMA" ? 6 : 7) << method;
    }
}

TEST(NonLinearSolver, FewerTermsThanUnknownsInsideTheImplementation) {
    LogCapture capture;
    SolverLMA lma;
    vx::vector<Equation*> terms{linear(0, 1.0), linear(1, 1.0)};
    double x[3] = {0, 0, 0};
    lma.setInitial(x, 3);
    lma.setEquations(&terms);
    SolverParameters params{{"leastsquare", "True"}};
    ASSERT_TRUE(lma.setParameters(params));
    EXPECT_FALSE(lma.solve());
    EXPECT_EQ(LogCapture::text(), "Error: fewer equations 2 than unknowns 3\n");
    SolverParameters noLeastSquare{{"leastsquare", "true"}};
    EXPECT_FALSE(lma.setParameters(noLeastSquare));
    EXPECT_FALSE(lma.solve());
    for (Equation* e : terms)
        delete e;
}

TEST(NonLinearSolver, DoubleDogLegStepsAgainstTheRadius) {
    // Gauss-Newton step (-0.5) inside the first radius (0.65): taken as it is.
    Problem inside{{linear(0, 5.0), linear(0, 5.0)}, {5.5}};
    inside.iters = 1;
    EXPECT_EQ(run("SolverDoubleDogLeg", inside).x[0], 5.0);

    // From the origin the radius is 0.1, shorter than the Cauchy step: a step of length 0.1
    // straight down the gradient.
    Problem outside{{linear(0, 10.0), linear(1, 10.0, 2.0), linear(0, 10.0)}, {0.0, 0.0}};
    outside.iters = 1;
    Outcome o = run("SolverDoubleDogLeg", outside);
    double const g0 = -20.0, g1 = -40.0, norm = std::hypot(g0, g1); // J^T r at the origin
    EXPECT_NEAR(o.x[0], -0.1 * g0 / norm, 1e-15);
    EXPECT_NEAR(o.x[1], -0.1 * g1 / norm, 1e-15);
}

TEST(NonLinearSolver, MisleadingGradientNeverReducesTheResidual) {
    // x - 1 reported with the gradient -1: every step goes uphill.
    auto misleading = [] {
        return new Term({0}, [](double const* x) { return x[0] - 1.0; },
                        [](double const*, vx::vector<double>& g) { g.push_back(-1.0); });
    };
    struct Case {
        char const* method;
        double precision;
        int stop;
        bool ok;
    };
    Case const cases[] = {
        // Refusals grow the damping until the step is negligible; nothing was ever accepted.
        {"SolverLMA", 1e-10, 3, true},
        // The radius halves until it is negligible next to x.
        {"SolverDoubleDogLeg", 1e-3, 3, true},
        // Twenty refusals, the relaxed mode, twenty more: out of retries.
        {"SolverDoubleDogLeg", 1e-10, 7, false},
    };
    for (Case const& c : cases) {
        Problem p{{misleading(), misleading()}, {0.0}};
        p.precision = c.precision;
        Outcome o = run(c.method, p);
        EXPECT_EQ(o.stop, c.stop) << c.method << " " << c.precision;
        EXPECT_EQ(o.ok, c.ok) << c.method << " " << c.precision;
        EXPECT_EQ(o.x[0], 0.0) << "no step taken";
        EXPECT_EQ(countOf(o.log, "Success"), 0);
        if (c.stop == 7) {
            EXPECT_EQ(countOf(o.log, "Fail, residual is not reducing, changing radius to "), 42) << o.log;
        }
    }
}

TEST(NonLinearSolver, StepThatIsNotANumberCountsAsAFailedSolve) {
    auto broken = [] {
        return new Term({0}, [](double const* x) { return x[0] - 1.0; },
                        [](double const*, vx::vector<double>& g) { g.push_back(std::nan("")); });
    };
    for (char const* method : kMethods) {
        Outcome o = run(method, Problem{{broken(), broken()}, {0.0}});
        EXPECT_FALSE(o.ok) << method;
        EXPECT_EQ(o.stop, std::string(method) == "SolverLMA" ? 6 : 7) << method;
        EXPECT_EQ(o.x[0], 0.0) << method;
    }
}

namespace {

// A chain of n unknowns with the solution y_i = 0.3 + 0.1 i (all residuals zero there): the
// anchors x_0 - y_0 and x_(n-1) - y_(n-1) and the terms x_i^2 + x_(i+1) - (y_i^2 + y_(i+1)).
Problem chain(int n) {
    Problem p;
    auto y = [](int i) { return 0.3 + 0.1 * i; };
    p.terms.push_back(linear(0, y(0)));
    for (int i = 0; i + 1 < n; ++i) {
        double const c = y(i) * y(i) + y(i + 1);
        p.terms.push_back(new Term({i, i + 1}, [=](double const* x) { return x[i] * x[i] + x[i + 1] - c; },
                                   [=](double const* x, vx::vector<double>& g) {
                                       g.push_back(2.0 * x[i]);
                                       g.push_back(1.0);
                                   }));
    }
    p.terms.push_back(linear(n - 1, y(n - 1)));
    for (int i = 0; i < n; ++i)
        p.start.push_back(y(i) + 0.2 * std::sin(1.7 * i));
    p.precision = 1e-12;
    p.iters = 60;
    return p;
}

// The Jacobian pattern of a problem's terms: each term's unknowns, term after term, and the rows
// given besides.
std::shared_ptr<NormalEquationsAnalysis> analysisOf(Problem const& p, std::vector<std::vector<int>> const& more) {
    std::vector<int> rowStarts{0}, columns;
    for (Term const* t : p.terms) {
        columns.insert(columns.end(), t->variables.begin(), t->variables.end());
        rowStarts.push_back(int(columns.size()));
    }
    for (std::vector<int> const& row : more) {
        columns.insert(columns.end(), row.begin(), row.end());
        rowStarts.push_back(int(columns.size()));
    }
    return std::make_shared<NormalEquationsAnalysis>(int(p.start.size()), rowStarts, columns);
}

} // namespace

// The analysis of the step matrices made ahead (on its own thread) is the one the solve makes:
// taken over, it leaves every step and the minimum the same to the last bit; one made for another
// pattern is not taken, and the solve analyses its own, with the same result.
TEST(NonLinearSolver, AnAnalysisMadeAheadLeavesTheStepsAsTheyAre) {
    char const* const notFitting = "The analysis made ahead does not fit the step matrices";
    for (char const* method : kMethods) {
        Outcome const plain = run(method, chain(40));
        ASSERT_TRUE(plain.ok) << method;
        for (int i = 0; i < 40; ++i)
            ASSERT_NEAR(plain.x[std::size_t(i)], 0.3 + 0.1 * i, 1e-8) << method << ", unknown " << i;
        struct Case {
            char const* what;
            std::vector<std::vector<int>> more;
            bool fits;
        };
        for (Case const& c : {Case{"the solve's own pattern", {}, true},
                              Case{"a row that adds nothing to J^T J's pattern", {{20}}, true},
                              Case{"a pattern that couples the chain's ends", {{0, 39}}, false}}) {
            Problem p = chain(40);
            std::shared_ptr<NormalEquationsAnalysis> const ahead = analysisOf(p, c.more);
            Outcome const o = run(method, std::move(p), ahead);
            ASSERT_TRUE(o.ok) << method << ", " << c.what;
            EXPECT_EQ(o.x, plain.x) << method << ", " << c.what;
            EXPECT_EQ(o.finalError, plain.finalError) << method << ", " << c.what;
            EXPECT_EQ(countOf(o.log, "Success"), countOf(plain.log, "Success")) << method << ", " << c.what;
            EXPECT_EQ(o.log.find(notFitting) == std::string::npos, c.fits) << method << ", " << c.what;
        }
    }
}

TEST(NonLinearSolver, AnAnalysisMadeAheadIsHandedOverOnceAndOnlyForItsPattern) {
    // J = [1 0; 1 1; 0 1]: J^T J's lower triangle has the rows {0} and {0, 1}.
    int rowStarts[] = {0, 1, 3};
    int columns[] = {0, 0, 1};
    double values[] = {2.0, 1.0, 2.0};
    CsrMatrix lower;
    lower.rows = lower.cols = 2;
    lower.nnz = 3;
    lower.rowIndex = rowStarts;
    lower.columns = columns;
    lower.values = values;
    {
        NormalEquationsAnalysis ahead(2, {0, 1, 3, 4}, {0, 0, 1, 1});
        SparseCholesky target;
        ASSERT_TRUE(ahead.takeInto(lower, target));
        EXPECT_EQ(target.analyses(), 1);
        ASSERT_EQ(target.factorize(lower), 0);
        EXPECT_EQ(target.analyses(), 1) << "the factorization found the pattern analysed";
        double const b[] = {3.0, 3.0};
        double x[2] = {};
        ASSERT_EQ(target.solve(b, x), 0);
        EXPECT_NEAR(x[0], 1.0, 1e-12);
        EXPECT_NEAR(x[1], 1.0, 1e-12);
        SparseCholesky second;
        EXPECT_FALSE(ahead.takeInto(lower, second)) << "handed over once";
    }
    struct Case {
        char const* what;
        int n;
        std::vector<int> rowStarts, columns;
    };
    for (Case const& c : {Case{"another pattern", 2, {0, 1, 2}, {0, 1}}, Case{"an unknown outside", 2, {0, 1}, {2}},
                          Case{"row starts that fall", 2, {0, 2, 1, 3}, {0, 1, 1}}, Case{"no unknowns", 0, {0}, {}}}) {
        NormalEquationsAnalysis ahead(c.n, c.rowStarts, c.columns);
        SparseCholesky target;
        EXPECT_FALSE(ahead.takeInto(lower, target)) << c.what;
        EXPECT_EQ(target.analyses(), 0) << c.what;
    }
}

namespace {

// A problem shaped like the wave field's, large enough for the solvers' threaded loops (terms,
// Jacobian, J^T J's refill): `groups` groups of four unknowns, each group on the unit sphere and
// tied by a product relation, transitions from each group's four unknowns to the first unknown of
// the next and back, a weak pull on every group's second unknown and an anchor on the first.
Problem waveShaped(int groups) {
    Problem p;
    for (int g = 0; g < groups; ++g) {
        int const a = 4 * g;
        p.terms.push_back(new Term({a, a + 1, a + 2, a + 3},
                                   [=](double const* x) {
                                       return x[a] * x[a] + x[a + 1] * x[a + 1] + x[a + 2] * x[a + 2] +
                                              x[a + 3] * x[a + 3] - 1.0;
                                   },
                                   [=](double const* x, vx::vector<double>& gr) {
                                       for (int k = 0; k < 4; ++k) gr.push_back(2.0 * x[a + k]);
                                   }));
        p.terms.push_back(new Term({a, a + 1, a + 2, a + 3},
                                   [=](double const* x) { return x[a + 3] * x[a] - x[a + 2] * x[a + 1]; },
                                   [=](double const* x, vx::vector<double>& gr) {
                                       gr.push_back(x[a + 3]);
                                       gr.push_back(-x[a + 2]);
                                       gr.push_back(-x[a + 1]);
                                       gr.push_back(x[a]);
                                   }));
        p.terms.push_back(linear(a + 1, 0.2, 0.1));
        if (g + 1 < groups) {
            for (int way = 0; way < 2; ++way) {
                int const from = way == 0 ? a : a + 4;
                int const to = way == 0 ? a + 4 : a;
                double c[4];
                for (int k = 0; k < 4; ++k) c[k] = std::cos(0.3 * g + 1.1 * k + way);
                p.terms.push_back(new Term({from, from + 1, from + 2, from + 3, to},
                                           [=](double const* x) {
                                               return c[0] * x[from] + c[1] * x[from + 1] + c[2] * x[from + 2] +
                                                      c[3] * x[from + 3] - x[to];
                                           },
                                           [=](double const*, vx::vector<double>& gr) {
                                               for (int k = 0; k < 4; ++k) gr.push_back(c[k]);
                                               gr.push_back(-1.0);
                                           }));
            }
        }
        for (int k = 0; k < 4; ++k) p.start.push_back(0.5 * std::sin(0.7 * (a + k) + 0.2));
    }
    p.terms.push_back(linear(0, 0.5));
    p.iters = 6;
    return p;
}

} // namespace

// Every sum of the solvers' threaded loops is taken in a fixed order: the same steps, the same
// minimum to the last bit on 1, 2 and 4 threads, and the same messages.
TEST(NonLinearSolver, TheSameBitsOnAnyThreadCount) {
    int const threadsBefore = omp_get_max_threads();
    for (char const* method : kMethods) {
        Outcome reference;
        for (int threads : {1, 2, 4}) {
            omp_set_num_threads(threads);
            Outcome o = run(method, waveShaped(6000));
            ASSERT_TRUE(o.ok) << method << " on " << threads;
            if (threads == 1) {
                EXPECT_GE(countOf(o.log, "Success"), 2) << method;
                reference = std::move(o);
                continue;
            }
            EXPECT_TRUE(o.x == reference.x) << method << " on " << threads;
            EXPECT_EQ(o.finalError, reference.finalError) << method << " on " << threads;
            EXPECT_EQ(o.log, reference.log) << method << " on " << threads;
        }
    }
    omp_set_num_threads(threadsBefore);
}
