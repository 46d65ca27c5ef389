// Key files are tiny and rewritten whole through a ".tmp" beside them, so a
// reader never sees half a file; a leftover ".tmp" (crash between the two
// steps) is read back when the key file is missing.
#include "launcher/save_store.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static char s_saveDir[1024];
static bool s_saveDirReady;

static bool endsInSeparator(const char* text)
{
    size_t n = strlen(text);
    return n > 0 && (text[n - 1] == '/' || text[n - 1] == '\\');
}

static void copyCut(char* out, const char* text, size_t limit)
{
    size_t n = strnlen(text, limit);
    memcpy(out, text, n);
    out[n] = 0;
}

static void appendComponent(char out[1024], const char* component)
{
    size_t len = strlen(out), add = strlen(component);
    if (len + add > 1022) return;
    if (!endsInSeparator(out)) out[len++] = '/';
    memcpy(out + len, component, add + 1);
}

void Save_DirFrom(const char* saveDir, const char* xdgDataHome, const char* home, char out[1024])
{
    if (saveDir && saveDir[0])
    {
        copyCut(out, saveDir, 1023);
        return;
    }
    if (xdgDataHome && xdgDataHome[0])
        copyCut(out, xdgDataHome, 1023);
    else if (home && home[0])
    {
        copyCut(out, home, 1023);
        if (strlen(home) <= 1010)
        {
            size_t len = strlen(out);
            if (!endsInSeparator(out)) out[len++] = '/';
            memcpy(out + len, ".local/share", sizeof(".local/share"));
        }
    }
    else
        strcpy(out, ".");
    appendComponent(out, "Orvantis");
    appendComponent(out, "Grazenwood DX7");
}

int Save_PortableDirFrom(const char* saveDir, const char* programDir, char out[1024])
{
    if ((saveDir && saveDir[0]) || !programDir || !programDir[0]) return 0;
    if (strlen(programDir) > 1000) return 0; // no room for the names below: never a cut-off folder
    char path[1024];
    copyCut(path, programDir, 1023);
    appendComponent(path, "portable.txt");
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    copyCut(out, programDir, 1023);
    appendComponent(out, "userdata");
    return 1;
}

void Save_SetDir(const char* dir)
{
    if (dir && dir[0]) copyCut(s_saveDir, dir, 1023);
    s_saveDirReady = dir && dir[0];
}

long Save_CheckDir(const char* dir, int* reason)
{
    char path[1024];
    copyCut(path, dir && dir[0] ? dir : ".", 1023);
    for (;;)
    {
        struct stat st;
        if (stat(path, &st) == 0)
        {
            int error = !S_ISDIR(st.st_mode) ? ENOTDIR : access(path, W_OK | X_OK) != 0 ? errno : 0;
            if (reason) *reason = error;
            return error ? SAVE_CANNOT_WRITE : SAVE_OK;
        }
        int error = errno;
        if (error != ENOENT || strcmp(path, ".") == 0 || strcmp(path, "/") == 0)
        {
            if (reason) *reason = error;
            return SAVE_CANNOT_WRITE;
        }
        // Up one folder; separators at the end do not count.
        size_t n = strlen(path);
        while (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\')) --n;
        while (n > 0 && path[n - 1] != '/' && path[n - 1] != '\\') --n;
        if (n == 0)
            strcpy(path, ".");
        else
            path[n] = 0;
    }
}

const char* Save_Dir(void)
{
    if (!s_saveDirReady)
    {
        Save_DirFrom(getenv("GZW_SAVE_DIR"), getenv("XDG_DATA_HOME"), getenv("HOME"), s_saveDir);
        s_saveDirReady = true;
    }
    return s_saveDir;
}

int Save_KeyPath(const char* name, char out[1024])
{
    const char* dir = Save_Dir();
    if (!name || !name[0]) name = "_app";
    size_t dirLen = strlen(dir), nameLen = strlen(name);
    if (dirLen + nameLen > 1022) return 0;
    char path[1024];
    memcpy(path, dir, dirLen);
    size_t len = dirLen;
    if (!endsInSeparator(dir)) path[len++] = '/';
    memcpy(path + len, name, nameLen);
    len += nameLen;
    if (len > 1018) return 0;
    memcpy(path + len, ".dat", 5);
    memcpy(out, path, len + 5);
    return 1;
}

int Save_KeyExists(const char* name)
{
    char path[1024];
    if (!Save_KeyPath(name, path)) return 0;
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    fclose(f);
    return 1;
}

// ---- Reading and writing whole key files ----------------------------------

static bool readU32(FILE* f, uint32_t* value)
{
    uint8_t b[4];
    if (fread(b, 1, 4, f) != 4) return false;
    *value = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return true;
}

static bool writeU32(FILE* f, uint32_t value)
{
    uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    return fwrite(b, 1, 4, f) == 4;
}

void Save_FreeRecords(KeyRecord* records, uint32_t count)
{
    if (!records) return;
    for (uint32_t i = 0; i < count; ++i)
    {
        free(records[i].name);
        free(records[i].data);
    }
    free(records);
}

// Reads one record; false stops the load (short read, limits, memory). The
// lengths are checked against what is left of the file before anything is
// allocated for them, so a damaged length cannot make us allocate more than
// the file holds.
static bool readRecord(FILE* f, uint64_t* left, KeyRecord* out)
{
    uint32_t nameLen, type, dataLen;
    if (*left < 4 || !readU32(f, &nameLen) || nameLen > SAVE_MAX_NAME) return false;
    *left -= 4;
    if (nameLen > *left) return false;
    char* name = (char*)malloc(nameLen + 1);
    if (!name) return false;
    if (fread(name, 1, nameLen, f) != nameLen)
    {
        free(name);
        return false;
    }
    name[nameLen] = 0;
    *left -= nameLen;
    if (*left < 8 || !readU32(f, &type) || !readU32(f, &dataLen) || dataLen > SAVE_MAX_DATA ||
        dataLen > *left - 8)
    {
        free(name);
        return false;
    }
    *left -= 8;
    uint8_t* data = (uint8_t*)malloc(dataLen ? dataLen : 1);
    if (!data || fread(data, 1, dataLen, f) != dataLen)
    {
        free(name);
        free(data);
        return false;
    }
    *left -= dataLen;
    out->name = name;
    out->type = type;
    out->length = dataLen;
    out->data = data;
    return true;
}

// As Save_Load; *error is the errno value of a file that is there but could
// not be read (0 when it was read, is missing, or is malformed), so that a
// store never takes a read error for an empty key and drops its records.
static KeyRecord* loadRecords(const char* path, uint32_t* count, int* error)
{
    *count = 0;
    *error = 0;
    FILE* f = fopen(path, "rb");
    if (!f)
    {
        if (errno != ENOENT) *error = errno;
        char tmp[1100];
        snprintf(tmp, sizeof tmp, "%s.tmp", path);
        f = fopen(tmp, "rb");
        if (!f) return NULL;
        *error = 0;
    }
    struct stat st;
    uint64_t left = (fstat(fileno(f), &st) == 0 && st.st_size > 0) ? (uint64_t)st.st_size : 0;

    char magic[4];
    uint32_t version, n;
    if (fread(magic, 1, 4, f) != 4 || memcmp(magic, "GZWK", 4) != 0 || !readU32(f, &version) ||
        version != 1 || !readU32(f, &n) || n > SAVE_MAX_RECORDS || left < 12)
    {
        if (ferror(f)) *error = errno ? errno : EIO;
        fclose(f);
        return NULL;
    }
    left -= 12;
    // Every record takes at least 12 bytes: the table never outgrows the file.
    uint64_t fit = left / 12;
    uint32_t capacity = (uint32_t)(n < fit ? n : fit);
    KeyRecord* records = (KeyRecord*)calloc(capacity ? capacity : 1, sizeof(KeyRecord));
    if (!records)
    {
        fclose(f);
        return NULL;
    }
    uint32_t got = 0;
    while (got < capacity && readRecord(f, &left, &records[got])) ++got;
    if (ferror(f)) *error = errno ? errno : EIO;
    fclose(f);
    *count = got;
    return records;
}

KeyRecord* Save_Load(const char* path, uint32_t* count)
{
    int error;
    return loadRecords(path, count, &error);
}

// Returns the errno value of the first folder that could not be made (0
// when all are there), the reason a store below it then fails.
static int createSaveDir(void)
{
    const char* dir = Save_Dir();
    char part[1024];
    int error = 0;
    for (size_t i = 1; dir[i]; ++i)
    {
        if ((dir[i] == '/' || dir[i] == '\\') && dir[i - 1] != ':')
        {
            memcpy(part, dir, i);
            part[i] = 0;
            if (mkdir(part, 0755) != 0 && errno != EEXIST && !error) error = errno;
        }
    }
    if (mkdir(dir, 0755) != 0 && errno != EEXIST && !error) error = errno;
    return error;
}

long Save_Store(const char* path, const KeyRecord* records, uint32_t count)
{
    int folderError = createSaveDir();
    char tmp[1100];
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FILE* f = fopen(tmp, "wb");
    if (!f)
    {
        if (errno == ENOENT && folderError) errno = folderError;
        return SAVE_CANNOT_WRITE;
    }
    bool ok = fwrite("GZWK", 1, 4, f) == 4 && writeU32(f, 1) && writeU32(f, count);
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        uint32_t nameLen = (uint32_t)strlen(records[i].name);
        ok = writeU32(f, nameLen) && fwrite(records[i].name, 1, nameLen, f) == nameLen &&
             writeU32(f, records[i].type) && writeU32(f, records[i].length) &&
             fwrite(records[i].data, 1, records[i].length, f) == records[i].length;
    }
    // The new content must be on disk before it replaces the old one.
    ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
    int error = ok ? 0 : errno;
    if (fclose(f) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
#ifdef _WIN32
    if (ok) remove(path); // rename does not replace an existing file there
#endif
    if (ok && rename(tmp, path) != 0)
    {
        ok = false;
        error = errno;
    }
    if (ok) return SAVE_OK;
    // A half-written ".tmp" would be read back as the key were the key file
    // ever missing: it goes, and the caller learns the first reason.
    remove(tmp);
    errno = error ? error : EIO;
    return SAVE_CANNOT_WRITE;
}

// ---- Keys and values ------------------------------------------------------

SaveKey* Save_OpenKey(const char* name)
{
    SaveKey* key = (SaveKey*)calloc(1, sizeof(SaveKey));
    if (!key) return NULL;
    if (!Save_KeyPath(name, key->path))
    {
        free(key);
        return NULL;
    }
    FILE* f = fopen(key->path, "rb");
    if (f)
    {
        fclose(f);
        return key;
    }
    uint32_t count = 0;
    KeyRecord* records = Save_Load(key->path, &count);
    long status = Save_Store(key->path, records, count);
    int error = errno;
    Save_FreeRecords(records, count);
    if (status != SAVE_OK)
    {
        free(key);
        errno = error;
        return NULL;
    }
    return key;
}

void Save_CloseKey(SaveKey* key)
{
    free(key);
}

static bool sameName(const char* a, const char* b)
{
    size_t n = strlen(a);
    if (n != strlen(b)) return false;
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return true;
}

long Save_QueryValue(SaveKey* key, const char* name, uint32_t* type, void* data, uint32_t* length)
{
    if (!key || !name || !length) return SAVE_NOT_FOUND;
    uint32_t count = 0;
    KeyRecord* records = Save_Load(key->path, &count);
    long status = SAVE_NOT_FOUND;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!sameName(records[i].name, name)) continue;
        if (type) *type = records[i].type;
        status = SAVE_OK;
        if (data)
        {
            if (*length >= records[i].length)
                memcpy(data, records[i].data, records[i].length);
            else
                status = SAVE_MORE_DATA;
        }
        *length = records[i].length;
        break;
    }
    Save_FreeRecords(records, count);
    return status;
}

// Sets one value in a loaded table; false when out of memory (the table
// then stays valid and owned by the caller).
static bool setRecord(KeyRecord** records, uint32_t* count, const SaveValue* value)
{
    uint32_t index = 0;
    while (index < *count && !sameName((*records)[index].name, value->name)) ++index;
    uint8_t* copy = (uint8_t*)malloc(value->length ? value->length : 1);
    if (!copy) return false;
    if (value->length) memcpy(copy, value->data, value->length);
    if (index == *count)
    {
        KeyRecord* grown = (KeyRecord*)realloc(*records, (*count + 1) * sizeof(KeyRecord));
        if (grown) *records = grown;
        char* nameCopy = strdup(value->name);
        if (!grown || !nameCopy)
        {
            free(copy);
            free(nameCopy);
            return false;
        }
        (*records)[index].name = nameCopy;
        (*records)[index].data = NULL;
        ++*count;
    }
    KeyRecord* record = &(*records)[index];
    free(record->data);
    record->data = copy;
    record->length = value->length;
    record->type = value->type;
    return true;
}

long Save_SetValues(SaveKey* key, const SaveValue* values, uint32_t valueCount)
{
    if (!key) return SAVE_NOT_FOUND;
    for (uint32_t i = 0; i < valueCount; ++i)
        if (!values[i].name) return SAVE_NOT_FOUND;
    uint32_t count = 0;
    int error = 0;
    KeyRecord* records = loadRecords(key->path, &count, &error);
    if (error)
    {
        Save_FreeRecords(records, count);
        errno = error;
        return SAVE_CANNOT_WRITE;
    }
    for (uint32_t i = 0; i < valueCount; ++i)
        if (!setRecord(&records, &count, &values[i]))
        {
            Save_FreeRecords(records, count);
            errno = ENOMEM;
            return SAVE_OUT_OF_MEMORY;
        }
    long status = Save_Store(key->path, records, count);
    error = errno;
    Save_FreeRecords(records, count);
    errno = error;
    return status;
}

long Save_SetValue(SaveKey* key, const char* name, uint32_t type, const void* data, uint32_t length)
{
    SaveValue value = {name, type, data, length};
    return Save_SetValues(key, &value, 1);
}

long Save_DeleteKey(const char* name)
{
    char path[1024];
    if (!Save_KeyPath(name, path)) return SAVE_NOT_FOUND;
    struct stat st;
    if (stat(path, &st) != 0) return SAVE_NOT_FOUND;
    return remove(path) == 0 ? SAVE_OK : SAVE_CANNOT_WRITE;
}

int Launcher_ResetSaves(char failed[1024])
{
    static const char* const kGameKeys[] = {"Progress", "Config", "Setup", "CfgGame"};
    int error = 0;
    if (failed) failed[0] = 0;
    // The others still go when one cannot: the player asked for all of them.
    for (const char* key : kGameKeys)
        if (Save_DeleteKey(key) == SAVE_CANNOT_WRITE && !error)
        {
            error = errno ? errno : EIO;
            if (failed && !Save_KeyPath(key, failed)) failed[0] = 0;
        }
    return error;
}
