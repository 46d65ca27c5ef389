// The window in each of its languages: the catalogues are found beside the
// build's programs, the locale picks the one gettext would, numbers and
// counts take the language's forms, and every screen, popup and wizard page
// fits, at display scales 1 and 2, with no text cut off or running into
// another control.
#include "launcher/app.h"
#include "launcher/display_scale.h"
#include "launcher/extract_view.h"
#include "launcher/i18n.h"
#include "launcher/screen_runner.h"
#include "screen_tour.h"
#include "test_save_dir.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const char* const kLanguages[] = {"en", "fr", "es", "it", "de", "nl", "pt_BR"};

// Puts the environment back and English in place after each case: the
// language is the process's.
class Language : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
        I18n_Init("en");
    }
};

std::string VisibleLabel(const std::string& label)
{
    size_t hidden = label.find("##");
    return hidden == std::string::npos ? label : label.substr(0, hidden);
}

// Dear ImGui's own window for what is drawn outside any window; the
// launcher draws nothing there.
bool IsFallbackWindow(const ImGuiWindow* w)
{
    return strncmp(w->Name, "Debug##", 7) == 0;
}

// The credits are meant to scroll, and so is what a drive's install tells
// at its end (a long list of tracks when a disc is scratched).
bool MeantToScroll(const ImGuiWindow* w)
{
    return strstr(w->Name, "/credits_") != nullptr || strstr(w->Name, "/installdetails_") != nullptr;
}

// What is wrong with the frame just drawn: a window whose content runs past
// where it is clipped, a control whose label does not fit it or that leaves
// its window, two controls of one window over each other.
std::vector<std::string> LayoutProblems(const ScreenRunner& runner)
{
    std::vector<std::string> problems;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const float slack = 0.5f;
    for (const ImGuiWindow* w : g.Windows)
    {
        if (!w->Active || w->Hidden || IsFallbackWindow(w)) continue;
        const ImRect& clip = w->InnerClipRect;
        const bool scrolls = MeantToScroll(w);
        if (w->DC.CursorMaxPos.x > clip.Max.x + slack)
            problems.push_back(std::string(w->Name) + ": content runs " +
                               std::to_string(w->DC.CursorMaxPos.x - clip.Max.x) +
                               " units past the right edge");
        if (!scrolls && (w->DC.CursorMaxPos.y > clip.Max.y + slack || w->ScrollbarY))
            problems.push_back(std::string(w->Name) + ": content runs " +
                               std::to_string(w->DC.CursorMaxPos.y - clip.Max.y) + " units past the bottom");
    }
    const std::vector<ScreenItem>& items = runner.Items();
    const float padding = ImGui::GetStyle().FramePadding.x;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const ScreenItem& a = items[i];
        std::string label = VisibleLabel(a.label);
        float width = ImGui::CalcTextSize(label.c_str()).x;
        if (!label.empty() && width + 2 * padding > a.w + slack)
            problems.push_back("\"" + label + "\" is " + std::to_string(width + 2 * padding - a.w) +
                               " units wider than its control");
        // A scroll bar stands beside the text it scrolls.
        if (a.isWindow || !a.window || IsFallbackWindow(a.window) || MeantToScroll(a.window)) continue;
        const ImRect& clip = a.window->InnerClipRect;
        if (a.x < clip.Min.x - slack || a.x + a.w > clip.Max.x + slack)
            problems.push_back("\"" + a.label + "\" leaves its window " + a.window->Name);
        for (size_t j = i + 1; j < items.size(); ++j)
        {
            const ScreenItem& b = items[j];
            if (b.isWindow || b.window != a.window || b.id == a.id) continue;
            float across = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
            float down = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
            if (across > slack && down > slack)
                problems.push_back("\"" + a.label + "\" and \"" + b.label + "\" overlap");
        }
    }
    return problems;
}

} // namespace

TEST_F(Language, FollowsTheLocaleAsGettextDoes)
{
    // Only C.UTF-8 is sure to exist: a locale the system has not generated
    // must still give its language.
    struct Case
    {
        const char *language, *lcAll, *lcMessages, *lang, *expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, "fr_FR.UTF-8", "fr"},
        {nullptr, nullptr, nullptr, "de_AT.UTF-8", "de"},
        {nullptr, nullptr, nullptr, "pt_BR.UTF-8", "pt_BR"},
        {nullptr, nullptr, nullptr, "pt_PT.UTF-8", "pt_BR"}, // Portuguese without a catalogue of its own
        {nullptr, nullptr, nullptr, "nl_BE", "nl"},
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", "en"}, // no catalogue: English
        {nullptr, nullptr, nullptr, "C", "en"},
        {nullptr, nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, nullptr, nullptr, "en"},
        {nullptr, "it_IT.UTF-8", nullptr, "de_DE.UTF-8", "it"}, // LC_ALL wins over LANG
        {nullptr, nullptr, "es_ES.UTF-8", "de_DE.UTF-8", "es"}, // and LC_MESSAGES does
        {nullptr, "C", nullptr, "de_DE.UTF-8", "en"},           // LC_ALL=C is English, whatever LANG says
        {"nl:de", nullptr, nullptr, "fr_FR.UTF-8", "nl"},       // LANGUAGE's list, first found
        {"sv:de", nullptr, nullptr, "fr_FR.UTF-8", "de"},       //
        {"de", nullptr, nullptr, "C", "en"},                    // LANGUAGE is not read in the C locale
    };
    for (const Case& c : cases)
    {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
        if (c.language) setenv("LANGUAGE", c.language, 1);
        if (c.lcAll) setenv("LC_ALL", c.lcAll, 1);
        if (c.lcMessages) setenv("LC_MESSAGES", c.lcMessages, 1);
        if (c.lang) setenv("LANG", c.lang, 1);
        I18n_Init(nullptr);
        EXPECT_STREQ(I18n_Language(), c.expected)
            << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
            << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST_F(Language, CataloguesBesideTheProgramOrAboveIt)
{
    fs::path root = fs::path(TestScratchDir()) / "locale-dirs";
    fs::remove_all(root);
    fs::create_directories(root / "release" / "share" / "locale");
    fs::create_directories(root / "tree" / "bin");
    EXPECT_EQ(I18n_LocaleDir((root / "release").string().c_str()),
              (root / "release" / "share/locale").string());
    EXPECT_EQ(I18n_LocaleDir(((root / "release").string() + "/").c_str()),
              (root / "release" / "share/locale").string());
    EXPECT_EQ(I18n_LocaleDir(((root / "tree" / "bin").string() + "/").c_str()),
              (root / "tree" / "bin" / "../share/locale").string());
    fs::remove_all(root);
}

TEST_F(Language, NumbersStayCInFilesAndArguments)
{
    setenv("LANG", "de_DE.UTF-8", 1);
    I18n_Init(nullptr);
    ASSERT_STREQ(I18n_Language(), "de");
    char text[32];
    snprintf(text, sizeof text, "%.2f", 1.5);
    EXPECT_STREQ(text, "1.50");
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(Language, TextsNumbersAndCountsInEachLanguage)
{
    // French and Brazilian Portuguese count 0 as one; the others as many.
    struct Case
    {
        const char *language, *play, *zero, *one, *many, *thousands, *millions;
    } cases[] = {
        {"en", "Play", "Done: 0 files written.", "Done: 1 file written.", "Done: 2 files written.", "12345",
         "-1234567"},
        {"fr", "Jouer", "Terminé\u00a0: 0 fichier écrit.", "Terminé\u00a0: 1 fichier écrit.",
         "Terminé\u00a0: 2 fichiers écrits.", "12\u202f345", "-1\u202f234\u202f567"},
        {"es", "Jugar", "Terminado: 0 archivos escritos.", "Terminado: 1 archivo escrito.",
         "Terminado: 2 archivos escritos.", "12.345", "-1.234.567"},
        {"it", "Gioca", "Fatto: 0 file scritti.", "Fatto: 1 file scritto.", "Fatto: 2 file scritti.",
         "12.345", "-1.234.567"},
        {"de", "Spielen", "Fertig: 0 Dateien geschrieben.", "Fertig: 1 Datei geschrieben.",
         "Fertig: 2 Dateien geschrieben.", "12.345", "-1.234.567"},
        {"nl", "Spelen", "Klaar: 0 bestanden geschreven.", "Klaar: 1 bestand geschreven.",
         "Klaar: 2 bestanden geschreven.", "12.345", "-1.234.567"},
        {"pt_BR", "Jogar", "Concluído: 0 arquivo gravado.", "Concluído: 1 arquivo gravado.",
         "Concluído: 2 arquivos gravados.", "12.345", "-1.234.567"},
    };
    for (const Case& c : cases)
    {
        I18n_Init(c.language);
        EXPECT_STREQ(I18n_Language(), c.language);
        EXPECT_STREQ(_("Play"), c.play) << c.language;
        const char* expected[] = {c.zero, c.one, c.many};
        for (int n = 0; n < 3; ++n)
        {
            char line[128];
            snprintf(line, sizeof line, P_("Done: %s file written.", "Done: %s files written.", n),
                     I18n_Number(n).c_str());
            EXPECT_STREQ(line, expected[n]) << c.language << " " << n;
        }
        EXPECT_EQ(I18n_Number(12345), c.thousands) << c.language;
        EXPECT_EQ(I18n_Number(-1234567), c.millions) << c.language;
        // Four digits stay together, as the years and resolutions players know.
        EXPECT_EQ(I18n_Number(1920), "1920") << c.language;
        // A drive's speed: every language here but English writes a decimal comma.
        EXPECT_EQ(I18n_Decimal(8.46), strcmp(c.language, "en") == 0 ? "8.5" : "8,5") << c.language;
    }
}

TEST_F(Language, TheInstallsLastLineKeepsTheCommandLinesEnglish)
{
    struct Case
    {
        int written, badSectors;
        const char* german;
    } cases[] = {
        {60, 0, "Fertig: 60 Dateien geschrieben."},
        {60, 1,
         "Fertig: 60 Dateien geschrieben. 1 Sektor des Abbilds hat die Prüfsumme nicht bestanden; "
         "`quillmere verify` nennt ihn."},
        {12000, 12,
         "Fertig: 12.000 Dateien geschrieben. 12 Sektoren des Abbilds haben die Prüfsumme nicht bestanden; "
         "`quillmere verify` nennt sie."},
    };
    for (const Case& c : cases)
    {
        ExtractionStatus status;
        status.written = c.written;
        status.badSectors = c.badSectors;
        I18n_Init("en");
        EXPECT_EQ(Extract_ShownDoneText(status), Extract_DoneText(status));
        I18n_Init("de");
        EXPECT_EQ(Extract_ShownDoneText(status), c.german);
    }
}

// Every stop of the tour in one language at one display scale.
class LanguageLayout : public Language, public ::testing::WithParamInterface<std::tuple<const char*, float>>
{
};

TEST_P(LanguageLayout, EveryScreenFits)
{
    const char* language = std::get<0>(GetParam());
    const float scale = std::get<1>(GetParam());
    I18n_Init(language);
    ASSERT_STREQ(I18n_Language(), language);
    ClearTestSaveDir();
    fs::path scratch = fs::path(TestScratchDir()) / (std::string("tour-") + language);
    fs::remove_all(scratch);
    fs::create_directories(scratch);

    ScreenRunner runner;
    ASSERT_TRUE(runner.Open(kLauncherWidth, kLauncherHeight, scale)) << SDL_GetError();
    static constexpr RendererInfo kStandIn = {"vulkan", "Vulkan", "vulkan"};
    if (runner.state.renderers.empty()) runner.state.renderers = {&kStandIn};
    int stops = 0;
    bool toured = ScreenTour_Run(runner, scratch.string(),
                                 [&](const char* name)
                                 {
                                     ++stops;
                                     for (const std::string& problem : LayoutProblems(runner))
                                         ADD_FAILURE() << language << " at " << scale << ", " << name << ": "
                                                       << problem;
                                     return true;
                                 });
    EXPECT_TRUE(toured);
    EXPECT_GE(stops, 18); // every wizard page and popup, with their states
    fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageLayout,
                         ::testing::Combine(::testing::ValuesIn(kLanguages), ::testing::Values(1.0f, 2.0f)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_scale" +
                                    std::to_string((int)std::get<1>(info.param));
                         });
