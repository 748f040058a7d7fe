// Diagnostics and user messages: the debug channel, the application output, the stopwatch and the
// error type.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "bedrock/AppOutput.h"
#include "bedrock/DebugChannel.h"
#include "bedrock/Error.h"
#include "bedrock/StopWatch.h"

TEST(BedrockDebugChannel, CaptureCollectsFormattedLinesAndRestores) {
    vxOS::DebugChannel channel;
    EXPECT_FALSE(channel.hasSink());
    channel.print("dropped %d\n", 1); // no sink: nothing happens
    {
        // The capture is the channel's sink for as long as it lives. The braces end it before the
        // last check, which expects the channel to have no sink again.
        vxOS::DebugCapture outer(channel);
        channel.print("meshTwin: %d vertices: %f s\n", 12, 0.5);
        {
            // The inner capture takes over completely: its line is missing from the outer text.
            // When it ends, the outer one must be back in place, or the long line below would be
            // lost.
            vxOS::DebugCapture inner(channel);
            channel.print("inner\n");
            EXPECT_EQ(inner.text(), "inner\n");
        }
        std::string longText(2000, 'z');
        channel.print("%s|\n", longText.c_str()); // longer than the formatting buffer
        EXPECT_EQ(outer.text(), "meshTwin: 12 vertices: 0.500000 s\n" + longText + "|\n");
    }
    EXPECT_FALSE(channel.hasSink());
}

TEST(BedrockAppOutput, CaptureKeepsKindsAndTexts) {
    vxOS::AppOutput& out = vxOS::AppOutput::getInstance();
    // The output object is shared by the whole process, so the sink found here is kept and put
    // back at the end for the tests that follow.
    vxOS::AppOutput::Sink before = out.setSink(nullptr);
    out.info("not shown %d\n", 1);
    {
        vxOS::AppOutputCapture cap;
        out.info("genus = %d\n", 0);
        out.error("Found degenerate triangle %d (%d,%d,%d)\n", 4, 1, 1, 2);
        out.warning("%s\n", "careful");
        ASSERT_EQ(cap.messages().size(), 3u);
        EXPECT_EQ(cap.messages()[0].kind, vxOS::AppOutput::Kind::Info);
        EXPECT_EQ(cap.messages()[1].kind, vxOS::AppOutput::Kind::Error);
        EXPECT_EQ(cap.messages()[1].text, "Found degenerate triangle 4 (1,1,2)\n");
        EXPECT_EQ(cap.messages()[2].kind, vxOS::AppOutput::Kind::Warning);
        // text() joins the messages of all three kinds in the order they were sent and adds no
        // separators. The line breaks come from the format strings.
        EXPECT_EQ(cap.text(), "genus = 0\nFound degenerate triangle 4 (1,1,2)\ncareful\n");
    }
    // The capture restores what it found, here the null sink set at the start.
    EXPECT_FALSE(out.hasSink());
    out.setSink(before);
}

TEST(BedrockStopWatch, MeasuresStopsAndClears) {
    using namespace std::chrono_literals;
    vxOS::StopWatch w;
    std::this_thread::sleep_for(20ms);
    double running = w.elapsed();
    // The bound is one millisecond below the sleep, which leaves room for rounding in the clock.
    EXPECT_GE(running, 0.019);
    double stopped = w.stop();
    EXPECT_GE(stopped, running);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(w.elapsed(), stopped); // frozen after stop
    // A second stop() must return the frozen time and not measure again.
    EXPECT_EQ(w.stop(), stopped);

    w.start();
    std::this_thread::sleep_for(10ms);
    double cleared = w.clear(); // returns the time so far and restarts from zero
    EXPECT_GE(cleared, 0.009);
    EXPECT_LT(w.elapsed(), cleared + 1.0);

    // The counter has 32 bits and may wrap between the two readings. A step from 4294967290 to 10,
    // for example, still gives a difference of 16.
    std::uint32_t t0 = vxOS::tickCount();
    std::this_thread::sleep_for(15ms);
    std::uint32_t t1 = vxOS::tickCount();
    EXPECT_GE(static_cast<std::uint32_t>(t1 - t0), 14u); // unsigned difference survives wrapping
}

TEST(BedrockError, CodeAndFormattedMessage) {
    try {
        throw vxUtil::Error(102, "BadAlloc in %s (%d rows)", "CsrMatrix", 17);
    } catch (std::exception const& e) {
        // The error is caught as std::exception and then cast back, which shows that handlers for
        // the standard type receive it with its code intact.
        auto const* err = dynamic_cast<vxUtil::Error const*>(&e);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->getCode(), 102);
        EXPECT_EQ(err->getMessage(), "BadAlloc in CsrMatrix (17 rows)");
        EXPECT_STREQ(e.what(), "BadAlloc in CsrMatrix (17 rows)");
    }
    vxUtil::Error bare(201);
    EXPECT_EQ(bare.code(), 201);
    // An error made from a code alone has an empty message, and what() still returns a valid
    // string.
    EXPECT_STREQ(bare.what(), "");
    vxUtil::Error copy = bare;
    EXPECT_EQ(copy.getCode(), 201);
}
