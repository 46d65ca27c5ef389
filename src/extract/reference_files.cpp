/*
 * Produces two files of the install's References folder from tables rather than from the disc.
 * buildGreetBsm turns GREET_STRINGS into a catalogue of id and text rows, converting each text
 * from UTF-8 to Windows-1252 with toWindows1252; buildMusicVoiceBsv lists MUSIC_VOICE_CLIPS by
 * name, unconverted. Both start with a 12-byte tag and write their numbers with putLe32.
 * writeGeneratedFile takes either byte list through outputPathFor and writeWholeFile and updates
 * the job record in the order path check, current file, write, count, log.
 */
#include "extract/reference_files.h"

#include "extract/output_files.h"

#include <cstring>

// 25 messages in the seven languages, in the order of their bits: English,
// French, German, Dutch, Spanish, Italian, Portuguese. The headline names the
// project in each language.
const GreetString GREET_STRINGS[GREET_STRING_COUNT] = {
    {0x01001001, "\"Grazenwood: Quillmere\" WARNING"},
    {0x01001002, "INFO de \"Bois de Grazen: Quillmere\""},
    {0x01001004, "\"Grazenwood: Quillmere\" WARNUNG"},
    {0x01001008, "WAARSCHUWING \"Grazenwood: Quillmere\""},
    {0x01001010, "ADVERTENCIA de Grazenwood \"Bosque de Grazen: Quillmere\""},
    {0x01001020, "NOTE su \"Bosco di Grazen: Quillmere\""},
    {0x01001040, "AVISO de \"Grazenwood: Quillmere\""},
    {0x01040001, "Control device"},
    {0x01040002, "Contrôleur"},
    {0x01040004, "Controller"},
    {0x01040008, "Controller"},
    {0x01040010, "Mando"},
    {0x01040020, "Periferica"},
    {0x01040040, "Comando"},
    {0x01080001, "Display settings"},
    {0x01080002, "Options d'affichage"},
    {0x01080004, "Anzeigeoptionen"},
    {0x01080008, "Beeldopties"},
    {0x01080010, "Opciones de Pantalla"},
    {0x01080020, "Impostazione Grafica"},
    {0x01080040, "Opções de tela"},
    {0x01100001, "Fog"},
    {0x01100002, "Brouillard"},
    {0x01100004, "Nebel"},
    {0x01100008, "Mist"},
    {0x01100010, "Niebla"},
    {0x01100020, "Nebbia"},
    {0x01100040, "Névoa"},
    {0x01200001, "Sounds Enabled"},
    {0x01200002, "Sons Activés"},
    {0x01200004, "Sound aktiviert"},
    {0x01200008, "Geact. Geluiden"},
    {0x01200010, "Sonidos Activados"},
    {0x01200020, "Suoni Attivati"},
    {0x01200040, "Som ativado"},
    {0x02001001, "Quit..."},
    {0x02001002, "Quitter..."},
    {0x02001004, "Beenden..."},
    {0x02001008, "Stoppen..."},
    {0x02001010, "Salir..."},
    {0x02001020, "Smetti..."},
    {0x02001040, "Abandonar..."},
    {0x08004001, "Unable to initialize Direct3D"},
    {0x08004002, "Echec de l'initialisation de Direct3D"},
    {0x08004004, "Initialisierung von Direct3D fehlgeschlagen"},
    {0x08004008, "Fout bij initialisatie Direct3D"},
    {0x08004010, "Imposible inicializar Direct3D"},
    {0x08004020, "Impossibile inizializzare Direct3D"},
    {0x08004040, "Não é possível iniciar o Direct3D"},
    {0x08008001, "Unable to initialize DirectSound"},
    {0x08008002, "Echec de l'initialisation de DirectSound"},
    {0x08008004, "Initialisierung von DirectSound fehlgeschlagen"},
    {0x08008008, "Fout bij initialisatie DirectSound"},
    {0x08008010, "Imposible inicializar DirectSound"},
    {0x08008020, "Impossibile inizializzare DirectSound"},
    {0x08008040, "Não é possível iniciar o DirectSound"},
    {0x08020001, "This button is reserved. Please choose another one."},
    {0x08020002, " Ce bouton est réservé. Veuillez en choisir un autre."},
    {0x08020004, "Diese Taste ist vorbelegt. Andere Taste wählen."},
    {0x08020008, "Deze toets is gereserveerd. Kies een andere."},
    {0x08020010, "Este botón está asignado. Elige otro."},
    {0x08020020, "Questo pulsante è riservato. Scegline un altro."},
    {0x08020040, "Tecla exclusiva. Escolha outra."},
    {0x08040001, "Configuration saved!"},
    {0x08040002, "Configuration enregistrée !"},
    {0x08040004, "Konfiguration gespeichert!"},
    {0x08040008, "Configuratie opgeslagen!"},
    {0x08040010, "¡Configuración guardada!"},
    {0x08040020, "Configurazione salvata!"},
    {0x08040040, "Salvou configuração!"},
    {0x10000101, "Paused"},
    {0x10000102, "En pause"},
    {0x10000104, "Pause"},
    {0x10000108, "Pauze"},
    {0x10000110, "En pausa"},
    {0x10000120, "Pausa"},
    {0x10000140, "Em pausa"},
    {0x10000201, "Joy.+Keyboard"},
    {0x10000202, "Joy.+Clavier"},
    {0x10000204, "Joy.+Tastatur"},
    {0x10000208, "Joy.+Toetsenbord"},
    {0x10000210, "Joy.+Teclado"},
    {0x10000220, "JOY.+Tastiera"},
    {0x10000240, "Joy.+Teclado"},
    {0x10000401, "Keyboard only"},
    {0x10000402, "Clavier uniquement"},
    {0x10000404, "Nur Tastatur"},
    {0x10000408, "Alleen Toetsenbord"},
    {0x10000410, "Sólo Teclado"},
    {0x10000420, "Solo Tastiera"},
    {0x10000440, "Só teclado"},
    {0x10000801, "Edit config. "},
    {0x10000802, "Voir config. "},
    {0x10000804, "Konfig. ändern"},
    {0x10000808, "Conf. Wijzigen"},
    {0x10000810, "Editar config."},
    {0x10000820, "Cambia conf."},
    {0x10000840, "Editar config."},
    {0x10001001, "Up"},
    {0x10001002, "Haut"},
    {0x10001004, "Oben"},
    {0x10001008, "Omhoog"},
    {0x10001010, "Arriba"},
    {0x10001020, "Su"},
    {0x10001040, "p/Cima"},
    {0x10002001, "Right"},
    {0x10002002, "Droite"},
    {0x10002004, "Rechts"},
    {0x10002008, "Rechts"},
    {0x10002010, "Dcha"},
    {0x10002020, "Destra"},
    {0x10002040, "p/Direita"},
    {0x10004001, "Down"},
    {0x10004002, "Bas"},
    {0x10004004, "Unten"},
    {0x10004008, "Omlaag"},
    {0x10004010, "Abajo"},
    {0x10004020, "Giù"},
    {0x10004040, "p/Baixo"},
    {0x10008001, "Left"},
    {0x10008002, "Gauche"},
    {0x10008004, "Links"},
    {0x10008008, "Links"},
    {0x10008010, "Izda"},
    {0x10008020, "Sinistra"},
    {0x10008040, "p/Esquerda"},
    {0x10010001, "Rotate Cam Right"},
    {0x10010002, "Tourner Cam Droite"},
    {0x10010004, "Kamera nach rechts"},
    {0x10010008, "Camera naar rechts"},
    {0x10010010, "Girar cámara dcha"},
    {0x10010020, "Ruota visuale a ds."},
    {0x10010040, "Girar câmera dir."},
    {0x10020001, "Rotate Cam Left"},
    {0x10020002, "Tourner Cam Gauche"},
    {0x10020004, "Kamera nach links"},
    {0x10020008, "Camera naar links"},
    {0x10020010, "Girar cámara izda"},
    {0x10020020, "Ruota visuale a sin."},
    {0x10020040, "Girar câmera esq."},
    {0x10040001, "View map"},
    {0x10040002, "Voir la carte"},
    {0x10040004, "Karte anzeigen"},
    {0x10040008, "Kaart bekijken"},
    {0x10040010, "Ver el mapa"},
    {0x10040020, "Osserva mappa"},
    {0x10040040, "Vêr mapa"},
    {0x10080001, "Save config"},
    {0x10080002, "Sauvegarder config"},
    {0x10080004, "Konfig. speichern"},
    {0x10080008, "Conf. Opslaan"},
    {0x10080010, "Guardar Config."},
    {0x10080020, "Salva Configurazione"},
    {0x10080040, "Salvar config."},
    {0x10100001, "All"},
    {0x10100002, "Tous"},
    {0x10100004, "Alle"},
    {0x10100008, "Alle"},
    {0x10100010, "Todos"},
    {0x10100020, "Tutti"},
    {0x10100040, "Todos"},
    {0x10200001, "None"},
    {0x10200002, "Aucun"},
    {0x10200004, "Kein"},
    {0x10200008, "Geen"},
    {0x10200010, "Ninguno"},
    {0x10200020, "Nessuno"},
    {0x10200040, "Nenhum"},
    {0x10400001, "Sfx only"},
    {0x10400002, "Sfx uniquement"},
    {0x10400004, "Nur Sfx"},
    {0x10400008, "Alleen SFX"},
    {0x10400010, "Sólo efectos sonido"},
    {0x10400020, "Solo effetti"},
    {0x10400040, "Só efeitos"},
};

// Voice clips, then music tracks, in the order the game lists them.
const char* const MUSIC_VOICE_CLIPS[MUSIC_VOICE_CLIP_COUNT] = {
    "be_02.wav",
    "ci_lvl_11_lap01b.wav",
    "ci_lvl_11_lap02.wav",
    "ci_lvl_13_cro01.wav",
    "ci_lvl_13_cro02.wav",
    "ci_lvl13_comb_01.wav",
    "cin_04_sc_ret_01.wav",
    "cin_goal_01.wav",
    "cin_lvl_0101.wav",
    "cin_lvl_0102.wav",
    "cin_lvl_0103.wav",
    "cin_lvl_0104.wav",
    "cin_lvl_0105.wav",
    "cin_lvl_0201.wav",
    "cin_lvl_0202.wav",
    "cin_lvl_0203.wav",
    "cin_lvl_0204.wav",
    "cin_lvl_0205.wav",
    "cin_lvl_0206.wav",
    "cin_lvl_0207.wav",
    "cin_lvl_0208.wav",
    "cin_lvl_0209.wav",
    "cin_lvl_0210.wav",
    "cin_lvl_0211b.wav",
    "cin_lvl_0212.wav",
    "cin_lvl_0301.wav",
    "cin_lvl_0302.wav",
    "cin_lvl_0303.wav",
    "cin_lvl_0304.wav",
    "cin_lvl_0307.wav",
    "cin_lvl_0308.wav",
    "cin_lvl_0309.wav",
    "cin_lvl_0310.wav",
    "cin_lvl_0311.wav",
    "cin_lvl_17_ob02a.wav",
    "cin_lvl_17_ob03a.wav",
    "cin_lvl_17_ob04a.wav",
    "cin_lvl0601.wav",
    "cin_lvl1401_gb.wav",
    "cin_lvl1402_ja.wav",
    "cin_lvl1403_gbb.wav",
    "cin_lvl1404_ja.wav",
    "cin_lvl1601.wav",
    "cin_lvl1602.wav",
    "cin_mar_01.wav",
    "Cin02_sc_reL002.wav",
    "Cin02_sc_reL004.wav",
    "Cin02_sc_reL005.wav",
    "Cin02_sc_reL006.wav",
    "cinfe_lvl_0101.wav",
    "cinfe_lvl_0102.wav",
    "cinfl_lvl0401.wav",
    "cinfl_lvl0402.wav",
    "cingr_lvl0801.wav",
    "cingr_lvl0802.wav",
    "cinsa_lvl1501.wav",
    "cinsa_lvl1502.wav",
    "cinsa_lvl1503.wav",
    "cintxt_lvl_0103.wav",
    "cintxt_lvl_0104.wav",
    "cintxt_lvl_0105.wav",
    "cintxt_lvl1603.wav",
    "cintxt_lvl1604.wav",
    "cintxt_lvl1605.wav",
    "cintxtex_lvl_0106.wav",
    "fin1_2sec.wav",
    "fin2_2sec.wav",
    "intro_2sec.wav",
    "Mars_2sec.wav",
    "re_niv_04ge.wav",
    "re_niv_05qu.wav",
    "ret_lvl_00.wav",
    "ret_niv_00a.wav",
    "ret_niv_01.wav",
    "ret_niv_02ge.wav",
    "ret_niv_03ge.wav",
    "sc_01.wav",
    "sc_02.wav",
    "sc_03.wav",
    "txt_lvl_001.wav",
    "txt_lvl_0010.wav",
    "txt_lvl_0011.wav",
    "txt_lvl_0012.wav",
    "txt_lvl_0013.wav",
    "txt_lvl_0014.wav",
    "txt_lvl_0015.wav",
    "txt_lvl_0016.wav",
    "txt_lvl_002.wav",
    "txt_lvl_003.wav",
    "txt_lvl_004.wav",
    "txt_lvl_005.wav",
    "txt_lvl_006.wav",
    "txt_lvl_007.wav",
    "txt_lvl_008.wav",
    "txt_lvl_009.wav",
    "txt_lvl0602.wav",
    "txt_lvl0603.wav",
    "txt_lvl0604.wav",
    "txt_rob_01.wav",
    "txt_rob_02.wav",
    "txt_rob_03.wav",
    "txtel_lvl1101.wav",
    "txtel_lvl1102.wav",
    "DNBASS_v2.wav",
    "FRONZYLAST_v3.wav",
    "JAMI Full.wav",
    "JAZZ90_v3.wav",
    "Jungle_v1.wav",
    "JUNGLERHODES01_v2.wav",
    "JUNGLETUTORIAL_v2.wav",
    "Luney_v2.wav",
    "Mix Jami_v2.wav",
    "NEWS1LAST_v2.wav",
    "ROAD MARECAGE_v2.wav",
    "Trip_v1.wav",
    "Zilla_v2.wav",
};

// ASCII passes through, a two-byte sequence for U+00A0 to U+00FF becomes its one byte, and every
// other character becomes one '?'. Example: "é" is C3 A9, code (0x03 << 6) | 0x29 = 0xE9, written
// as byte E9; "€" (E2 82 AC) becomes '?'.
std::string toWindows1252(const char* utf8)
{
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p)
    {
        // Bytes below 0x80 are ASCII and kept as they are.
        if (*p < 0x80)
            out.push_back(static_cast<char>(*p++));
        else if ((*p & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80)
        {
            // Two-byte codes below 0xA0, overlong forms of ASCII among them, give '?', since
            // Windows-1252 places other characters at 0x80 to 0x9F.
            unsigned code = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
            // Latin-1 letters keep their value in Windows-1252.
            out.push_back(code >= 0xA0 && code <= 0xFF ? static_cast<char>(code) : '?');
            p += 2;
        }
        else
        {
            // Reached for three- and four-byte lead bytes, stray continuation bytes, and a lead
            // byte not followed by a continuation, such as one just before the terminator; the
            // loop then skips continuation bytes, stopping at the NUL, so each bad character
            // yields one '?'.
            out.push_back('?');
            ++p;
            while ((*p & 0xC0) == 0x80) ++p;
        }
    }
    return out;
}

// Layout: the tag, the row count, then per row its id, the converted text's length counting its
// NUL, and the text with that NUL.
ByteList buildGreetBsm()
{
    ByteList out;
    // Twelve bytes copy just the tag's characters, leaving out the literal's terminator.
    putBytes(out, "GREETINGV1.0", 12);
    // The count is the table's declared size and the loop writes every row, so count and rows
    // agree.
    putLe32(out, GREET_STRING_COUNT);
    for (const GreetString& row : GREET_STRINGS)
    {
        // Length is taken after conversion: "Contrôleur" is 11 bytes of UTF-8 and 10 after it, so
        // its length field is 11 and the row takes 4 + 4 + 11 = 23 bytes.
        std::string text = toWindows1252(row.text);
        putLe32(out, row.id);
        putLe32(out, static_cast<uint32_t>(text.size() + 1));
        // c_str supplies the terminator counted in the length.
        putBytes(out, text.c_str(), text.size() + 1);
    }
    return out;
}

std::string greetCatalogue()
{
    // Built from the byte range, the string keeps the embedded NULs a C string would stop at.
    ByteList bytes = buildGreetBsm();
    return std::string(bytes.begin(), bytes.end());
}

// Layout: the 12-byte tag, then per clip its name's length plus one and the name with its NUL; no
// count is written, so the entries run to the end. Names keep spaces and letter case: "sc_01.wav"
// gives length 10 and takes 14 bytes.
ByteList buildMusicVoiceBsv()
{
    ByteList out;
    putBytes(out, "BSV_FILEV2.5", 12);
    for (const char* name : MUSIC_VOICE_CLIPS)
    {
        size_t length = std::strlen(name);
        // The extra one counts the NUL copied from the literal on the next line.
        putLe32(out, static_cast<uint32_t>(length + 1));
        putBytes(out, name, length + 1);
    }
    return out;
}

void writeGeneratedFile(ExtractionSettings& settings, const std::string& relative, const ByteList& bytes)
{
    // outputPathFor runs first, so a name it refuses throws before the record's current file
    // changes.
    std::filesystem::path full = outputPathFor(settings.outputDir, relative);
    // Set before writing, so a screen shows the file while it is written.
    setCurrentFile(settings, relative);
    writeWholeFile(full, bytes.data(), bytes.size());
    // writeWholeFile throws on failure, so a file is counted and logged only once it has its real
    // name.
    countWritten(settings);
    logLine(settings, "wrote " + relative);
}

void writeGreetBsm(ExtractionSettings& settings)
{
    // The fixed name passes isSafeRelativePath, and its letter case is written as given.
    writeGeneratedFile(settings, "References/GREET_txt.BSM", buildGreetBsm());
}

void writeMusicVoiceBsv(ExtractionSettings& settings)
{
    // Written beside the catalogue in References, under its own fixed name.
    writeGeneratedFile(settings, "References/MusicVoice.BSV", buildMusicVoiceBsv());
}
