#include "launcher/app.h"
#include "launcher/i18n.h"

#include "launcher/app_id.h"
#include "launcher/dialog_end.h"
#include "launcher/dialog_gate.h"
#include "launcher/display_lost.h"
#include "launcher/display_scale.h"
#include "launcher/drive_watch.h"
#include "launcher/extract_view.h"
#include "launcher/game_start.h"
#include "launcher/popup_langexport.h"
#include "launcher/highlight.h"
#include "launcher/look.h"
#include "launcher/screen_main.h"
#include "launcher/screen_setup.h"
#include "launcher/screen_shared.h"
#include "launcher/session_end.h"
#include "launcher/source_check.h"
#include "launcher/test_hooks.h"
#include "launcher/save_store.h"
#include "launcher/widgets.h"
#include "disc/disc.h"
#include "extract/install_source.h"
#include "resources/png_io.h"
#include "resources/resources.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

// Decoding the large banner takes longer than anything else at start-up but
// needs no window: it runs while SDL starts and the window opens.
struct DecodedArtwork
{
    PngImage banner, icon;
    std::string bannerError, iconError;
    bool bannerOk = false, iconOk = false;
};

static void decodeArtwork(DecodedArtwork* out)
{
    out->bannerOk = Png_Decode(g_gzwBannerPng, g_gzwBannerPngSize, out->banner, &out->bannerError);
    out->iconOk = Png_Decode(g_gzwIconPng, g_gzwIconPngSize, out->icon, &out->iconError);
}

static SDL_Surface* artworkSurface(bool ok, const PngImage& image, const std::string& error)
{
    if (ok) return Png_ToSurface(image);
    SDL_SetError("PNG: %s", error.c_str());
    return nullptr;
}

// The banner is drawn across the window at its pixel size every frame;
// shrinking it once here, with every source pixel counted, looks better than
// sampling the large picture each frame and costs the renderer far less.
static PngImage fitBanner(SDL_Window* window, const PngImage& banner)
{
    int w = 0, h = 0;
    if (!SDL_GetWindowSizeInPixels(window, &w, &h) || w <= 0) return banner;
    return Png_Shrink(banner, w, (int)std::ceil(Launcher_BannerHeight((float)w)));
}

static SDL_Texture* bannerTexture(SDL_Renderer* renderer, SDL_Surface* surface)
{
    SDL_Texture* texture = surface ? SDL_CreateTextureFromSurface(renderer, surface) : nullptr;
    SDL_DestroySurface(surface);
    if (!texture)
    {
        SDL_Log("TansyLauncher: banner: %s", SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    return texture;
}

static void setIcon(SDL_Window* window, SDL_Surface* surface)
{
    if (!surface || !SDL_SetWindowIcon(window, surface))
        SDL_Log("TansyLauncher: app icon: %s", SDL_GetError());
    SDL_DestroySurface(surface);
}

SDL_Texture* Launcher_LoadBanner(SDL_Renderer* renderer)
{
    PngImage image;
    std::string error;
    bool ok = Png_Decode(g_gzwBannerPng, g_gzwBannerPngSize, image, &error);
    SDL_Window* window = SDL_GetRenderWindow(renderer);
    return bannerTexture(renderer, artworkSurface(ok, window ? fitBanner(window, image) : image, error));
}

void Launcher_RefitBanner(LauncherState& state)
{
    SDL_Renderer* renderer = SDL_GetRenderer(state.window);
    int w = 0, h = 0;
    float textureW = 0, textureH = 0;
    if (!renderer || !SDL_GetWindowSizeInPixels(state.window, &w, &h)) return;
    if (state.banner && SDL_GetTextureSize(state.banner, &textureW, &textureH) && (int)textureW == w) return;
    if (state.banner) SDL_DestroyTexture(state.banner);
    state.banner = Launcher_LoadBanner(renderer);
}

// ---- State --------------------------------------------------------------------

void Launcher_ProbeRenderers(LauncherState& state)
{
    state.renderers = Launcher_Renderers();
    state.renderersProbed = true;
    state.rendererIndex = 0;
    for (size_t i = 0; i < state.renderers.size(); ++i)
        if (strcmp(state.renderers[i]->name, state.options.renderer) == 0) state.rendererIndex = (int)i;
}

void Launcher_InitState(LauncherState& state)
{
    Launcher_InitStateWithoutRenderers(state);
    Launcher_ProbeRenderers(state);
}

void Launcher_InitStateWithoutRenderers(LauncherState& state)
{
    Options_SetDefaults(&state.options);
    Options_LoadSaved(&state.options);
    const GameOptions& o = state.options;

    state.resolutions = Launcher_Resolutions(o);
    state.resolutionIndex = 0;
    for (size_t i = 0; i < state.resolutions.size(); ++i)
        if (state.resolutions[i] == Resolution{o.width, o.height}) state.resolutionIndex = (int)i;
    state.scenes = s_scenes;
    state.sceneCount = kSceneCount;
    state.sceneIndex = 0;
    for (int i = 0; i < kSceneCount; ++i)
        if (s_scenes[i].level == o.startLevel) state.sceneIndex = i;
    state.fullscreen = o.fullscreen != 0;

    std::string folder = o.gameDir[0] ? std::string(o.gameDir) : Launcher_DefaultGameDir();
    state.gameDirProblem = Launcher_GameFolderProblem(folder.c_str());
    state.haveGameData = state.gameDirProblem == nullptr;
    state.sourceKind = GameSourceKind::Folder;
    state.sourcePath = folder;
    state.sourceOk = state.filesReady = state.haveGameData;
    // A folder kept from before PlayStation folders were refused.
    state.sourceProblem = state.gameDirProblem == Launcher_PsxFolderRefusal() ? state.gameDirProblem : "";
    state.installDir = Save_Dir();
    state.mainScreen = state.haveGameData ? 1 : 0;
    // Told at once, before any choice made in the launcher is lost with it.
    int reason = 0;
    state.saveDirProblem = Save_CheckDir(Save_Dir(), &reason) == SAVE_OK ? "" : strerror(reason);
}

// ---- Portable install ---------------------------------------------------------------

// The key folder beside the launcher, or empty. The game learns it only from
// the environment it is started with.
static std::string s_portableSaveDir;

// Before anything reads the key store, which keeps the folder it first found.
static void choosePortableSaveDir()
{
    char dir[1024];
    if (!Save_PortableDirFrom(getenv("GZW_SAVE_DIR"), SDL_GetBasePath(), dir)) return;
    Save_SetDir(dir);
    s_portableSaveDir = dir;
    Options_SetPortableRoot(SDL_GetBasePath());
}

// A source chosen anew (even the same archive again) is listed anew: an
// image chosen in the archive before is the player's to choose again.
static void forgetArchiveChoice(LauncherState& state)
{
    Launcher_StopArchiveCheck();
    state.archiveImages.clear();
    state.archiveImage.clear();
}

// An archive's check runs on a thread (see Launcher_StartArchiveCheck); the
// source line says so until it has ended.
static void checkArchive(LauncherState& state)
{
    state.sourceOk = false;
    state.sourceProblem = Launcher_ReadingArchive();
    state.filesReady = false;
    Launcher_StartArchiveCheck(state.sourcePath, state.archiveImage);
}

// The ended check's answer, when it is still about the source shown.
static void takeArchiveCheck(LauncherState& state)
{
    ArchiveCheck check;
    if (!Launcher_TakeArchiveCheck(check)) return;
    if (state.sourceKind != GameSourceKind::Archive || state.sourcePath != check.path ||
        state.archiveImage != check.wanted)
        return;
    state.sourceOk = check.ok;
    state.archiveImages = std::move(check.images);
    state.sourceProblem = std::move(check.problem);
    state.filesReady = false;
}

// A drive, chosen from the list or as the folder or file of its disc: its
// disc is installed like an image, never used in place. The list offers
// only a drive whose disc it has just found readable; another is asked.
static void chooseDrive(LauncherState& state, const std::string& device, bool listedReadable)
{
    Extract_SourcePicked(state);
    forgetArchiveChoice(state);
    state.sourcePath = device;
    state.sourceKind = GameSourceKind::Drive;
    state.sourceProblem.clear();
    state.sourceOk = listedReadable || Launcher_CheckDrive(device.c_str(), state.sourceProblem);
    state.filesReady = false;
    // What it was just found to hold stands until the drive is listed again.
    if (!listedReadable) DriveWatch_Outdate();
}

// One of an archive's several disc images, chosen from their list: the
// archive is listed again for it, as it may have changed since.
static void chooseArchiveImage(LauncherState& state, const char* entry)
{
    if (state.sourceKind != GameSourceKind::Archive || Extract_Running()) return;
    Extract_SourcePicked(state);
    state.archiveImage = entry;
    checkArchive(state);
}

static void chooseFolder(LauncherState& state, const char* path)
{
    const InstallSource source = Install_ClassifySource(path);
    if (source.kind == InstallSourceKind::DriveMount || source.kind == InstallSourceKind::Drive)
        return chooseDrive(state, source.device, false);
    forgetArchiveChoice(state);
    state.sourcePath = path;
    state.sourceKind = GameSourceKind::Folder;
    if (source.kind == InstallSourceKind::PsxFolder)
    {
        // Never the game's folder: the one chosen before stays.
        state.sourceOk = false;
        state.sourceProblem = Launcher_PsxFolderRefusal();
        return;
    }
    state.sourceProblem.clear();
    SDL_strlcpy(state.options.gameDir, path, sizeof state.options.gameDir);
    state.gameDirProblem = Launcher_GameFolderProblem(state.options.gameDir);
    state.haveGameData = state.gameDirProblem == nullptr;
    state.sourceOk = state.filesReady = state.haveGameData;
}

void Launcher_ApplyPickedPath(LauncherState& state, int code, const char* path)
{
    // No path is a cancel, whatever form the dialog gave it.
    if (!path || !*path) return;
    switch (code)
    {
        case 0:
            chooseFolder(state, path);
            break;
        case 1:
            // A drive's device picked as a file is the drive.
            if (Install_ClassifySource(path).kind == InstallSourceKind::Drive)
            {
                chooseDrive(state, path, false);
                break;
            }
            Extract_SourcePicked(state);
            forgetArchiveChoice(state);
            state.sourcePath = path;
            state.sourceKind = Launcher_DiscImageKind(path);
            if (state.sourceKind == GameSourceKind::Archive)
            {
                checkArchive(state);
                break;
            }
            state.sourceOk = Launcher_CheckSource(state.sourceKind, path, state.sourceProblem);
            state.filesReady = false;
            break;
        case kDriveChosen:
            chooseDrive(state, path, true);
            break;
        case kArchiveImageChosen:
            chooseArchiveImage(state, path);
            break;
        case 2:
            state.installDir = path;
            break;
        case 3:
            state.exportSource = path;
            state.exportSourceChanged = true;
            break;
        case 4:
            state.exportSource = Launcher_DiscBinPath(path);
            state.exportSourceChanged = true;
            break;
        case 5:
            state.exportOutput = path;
            break;
    }
}

// The answers of the native dialogs, woken for or not; and a dialog that
// will not answer is let go.
static void takeDialogAnswers(LauncherState& state)
{
    DialogAnswer answer;
    while (DialogEnd_Take(answer))
    {
        if (answer.closesDialog) state.pickerOpen = false;
        Launcher_ApplyPickedPath(state, answer.code, answer.path.c_str());
    }
    if (state.pickerOpen && DialogEnd_GivenUp()) state.pickerOpen = false;
}

bool Launcher_HandleEvent(LauncherState& state, const SDL_Event& event, Uint32 updateEventType)
{
    const SDL_Event inUnits = Launcher_EventInLayoutUnits(event);
    if (!DialogGate_Holds(event, state.pickerOpen)) ImGui_ImplSDL3_ProcessEvent(&inUnits);
    // Moved to a display of another scale: the window takes its new size and
    // the banner its new resolution before the next frame is drawn.
    if (Launcher_FollowingDisplayScale() && state.window &&
        (event.type == SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED ||
         event.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED))
    {
        if (event.type == SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED) Launcher_FollowDisplayScale(state.window);
        Launcher_RefitBanner(state);
    }
    if (event.type == SDL_EVENT_QUIT || event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) return false;
    if (updateEventType && event.type == updateEventType && event.user.data1)
    {
        UpdateInfo* info = (UpdateInfo*)event.user.data1;
        memcpy(&state.update, info, sizeof(UpdateInfo));
        UpdateCheck_Free(info);
        state.updateAvailable = true;
    }
    else if (event.type == Launcher_PathPickedEvent())
        takeDialogAnswers(state);
    return true;
}

// ---- Frame ----------------------------------------------------------------------

// The platform backend reports the window in window coordinates; the layout
// is drawn in units, each `scale` coordinates wide. Telling Dear ImGui that the
// frame buffer holds scale times as many pixels makes it rasterise text and
// draw lines at the larger size instead of enlarging a small picture.
static void frameInLayoutUnits(int firstNewEvent)
{
    const float scale = Launcher_LayoutScale();
    if (scale == 1.0f) return;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
    io.DisplayFramebufferScale =
        ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
    // Without a motion event the backend places the pointer from the global
    // mouse state, in window coordinates too.
    ImVector<ImGuiInputEvent>& queue = ImGui::GetCurrentContext()->InputEventsQueue;
    for (int i = firstNewEvent; i < queue.Size; ++i)
        if (queue[i].Type == ImGuiInputEventType_MousePos && queue[i].MousePos.PosX != -FLT_MAX)
            queue[i].MousePos.PosX /= scale, queue[i].MousePos.PosY /= scale;
}

void Launcher_BuildFrame(LauncherState& state)
{
    takeDialogAnswers(state);
    takeArchiveCheck(state);
    ImGui_ImplSDLRenderer3_NewFrame();
    const int firstNewEvent = ImGui::GetCurrentContext()->InputEventsQueue.Size;
    ImGui_ImplSDL3_NewFrame();
    DialogGate_BeginFrame(state.pickerOpen);
    DialogGate_DropPolledPresses(firstNewEvent);
    frameInLayoutUnits(firstNewEvent);
    if (Launcher_VirtualGamepad()) ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    Launcher_NoteNavigation();
    Launcher_FrameItems().clear();
    ImGui::NewFrame();
    Launcher_NoteInput();
    Launcher_ClearPopupRect();

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    if (state.mainScreen)
        ScreenMain_Draw(state);
    else
        ScreenSetup_Draw(state);
    ImGui::End();
    DriveWatch_EndFrame();
    Launcher_KeepOneHighlighted();
    ImGui::Render();
}

void Launcher_RenderFrame(SDL_Renderer* renderer)
{
    ImGuiIO& io = ImGui::GetIO();
    SDL_SetRenderScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
    SDL_SetRenderDrawColor(renderer, 20, 20, 24, 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
    SDL_RenderPresent(renderer);
    Launcher_ShowPopupRect();
}

// ---- Starting the game ------------------------------------------------------------

void Launcher_StoreSelections(LauncherState& state)
{
    GameOptions& o = state.options;
    if (state.rendererIndex >= 0 && state.rendererIndex < (int)state.renderers.size())
        SDL_strlcpy(o.renderer, state.renderers[state.rendererIndex]->name, sizeof o.renderer);
    if (state.resolutionIndex >= 0 && state.resolutionIndex < (int)state.resolutions.size())
    {
        o.width = state.resolutions[state.resolutionIndex].width;
        o.height = state.resolutions[state.resolutionIndex].height;
    }
    o.fullscreen = state.fullscreen ? 1 : 0;
    if (state.scenes && state.sceneIndex >= 0 && state.sceneIndex < state.sceneCount)
        o.startLevel = state.scenes[state.sceneIndex].level;
}

std::string Launcher_GameExecutable(const char* basePath)
{
    if (!basePath) return "TansyD3D";
    std::string base = basePath;
    static const char kBundle[] = ".app/Contents/";
    size_t bundle = base.find(kBundle);
    if (bundle != std::string::npos) return base.substr(0, bundle + sizeof kBundle - 1) + "MacOS/TansyD3D";
    std::string path = base + "TansyD3D";
    return path.size() < 4096 ? path : "TansyD3D";
}

bool Launcher_StartGame(LauncherState& state)
{
    Launcher_StoreSelections(state);
    // The game starts with the chosen options even when they cannot be kept.
    Launcher_SaveOptions(state);

    std::string exe = Launcher_GameExecutable(SDL_GetBasePath());
    static char slots[10][OPTIONS_ARG_SIZE];
    int n = Options_ToArgs(&state.options, &slots[0][0], 10);
    const char* args[12] = {exe.c_str()};
    for (int i = 0; i < n; ++i) args[i + 1] = slots[i];
    args[n + 1] = nullptr;

    std::string reason;
    if (GameStart_Spawn(exe, args, s_portableSaveDir, reason)) return true;
    char message[4200];
    SDL_snprintf(message, sizeof message, _("The game could not be started:\n%s\n\n%s"), exe.c_str(),
                 reason.c_str());
    SDL_Log("TansyLauncher: %s", message);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, LAUNCHER_BOX_TITLE, message, state.window);
    return false;
}

// ---- Entry --------------------------------------------------------------------------

FrameWait Launcher_FrameWait(Uint64 now, Uint64 lastActivity, bool hidden)
{
    if (hidden) return FrameWait::Event;
    return now - lastActivity < kActiveNs ? FrameWait::Refresh : FrameWait::Timeout;
}

uint64_t Launcher_DrawDataHash()
{
    // FNV-1a over every vertex, index and command of the frame's draw lists.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* data, size_t size)
    {
        const uint8_t* p = (const uint8_t*)data;
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    const ImDrawData* draw = ImGui::GetDrawData();
    if (!draw) return 0;
    for (const ImDrawList* list : draw->CmdLists)
    {
        mix(list->VtxBuffer.Data, (size_t)list->VtxBuffer.Size * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, (size_t)list->IdxBuffer.Size * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer)
        {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            // The texture's record, not its id: glyphs baked at a new size
            // (a new display scale) can make a texture that gets its id
            // only when this frame is rendered.
            mix(&cmd.TexRef._TexData, sizeof cmd.TexRef._TexData);
            mix(&cmd.TexRef._TexID, sizeof cmd.TexRef._TexID);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
        }
    }
    return h;
}

bool Launcher_Busy()
{
    return Extract_Running() || PopupLangExport_Busy() || Launcher_ArchiveCheckRunning();
}

bool Launcher_InputQueued()
{
    return ImGui::GetCurrentContext()->InputEventsQueue.Size > 0;
}

Sint32 Launcher_BlinkWaitMs(float cursorAnim)
{
    // Dear ImGui shows the cursor while the time is below 0 (just after a
    // key) and then for the first 0.8 s of every 1.2 s.
    float next;
    if (cursorAnim < 0.0f)
        next = 0.8f - cursorAnim;
    else
    {
        float t = std::fmod(cursorAnim, 1.2f);
        next = t < 0.8f ? 0.8f - t : 1.2f - t;
    }
    return (Sint32)std::ceil(next * 1000.0f) + 1; // a little after, never just before
}

Sint32 Launcher_IdleWaitMs()
{
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiInputTextState* edit =
        io.WantTextInput ? ImGui::GetInputTextState(ImGui::GetActiveID()) : nullptr;
    if (!edit || !io.ConfigInputTextCursorBlink) return kIdleRefreshMs;
    return SDL_min(Launcher_BlinkWaitMs(edit->CursorAnim), kIdleRefreshMs);
}

// Without vertical sync (virtual displays, some virtual machines) presenting
// returns at once; waiting out the rest of a refresh period keeps the loop
// from spinning a core. With vertical sync the present has already waited.
static void waitForNextRefresh(SDL_Window* window, Uint64 frameStart)
{
    float hz = 60.0f;
    if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window)))
        if (mode->refresh_rate >= 24.0f) hz = mode->refresh_rate;
    Uint64 period = (Uint64)(1e9 / hz);
    Uint64 spent = SDL_GetTicksNS() - frameStart;
    if (spent < period) SDL_DelayPrecise(period - spent);
}

int Launcher_Run(int, char**)
{
    I18n_Init(nullptr);
    choosePortableSaveDir();
    // The window's application id (Wayland's app_id, X11's WM_CLASS) is the
    // desktop entry's name: the desktop shows the entry's name and icon for it.
    SDL_SetAppMetadata("Quillmere", QUILLMERE_VERSION, QUILLMERE_APP_ID);
    DecodedArtwork artwork;
    std::thread decoder(decodeArtwork, &artwork);
    if (!SDL_Init(SDL_INIT_VIDEO))
    {
        decoder.join();
        SDL_Log("TansyLauncher: %s", SDL_GetError());
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, LAUNCHER_BOX_TITLE, SDL_GetError(), nullptr);
        return 1;
    }
    DisplayLost_Watch();
    Launcher_PathPickedEvent();
    Uint32 updateEventType = SDL_RegisterEvents(1);

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // Hidden until it has the size its display's scale asks for.
    if (!SDL_CreateWindowAndRenderer(
            LAUNCHER_TITLE, kLauncherWidth, kLauncherHeight,
            SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIGH_PIXEL_DENSITY | SDL_WINDOW_HIDDEN, &window, &renderer))
    {
        decoder.join();
        SDL_Log("TansyLauncher: %s", SDL_GetError());
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, LAUNCHER_BOX_TITLE, SDL_GetError(), nullptr);
        SDL_Quit();
        return 1;
    }
    Launcher_FollowDisplayScale(window);
    // Centred at its final size, as it was created centred at scale 1.
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_ShowWindow(window);
    decoder.join();
    SDL_Texture* banner = bannerTexture(
        renderer, artworkSurface(artwork.bannerOk, fitBanner(window, artwork.banner), artwork.bannerError));
    SDL_SetRenderVSync(renderer, 1);
    SDL_SetWindowHitTest(window, Launcher_HitTest, nullptr);
    setIcon(window, artworkSurface(artwork.iconOk, artwork.icon, artwork.iconError));
    artwork = DecodedArtwork();
    Launcher_SetupImGui(window, renderer);

    LauncherState* state = new LauncherState();
    state->window = window;
    state->banner = banner;
    Launcher_InitStateWithoutRenderers(*state);
    if (state->options.checkUpdates != 0)
        UpdateCheck_Start(QUILLMERE_UPDATE_REPO, QUILLMERE_VERSION, updateEventType);

    bool running = true, firstFrame = true;
    Uint64 lastActivity = SDL_GetTicksNS();
    uint64_t lastDrawn = 0;
    SessionEnd_Watch();
    while (running && !state->quit)
    {
        SDL_Event event;
        const bool hidden = (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
        const FrameWait wait = Launcher_FrameWait(SDL_GetTicksNS(), lastActivity, hidden);
        // When nothing moves the loop sleeps in the event queue, so the first
        // frame after an event is still drawn at once.
        if (wait != FrameWait::Refresh &&
            (wait == FrameWait::Event ? SDL_WaitEvent(&event)
                                      : SDL_WaitEventTimeout(&event, Launcher_IdleWaitMs())))
        {
            if (!Launcher_HandleEvent(*state, event, updateEventType)) running = false;
            lastActivity = SDL_GetTicksNS();
        }
        Uint64 frameStart = SDL_GetTicksNS();
        while (SDL_PollEvent(&event))
        {
            if (!Launcher_HandleEvent(*state, event, updateEventType)) running = false;
            lastActivity = frameStart;
        }
        Launcher_BuildFrame(*state);
        // Dear ImGui takes fast input a little per frame (a key's press and
        // its release never in the same one) and keeps the rest queued. The
        // frames that take it are built, not drawn, right away: a burst of
        // typing shows at once, and a key pressed after it acts at once.
        for (int i = 0; i < kCatchUpFrames && Launcher_InputQueued(); ++i) Launcher_BuildFrame(*state);
        // An idle refresh that draws exactly what is on screen is not
        // presented: rendering (in software on many systems) is the cost.
        uint64_t drawn = Launcher_DrawDataHash();
        if (wait == FrameWait::Refresh || drawn != lastDrawn) Launcher_RenderFrame(renderer);
        lastDrawn = drawn;
        if (Launcher_Busy()) lastActivity = SDL_GetTicksNS();
        if (firstFrame)
        {
            // For the start-up benchmark (SDL_LOGGING=app=debug shows it).
            SDL_LogDebug(SDL_LOG_CATEGORY_APPLICATION, "TansyLauncher: first frame presented");
            firstFrame = false;
            // Probing the GPU drivers loads them all, which takes longer than
            // anything else at start-up, and looking for controllers walks
            // the input devices; the window is on screen meanwhile. The
            // controllers found arrive as events, which the backend takes.
            Launcher_ProbeRenderers(*state);
            if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD))
                SDL_Log("TansyLauncher: controllers: %s", SDL_GetError());
            lastActivity = SDL_GetTicksNS();
        }
        if (state->play)
        {
            if (!state->renderersProbed) Launcher_ProbeRenderers(*state);
            // A game that cannot start was explained in a message box; the
            // player stays on the main screen to put it right.
            if (state->renderers.empty() || Launcher_StartGame(*state)) break;
            state->play = false;
            lastActivity = SDL_GetTicksNS();
        }
        if (wait == FrameWait::Refresh) waitForNextRefresh(window, frameStart);
    }

    DialogEnd_Shutdown();
    UpdateCheck_Stop();
    Extract_Shutdown();
    PopupLangExport_Shutdown();
    Launcher_StopArchiveCheck();
    DriveWatch_Shutdown();
    SessionEnd_Unwatch();

    Launcher_ShutdownImGui();
    if (state->banner) SDL_DestroyTexture(state->banner);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    delete state;
    return 0;
}
