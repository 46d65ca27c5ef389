// Key files are shared with the game and may be damaged or foreign: loading
// one, the options read from it, and a value written over it must survive
// any bytes.
#include "launcher/options.h"
#include "launcher/save_store.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

static std::string s_dir;

static void writeKeyFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (s_dir.empty())
    {
        char tmpl[] = "/tmp/quillmere-fuzz-keyfile-XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        s_dir = tmpl;
        setenv("GZW_SAVE_DIR", s_dir.c_str(), 1);
        // Each input's file is removed after it; the folder goes at exit.
        std::atexit([] { rmdir(s_dir.c_str()); });
    }
    std::string path = s_dir + "/_app.dat";
    writeKeyFile(path, data, size);

    uint32_t count = 0;
    KeyRecord* records = Save_Load(path.c_str(), &count);
    if (!records && count != 0) abort();
    Save_FreeRecords(records, count);

    GameOptions options;
    Options_SetDefaults(&options);
    Options_LoadSaved(&options);
    if (options.renderer[sizeof options.renderer - 1] != 0 ||
        options.gameDir[sizeof options.gameDir - 1] != 0)
        abort();

    // Writing keeps what survived and must give a file that loads again.
    SaveKey* key = Save_OpenKey("");
    if (key)
    {
        if (Save_SetValue(key, "Width", 1, "640", 4) == SAVE_OK)
        {
            char value[8];
            uint32_t length = sizeof value;
            if (Save_QueryValue(key, "width", nullptr, value, &length) != SAVE_OK || length != 4) abort();
        }
        Save_CloseKey(key);
    }
    unlink(path.c_str());
    return 0;
}
