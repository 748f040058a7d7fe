// The view's render log and its settable background.
#include <gtest/gtest.h>

#include <memory>

#include "kelvane_support/KelvaneTestSupport.h"

using namespace kelvane;

TEST(ViewPort, LogsEachRenderWithItsSizeAndCamera) {
    Application kernel;
    Camera& camera = *kernel.Scene()->CurrentCamera();
    // The caller owns the returned image; this temporary frees it at once, because only the log
    // entry matters here.
    std::unique_ptr<Image>(kernel.ViewPort()->RenderScene(0, 7, 0, true));
    camera.SetPosition({10, 20, 30});
    camera.Aim({0, 0, 0}, {0, 1, 0});
    std::unique_ptr<Image>(kernel.ViewPort()->RenderScene(8, 6, 0, false));
    std::vector<ViewPort::Render> const& log = kernel.ViewPort()->RenderLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].width, 1);  // sizes below 1 count as 1
    EXPECT_EQ(log[0].height, 7);
    // The camera has moved since this render, so the log must hold a copy of the position and not
    // refer to the camera.
    EXPECT_EQ(log[0].position, Vector(0, 0, 1000));
    EXPECT_EQ(log[1].position, Vector(10, 20, 30));
    EXPECT_EQ(log[1].axes[0], camera.Axis(0));
    EXPECT_EQ(log[1].axes[2], camera.Axis(2));
    kernel.ViewPort()->ClearRenderLog();
    EXPECT_TRUE(kernel.ViewPort()->RenderLog().empty());
}

TEST(ViewPort, ATranslucentBackgroundKeepsItsAlpha) {
    Application kernel;
    EXPECT_EQ(kernel.ViewPort()->BackgroundTop(), QColor(92, 96, 104));
    kernel.Preferences()->RenderOverlays().SetValue(false);  // no floor grid over the background
    // Top and bottom get the same colour, so the pixel's height in the frame does not affect the
    // result.
    kernel.ViewPort()->SetBackground(QColor(200, 100, 50, 128), QColor(200, 100, 50, 128));
    std::unique_ptr<Image> frame(kernel.ViewPort()->RenderScene(4, 4, 0, true));
    // Four bytes per pixel and four pixels per row: row 2, column 2 starts at byte (2 * 4 + 2) * 4
    // = 40.
    unsigned char const* p = frame->Pixels() + (2 * 4 + 2) * 4;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{200, 100, 50, 128}));
    frame.reset(kernel.ViewPort()->RenderScene(4, 4, 0, false));
    EXPECT_EQ(frame->Pixels()[3], 0);  // no background: transparent
}
