// The reasons an install or an export gives for failing are made below the
// window, in English; the window shows them in the player's language, and
// English stays English.
#include "disc/reason_text.h"
#include "extract/extract_job.h"
#include "langexport/langexport.h"
#include "launcher/i18n.h"
#include "sample/sample_disc.h"
#include "test_save_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

class ReasonText : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
        I18n_Init("en");
    }
};

// Runs an install to its end and gives the reason it failed with.
std::string FailedInstall(const fs::path& source, const fs::path& installDir)
{
    EXPECT_TRUE(Extract_StartJob(source.string(), installDir));
    for (int i = 0; i < 6000 && Extract_Running(); ++i) SDL_Delay(10);
    ExtractionPhase phase = ExtractionPhase::Idle;
    EXPECT_TRUE(Extract_Join(&phase, nullptr));
    EXPECT_EQ(phase, ExtractionPhase::Failed);
    return Extract_Status().error;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

} // namespace

TEST_F(ReasonText, InstallAndExportFailuresInTheWindowsLanguage)
{
    // A write's reason is the path in the frame of the language, then the
    // system's reason (in whatever language the system has).
    struct Case
    {
        const char *language, *notCd, *cannotWrite, *writeAfterPath, *noLevels, *noLanguage;
    } cases[] = {
        {"en", "Not a CD image: no ISO9660 file system found", "Cannot write ", ": ",
         " has no Levels folder: it is not the game's files.", "No such language."},
        {"fr", "Ce n’est pas une image de CD\u00a0: aucun système de fichiers ISO9660 trouvé",
         "Impossible d’écrire ",
         "\u00a0: ", " n’a pas de dossier Levels\u00a0: ce ne sont pas les fichiers du jeu.",
         "Cette langue n’existe pas."},
        {"de", "Kein CD-Abbild: kein ISO9660-Dateisystem gefunden", "", " lässt sich nicht schreiben: ",
         " hat keinen Levels-Ordner: Das sind nicht die Dateien des Spiels.", "Diese Sprache gibt es nicht."},
    };
    const fs::path scratch = fs::path(TestScratchDir()) / "reasons";
    fs::remove_all(scratch);
    fs::create_directories(scratch / "empty");
    const fs::path blank = scratch / "blank.iso";
    std::ofstream(blank, std::ios::binary) << std::string(64 * 1024, '\0');
    const fs::path disc = scratch / "pc.iso";
    std::string error;
    ASSERT_TRUE(SampleDisc_Write(disc, {true, 0}, error)) << error;
    // A file where the install folder's parent should be: nothing can be
    // written below it.
    std::ofstream(scratch / "file") << "in the way";
    const fs::path blocked = scratch / "file" / "game";

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        I18n_Init(c.language);
        ASSERT_STREQ(I18n_Language(), c.language);

        EXPECT_EQ(FailedInstall(blank, scratch / "game"), c.notCd);
        std::string write = FailedInstall(disc, blocked);
        EXPECT_TRUE(StartsWith(write, c.cannotWrite + blocked.string())) << write;
        EXPECT_NE(write.find(c.writeAfterPath, strlen(c.cannotWrite) + blocked.string().size()),
                  std::string::npos)
            << write;

        char message[1024] = "";
        const std::string empty = (scratch / "empty").string();
        EXPECT_FALSE(Export_OpenSource(empty.c_str(), message, sizeof message));
        EXPECT_EQ(message, empty + c.noLevels);
        EXPECT_FALSE(Export_Language(999, (scratch / "pack").string().c_str(), nullptr, false, false, message,
                                     sizeof message));
        EXPECT_STREQ(message, c.noLanguage);
    }
    // An empty text is no message: the catalogue's header is never shown.
    I18n_Init("fr");
    EXPECT_STREQ(Text_Translate(""), "");
    fs::remove_all(scratch);
}
