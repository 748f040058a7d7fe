#pragma once
// Progress reporting and cancellation for long operations.
//
// A Progress holds the fraction of its work done, in [0, 1]. Work can be split into phases laid
// end to end: subPhase(share) opens the next phase, worth `share` of this progress, starting where
// the previous phase ended (or at the current fraction when no phase was opened yet); set(f) then
// reports the fraction f of the current phase. Without phases, set(f) sets the whole fraction.
//
// A child progress attached to a phase (subPhase(share, child) or the child constructor) drives
// that phase: its own fraction 0 .. 1 maps onto the phase. Children nest, so an operation can hand
// a part of its progress to a sub-operation that knows nothing of the caller's scale.
//
// Captions name what is being done; a caption set on the innermost active child wins. Every change
// reaches the root of the chain, whose onUpdate hook a host implementation overrides to show it.
//
// Cancellation: cancelled() is true once cancel() was called on this progress or on any ancestor
// (or when an override says so; a child asks its parent through the virtual call). The default
// implementation never cancels by itself.
//
// Threads: cancel() and the default cancelled() may be called from any thread. set, subPhase and
// setCaption are not synchronised; threaded algorithms serialise their calls (ThreadedAlgBase).

#include <atomic>

#include "bedrock/String.h"

namespace vxUtil {

class GL_EXPORT Progress {
  public:
    Progress();
    // A child that drives the next phase of parent, worth share of it.
    Progress(Progress& parent, double share);
    virtual ~Progress();
    Progress(Progress const&) = delete;
    Progress& operator=(Progress const&) = delete;

    // True when the operation should stop.
    virtual bool cancelled();
    // Sets the fraction (clamped to [0, 1]) of the current phase, or of the whole without phases.
    virtual void set(double fraction);

    // Asks the operation (and every child) to stop.
    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }
    // Clears the fraction, the phases, the caption and a cancel request; detaches the child.
    void reset();

    // Opens the next phase, worth share of this progress (clamped so phases end at 1 at most).
    void subPhase(double share);
    // Opens the next phase and attaches child to it (replacing any earlier child).
    void subPhase(double share, Progress& child);

    void setCaption(vxString::CString const& caption);
    vxString::CString const& caption() const { return m_caption; }
    // The innermost non-empty caption along the chain of active children.
    vxString::CString currentCaption() const;

    // The fraction of this progress done, in [0, 1].
    double fraction() const { return m_phaseStart + m_phaseShare * m_phaseFraction; }
    Progress* parent() const { return m_parent; }

  protected:
    // Called on the root of a chain after any change below or at it. Does nothing by default.
    virtual void onUpdate(double fraction, vxString::CString const& caption);

  private:
    void changed();
    void detachChild();

    Progress* m_parent = nullptr;
    Progress* m_child = nullptr;
    double m_phaseStart = 0.0;
    double m_phaseShare = 1.0;
    double m_phaseFraction = 0.0;
    bool m_hasPhase = false;
    vxString::CString m_caption;
    std::atomic<bool> m_cancel{false};
};

// A progress that reports cancellation from the (n + 1)-th call of cancelled() on, for tests of
// cancellable code: CancelAfterProgress(0) is cancelled at once. Counting is thread-safe.
class GL_EXPORT CancelAfterProgress : public Progress {
  public:
    explicit CancelAfterProgress(int n) : m_limit(n) {}
    bool cancelled() override;
    int numCalls() const { return m_calls.load(); }

  private:
    int m_limit;
    std::atomic<int> m_calls{0};
};

} // namespace vxUtil
