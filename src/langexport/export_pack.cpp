// The text part of a language pack: the language's voices, every level's
// lines as keyed entries, the menu texts with the launcher's own strings, and
// the saved-game messages.
#include "extract/reference_files.h"
#include "disc/reason_text.h"
#include "langexport/export_pack.h"
#include "langexport/export_source.h"
#include "langexport/export_text.h"
#include "langexport/langexport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
// Number of menu strings per language; they become the Menus.txt keys "0x40.0x1" to "0x40.0x9",
// and ExportTables_QuillmereMenuString accepts numbers only in 1..kMenuStrings.
constexpr unsigned kMenuStrings = 9;
// English menu strings. Menu number n sits at index n - 1, so number 1 gives "Quillmere Settings"
// and number 9 gives the saved-configuration note.
const char* const kMenuStringsEnglish[kMenuStrings] = {
    "Quillmere Settings",
    "Object Outlines",
    "Camera Speed",
    "Camera Acceleration",
    "Invert Camera Joystick",
    "Text Language",
    "Voice Language",
    "Same as text",
    "Configuration saved!\nThe new text language\nstarts at the next level.",
};

// One row per language bit (1, 2, 4, ... 64). The rows are all English until
// the strings are translated; a row of its own per language keeps the pack's
// keys stable when they are.
const char* const* const s_strings[7] = {
    kMenuStringsEnglish, kMenuStringsEnglish, kMenuStringsEnglish, kMenuStringsEnglish,
    kMenuStringsEnglish, kMenuStringsEnglish, kMenuStringsEnglish,
};

// Messages per row of kExportSaveMessages. WriteSaves writes them under the keys "0" to "50" in
// table order, so each row lists the same message at the same index.
constexpr int kSaveMessages = 51;

// The game's saved-game messages, which its level texts do not carry. Rows:
// English, Spanish, Italian, Brazilian Portuguese. Kept in UTF-8: the table
// is ours, not read from the game. The French notes of the English row and
// the "unused" markers stand for messages of the console's memory card that
// the PC game never shows.
const char* const kExportSaveMessages[4][kSaveMessages] = {
    {
        "looking for saved game...\nplease wait.",
        "version PC chaîne -Format Card ?- devrait être inutile",
        "would you like to create a save file?",
        "create new game:\nautomatic save on.",
        "load game:\nautomatic save on.",
        "Save game",
        "Are you sure you want to save this game?",
        "are you sure you want to overwrite this game?\nautomatic save on.",
        "version PC chaîne -Formatting - devrait être inutile",
        "creating save file...\nplease wait.",
        "loading data...\nplease wait.",
        "Saving data...\nplease wait.",
        "Overwriting data...\nplease wait.",
        "Autosaving data...\nplease wait.",
        "version PC chaîne -Format ok - devrait être inutile",
        "load completed.\nautomatic save on.",
        "Save completed.",
        "Overwrite completed.",
        "version PC chaîne -Format Failed - devrait être inutile",
        "creation failed!\nplease try again.",
        "load failed!\nplease try again.",
        "save failed!\nplease try again.",
        "overwrite failed!\nplease try again.",
        "version PC chaîne -No memory card- devrait être inutile",
        "version PC chaîne -Full card- devrait être inutile",
        "save file not found.",
        "start a new game?\nautomatic save off.",
        "version PC chaîne -Damaged- devrait être inutile",
        "data may be corrupt!\nplease try again.",
        "Data save cancelled!",
        "Autosave completed!",
        "Autosave failed!\nAutosave disabled.",
        "version PC chaîne -AutoSav unformat- devrait être inutile",
        "version PC chaîne -AutoSav nocard- devrait être inutile",
        "version PC chaîne -AutoSav damaged- devrait être inutile",
        "Data may be corrupt!\nAutosave disabled.",
        "cancel",
        "retry",
        "yes",
        "no",
        "ok",
        "empty",
        "start game",
        "new game",
        "back",
        "load",
        "save",
        "game",
        "%d sheep still to catch",
        "bonus",
        "save file",
    },
    {
        "BUSCANDO UNA PARTIDA GUARDADA...\nESPERA UNOS INSTANTES.",
        "unused - Format Card ? -",
        "¿quieres crear un archivo de guardado?",
        "crear partida nueva:\nguardado automático activado.",
        "cargar partida:\nguardado automático activado.",
        "Guardar partida",
        "¿Seguro que quieres guardar esta partida?",
        "¿seguro que quieres sobrescribir esta partida?\nguardado automático activado.",
        "unused - Formatting -",
        "creando el archivo de guardado...\nespera.",
        "cargando datos...\nespera.",
        "Guardando datos...\nespera.",
        "Sobrescribiendo datos...\nespera.",
        "Guardado automático...\nespera.",
        "unused - Format ok -",
        "carga completada.\nguardado automático activado.",
        "Guardado completado.",
        "Sobrescritura completada.",
        "unused - Format Failed -",
        "¡no se ha podido crear!\ninténtalo de nuevo.",
        "¡no se ha podido cargar!\ninténtalo de nuevo.",
        "¡no se ha podido guardar!\ninténtalo de nuevo.",
        "¡no se ha podido sobrescribir!\ninténtalo de nuevo.",
        "unused - No memory card -",
        "unused - Full card -",
        "archivo de guardado no encontrado.",
        "¿empezar una partida nueva?\nguardado automático desactivado.",
        "unused - Damaged -",
        "¡los datos pueden estar dañados!\ninténtalo de nuevo.",
        "¡Guardado cancelado!",
        "¡Guardado automático completado!",
        "¡Error en el guardado automático!\nGuardado automático desactivado.",
        "unused - AutoSav unformat -",
        "unused - AutoSav nocard -",
        "unused - Autosav damaged -",
        "¡Los datos pueden estar dañados!\nGuardado automático desactivado.",
        "cancelar",
        "reintentar",
        "sí",
        "no",
        "aceptar",
        "vacío",
        "empezar partida",
        "partida nueva",
        "atrás",
        "cargar",
        "guardar",
        "partida",
        "%d oveja(s) por atrapar.",
        "extra",
        "archivo de guardado",
    },
    {
        "ricerca della partita salvata...\nattendere.",
        "$M_CARD$ non formattata.\nVuoi formattarla?",
        "Quillmere\nVuoi creare un file di salvataggio?",
        "nuova partita:\nsalvataggio automatico attivo.",
        "carica partita:\nsalvataggio automatico attivo.",
        "Salva partita",
        "Vuoi davvero salvare questa partita?",
        "vuoi davvero sovrascrivere questa partita?\nsalvataggio automatico attivo.",
        "formattazione della $M_CARD$...\nattendere.",
        "creazione del file di salvataggio...\nattendere.",
        "caricamento dei dati...\nattendere.",
        "Salvataggio dei dati...\nattendere.",
        "Sovrascrittura dei dati...\nattendere.",
        "Salvataggio automatico...\nattendere.",
        "$M_CARD$ formattata.",
        "caricamento completato.\nsalvataggio automatico attivo.",
        "Salvataggio completato.",
        "Sovrascrittura completata.",
        "formattazione della $M_CARD$ non riuscita!",
        "creazione non riuscita!\nriprova.",
        "caricamento non riuscito!\nriprova.",
        "salvataggio non riuscito!\nriprova.",
        "sovrascrittura non riuscita!\nriprova.",
        "nessuna $M_CARD$ inserita.",
        "$M_CARD$ piena.",
        "file di salvataggio non trovato.",
        "iniziare una nuova partita?\nsalvataggio automatico disattivato.",
        "$M_CARD$ danneggiata.",
        "i dati potrebbero essere danneggiati!\nriprova.",
        "Salvataggio annullato!",
        "Salvataggio automatico completato!",
        "Salvataggio automatico non riuscito!\nSalvataggio automatico disattivato.",
        "$M_CARD$ non formattata!\nSalvataggio automatico disattivato.",
        "nessuna $M_CARD$!\nSalvataggio automatico disattivato.",
        "$M_CARD$ danneggiata!\nSalvataggio automatico disattivato.",
        "I dati potrebbero essere danneggiati!\nSalvataggio automatico disattivato.",
        "annulla",
        "riprova",
        "sì",
        "no",
        "ok",
        "vuoto",
        "inizia partita",
        "nuova partita",
        "indietro",
        "carica",
        "salva",
        "partita",
        "%d pecora/e ancora da catturare",
        "bonus",
        "file di salvataggio",
    },
    {
        "PROCURANDO PARTIDA SALVA...\nESPERE...",
        "unused - Format Card ? -",
        "deseja criar um arquivo de salvamento?",
        "criar novo jogo:\nsalvamento automático ligado.",
        "carregar jogo:\nsalvamento automático ligado.",
        "Salvar jogo",
        "Tem certeza de que deseja salvar este jogo?",
        "tem certeza de que deseja sobrescrever este jogo?\nsalvamento automático ligado.",
        "unused - Formatting -",
        "criando o arquivo de salvamento...\naguarde.",
        "carregando dados...\naguarde.",
        "Salvando dados...\naguarde.",
        "Sobrescrevendo dados...\naguarde.",
        "Salvamento automático...\naguarde.",
        "unused - Format ok -",
        "carregamento concluído.\nsalvamento automático ligado.",
        "Salvamento concluído.",
        "Sobrescrita concluída.",
        "unused - Format Failed -",
        "falha ao criar!\ntente de novo.",
        "falha ao carregar!\ntente de novo.",
        "falha ao salvar!\ntente de novo.",
        "falha ao sobrescrever!\ntente de novo.",
        "unused - No memory card -",
        "unused - Full card -",
        "arquivo de salvamento não encontrado.",
        "começar um novo jogo?\nsalvamento automático desligado.",
        "unused - Damaged -",
        "os dados podem estar corrompidos!\ntente de novo.",
        "Salvamento cancelado!",
        "Salvamento automático concluído!",
        "Falha no salvamento automático!\nSalvamento automático desligado.",
        "unused - AutoSav unformat -",
        "unused - AutoSav nocard -",
        "unused - Autosav damaged -",
        "Os dados podem estar corrompidos!\nSalvamento automático desligado.",
        "cancelar",
        "tentar de novo",
        "sim",
        "não",
        "ok",
        "vazio",
        "começar jogo",
        "novo jogo",
        "voltar",
        "carregar",
        "salvar",
        "jogo",
        "Sobram %d ovelhas para pegar",
        "bônus",
        "arquivo de salvamento",
    },
};

// Backing store for the pointer that Export_LevelName returns. Each call overwrites it, so a
// returned name holds only until the next call, and a longer name is cut to 255 bytes.
char s_levelName[256];

// Little-endian 16-bit read at `at`; the caller must make sure at + 1 is inside `data`. For
// example, bytes 0x34 0x12 give 0x1234.
uint16_t Le16(const std::string& data, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                                 static_cast<unsigned char>(data[at + 1]) << 8);
}

// Little-endian 32-bit read made of two 16-bit reads, low half first; the caller must make sure at
// + 3 is inside `data`.
uint32_t Le32(const std::string& data, size_t at)
{
    return static_cast<uint32_t>(Le16(data, at)) | static_cast<uint32_t>(Le16(data, at + 2)) << 16;
}

// Entry key of the form "0x<major>.0x<minor>" in uppercase hex without padding. For example, (64,
// 3) gives "0x40.0x3" and (5, 0x12) gives "0x5.0x12".
std::string HexKey(uint32_t major, uint32_t minor)
{
    char key[32];
    std::snprintf(key, sizeof key, "0x%X.0x%X", major, minor);
    return key;
}

} // namespace

// Reads errno when it is called, so it must come straight after the failed write, before any other
// call can change errno.
std::string WriteFailure(const fs::path& path)
{
    std::string why = std::generic_category().message(errno);
    return Text_Format(R_("Cannot write %s: %s."), PathU8(path).c_str(), why.c_str());
}

// Callers set errno to 0 before they read, so a read that fails without setting errno gives the
// short message with no reason attached.
std::string ReadFailure(const std::string& path)
{
    if (errno == 0) return Text_Format(R_("Cannot read %s."), path.c_str());
    std::string why = std::generic_category().message(errno);
    return Text_Format(R_("Cannot read %s: %s."), path.c_str(), why.c_str());
}

namespace
{
// Copies the language's voice files into "<pack>/voices". A missing voice folder, or voices turned
// off, counts as success with nothing written. Only the top level of the voice folder is copied,
// and cancellation is checked before each file.
bool WriteVoices(const Language& language, const fs::path& pack, bool includeVoices, std::string& message)
{
    if (!includeVoices) return true;
    // Only a folder of that name holds voices: a file named like it is as
    // good as no folder.
    std::vector<Entry> items;
    std::string folder;
    // If the Voices folder cannot be listed, `folder` stays empty and the pack simply has no
    // voices; no error is raised.
    if (ListFolder(GameDir() + "/Voices", items))
        for (const Entry& item : items)
            if (item.isDir && SameNoCase(item.name, language.voiceFolder))
            {
                folder = item.path;
                break;
            }
    // A language with no matching folder is not an error: the pack is written without a voices
    // folder.
    if (folder.empty()) return true;
    if (!ListFolder(folder, items))
    {
        message = Text_Format(R_("Cannot read the voices of %s."), language.nativeName.c_str());
        return false;
    }
    fs::path voices = pack / "voices";
    std::error_code ec;
    // The error_code form reports failure through `ec` instead of throwing, so the message can
    // name the folder and give the reason.
    fs::create_directory(voices, ec);
    if (ec)
    {
        message = Text_Format(R_("Cannot make %s: %s."), PathU8(voices).c_str(), ec.message().c_str());
        return false;
    }
    for (const Entry& item : items)
    {
        if (Export_Cancelled())
        {
            message = kExportCancelled;
            return false;
        }
        // Subfolders of the voice folder are skipped; only plain files are copied.
        if (item.isDir) continue;
        // A voice file is copied byte for byte, even one that happens to
        // begin like a text's byte-order mark.
        std::string bytes;
        errno = 0;
        if (!ReadFileExact(item.path, bytes, kVoiceMaxBytes))
        {
            message = ReadFailure(item.path);
            return false;
        }
        if (!WriteFile(voices / item.name, bytes))
        {
            message = WriteFailure(voices / item.name);
            return false;
        }
    }
    return true;
}

bool WriteLevelTexts(const Language& language, const fs::path& text, std::string& message)
{
    std::vector<Entry> levels;
    std::string levelsDir = FindEntry(GameDir(), "Levels");
    // A game without a Levels folder, or with one that cannot be listed, yields a pack with no
    // level texts and still succeeds.
    if (levelsDir.empty() || !ListFolder(levelsDir, levels)) return true;
    for (const Entry& level : levels)
    {
        if (!level.isDir) continue;
        std::vector<Entry> items;
        // A level folder that cannot be listed is skipped, not treated as a failure.
        if (!ListFolder(level.path, items)) continue;
        for (const Entry& item : items)
        {
            // The minimum length of 4 lets a file named only ".mlt" match as well.
            if (!EndsNoCase(item.name, ".mlt", 4)) continue;
            std::string data;
            errno = 0;
            if (!ReadFileExact(ResolveCase(item.path), data, kLevelTextMaxBytes))
            {
                message = ReadFailure(item.path);
                return false;
            }
            std::vector<std::vector<std::string>> groups;
            switch (ReadLevelLines(data, language.block, groups))
            {
                case LevelText::Ok:
                    break;
                case LevelText::NoBlock:
                    // A missing block is only logged. `groups` comes back empty, so the level
                    // still gets its .txt file, with no entries.
                    Log("Export: %s has no text block %u: its lines are left empty", item.path.c_str(),
                        static_cast<unsigned>(language.block));
                    break;
                // Damaged and CutShort both stop the whole export. Only Damaged is logged as well.
                case LevelText::Damaged:
                    Log("Export: %s is damaged (its checksums do not match): not loaded", item.path.c_str());
                    message = Text_Format(R_("Cannot read %s."), item.path.c_str());
                    return false;
                case LevelText::CutShort:
                    message = Text_Format(R_("Cannot read %s."), item.path.c_str());
                    return false;
            }
            std::string out;
            for (size_t g = 0; g < groups.size(); ++g)
                for (size_t l = 0; l < groups[g].size(); ++l)
                    WriteEntry(out, std::to_string(g) + "." + std::to_string(l), groups[g][l]);
            // The target name comes from the level folder's name, not from the .mlt file, so every
            // .mlt in one level folder writes to the same target.
            fs::path target = text / (std::string(Export_LevelName(level.name.c_str())) + ".txt");
            if (!WriteFile(target, out))
            {
                message = WriteFailure(target);
                return false;
            }
        }
    }
    return true;
}

// Builds Menus.txt from the greeting records of the language's bit, followed by the launcher's
// menu strings under keys with major number 64.
bool WriteMenus(const Language& language, const fs::path& text, std::string& message)
{
    std::string greet;
    std::string references = FindEntry(GameDir(), "References");
    std::string file = references.empty() ? std::string() : FindEntry(references, "GREET_txt.BSM");
    // If there is no References folder, no greeting file, or the file cannot be read,
    // greetCatalogue() is used instead, so this step does not depend on the game carrying the
    // file.
    if (file.empty() || !ReadFile(file, greet, kGreetMaxBytes)) greet = greetCatalogue();

    std::string out;
    // GreetEntries fails only on a bad header, so this message always names the usual file, even
    // when the data came from greetCatalogue().
    if (!GreetEntries(greet, language.languageBit, out))
    {
        message = Text_Format(R_("Cannot read %s."), "References/GREET_txt.BSM");
        return false;
    }
    for (unsigned number = 1; number <= kMenuStrings; ++number)
    {
        const char* menu = ExportTables_QuillmereMenuString(language.languageBit, number);
        // A language bit that maps to no row still writes all nine keys, each with an empty value.
        WriteEntry(out, HexKey(64, number), menu ? menu : "");
    }
    if (!WriteFile(text / "Menus.txt", out))
    {
        message = WriteFailure(text / "Menus.txt");
        return false;
    }
    return true;
}

bool WriteSaves(const Language& language, const fs::path& text, std::string& message)
{
    // The row wraps into the four rows of the table, and any negative row falls back to English.
    // For example, saveRow 5 gives row 1 (Spanish) and -1 gives row 0.
    int row = language.saveRow < 0 ? 0 : language.saveRow % 4;
    std::string out;
    for (int number = 0; number < kSaveMessages; ++number)
        WriteEntry(out, std::to_string(number), kExportSaveMessages[row][number]);
    if (!WriteFile(text / "Saves.txt", out))
    {
        message = WriteFailure(text / "Saves.txt");
        return false;
    }
    return true;
}
} // namespace

// Layout: bytes 0-3 hold the CRC of bytes 4-11, bytes 8-9 the block count, bytes 10-11 the group
// count, and bytes 12-15 the CRC of everything from byte 16 on. Each block then has, for each
// group, a count byte followed by that many NUL-terminated lines. Earlier blocks are walked only
// to reach the requested one.
LevelText ReadLevelLines(const std::string& data, uint16_t block,
                         std::vector<std::vector<std::string>>& groups)
{
    // Cleared first, so that a result other than Ok never leaves lines from an earlier call in
    // `groups`.
    groups.clear();
    if (data.size() < 12 || Crc32Jam(data.data() + 4, 8) != Le32(data, 0)) return LevelText::Damaged;
    // A file with a valid 16-byte header and no body gives Ok with no groups, before the block
    // number is checked at all.
    if (data.size() < 17) return LevelText::Ok;
    if (Crc32Jam(data.data() + 16, data.size() - 16) != Le32(data, 12)) return LevelText::Damaged;

    uint16_t blocks = Le16(data, 8), groupCount = Le16(data, 10);
    // Lists are made only for groups the file can hold (each needs its count
    // byte in every block up to this one): the counts are the file's word.
    if (block >= blocks) return LevelText::NoBlock;
    // Each block needs at least one count byte per group before the requested block ends. For
    // example, block 2 with 5 groups needs 15 body bytes. The 64-bit product cannot overflow.
    if (uint64_t(block + 1) * groupCount > data.size() - 16) return LevelText::CutShort;
    groups.resize(groupCount);
    size_t at = 16;
    for (uint32_t b = 0; b <= block; ++b)
        for (uint32_t g = 0; g < groupCount; ++g)
        {
            // Checked per count byte because lines of earlier blocks can use up the body that the
            // estimate above assumed was still there.
            if (at >= data.size()) return LevelText::CutShort;
            unsigned lines = static_cast<unsigned char>(data[at++]);
            for (unsigned l = 0; l < lines; ++l)
            {
                size_t end = data.find('\0', at);
                if (end == std::string::npos) return LevelText::CutShort;
                // Lines of earlier blocks are walked over but not decoded; only lines of the
                // requested block are converted and kept.
                if (b == block) groups[g].push_back(DecodeGame(data.substr(at, end - at)));
                at = end + 1;
            }
        }
    return LevelText::Ok;
}

// Layout: the 12-byte tag "GREETINGV1.0", a 32-bit record count, and then records of id, length
// and text. The low byte of the id is the language bit, and the key is made from the top byte and
// bits 8-23. For example, id 0x05001202 belongs to bit 2 and gets the key "0x5.0x12".
bool GreetEntries(const std::string& greet, uint16_t languageBit, std::string& out)
{
    if (greet.size() < 16 || greet.compare(0, 12, "GREETINGV1.0") != 0) return false;
    uint32_t count = Le32(greet, 12);
    size_t at = 16;
    for (uint32_t i = 0; i < count; ++i)
    {
        // A record cut short ends the walk quietly; the records before it are kept and the result
        // is still true.
        if (greet.size() - at < 8) break;
        uint32_t id = Le32(greet, at), length = Le32(greet, at + 4);
        // Written as a subtraction so that a huge length cannot overflow `at + 8 + length`.
        // Together with the check above, this keeps `at` at or below greet.size().
        if (greet.size() - at - 8 < length) break;
        // The low byte must equal the bit exactly, so a record marked for several languages
        // matches none of them.
        if ((id & 0xFF) == languageBit)
        {
            std::string text = greet.substr(at + 8, length);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            WriteEntry(out, HexKey(id >> 24, (id >> 8) & 0xFFFF), DecodeGame(text));
        }
        at += 8 + static_cast<size_t>(length);
    }
    return true;
}

// Writes "@key", then each line of the value, then an empty line. A value line that starts with
// '@' gets one more '@' in front. For example, "a\n@b" becomes "@key\na\n@@b\n\n", and an empty
// value becomes "@key\n\n\n".
void WriteEntry(std::string& out, const std::string& key, const std::string& value)
{
    out += '@';
    out += key;
    out += '\n';
    size_t start = 0;
    for (;;)
    {
        size_t end = value.find('\n', start);
        if (end == std::string::npos) end = value.size();
        // Only a non-empty line can start with '@'; an empty line is written as it is.
        if (end > start && value[start] == '@') out += '@';
        out.append(value, start, end - start);
        out += '\n';
        if (end == value.size()) break;
        start = end + 1;
    }
    out += '\n';
}

// Turns a level folder name into a pack file name. "LEV" plus two digits becomes "Lvl-" plus those
// digits (for example, "LEV07" becomes "Lvl-07"). Names in the table get their mixed-case form,
// and any other name is kept exactly. Null gives "".
const char* Export_LevelName(const char* folder)
{
    if (!folder) return "";
    static const char* const kNames[][2] = {{"ENDING", "Ending"}, {"FEND", "Fend"},   {"INTRO", "Intro"},
                                            {"SCENE", "Scene"},   {"WHEEL", "Wheel"}, {"CREDITS", "Credits"}};
    std::string name = folder;
    if (name.size() == 5 && name.compare(0, 3, "LEV") == 0 && name[3] >= '0' && name[3] <= '9' &&
        name[4] >= '0' && name[4] <= '9')
        name = "Lvl-" + name.substr(3);
    else
        for (const auto& row : kNames)
            if (name == row[0]) name = row[1];
    std::snprintf(s_levelName, sizeof s_levelName, "%s", name.c_str());
    return s_levelName;
}

// Returns null for a number outside 1..9 or for a languageBit that is not exactly one of the bits
// 1 to 64. Bit 4 selects row 2.
const char* ExportTables_QuillmereMenuString(unsigned languageBit, unsigned number)
{
    if (number < 1 || number > kMenuStrings) return nullptr;
    for (unsigned row = 0; row < 7; ++row)
        if (languageBit == 1u << row) return s_strings[row][number - 1];
    return nullptr;
}

// Rejects null, "", "." and "..", and any name containing a slash or backslash, so that a pack
// name is always a single path part.
bool Export_PackNameOk(const char* name)
{
    if (!name) return false;
    std::string text = name;
    return !text.empty() && text != "." && text != ".." && text.find_first_of("/\\") == std::string::npos;
}

// On failure, `made` holds nothing, since whatever was made has already been removed. On success,
// made.pack is the new folder and made.parents lists, outermost first, the folders this call
// created.
bool MakePackFolder(const fs::path& pack, PackMade& made, std::string& message)
{
    made = PackMade{};
    const std::string given = pack.string();
    // The missing parents are made one by one so that a failure can take
    // back exactly those, and nothing that was there before.
    std::vector<fs::path> missing;
    std::error_code ec;
    // "a/pack/" is the folder "a/pack", whose parent is "a".
    const fs::path folder = pack.has_filename() ? pack : pack.parent_path();
    // Walks upward, collecting parents until it reaches one that exists (or whose status cannot be
    // read) or the root. This yields the missing parents, innermost first.
    for (fs::path parent = folder.parent_path(); !parent.empty(); parent = parent.parent_path())
    {
        fs::file_status status = fs::symlink_status(parent, ec);
        if (fs::status_known(status) && status.type() != fs::file_type::not_found) break;
        missing.push_back(parent);
        // Stops at the root, which would otherwise be its own parent for ever.
        if (parent == parent.root_path() || parent.parent_path() == parent) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    {
        if (::mkdir(it->c_str(), 0777) != 0)
        {
            // A parent that appears after the walk is left out of made.parents, so a later removal
            // never touches it.
            if (errno == EEXIST) continue; // made meanwhile by someone else: theirs
            std::string why = std::generic_category().message(errno);
            RemovePackFolder(made);
            message = Text_Format(R_("Cannot make %s: %s"), PathU8(pack / "text").c_str(), why.c_str());
            return false;
        }
        made.parents.push_back(*it);
    }
    // One call that fails when anything is there: a folder that appears
    // between a test and the making is never taken for ours.
    if (::mkdir(pack.c_str(), 0777) != 0)
    {
        // errno is saved before RemovePackFolder, whose removals can change it.
        int error = errno;
        RemovePackFolder(made);
        if (error == EEXIST)
            message = Text_Format(R_("%s is already there."), given.c_str());
        else
            message = Text_Format(R_("Cannot make %s: %s"), PathU8(pack / "text").c_str(),
                                  std::generic_category().message(error).c_str());
        return false;
    }
    made.pack = pack;
    fs::path text = pack / "text";
    if (::mkdir(text.c_str(), 0777) != 0)
    {
        // The message is built before RemovePackFolder runs, so errno still holds the reason the
        // text folder failed.
        message = Text_Format(R_("Cannot make %s: %s"), PathU8(text).c_str(),
                              std::generic_category().message(errno).c_str());
        RemovePackFolder(made);
        // RemovePackFolder takes a const reference, so `made` is emptied here to keep the caller
        // from removing again.
        made = PackMade{};
        return false;
    }
    return true;
}

void RemovePackFolder(const PackMade& made)
{
    std::error_code ec;
    // Removes the pack folder together with everything inside it.
    if (!made.pack.empty()) fs::remove_all(made.pack, ec);
    // Parents go only while empty: anything put there meanwhile stays.
    for (auto it = made.parents.rbegin(); it != made.parents.rend(); ++it)
        if (!fs::remove(*it, ec)) break;
}

// The steps run in order and stop at the first failure, with `message` set by the step that
// failed. Everything except voices goes into "<pack>/text", which MakePackFolder has already made.
bool WritePackParts(const Language& language, const fs::path& pack, bool includeVoices, std::string& message)
{
    fs::path text = pack / "text";
    return WriteVoices(language, pack, includeVoices, message) && WriteLevelTexts(language, text, message) &&
           WriteMenus(language, text, message) && WriteSaves(language, text, message);
}

// Returns true only when both the folder and every part were written. On false, the reason is
// copied into `message`, cut to fit messageSize.
bool Export_WritePack(int index, const char* packDir, bool includeVoices, char* message, unsigned messageSize)
{
    const Language* language = LanguageAt(index);
    if (!language)
    {
        CopyMessage(message, messageSize, R_("No such language."));
        return false;
    }
    PackMade made;
    std::string why;
    // A null packDir becomes an empty path, so MakePackFolder reports the failure. WritePackParts
    // runs only after MakePackFolder has set made.pack.
    bool ok = MakePackFolder(fs::path(packDir ? packDir : ""), made, why) &&
              WritePackParts(*language, made.pack, includeVoices, why);
    if (!ok) CopyMessage(message, messageSize, why);
    return ok;
}
