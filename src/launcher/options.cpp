/*
 * Keeps the game's options in one record: defaults, values read from the save key, command-line
 * arguments, and the arguments handed on to the game. Every value is stored as text; loading reads
 * each one into a scratch buffer and leaves a field untouched when its value is missing or of
 * another type. A save gathers its values in a ValueList and writes them with a single
 * Save_SetValues call. In portable mode the game folder is stored relative to the portable root
 * and made absolute again on load, so the root must be set before loading or saving.
 */
#include "launcher/options.h"

#include "launcher/save_store.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

GameOptions g_options;

// Numbers are stored as decimal text too, so every loader accepts only this type.
static const uint32_t kTextType = 1;

// With a '/' at its end; empty when not portable.
static char s_portableRoot[512];

// A null, empty or too-long folder leaves portable mode off; the +2 leaves room for an added '/'
// and the terminator. Example: "/games/q" becomes "/games/q/".
void Options_SetPortableRoot(const char* dir)
{
    size_t length = dir ? strlen(dir) : 0;
    s_portableRoot[0] = 0;
    if (length == 0 || length + 2 > sizeof s_portableRoot) return;
    memcpy(s_portableRoot, dir, length + 1);
    if (dir[length - 1] != '/' && dir[length - 1] != '\\') strcat(s_portableRoot, "/");
}

static int isAbsolute(const char* path)
{
    // A leading slash or backslash, or a drive letter such as "C:".
    return path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':');
}

// The folder as stored: relative to the portable folder when inside it.
static void storedGameDir(const char* gameDir, char out[512])
{
    // With root "/games/q/": "/games/q/data" is stored as "data", and both "/games/q/" and
    // "/games/q" as "."; any other folder is stored as it is.
    size_t rootLength = strlen(s_portableRoot);
    snprintf(out, 512, "%s", gameDir);
    if (rootLength == 0) return;
    if (strncmp(gameDir, s_portableRoot, rootLength) == 0)
        snprintf(out, 512, "%s", gameDir[rootLength] ? gameDir + rootLength : ".");
    else if (strlen(gameDir) == rootLength - 1 && strncmp(gameDir, s_portableRoot, rootLength - 1) == 0)
        snprintf(out, 512, ".");
}

// Back to absolute; a folder too long for the field keeps its stored text.
static void resolveGameDir(char gameDir[512])
{
    if (!s_portableRoot[0] || !gameDir[0] || isAbsolute(gameDir)) return;
    char full[1024];
    // "." gives the root itself and "data" gives "/games/q/data"; the 1024-byte buffer keeps the
    // joined text whole, so the length check below sees its true size.
    snprintf(full, sizeof full, "%s%s", s_portableRoot, strcmp(gameDir, ".") == 0 ? "" : gameDir);
    if (strlen(full) < 512) memcpy(gameDir, full, strlen(full) + 1);
}

void Options_SetDefaults(GameOptions* o)
{
    memset(o, 0, sizeof *o);
    o->width = 1920;
    o->height = 1080;
    o->renderScale = 100;
    o->msaa = 0;
    o->fullscreen = 0;
    // -1 means the keyboard, as Options_ToArgs writes it; a start level of -1 adds no --level
    // argument.
    o->controller = -1;
    o->startLevel = -1;
    o->checkUpdates = 1;
}

// Values are read into a scratch buffer first: a value of another type must
// leave the field exactly as it was, not half overwritten.
static void loadText(SaveKey* key, const char* name, char* field, uint32_t capacity)
{
    char buffer[512];
    uint32_t type = 0, length = capacity;
    if (Save_QueryValue(key, name, &type, buffer, &length) != SAVE_OK || type != kTextType) return;
    uint32_t end = length < capacity ? length : capacity;
    // Clears capacity+1 bytes, so the field must hold one byte more than `capacity`; the callers
    // pass 15 and 511 for that reason.
    memset(field, 0, capacity + 1);
    memcpy(field, buffer, end);
}

static void loadNumber(SaveKey* key, const char* name, int32_t* field)
{
    char text[32];
    uint32_t type = 0, length = 31;
    if (Save_QueryValue(key, name, &type, text, &length) != SAVE_OK || type != kTextType) return;
    // At most 31 characters are kept and terminated; text that is not a number reads as 0.
    text[length < 31 ? length : 31] = 0;
    *field = (int32_t)strtol(text, NULL, 10);
}

void Options_LoadSaved(GameOptions* o)
{
    // Without a saved key every field keeps the value it had.
    if (!Save_KeyExists("")) return;
    SaveKey* key = Save_OpenKey("");
    if (!key) return;
    loadText(key, "Renderer", o->renderer, 15);
    loadNumber(key, "Width", &o->width);
    loadNumber(key, "Height", &o->height);
    loadNumber(key, "RenderScale", &o->renderScale);
    loadNumber(key, "Msaa", &o->msaa);
    loadNumber(key, "Fullscreen", &o->fullscreen);
    loadNumber(key, "Controller", &o->controller);
    loadNumber(key, "StartLevel", &o->startLevel);
    loadText(key, "GameDir", o->gameDir, 511);
    resolveGameDir(o->gameDir);
    loadNumber(key, "CheckUpdates", &o->checkUpdates);
    Save_CloseKey(key);
}

// The values of one save, gathered so that they are stored in one rewrite
// of the key file: a save that fails leaves the earlier options whole, never
// half old and half new.
struct ValueList
{
    // The texts are the list's own copies, and each value points into them, so the list must
    // outlive storeValues. There are 12 slots and Options_Save fills 10.
    SaveValue values[12];
    char texts[12][512];
    uint32_t count = 0;

    void text(const char* name, const char* text, size_t capacity)
    {
        char* copy = texts[count];
        // Longer text is cut to capacity-1 characters; the stored length counts the terminator.
        uint32_t length = (uint32_t)strnlen(text, capacity - 1);
        memcpy(copy, text, length);
        copy[length] = 0;
        values[count] = {name, kTextType, copy, length + 1};
        ++count;
    }
    void number(const char* name, int32_t value)
    {
        int length = snprintf(texts[count], sizeof texts[count], "%d", (int)value);
        values[count] = {name, kTextType, texts[count], (uint32_t)length + 1};
        ++count;
    }
};

static int storeValues(const ValueList& list)
{
    SaveKey* key = Save_OpenKey("");
    // Returns 0 on success, else errno, or EIO when errno was left at 0.
    if (!key) return errno ? errno : EIO;
    long status = Save_SetValues(key, list.values, list.count);
    int error = status == SAVE_OK ? 0 : errno ? errno : EIO;
    Save_CloseKey(key);
    return error;
}

int Options_Save(const GameOptions* o)
{
    ValueList list;
    list.text("Renderer", o->renderer, sizeof o->renderer);
    list.number("Width", o->width);
    list.number("Height", o->height);
    list.number("RenderScale", o->renderScale);
    list.number("Msaa", o->msaa);
    list.number("Fullscreen", o->fullscreen);
    list.number("Controller", o->controller);
    list.number("StartLevel", o->startLevel);
    char gameDir[512];
    storedGameDir(o->gameDir, gameDir);
    list.text("GameDir", gameDir, sizeof gameDir);
    list.number("CheckUpdates", o->checkUpdates);
    return storeValues(list);
}

int Options_SaveRenderSettings(int32_t renderScale, int32_t msaa)
{
    ValueList list;
    list.number("RenderScale", renderScale);
    list.number("Msaa", msaa);
    return storeValues(list);
}

int Options_SaveCheckUpdates(int32_t flag)
{
    ValueList list;
    list.number("CheckUpdates", flag);
    return storeValues(list);
}

// `slots` holds `count` fixed-size strings; arguments past `count` are dropped and the count
// written is returned. Defaults with no renderer or folder give six: --width=1920 --height=1080
// --scale=100 --msaa=0 --windowed --controller=keyboard.
int Options_ToArgs(const GameOptions* o, char* slots, int count)
{
    int used = 0;
#define QM_ARG(...)                                                                                          \
    do {                                                                                                     \
        if (used < count)                                                                                    \
            snprintf(slots + (size_t)used++ * OPTIONS_ARG_SIZE, OPTIONS_ARG_SIZE, __VA_ARGS__);              \
    } while (0)
    char renderer[sizeof o->renderer];
    char gameDir[sizeof o->gameDir];
    // The bounded copies read neither field past its size, even if it has no terminator.
    snprintf(renderer, sizeof renderer, "%.*s", (int)sizeof renderer - 1, o->renderer);
    snprintf(gameDir, sizeof gameDir, "%.*s", (int)sizeof gameDir - 1, o->gameDir);
    if (renderer[0]) QM_ARG("--renderer=%s", renderer);
    QM_ARG("--width=%d", (int)o->width);
    QM_ARG("--height=%d", (int)o->height);
    QM_ARG("--scale=%d", (int)o->renderScale);
    QM_ARG("--msaa=%d", (int)o->msaa);
    QM_ARG("%s", o->fullscreen ? "--fullscreen" : "--windowed");
    if (o->controller == -1)
        QM_ARG("--controller=keyboard");
    else
        QM_ARG("--controller=%d", (int)o->controller);
    if (gameDir[0]) QM_ARG("--game-dir=%s", gameDir);
    if (o->startLevel != -1) QM_ARG("--level=%d", (int)o->startLevel);
#undef QM_ARG
    return used;
}

const char* Options_Value(const char* arg, const char* name)
{
    // One or two leading dashes are accepted: "--level=3" with name "level" gives "3", while
    // "--levels=3" gives null because '=' must follow the name.
    if (!arg || arg[0] != '-') return NULL;
    const char* p = arg[1] == '-' ? arg + 2 : arg + 1;
    size_t n = strlen(name);
    if (strncmp(p, name, n) != 0 || p[n] != '=') return NULL;
    return p + n + 1;
}

static const char* afterPrefix(const char* text, const char* prefix)
{
    size_t n = strlen(prefix);
    return strncmp(text, prefix, n) == 0 ? text + n : NULL;
}

// The rest of the field is cleared too: a shorter text never leaves the tail
// of an earlier one behind its terminator.
static void copyText(char* field, size_t size, const char* value)
{
    // Text longer than the field is cut so that a terminator always fits.
    size_t n = strnlen(value, size - 1);
    memset(field, 0, size);
    memcpy(field, value, n);
}

static int32_t toNumber(const char* text)
{
    return (int32_t)strtol(text, NULL, 10);
}

// Reads one "-name=value" or "--name=value" argument; false when it names
// nothing this function stores.
static bool parseOne(GameOptions* o, const char* arg)
{
    if (arg[0] != '-') return false;
    const char* name = arg[1] == '-' ? arg + 2 : arg + 1;
    const char* v;
    if ((v = afterPrefix(name, "renderer=")))
    {
        copyText(o->renderer, sizeof o->renderer, v);
        return true;
    }
    if ((v = afterPrefix(name, "game-dir=")))
    {
        copyText(o->gameDir, sizeof o->gameDir, v);
        return true;
    }
    struct Positive
    {
        const char* prefix;
        int32_t* field;
    } const positives[] = {{"width=", &o->width}, {"height=", &o->height}, {"scale=", &o->renderScale}};
    for (const Positive& p : positives)
    {
        // Zero, a negative value or a non-number is not stored; the function then returns false
        // and the argument is ignored.
        if ((v = afterPrefix(name, p.prefix)) && toNumber(v) > 0)
        {
            *p.field = toNumber(v);
            return true;
        }
    }
    if ((v = afterPrefix(name, "msaa=")))
    {
        o->msaa = toNumber(v);
        return true;
    }
    if (strcmp(name, "fullscreen") == 0 || strcmp(name, "windowed") == 0)
    {
        // Only the exact names "fullscreen" and "windowed" match, so the first letter decides
        // which one was given.
        o->fullscreen = name[0] == 'f';
        return true;
    }
    if ((v = afterPrefix(name, "controller=")))
    {
        // Any other text reads as a number, and text that is not a number gives controller 0.
        o->controller = strcmp(v, "keyboard") == 0 ? -1 : toNumber(v);
        return true;
    }
    return false;
}

void Options_ParseArgs(GameOptions* o, int argc, char** argv)
{
    // Arguments are read left to right, so a later one overrides an earlier one with the same
    // name; null entries are skipped.
    for (int i = 1; i < argc; ++i)
    {
        if (!argv[i] || parseOne(o, argv[i])) continue;
        // --level is read only for arguments parseOne did not take; "--level=abc" sets level 0.
        if (const char* level = Options_Value(argv[i], "level")) o->startLevel = toNumber(level);
    }
}
