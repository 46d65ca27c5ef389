// The native file dialogs, answered by the test in place of the desktop:
// every form a cancel takes changes nothing and gives the highlight back to
// the control that opened the dialog; while one is open no press reaches
// the launcher.
#include "screen_fixture.h"

#include "launcher/dialog_end.h"
#include "launcher/export_checks.h"

#include <imgui_internal.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
int s_opened = -1;        // the code of the dialog the screens asked for
void* s_answer = nullptr; // what its answer is to carry

void OpenedDialog(int code, void* answer)
{
    s_opened = code;
    s_answer = answer;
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
    void TearDown() override
    {
        Launcher_SetDialogStandIn(nullptr);
        SDL_SetEventFilter(nullptr, nullptr);
        DialogEnd_SetLimits(kDialogGraceNs, kDialogTimeoutNs);
    }

    // Answers a dialog as the desktop's dialog would, by default the last
    // one opened.
    void Answer(const char* const* list, void* answer = s_answer)
    {
        Launcher_OnPathPicked(answer, list, -1);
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

            Answer(c.list);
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
            Answer(c.list);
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
    Answer(kEmptyName);
    click("Close");
    EXPECT_FALSE(runner.PopupOpen("Installation Settings"));
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(s.quit);
}

namespace
{
// Stands in for the process that shows a native dialog: a child of the
// test in the test's own process group, as SDL starts the dialog's helper.
class HelperProcess
{
public:
    HelperProcess() = default;
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    ~HelperProcess() { End(); }

    bool Start()
    {
        const char* const args[] = {"sleep", "600", nullptr};
        return posix_spawnp(&m_pid, "sleep", nullptr, nullptr, const_cast<char* const*>(args), environ) == 0;
    }
    // Gone, and collected, without having answered.
    void End()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
};

// The event that would wake the frame loop is lost, as in a full queue.
bool SDLCALL DropPathPicked(void*, SDL_Event* event)
{
    return event->type != Launcher_PathPickedEvent();
}

struct Unanswered
{
    const char* what;
    bool wakeUpLost;  // the answer comes, but no event tells of it
    bool helper;      // a helper process shows the dialog, then ends without an answer
    Uint64 timeoutNs; // how long a dialog may stay open
};
const Unanswered kUnanswered[] = {
    {"the wake-up event lost", true, false, kDialogTimeoutNs},
    {"the helper gone without an answer", false, true, kDialogTimeoutNs},
    {"no answer for too long", false, false, SDL_NS_PER_SECOND},
};
constexpr Uint64 kTestGraceNs = SDL_NS_PER_SECOND / 10;
} // namespace

// However a dialog fails to answer, the window is given back: the controls
// and the highlight, as after a cancel. An answer that comes later is still
// the player's choice, and closes no dialog opened since.
TEST_F(Dialogs, ADialogThatDoesNotAnswerHoldsTheWindowNoLonger)
{
    LauncherState& s = runner.state;
    const fs::path other = fs::path(TestScratchDir()) / "dialog-other-game";
    fs::create_directories(other / "Levels");
    const char* const otherList[] = {other.c_str(), nullptr};
    auto framesFor = [&](Uint64 ns, bool untilClosed)
    {
        for (const Uint64 end = SDL_GetTicksNS() + ns;
             SDL_GetTicksNS() < end && !(untilClosed && !s.pickerOpen);)
        {
            runner.Frame();
            SDL_Delay(10);
        }
    };

    ASSERT_TRUE(runner.Click("Installation Settings"));
    for (const Unanswered& u : kUnanswered)
    {
        SCOPED_TRACE(u.what);
        PushPicked(0, game.c_str());
        DialogEnd_SetLimits(kTestGraceNs, u.timeoutNs);
        const Chosen before(s);
        HelperProcess helper;
        s_opened = -1;
        ASSERT_TRUE(runner.Click("Folder..."));
        ASSERT_EQ(s_opened, 0);
        void* const first = s_answer;
        const ImGuiID opener = runner.Find("Folder...")->id;
        if (u.helper)
        {
            ASSERT_TRUE(helper.Start());
        }
        if (u.wakeUpLost) SDL_SetEventFilter(DropPathPicked, nullptr);
        // Long past the grace, and still open while its helper shows it.
        framesFor(5 * kTestGraceNs, false);
        EXPECT_TRUE(s.pickerOpen);

        if (u.wakeUpLost) Launcher_OnPathPicked(first, otherList, -1);
        helper.End();
        framesFor(10 * SDL_NS_PER_SECOND, true);
        SDL_SetEventFilter(nullptr, nullptr);
        ASSERT_FALSE(s.pickerOpen);
        EXPECT_TRUE(Enabled("Folder..."));
        EXPECT_EQ(NavId(), opener);
        if (u.wakeUpLost)
        {
            EXPECT_EQ(s.options.gameDir, other.string());
            continue;
        }
        EXPECT_EQ(Chosen(s), before);

        ASSERT_TRUE(runner.Click("Folder..."));
        ASSERT_TRUE(s.pickerOpen);
        void* const second = s_answer;
        Answer(otherList, first);
        EXPECT_EQ(s.options.gameDir, other.string());
        EXPECT_TRUE(s.pickerOpen) << "the late answer closed the dialog opened since";
        Answer(kEmptyName, second);
        EXPECT_FALSE(s.pickerOpen);
        EXPECT_EQ(s.options.gameDir, other.string());
    }
}

// A controller's press waits for the dialog like any other, and once it
// has answered the controller carries on from the control that opened it.
TEST_F(Dialogs, AControllerPressWaitsForTheDialog)
{
    LauncherState& s = runner.state;
    VirtualPad pad;
    ASSERT_TRUE(pad.Attach(runner)) << SDL_GetError();
    ASSERT_TRUE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);
    ASSERT_TRUE(runner.Click("Installation Settings"));
    const ImGuiID folder = runner.Find("Folder...")->id;
    // To the button with the controller alone; the click left no cursor.
    for (SDL_GamepadButton button : {SDL_GAMEPAD_BUTTON_DPAD_DOWN, SDL_GAMEPAD_BUTTON_DPAD_UP})
        for (int i = 0; i < 8 && !(NavId() == folder && ImGui::GetIO().NavVisible); ++i) pad.Press(button);
    ASSERT_EQ(NavId(), folder);
    s_opened = -1;
    pad.Press(SDL_GAMEPAD_BUTTON_SOUTH);
    ASSERT_EQ(s_opened, 0);
    ASSERT_TRUE(s.pickerOpen);
    const Chosen before(s);

    // Down then A would press another control, B close the popup.
    s_opened = -1;
    for (SDL_GamepadButton button :
         {SDL_GAMEPAD_BUTTON_DPAD_DOWN, SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_EAST,
          SDL_GAMEPAD_BUTTON_DPAD_UP, SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_START})
        pad.Press(button);
    EXPECT_TRUE(runner.PopupOpen("Installation Settings"));
    EXPECT_EQ(NavId(), folder);
    EXPECT_EQ(s_opened, -1);
    EXPECT_EQ(Chosen(s), before);
    EXPECT_FALSE(s.play || s.quit);

    Answer(kEmptyName);
    ASSERT_NE(Launcher_HighlightedControl(), nullptr);
    EXPECT_EQ(Launcher_HighlightedControl()->id, folder);
    pad.Press(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(s_opened, 0);
    Answer(kEmptyName);
    pad.Press(SDL_GAMEPAD_BUTTON_EAST);
    EXPECT_FALSE(runner.PopupOpen("Installation Settings"));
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
