/*
 * Gives stores a default batch evaluation built on single-term residuals, and checks a term's
 * unknown indices the same way for both term sources.
 */
#include "Equation.h"

#include <vector>

namespace Gridlane {

Equation::Equation(vx::vector<double> const& coefficients_, vx::vector<int> const& variables_, double weight_)
    : coefficients(coefficients_), variables(variables_), weight(weight_) {}

Equation::~Equation() = default;

EquationStore::~EquationStore() = default;

void EquationStore::getResiduals(std::size_t begin, std::size_t end, double const* x, double* out) const {
    for (std::size_t i = begin; i < end; ++i)
        out[i - begin] = getResidual(i, x);
}

bool EquationTerms::readsWithin(std::size_t term, long long numUnknowns) const {
    int const* v = nullptr;
    std::size_t count = 0;
    int few[16];
    std::vector<int> many;
    if (m_store) {
        if (term >= m_store->size())
            return false;
        // The returned count may exceed the room: a term of 20 unknowns fills 16 entries here,
        // then is read again in full into the heap buffer.
        count = m_store->getVariables(term, few, 16);
        v = few;
        if (count > 16) {
            many.resize(count);
            m_store->getVariables(term, many.data(), count);
            v = many.data();
        }
    } else {
        // A null list entry counts as a missing term.
        if (!m_list || term >= m_list->size() || !(*m_list)[term])
            return false;
        v = (*m_list)[term]->variables.data();
        count = (*m_list)[term]->variables.size();
    }
    // A term that reads no unknowns passes, even when numUnknowns is 0.
    for (std::size_t k = 0; k < count; ++k)
        if (v[k] < 0 || v[k] >= numUnknowns)
            return false;
    return true;
}

} // namespace Gridlane
