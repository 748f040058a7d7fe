// Log, error record, timer, diagnostic record and quantile report.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Diagnostics.h"
#include "GridlaneError.h"
#include "Log.h"
#include "LogCapture.h"
#include "Quantiles.h"
#include "Timer.h"

TEST(Log, WithoutCallbackNothingIsFormatted) {
    // The setter hands back the callback it replaces, which is put back at the end so that later
    // tests find the log as it was.
    Gridlane::LogCallback previous = setLogCallback(nullptr);
    // Formatting this would read through a bad pointer; with no callback nothing is formatted.
    logMessage("%s\n", reinterpret_cast<char const*>(8));
    EXPECT_EQ(currentLogCallback(), nullptr);
    setLogCallback(previous);
}

TEST(Log, CallbackReceivesFormattedTextOnceOnCallingThread) {
    LogCapture log;
    std::thread worker([] { logMessage("value %d of %s\n", 7, "seven"); });
    // Read the id before join(): a joined std::thread no longer stands for a thread and returns
    // the default id.
    std::thread::id const workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(LogCapture::text(), "value 7 of seven\n");
    EXPECT_EQ(LogCapture::calls(), 1);
    EXPECT_EQ(LogCapture::lastThread(), workerId);
}

TEST(Log, LongTextIsCutToTheBuffer) {
    LogCapture log;
    std::string const longText(5000, 'x');
    logMessage("%s", longText.c_str());
    // The last byte of the buffer holds the terminator. The input must stay longer than the
    // capacity, or nothing would be cut.
    EXPECT_EQ(LogCapture::text().size(), std::size_t(kLogTextCapacity - 1));
}

TEST(GridlaneError, LogsMessageLineFunctionAndFile) {
    LogCapture log;
    GridlaneError error("Bad", "f", "a", 12);
    // appendMessage formats onto the end of the stored message and returns the whole text, not
    // just the added part.
    EXPECT_STREQ(error.appendMessage(" at %d", 3), "Bad at 3");
    error.log();
    EXPECT_EQ(LogCapture::text(), "Error: Bad at 3. in line 12, function f, in file a\n");
}

TEST(GridlaneError, StoredTextsAreNeverFormats) {
    LogCapture log;
    // Each text holds conversion specifiers. Had one been used as a format, %s or %n would fetch
    // an argument that was never passed; the log must show them literally.
    GridlaneError error("50%s done %n", "f%d", "file%x", 3);
    error.log();
    EXPECT_EQ(LogCapture::text(), "Error: 50%s done %n. in line 3, function f%d, in file file%x\n");
}

TEST(GridlaneError, TextsAreCutTo255Characters) {
    std::string const long300(300, 'm');
    GridlaneError error(long300.c_str(), long300.c_str(), nullptr, 1);
    EXPECT_EQ(std::string(error.message), std::string(255, 'm'));
    EXPECT_EQ(std::string(error.function), std::string(255, 'm'));
    // A null file name is stored as an empty string.
    EXPECT_STREQ(error.file, "");
    // The message is already full, so appending leaves it unchanged.
    EXPECT_EQ(std::string(error.appendMessage("%s", "more")), std::string(255, 'm'));

    GridlaneError shortOne("abc", "f", "a", 1);
    shortOne.appendMessage("%s", long300.c_str());
    // The limit covers the joined text: 3 characters are there already, so 252 of the 300 still
    // fit.
    EXPECT_EQ(std::string(shortOne.message), "abc" + std::string(252, 'm'));
}

TEST(GridlaneError, ThrowHelperBuildsTheRecord) {
    try {
        // The helper formats its arguments into the message and throws a pointer to the record,
        // hence the catch by pointer.
        GRIDLANE_THROW("Stage::run", "bad value %d", 42);
        FAIL() << "nothing thrown";
    } catch (GridlaneError* error) {
        EXPECT_STREQ(error->message, "bad value 42");
        EXPECT_STREQ(error->function, "Stage::run");
        // Relative to the repository, never the build machine's path.
        EXPECT_STREQ(error->file, "tests/gridlane/LogErrorTests.cpp");
        // Only the sign is checked, so moving the throw within the file doesn't break the test.
        EXPECT_GT(error->line, 0);
        // The catcher owns the thrown record and has to free it.
        delete error;
    }
}

TEST(Timer, DifferenceAcrossAWrapOfTheTickCounter) {
    // Unsigned subtraction carries across the wrap: 0x10 - 0xFFFFFFF0 is 0x20, or 32 ticks, and at
    // 1000 ticks per second that gives 0.032.
    EXPECT_DOUBLE_EQ(Timer::secondsBetween(0xFFFFFFF0u, 0x00000010u), 0.032);
    EXPECT_DOUBLE_EQ(Timer::secondsBetween(1000u, 3500u), 2.5);
    Timer timer;
    double const s = timer.elapsedSeconds();
    EXPECT_GE(s, 0.0);
    EXPECT_LT(s, 60.0);
}

TEST(DiagnosticRecord, OneRecordThatResetsToUnset) {
    DiagnosticRecord* record = DiagnosticRecord::instance();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, DiagnosticRecord::instance());
    // Dirty one point and the list first, so that the checks below can tell a working reset from
    // one that does nothing. The record is shared, so anything left in it would reach later users.
    record->problemPoint = vxLinear::Point(1, 2, 3);
    record->regionPoints.push_back(vxLinear::Point(4, 5, 6));
    record->reset();
    double const unset = 3.4028234663852886e38;
    EXPECT_EQ(record->problemPoint.x, unset);
    EXPECT_EQ(record->problemPoint.z, unset);
    EXPECT_EQ(record->endPoint.y, unset);
    EXPECT_TRUE(record->regionPoints.empty());
}

TEST(Quantiles, ValuesAtTheOrders) {
    struct Case {
        std::vector<float> values;
        int quantiles;
        std::vector<float> expected;
    };
    // Quantile i of q has order i / (q + 1) and sits at order * (n - 1) in the sorted values. For
    // 4 quantiles of 0..3 the first order is 0.2, position 0.6, value 0.6. The median of the last
    // case is at position 1.5, halfway between -1 and 4, so 1.5.
    std::vector<Case> const cases = {
        {{5, 1, 4, 2, 3}, 3, {2, 3, 4}},                 // orders 0.25, 0.5, 0.75 on 1..5
        {{10, 0}, 1, {5}},                               // halfway between the two
        {{7}, 2, {7, 7}},                                // one value
        {{0, 1, 2, 3}, 4, {0.6f, 1.2f, 1.8f, 2.4f}},     // interpolated between neighbours
        {{-1, -1, 4, 4}, 1, {1.5f}},
    };
    for (Case const& c : cases) {
        // The fill value matches no expected result, so an entry left unwritten fails the
        // comparison.
        std::vector<float> out(c.quantiles, -99.0f);
        ASSERT_TRUE(computeQuantiles(int(c.values.size()), c.values.data(), c.quantiles, out.data()));
        for (int i = 0; i < c.quantiles; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-6) << "quantile " << i;
    }
}

TEST(Quantiles, LogsTheTable) {
    LogCapture log;
    float const values[] = {5, 1, 4, 2, 3};
    float out[3];
    ASSERT_TRUE(computeQuantiles(5, values, 3, out));
    // The comparison is exact, including the blank after the last column. The input is unsorted,
    // yet the values come out in rising order of quantile.
    EXPECT_EQ(LogCapture::text(), "Number of values : 5\n\n"
                                  "Quantiles of the observations for data:\n   "
                                  "Q1     Q2     Q3     \n"
                                  "2.000 3.000 4.000 \n");
}

TEST(Quantiles, BadInputFailsQuietly) {
    LogCapture log;
    // The NaN comes last, so calls that pass a count of 2 never include it; only the call with 3
    // values fails because of it.
    float const values[] = {1, 2, std::numeric_limits<float>::quiet_NaN()};
    float out[2] = {-7, -7};
    // Each call spoils one argument and keeps the others usable, so each rejection is tested by
    // itself.
    EXPECT_FALSE(computeQuantiles(3, nullptr, 2, out));
    EXPECT_FALSE(computeQuantiles(0, values, 2, out));
    EXPECT_FALSE(computeQuantiles(2, values, 0, out));
    EXPECT_FALSE(computeQuantiles(2, values, 2, nullptr));
    EXPECT_FALSE(computeQuantiles(3, values, 2, out));
    // A rejected call leaves the caller's output as it was and, as checked next, logs nothing.
    EXPECT_EQ(out[0], -7.0f);
    EXPECT_TRUE(LogCapture::text().empty());
}
