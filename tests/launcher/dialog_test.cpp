// The native file dialogs, answered by the test in place of the desktop:
// every form a cancel takes changes nothing and gives the highlight back to
// the control that opened the dialog; while one is open no press reaches
// the launcher.
#include "screen_fixture.h"

#include "launcher/export_checks.h"

#include <imgui_internal.h>

namespace
{
int s_opened = -1; // the code of the dialog the screens asked for

void OpenedDialog(int code)
{
    s_opened = code;
}

// What a dialog may change.
struct Chosen
{
    std::string gameDir, sourcePath, installDir, exportSource, exportOutput;
    GameSourceKind sourceKind;
    bool sourceOk, filesReady, haveGameData;

    explicit Chosen(const LauncherState& s)
        : gameDir(s.options.gameDir), sourcePath(s.sourcePath), installDir(s.installDir),
          exportSource(s.exportSource), exportOutput(s.exportOutput), sourceKind(s.sourceKind),
          sourceOk(s.sourceOk), filesReady(s.filesReady), haveGameData(s.haveGameData)
    {
    }
    bool operator==(const Chosen&) const = default;
};

void PrintTo(const Chosen& c, std::ostream* os)
{
    *os << "game " << c.gameDir << ", source " << c.sourcePath << " (" << int(c.sourceKind)
        << (c.sourceOk ? ", ok" : "") << "), install " << c.installDir << ", export " << c.exportSource
        << " -> " << c.exportOutput;
}

class Dialogs : public Screens
{
protected:
    void SetUp() override
    {
        Screens::SetUp();
        Launcher_SetDialogStandIn(OpenedDialog);
        s_opened = -1;
        game = fs::path(TestScratchDir()) / "dialog-game";
        fs::create_directories(game / "Levels");
        PushPicked(0, game.c_str());
        runner.state.installDir = (fs::path(TestScratchDir()) / "installs").string();
        runner.state.exportOutput = (fs::path(TestScratchDir()) / "packs").string();
    }
    void TearDown() override { Launcher_SetDialogStandIn(nullptr); }

    // Answers the open dialog as the desktop's dialog would.
    void Answer(int code, const char* const* list)
    {
        Launcher_OnPathPicked((void*)(intptr_t)code, list, -1);
        runner.Frame(2);
    }

    ImGuiID NavId() const { return ImGui::GetCurrentContext()->NavId; }

    // Moves the highlight with Tab, as a keyboard user would, to the control.
    void TabTo(ImGuiID id)
    {
        for (int i = 0; i < 40 && (NavId() != id || !Launcher_HighlightedControl()); ++i)
            runner.Press(ImGuiKey_Tab);
        ASSERT_EQ(NavId(), id);
    }

    fs::path game;
};

// Where a dialog is opened from: the screen, the popup, its button.
struct Opener
{
    const char* where;
    int wizardPage; // -1: the main screen
    const char* popup;
    const char* button;
    int code;
};

const Opener kOpeners[] = {
    {"settings: game folder", -1, "Installation Settings", "Folder...", 0},
    {"settings: disc image", -1, "Installation Settings", "Disc image...", 1},
    {"settings: install folder", -1, "Installation Settings", "Change...", 2},
    {"export: game folder", -1, "Language Export", "Select Game Folder", 3},
    {"export: disc image", -1, "Language Export", "Select Game ISO", 4},
    {"export: output folder", -1, "Language Export", "Choose...", 5},
    {"wizard: game folder", 1, nullptr, "Folder...", 0},
    {"wizard: disc image", 1, nullptr, "Disc image...", 1},
    {"wizard: install folder", 2, nullptr, "Change...", 2},
};

// SDL gives a cancel (or a dialog that could not open) as no list, zenity as
// one empty name, other backends as an empty list.
const char* const kEmptyList[] = {nullptr};
const char* const kEmptyName[] = {"", nullptr};
struct Cancel
{
    const char* what;
    const char* const* list;
} const kCancels[] = {{"no list", nullptr}, {"empty list", kEmptyList}, {"empty name", kEmptyName}};
} // namespace

TEST_F(Dialogs, ACancelChangesNothingAndTheHighlightReturns)
{
    LauncherState& s = runner.state;
    fs::path image = SampleDisc("dialog.iso", true);
    for (const Opener& o : kOpeners)
    {
        SCOPED_TRACE(o.where);
        if (o.wizardPage >= 0)
        {
            ShowWizard(o.wizardPage);
            runner.Frame();
        }
        else
        {
            s.mainScreen = 1;
            runner.Frame();
            ASSERT_TRUE(runner.Click(o.popup));
            if (o.code >= 3)
                PushPicked(4, image.c_str()); // the export's controls need a source
            else if (o.code == 2)
            {
                // "Installs to" shows for a disc image that is not installed yet.
                PushPicked(1, image.c_str());
                runner.Frame();
            }
        }
        const Chosen before(s);
        for (const Cancel& c : kCancels)
        {
            SCOPED_TRACE(c.what);
            s_opened = -1;
            ASSERT_TRUE(runner.Click(o.button));
            ASSERT_EQ(s_opened, o.code);
            const ImGuiID opener = runner.Find(o.button)->id;
            EXPECT_TRUE(s.pickerOpen);
            EXPECT_FALSE(Enabled(o.button));
            EXPECT_EQ(NavId(), opener) << "the highlight left the grey opener";

            Answer(o.code, c.list);
            EXPECT_FALSE(s.pickerOpen);
            EXPECT_EQ(Chosen(s), before);
            EXPECT_TRUE(Enabled(o.button));
            EXPECT_EQ(NavId(), opener);

            // From the keyboard: Space on the highlight opens the same dialog
            // again, and after its cancel the highlight shows on its opener.
            TabTo(opener);
            s_opened = -1;
            runner.Press(ImGuiKey_Space);
            ASSERT_EQ(s_opened, o.code);
            Answer(o.code, c.list);
            EXPECT_EQ(Chosen(s), before);
            const LauncherNavItem* highlighted = Launcher_HighlightedControl();
            ASSERT_NE(highlighted, nullptr);
            EXPECT_EQ(highlighted->id, opener);
        }
        if (o.popup)
        {
            runner.Press(ImGuiKey_Escape);
            ASSERT_FALSE(runner.PopupOpen(o.popup));
        }
    }
}

TEST_F(Dialogs, NoPressReachesTheLauncherWhileADialogIsOpen)
{
    LauncherState& s = runner.state;
    const Uint32 window = SDL_GetWindowID(runner.Window());
    auto key = [&](SDL_Keycode code, SDL_Scancode scancode)
    {
        for (bool down : {true, false})
        {
            SDL_Event e;
            SDL_zero(e);
            e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
            e.key.windowID = window;
            e.key.key = code;
            e.key.scancode = scancode;
            e.key.down = down;
            SDL_PushEvent(&e);
            runner.Frame(2);
        }
    };
    auto click = [&](const char* label)
    {
        const ScreenItem* item = runner.Find(label);
        ASSERT_NE(item, nullptr) << label;
        SDL_Event motion;
        SDL_zero(motion);
        motion.type = SDL_EVENT_MOUSE_MOTION;
        motion.motion.windowID = window;
        motion.motion.x = item->x + item->w / 2;
        motion.motion.y = item->y + item->h / 2;
        SDL_PushEvent(&motion);
        runner.Frame(2);
        for (bool down : {true, false})
        {
            SDL_Event e;
            SDL_zero(e);
            e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
            e.button.windowID = window;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.down = down;
            e.button.clicks = 1;
            e.button.x = item->x + item->w / 2;
            e.button.y = item->y + item->h / 2;
            SDL_PushEvent(&e);
            runner.Frame(2);
        }
    };

    ASSERT_TRUE(runner.Click("Installation Settings"));
    ASSERT_TRUE(runner.Click("Folder..."));
    ASSERT_TRUE(s.pickerOpen);
    // Escape would close the popup, Up then Space press another control,
    // a click on Close close it, Enter start the game.
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    key(SDLK_UP, SDL_SCANCODE_UP);
    key(SDLK_SPACE, SDL_SCANCODE_SPACE);
    click("Close");
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_TRUE(runner.PopupOpen("Installation Settings"));
    EXPECT_FALSE(s.play || s.quit);
    EXPECT_EQ(runner.Find("Folder...")->id, ImGui::GetCurrentContext()->NavId);
    EXPECT_EQ(s_opened, 0); // no other dialog asked for

    // Once it has answered the same presses act again.
    Answer(0, kEmptyName);
    click("Close");
    EXPECT_FALSE(runner.PopupOpen("Installation Settings"));
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(s.quit);
}

TEST(ExportChecks, OutputFolders)
{
    fs::path scratch = fs::path(TestScratchDir()) / "export-checks";
    fs::create_directories(scratch / "there");
    std::ofstream(scratch / "file") << "x";
    struct Case
    {
        std::string folder;
        const char* problem; // the start of it; null when the export may write there
    } const cases[] = {
        {"", "Choose the folder"},
        {"packs", "The folder to export to must be a full path"},
        {"./packs", "The folder to export to must be a full path"},
        {(scratch / "there").string(), nullptr},
        {(scratch / "there").string() + "/", nullptr},
        {(scratch / "there" / "Languages").string(), nullptr}, // made by the export, as the default is
        {(scratch / "there" / "Languages").string() + "/", nullptr},
        {(scratch / "gone" / "Languages").string(), "The folder to export to is not there"},
        {(scratch / "file").string(), "The export's target is not a folder"},
    };
    for (const Case& c : cases)
    {
        const char* problem = ExportChecks_OutputProblem(c.folder);
        if (!c.problem)
            EXPECT_EQ(problem, nullptr) << c.folder << ": " << problem;
        else
            EXPECT_THAT(problem, ::testing::StartsWith(c.problem)) << c.folder;
    }
}

TEST(ExportChecks, PackNames)
{
    std::string longest = "a";
    for (int i = 0; i < 127; ++i) longest += "\xc3\xa9"; // é, two bytes each
    ASSERT_EQ(longest.size(), kPackNameMaxBytes);
    struct Case
    {
        std::string typed, name;
        const char* problem;
    } const cases[] = {
        {"French", "French", nullptr},
        {"  French pack \t", "French pack", nullptr},
        {"", "", "Give the pack a name."},
        {" ", "", "Give the pack a name."},
        {" \t ", "", "Give the pack a name."},
        {longest, longest, nullptr},
        {" " + longest + " ", longest, nullptr},
        {longest + "b", "", "The pack name is too long"},
        {std::string(300, 'x'), "", "The pack name is too long"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("'" + c.typed + "'");
        const char* problem = nullptr;
        EXPECT_EQ(ExportChecks_PackName(c.typed, &problem), c.name);
        if (!c.problem)
            EXPECT_EQ(problem, nullptr);
        else
            EXPECT_THAT(problem, ::testing::StartsWith(c.problem));
    }
}
