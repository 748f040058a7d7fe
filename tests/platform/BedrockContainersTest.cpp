// Reference counting, the string type and the ordered containers' key order.

#include <gtest/gtest.h>

#include <string>

#include "bedrock/Containers.h"
#include "bedrock/String.h"

namespace {

// The destructor adds to a counter outside the object, so a test can still read the number of
// deaths once the object is gone. The int must outlive each Counted that points to it.
struct Counted : vx::RefCounted {
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};

struct DerivedCounted : Counted {
    using Counted::Counted;
};

} // namespace

TEST(BedrockReference, DeletedAtLastReleaseAndPointerCleared) {
    int deaths = 0;
    vx::Reference<Counted> a(new Counted(&deaths));
    EXPECT_EQ(a->refCount(), 1);
    {
        vx::Reference<Counted> b = a;
        EXPECT_EQ(a->refCount(), 2);
        EXPECT_TRUE(b == a);
        // reset() gives up b's share at once, not at the end of the scope, so the count falls from
        // 2 to 1 while b still exists.
        b.reset();
        EXPECT_FALSE(b);
        EXPECT_EQ(b.get(), nullptr);
        EXPECT_EQ(a->refCount(), 1);
        vx::Reference<Counted> c = a;
        EXPECT_EQ(a->refCount(), 2);
    } // c released
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(a->refCount(), 1);

    Counted* raw = a.get();
    // A move hands the share over without touching the count, which stays at 1, and leaves the
    // source null.
    vx::Reference<Counted> moved = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(moved.get(), raw);
    EXPECT_EQ(raw->refCount(), 1);

    moved = moved; // self-assignment keeps the object
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(raw->refCount(), 1);

    // Assigning null drops the last reference and deletes the object. From here on raw dangles and
    // must not be used.
    moved = nullptr;
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(moved.get(), nullptr);
}

TEST(BedrockReference, ReassignmentReleasesTheOldObject) {
    int deaths = 0;
    auto a = vx::makeReference<Counted>(&deaths);
    auto b = vx::makeReference<Counted>(&deaths);
    Counted* second = b.get();
    a = b; // the first object loses its only reference
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(a.get(), second);
    EXPECT_EQ(second->refCount(), 2);

    // A reference to a derived object converts to a reference to its base and shares the count.
    vx::Reference<DerivedCounted> d(new DerivedCounted(&deaths));
    // The derived object now has two holders of different types. It survives d.reset() and dies
    // with base.reset(), which takes deaths from 1 to 2.
    vx::Reference<Counted> base = d;
    EXPECT_EQ(d->refCount(), 2);
    d.reset();
    EXPECT_EQ(deaths, 1);
    base.reset();
    EXPECT_EQ(deaths, 2);
    // The second object is still held by both a and b, so this call only lowers its count to 1 and
    // the next one deletes it.
    a.reset();
    b.reset();
    EXPECT_EQ(deaths, 3);

    // Copying the object itself does not copy its count.
    Counted original(&deaths);
    // The copy starts its own count, so the new holder brings it to 1. It also copies the deaths
    // pointer, but the copy and the original are destroyed after the last check.
    vx::Reference<Counted> holder(new Counted(original));
    EXPECT_EQ(holder->refCount(), 1);
}

TEST(BedrockString, PrintfFormatting) {
    using vxString::CString;
    // %g keeps six significant digits, so 0.1234567 is rounded to 0.123457.
    EXPECT_EQ(CString::format("%d|%g|%s", 42, 0.1234567, "x"), "42|0.123457|x");
    EXPECT_EQ(CString::format("%g", 100000.0), "100000");
    // %g changes to exponent form once the decimal exponent reaches the precision of 6: 100000 has
    // exponent 5 and stays plain, 1e6 does not.
    EXPECT_EQ(CString::format("%g", 1e6), "1e+06");
    EXPECT_EQ(CString::format("%.3f", 2.0 / 3.0), "0.667");
    EXPECT_EQ(CString::format("%s", ""), "");
    std::string longText(5000, 'y');
    CString big = CString::format("<%s>", longText.c_str());
    // The 5000 characters plus two brackets must arrive uncut, whatever buffer the formatting
    // starts with.
    EXPECT_EQ(big.length(), 5002u);
    EXPECT_EQ(big.str().substr(0, 2), "<y");
    // A null pointer is accepted and gives the empty string.
    EXPECT_EQ(CString(static_cast<char const*>(nullptr)), "");
    EXPECT_TRUE(CString().empty());
    EXPECT_EQ(CString("Solver") + CString("MKL"), "SolverMKL");
}

TEST(BedrockString, OrderAndEquality) {
    using vxString::CString;
    EXPECT_TRUE(CString("Default") < CString("True"));
    EXPECT_TRUE(CString("") < CString("a"));
    EXPECT_TRUE(CString("a") < CString("ab"));
    EXPECT_TRUE(CString("B") < CString("a")); // byte order
    EXPECT_FALSE(CString("x") < CString("x"));
    EXPECT_TRUE(CString("True") == "True");
    EXPECT_FALSE(CString("True") == "true");

    vx::map<CString, int> m;
    for (char const* k : {"zeta", "Alpha", "beta", "alpha"}) m[k] = 1;
    m["beta"] = 2; // a second insertion replaces the value, not the key
    std::string order;
    for (auto const& [k, v] : m) order += k.str() + ",";
    // Upper case sorts before lower case in byte order, so "Alpha" comes first and "alpha" is a
    // separate key. Four keys remain because "beta" was written twice.
    EXPECT_EQ(order, "Alpha,alpha,beta,zeta,");
    EXPECT_EQ(m.size(), 4u);
    EXPECT_EQ(m.find("beta")->second, 2);
    EXPECT_EQ(m.find("gamma"), m.end());
}
