// Per-user key store shared with the game: named keys, each one file in the
// save directory, holding named values with a type and a byte string. The
// status numbers mean what the same numbers mean to the Win32 registry.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    enum
    {
        SAVE_OK = 0,
        SAVE_NOT_FOUND = 2,
        SAVE_CANNOT_WRITE = 5,
        SAVE_OUT_OF_MEMORY = 8,
        SAVE_MORE_DATA = 234,
    };

    // Limits enforced when reading a key file.
    enum
    {
        SAVE_MAX_RECORDS = 100000,
        SAVE_MAX_NAME = 4096,
        SAVE_MAX_DATA = 64 * 1024 * 1024,
    };

    typedef struct KeyRecord
    {
        char* name;    // heap text
        uint32_t type; // opaque to the store; the options use 1 (text)
        uint32_t length;
        uint8_t* data; // heap bytes, at least one allocated
    } KeyRecord;

    // An open key: only the path of its file; every call reads the file again.
    typedef struct SaveKey
    {
        char path[1024];
    } SaveKey;

    const char* Save_Dir(void);
    // The rule behind Save_Dir, for given environment values (NULL: unset).
    void Save_DirFrom(const char* saveDir, const char* xdgDataHome, const char* home, char out[1024]);
    // A portable install: "portable.txt" in programDir (the launcher's own
    // folder) puts the key files in its "userdata" folder, unless saveDir
    // (GZW_SAVE_DIR) is set. Returns 1 with that folder in out, else 0.
    int Save_PortableDirFrom(const char* saveDir, const char* programDir, char out[1024]);
    // Makes dir the key folder of this process in place of Save_DirFrom's
    // rule; NULL or "" goes back to the rule.
    void Save_SetDir(const char* dir);
    // Whether key files can be stored in dir, found without writing anything:
    // dir, or while it does not exist the nearest folder above it (stores
    // create the rest), must be a folder this process may write. SAVE_OK, or
    // SAVE_CANNOT_WRITE with the errno value of the reason in *reason.
    long Save_CheckDir(const char* dir, int* reason);

    int Save_KeyPath(const char* name, char out[1024]);
    int Save_KeyExists(const char* name);
    SaveKey* Save_OpenKey(const char* name);
    void Save_CloseKey(SaveKey* key);
    long Save_QueryValue(SaveKey* key, const char* name, uint32_t* type, void* data, uint32_t* length);
    long Save_SetValue(SaveKey* key, const char* name, uint32_t type, const void* data, uint32_t length);
    // Several values in one rewrite of the key file: all of them are stored,
    // or (SAVE_CANNOT_WRITE, the reason in errno) the file stays as it was.
    typedef struct SaveValue
    {
        const char* name;
        uint32_t type;
        const void* data;
        uint32_t length;
    } SaveValue;
    long Save_SetValues(SaveKey* key, const SaveValue* values, uint32_t count);
    long Save_DeleteKey(const char* name);

    KeyRecord* Save_Load(const char* path, uint32_t* count);
    // SAVE_OK, or SAVE_CANNOT_WRITE with the reason in errno and the file
    // as it was.
    long Save_Store(const char* path, const KeyRecord* records, uint32_t count);
    void Save_FreeRecords(KeyRecord* records, uint32_t count);

    // Deletes the game's saved games and settings; the launcher's options
    // stay. Returns 0, or the errno value of the first key file that could
    // not be deleted, whose path is then in `failed` (when given).
    int Launcher_ResetSaves(char failed[1024]);

#ifdef __cplusplus
}
#endif
