#pragma once
// A stand-in for the sparse linear back end that fails, for the tests of the stages' failure paths.

#include <cmath>

#include <vector>

#include "Solver.h"
#include "SolverSparse.h"

// A stand-in for the sparse back end that fails: it writes not-a-number into the unknowns (what an
// unfinished solve may leave) and answers `answer`. Installed in front of the registered back end
// for as long as it lives.
class FailingBackEnd : public Gridlane::DirectSolverImpl {
  public:
    explicit FailingBackEnd(bool answer) : m_answer(answer) {}
    bool setParameters(Gridlane::SolverParameters& params) override {
        SolverImpl::setParameters(params);
        parametersOk = true;
        return true;
    }
    bool solveDense(Gridlane::DenseMatrix*, double*, double const*, double const*, int*) override { return false; }
    bool solveSparse(Gridlane::CsrMatrix* a, double* x, double const*, double const*, int*) override {
        for (int i = 0; i < a->cols; ++i) x[i] = std::nan("");
        return m_answer;
    }

  private:
    bool m_answer;
};

class FailingSparseSolver {
  public:
    explicit FailingSparseSolver(bool answer) : m_factory(answer) {
        Gridlane::Solver::declareSolvers();
        auto& names = Gridlane::Solver::s_lFactories;
        auto& factories = Gridlane::Solver::s_lFactoryClasses;
        names.insert(names.begin(), "SolverMKL_PARDISO");
        factories.insert(factories.begin(), &m_factory);
    }
    ~FailingSparseSolver() {
        auto& names = Gridlane::Solver::s_lFactories;
        auto& factories = Gridlane::Solver::s_lFactoryClasses;
        names.erase(names.begin());
        factories.erase(factories.begin());
    }

  private:
    struct Factory : Gridlane::SolverFactory {
        explicit Factory(bool a) : answer(a) {}
        Gridlane::SolverImpl* create(vxString::CString const&) override { return new FailingBackEnd(answer); }
        bool answer;
    };
    Factory m_factory;
};

// A stand-in for the sparse back end whose square solves fail, as those of a singular system do,
// while its least-squares solves are the real back end's. Installed in front of the registered
// back end for as long as it lives.
class SquareFailingSparseSolver {
  public:
    SquareFailingSparseSolver() {
        Gridlane::Solver::declareSolvers();
        auto& names = Gridlane::Solver::s_lFactories;
        auto& factories = Gridlane::Solver::s_lFactoryClasses;
        names.insert(names.begin(), "SolverMKL_PARDISO");
        factories.insert(factories.begin(), &m_factory);
    }
    ~SquareFailingSparseSolver() {
        auto& names = Gridlane::Solver::s_lFactories;
        auto& factories = Gridlane::Solver::s_lFactoryClasses;
        names.erase(names.begin());
        factories.erase(factories.begin());
    }
    // The back end's methods of the least-squares solves, in order.
    static std::vector<Gridlane::SolverMKL_PARDISO::Method>& methods() {
        static std::vector<Gridlane::SolverMKL_PARDISO::Method> list;
        return list;
    }

  private:
    struct BackEnd : Gridlane::SolverMKL_PARDISO {
        bool solveSparse(Gridlane::CsrMatrix* a, double* x, double const* b, double const* weights,
                         int* permutation) override {
            if (!flag("leastsquare")) return false;
            bool const solved = SolverMKL_PARDISO::solveSparse(a, x, b, weights, permutation);
            methods().push_back(solved ? lastMethod() : Method::None);
            return solved;
        }
    };
    struct Factory : Gridlane::SolverFactory {
        Gridlane::SolverImpl* create(vxString::CString const&) override { return new BackEnd(); }
    };
    Factory m_factory;
};
