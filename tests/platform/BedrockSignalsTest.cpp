// Signals: every active callback runs in connection order, vetoes do not stop the others, and
// callbacks may be removed while the signal runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bedrock/Signals.h"

namespace {

std::vector<std::string> g_calls;

void vetoRule(int, bool& veto) {
    g_calls.push_back("veto");
    veto = true;
}
void countingRule(int e, bool& veto) { g_calls.push_back("count" + std::to_string(e) + (veto ? "v" : "")); }
void otherRule(int, bool&) { g_calls.push_back("other"); }

struct Listener {
    std::string name;
    void onEdge(int e, bool&) { g_calls.push_back(name + std::to_string(e)); }
};

using VetoSignal = vxRTB::Signal2Args<int, bool&>;

// A callback that runs a piece of code when called, for removals during a raise.
class Action : public vxRTB::Function2Args<int, bool&> {
  public:
    template <class F> explicit Action(F f) : m_f(std::move(f)) {}
    void call(int e, bool& veto) override { m_f(e, veto); }

  private:
    std::function<void(int, bool&)> m_f;
};

class SignalTest : public ::testing::Test {
  protected:
    void SetUp() override { g_calls.clear(); }
};

} // namespace

TEST_F(SignalTest, EveryActiveCallbackRunsAfterAVeto) {
    VetoSignal sig;
    EXPECT_FALSE(sig.isConnected());
    sig.addCallback(new vxRTB::Function2ArgsGlobal<int, bool&>(&countingRule));
    sig.addCallback(new vxRTB::Function2ArgsGlobal<int, bool&>(&vetoRule));
    sig.addCallback(new vxRTB::Function2ArgsGlobal<int, bool&>(&countingRule));
    Listener l{"member"};
    sig.connect(&l, &Listener::onEdge);
    EXPECT_TRUE(sig.isConnected());
    EXPECT_EQ(sig.numConnections(), 4);

    bool veto = false;
    sig(7, veto);
    EXPECT_TRUE(veto);
    // Connection order; the later rules see the veto through the shared flag.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"count7", "veto", "count7v", "member7"}));
}

TEST_F(SignalTest, RemovalByFunctionAndInstance) {
    VetoSignal sig;
    Listener a{"a"}, b{"b"};
    sig.connect(&countingRule);
    sig.connect(&a, &Listener::onEdge);
    sig.connect(&otherRule);
    sig.connect(&b, &Listener::onEdge);
    sig.connect(&countingRule);

    EXPECT_EQ(sig.removeGlobalFunction(reinterpret_cast<void const*>(&countingRule)), 2);
    EXPECT_EQ(sig.removeInstance(&a), 1);
    EXPECT_EQ(sig.removeInstance(&a), 0);
    bool veto = false;
    sig(1, veto);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"other", "b1"}));
    sig.disconnectAll();
    EXPECT_FALSE(sig.isConnected());
}

TEST_F(SignalTest, RemovalDuringARaise) {
    VetoSignal sig;
    vxRTB::FunctionBase* second = nullptr;
    vxRTB::FunctionBase* self = nullptr;
    // The first callback removes the second one: the removal counts at once.
    sig.addCallback(new Action([&](int, bool&) {
        g_calls.push_back("first");
        if (second) sig.removeCallback(second);
        second = nullptr; // freed once the raise returns
    }));
    second = new vxRTB::Function2ArgsGlobal<int, bool&>(&otherRule);
    sig.addCallback(static_cast<vxRTB::Function2Args<int, bool&>*>(second));
    // The third removes itself while it runs.
    auto* third = new Action([&](int, bool&) {
        g_calls.push_back("third");
        sig.removeCallback(self);
    });
    self = third;
    sig.addCallback(third);
    // A callback added during the raise is not called by that raise.
    bool added = false;
    sig.addCallback(new Action([&](int, bool&) {
        g_calls.push_back("fourth");
        if (!added) {
            added = true;
            sig.connect(&countingRule);
        }
    }));

    bool veto = false;
    sig(3, veto);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first", "third", "fourth"}));
    EXPECT_EQ(sig.numConnections(), 3); // first, fourth and the rule added during the raise

    g_calls.clear();
    sig(4, veto);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first", "fourth", "count4"}));
}
