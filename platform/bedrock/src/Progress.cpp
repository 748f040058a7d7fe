/*
 * Tracks a fraction, a caption and a cancel request, and links objects so that a child reports for
 * its parent's current phase. Each change writes the child's fraction into the parent and climbs
 * to the root, which calls onUpdate. Cancel requests are looked up along the same path. Parent and
 * child hold plain pointers to each other, which the destructor of either one clears.
 */
#include "bedrock/Progress.h"

#include <algorithm>

namespace vxUtil {

namespace {
double clamp01(double f) { return f > 0.0 ? (f < 1.0 ? f : 1.0) : 0.0; } // NaN -> 0
} // namespace

Progress::Progress() = default;

Progress::Progress(Progress& parent, double share) { parent.subPhase(share, *this); }

Progress::~Progress() {
    if (m_parent && m_parent->m_child == this) m_parent->m_child = nullptr;
    detachChild();
}

void Progress::detachChild() {
    if (m_child) {
        m_child->m_parent = nullptr;
        m_child = nullptr;
    }
}

bool Progress::cancelled() {
    if (m_cancel.load(std::memory_order_relaxed)) return true;
    return m_parent && m_parent->cancelled();
}

void Progress::set(double fraction) {
    m_phaseFraction = clamp01(fraction);
    changed();
}

void Progress::reset() {
    detachChild();
    m_phaseStart = 0.0;
    m_phaseShare = 1.0;
    m_phaseFraction = 0.0;
    m_hasPhase = false;
    m_caption = vxString::CString();
    m_cancel.store(false, std::memory_order_relaxed);
    changed();
}

void Progress::subPhase(double share) {
    detachChild();
    // A new phase starts where the previous one was due to end, even if that one stopped early.
    // After a first phase of 0.3, the next starts at 0.3 and a share of 0.9 is cut to 0.7.
    double start = m_hasPhase ? m_phaseStart + m_phaseShare : fraction();
    start = std::min(start, 1.0);
    m_phaseStart = start;
    m_phaseShare = std::min(clamp01(share), 1.0 - start);
    m_phaseFraction = 0.0;
    m_hasPhase = true;
    changed();
}

void Progress::subPhase(double share, Progress& child) {
    subPhase(share);
    // An object that was its own parent would make changed() recurse without end.
    if (&child == this) return;
    if (child.m_parent && child.m_parent->m_child == &child) child.m_parent->m_child = nullptr;
    child.m_parent = this;
    m_child = &child;
    m_phaseFraction = child.fraction();
    changed();
}

void Progress::setCaption(vxString::CString const& caption) {
    m_caption = caption;
    changed();
}

vxString::CString Progress::currentCaption() const {
    if (m_child) {
        vxString::CString inner = m_child->currentCaption();
        if (!inner.empty()) return inner;
    }
    return m_caption;
}

void Progress::changed() {
    if (m_parent) {
        m_parent->m_phaseFraction = fraction();
        m_parent->changed();
    } else {
        onUpdate(fraction(), currentCaption());
    }
}

void Progress::onUpdate(double, vxString::CString const&) {}

bool CancelAfterProgress::cancelled() {
    int call = m_calls.fetch_add(1) + 1;
    return call > m_limit || Progress::cancelled();
}

} // namespace vxUtil
