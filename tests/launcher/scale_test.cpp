// The launcher on a display that asks for larger content: the window grows
// by the scale, the layout keeps its units, and everything is drawn at the
// larger size rather than enlarged.
#include "launcher/app.h"
#include "launcher/display_scale.h"
#include "launcher/screen_shared.h"
#include "launcher/screen_runner.h"
#include "resources/png_io.h"
#include "test_save_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(LayoutScale, FromDisplayScaleAndPixelDensity)
{
    struct Case
    {
        float displayScale, density, scale;
    } cases[] = {
        {1, 1, 1},        // ordinary display
        {2, 1, 2},        // X11 at 200 %: the window grows
        {1.5f, 1, 1.5f},  // X11 at 150 %
        {2, 2, 1},        // Wayland or macOS at 200 %: the system scales the window
        {3, 2, 1.5f},     // a dense display asking for yet more
        {0.9999f, 1, 1},  // rounding noise gives exactly 1
        {0, 1, 1},        // SDL could not tell
        {2, 0, 1},        // no window yet
        {NAN, 1, 1},      // garbage from a broken setting
        {INFINITY, 1, 1}, //
        {40, 1, 8},       // absurd factors are bounded
        {0.1f, 1, 0.5f},  //
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Launcher_ScaleFor(c.displayScale, c.density), c.scale)
            << c.displayScale << " " << c.density;
    int w = 0, h = 0;
    Launcher_ScaledWindowSize(1.5f, &w, &h);
    EXPECT_EQ(w, 690);
    EXPECT_EQ(h, 947);
}

namespace
{

struct Shown
{
    std::string name;
    std::vector<ScreenItem> items;
    PngImage picture;
};

bool Decode(const fs::path& path, PngImage& image)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Png_Decode(bytes.data(), bytes.size(), image);
}

// Every screen and popup of the main screen and the wizard, at one scale.
std::vector<Shown> ShowEverything(float scale)
{
    ClearTestSaveDir();
    std::vector<Shown> shown;
    ScreenRunner runner;
    EXPECT_TRUE(runner.Open(kLauncherWidth, kLauncherHeight, scale)) << SDL_GetError();
    static const RendererInfo kStandIn = {"vulkan", "Vulkan", "vulkan"};
    if (runner.state.renderers.empty()) runner.state.renderers = {&kStandIn};
    runner.MoveMouse(-100, -100);
    fs::path shot = fs::path(TestScratchDir()) / "scale-shot.png";
    auto keep = [&](std::string name)
    {
        // A popup's backdrop darkens over a fifth of a second: let it finish.
        SDL_Delay(250);
        runner.Frame(2);
        Shown s{std::move(name), runner.Items(), {}};
        EXPECT_TRUE(runner.SavePng(shot.c_str())) << SDL_GetError();
        EXPECT_TRUE(Decode(shot, s.picture));
        shown.push_back(std::move(s));
    };
    runner.state.mainScreen = 0;
    for (int page : {0, 1, 2, 4})
    {
        runner.state.setupPage = page;
        keep("setup-" + std::to_string(page));
    }
    runner.state.mainScreen = 1;
    keep("main");
    for (const char* popup :
         {"Installation Settings", "Video Settings", "Credits", "Advanced", "Language Export"})
    {
        EXPECT_TRUE(runner.Click(popup)) << popup;
        runner.MoveMouse(-100, -100);
        keep(popup);
        runner.Press(ImGuiKey_Escape);
    }
    return shown;
}

// Mean difference per channel between the scale 2 picture halved (each
// 2 x 2 block averaged) and the scale 1 picture.
double HalvedDifference(const PngImage& big, const PngImage& small)
{
    double sum = 0;
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int c = 0; c < 3; ++c)
            {
                auto at = [&](int bx, int by)
                { return (int)big.rgba[((size_t)by * big.width + bx) * 4 + c]; };
                double halved = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                 at(2 * x + 1, 2 * y + 1)) /
                                4.0;
                sum += std::fabs(halved - small.rgba[((size_t)y * small.width + x) * 4 + c]);
            }
    return sum / ((double)small.width * small.height * 3);
}

// Share of 2 x 2 blocks below the banner whose pixels are not all equal: a
// picture drawn at scale 1 and enlarged has none.
double DetailedBlocks(const PngImage& big)
{
    int detailed = 0, blocks = 0;
    for (int y = big.height / 2; y + 1 < big.height; y += 2)
        for (int x = 0; x + 1 < big.width; x += 2)
        {
            auto px = [&](int bx, int by)
            { return *(const uint32_t*)&big.rgba[((size_t)by * big.width + bx) * 4]; };
            uint32_t p = px(x, y);
            detailed += px(x + 1, y) != p || px(x, y + 1) != p || px(x + 1, y + 1) != p;
            ++blocks;
        }
    return (double)detailed / blocks;
}

} // namespace

TEST(LayoutScale, EveryScreenAtScaleTwoIsTheLayoutOfScaleOneDrawnLarger)
{
    std::vector<Shown> one = ShowEverything(1.0f);
    std::vector<Shown> two = ShowEverything(2.0f);
    ASSERT_EQ(one.size(), two.size());
    for (size_t i = 0; i < one.size(); ++i)
    {
        SCOPED_TRACE(one[i].name);
        const Shown &a = one[i], &b = two[i];
        EXPECT_EQ(a.picture.width, 460);
        EXPECT_EQ(a.picture.height, 631);
        EXPECT_EQ(b.picture.width, 920);
        EXPECT_EQ(b.picture.height, 1262);
        // Same widgets at the same places, in layout units, and none cut off
        // by the window's edge.
        ASSERT_EQ(a.items.size(), b.items.size());
        for (size_t k = 0; k < a.items.size(); ++k)
        {
            const ScreenItem &p = a.items[k], &q = b.items[k];
            EXPECT_EQ(p.label, q.label);
            EXPECT_NEAR(p.x, q.x, 0.5f) << q.label;
            EXPECT_NEAR(p.y, q.y, 0.5f) << q.label;
            EXPECT_NEAR(p.w, q.w, 1.0f) << q.label;
            EXPECT_NEAR(p.h, q.h, 0.5f) << q.label;
            if (q.w > 0 && q.h > 0)
            {
                EXPECT_GE(q.x, 0) << q.label;
                EXPECT_GE(q.y, 0) << q.label;
                EXPECT_LE(q.x + q.w, (float)kLauncherWidth + 0.5f) << q.label;
                EXPECT_LE(q.y + q.h, (float)kLauncherHeight + 0.5f) << q.label;
            }
        }
        // Halved, the large picture is the small one, up to the finer
        // rasterisation of text and edges...
        EXPECT_LT(HalvedDifference(b.picture, a.picture), 4.0);
        // ...which it really has: text and borders drawn at the larger size.
        EXPECT_GT(DetailedBlocks(b.picture), 0.01);
    }
}

TEST(LayoutScale, ChangesAtOnceWithPointerImeAndHitTestInWindowCoordinates)
{
    ClearTestSaveDir();
    ScreenRunner runner;
    ASSERT_TRUE(runner.Open());
    runner.state.mainScreen = 1;
    runner.Frame();
    // As if moved to a display at 200 %.
    ASSERT_TRUE(Launcher_SetLayoutScale(runner.Window(), 2.0f));
    Launcher_RefitBanner(runner.state);
    runner.Frame();
    int w = 0, h = 0;
    SDL_GetWindowSize(runner.Window(), &w, &h);
    EXPECT_EQ(w, 920);
    EXPECT_EQ(h, 1262);
    float bannerW = 0, bannerH = 0;
    ASSERT_NE(runner.state.banner, nullptr);
    SDL_GetTextureSize(runner.state.banner, &bannerW, &bannerH);
    EXPECT_EQ(bannerW, 920); // drawn from the large picture, not stretched
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 460);

    // A press on Quit in window coordinates reaches Quit.
    const ScreenItem* quit = runner.Find("Quit");
    ASSERT_NE(quit, nullptr);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = SDL_GetWindowID(runner.Window());
    e.motion.x = 2 * (quit->x + quit->w / 2), e.motion.y = 2 * (quit->y + quit->h / 2);
    SDL_PushEvent(&e);
    runner.Frame();
    for (bool down : {true, false})
    {
        SDL_zero(e);
        e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        e.button.windowID = SDL_GetWindowID(runner.Window());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.down = down;
        e.button.x = 2 * (quit->x + quit->w / 2), e.button.y = 2 * (quit->y + quit->h / 2);
        SDL_PushEvent(&e);
        runner.Frame();
    }
    EXPECT_TRUE(runner.state.quit);

    // An input method's candidate window goes to the text cursor in window coordinates.
    ImGuiPlatformImeData ime;
    ime.WantVisible = true;
    ime.InputPos = ImVec2(100, 200);
    ime.InputLineHeight = 16;
    ImGui::GetPlatformIO().Platform_SetImeDataFn(ImGui::GetCurrentContext(), ImGui::GetMainViewport(), &ime);
    SDL_Rect area = {};
    int cursor = 0;
    ASSERT_TRUE(SDL_GetTextInputArea(runner.Window(), &area, &cursor)) << SDL_GetError();
    EXPECT_EQ(area.x, 200);
    EXPECT_EQ(area.y, 400);
    EXPECT_EQ(area.h, 32);
    ime.WantVisible = false;
    ImGui::GetPlatformIO().Platform_SetImeDataFn(ImGui::GetCurrentContext(), ImGui::GetMainViewport(), &ime);

    // The banner band (258.75 units) drags, in window coordinates; the
    // credits popup over it takes clicks where it is drawn.
    auto at = [&](int x, int y)
    {
        SDL_Point p = {x, y};
        return Launcher_HitTest(runner.Window(), &p, nullptr);
    };
    EXPECT_EQ(at(400, 517), SDL_HITTEST_DRAGGABLE);
    EXPECT_EQ(at(400, 518), SDL_HITTEST_NORMAL);
    runner.state.quit = false;
    ASSERT_TRUE(runner.Click("Credits"));
    runner.Frame();
    EXPECT_EQ(at(460, 400), SDL_HITTEST_NORMAL);
    EXPECT_EQ(at(10, 10), SDL_HITTEST_DRAGGABLE);
    EXPECT_EQ(at(40, 500), SDL_HITTEST_DRAGGABLE); // beside the popup (30 units in), still the banner

    // And back: exactly the window of scale 1.
    runner.Press(ImGuiKey_Escape);
    ASSERT_TRUE(Launcher_SetLayoutScale(runner.Window(), 1.0f));
    Launcher_RefitBanner(runner.state);
    runner.Frame();
    SDL_GetWindowSize(runner.Window(), &w, &h);
    EXPECT_EQ(w, 460);
    EXPECT_EQ(h, 631);
}
