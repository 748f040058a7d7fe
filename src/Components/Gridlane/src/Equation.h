#pragma once
// One residual term r(x) of a nonlinear least-squares problem: the solvers minimise the sum of
// the squared residuals of their terms.

#include <cstddef>

#include "bedrock/Containers.h"

namespace Gridlane {

class GL_EXPORT Equation {
  public:
    Equation() = default;
    Equation(vx::vector<double> const& coefficients, vx::vector<int> const& variables, double weight);
    virtual ~Equation();

    // The kind of term; the solvers do not use it.
    virtual int getType() const = 0;
    // How many unknowns the term reads; the solvers do not use it.
    virtual int getNumVariables() const = 0;
    // The residual at x, weight included.
    virtual double getResidual(double const* x) const = 0;
    // Appends the partial derivatives of the weighted residual and, index for index, the
    // zero-based unknowns they belong to. The list of unknowns is the same at every x.
    virtual void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const = 0;

    vx::vector<double> coefficients;
    vx::vector<int> variables; // zero-based indices of the unknowns the term reads
    double weight = 1.0;
};

// Many terms held together and read by their index, in place of one Equation object per term: a
// problem of hundreds of thousands of terms of a few kinds keeps their data in a few flat arrays
// (see WaveEnergyTermStore). Each operation means what the Equation operation of that name means
// for the term.
class GL_EXPORT EquationStore {
  public:
    virtual ~EquationStore();

    virtual std::size_t size() const = 0;
    // The term's residual at x, weight included; with `unitWeight`, as the term computes it with
    // its weight set to 1 (a term that folded its weight into its coefficients keeps it there).
    virtual double getResidual(std::size_t term, double const* x, bool unitWeight = false) const = 0;
    // The residuals of the terms begin .. end - 1 at x into out[0 .. end - begin - 1].
    virtual void getResiduals(std::size_t begin, std::size_t end, double const* x, double* out) const;
    virtual void getGradient(std::size_t term, double const* x, vx::vector<double>& values,
                             vx::vector<int>& indices) const = 0;
    // The number of unknowns the term reads; the first `room` of them (at most) go to out.
    virtual std::size_t getVariables(std::size_t term, int* out, std::size_t room) const = 0;
    virtual double getWeight(std::size_t term) const = 0;
};

// The terms of a problem as the solvers read them: a list of Equation objects or a store (not
// owned; the one given wins when both are).
class GL_EXPORT EquationTerms {
  public:
    EquationTerms(vx::vector<Equation*> const* list, EquationStore const* store) : m_list(list), m_store(store) {}

    bool present() const { return m_store || m_list; }
    std::size_t size() const { return m_store ? m_store->size() : m_list ? m_list->size() : 0; }
    double getResidual(std::size_t term, double const* x) const {
        return m_store ? m_store->getResidual(term, x) : (*m_list)[term]->getResidual(x);
    }
    // The residuals of the terms begin .. end - 1 into out[0 ..].
    void getResiduals(std::size_t begin, std::size_t end, double const* x, double* out) const {
        if (m_store) {
            m_store->getResiduals(begin, end, x, out);
            return;
        }
        for (std::size_t i = begin; i < end; ++i)
            out[i - begin] = (*m_list)[i]->getResidual(x);
    }
    void getGradient(std::size_t term, double const* x, vx::vector<double>& values, vx::vector<int>& indices) const {
        if (m_store)
            m_store->getGradient(term, x, values, indices);
        else
            (*m_list)[term]->getGradient(x, values, indices);
    }
    // True when the term exists and reads only unknowns 0 .. numUnknowns - 1.
    bool readsWithin(std::size_t term, long long numUnknowns) const;
    vx::vector<Equation*> const* list() const { return m_list; }
    EquationStore const* store() const { return m_store; }

  private:
    vx::vector<Equation*> const* m_list;
    EquationStore const* m_store;
};

} // namespace Gridlane
