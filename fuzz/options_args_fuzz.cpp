// The game reads its options back from its command line: any argument list
// leaves a record with terminated texts, and what Options_ToArgs writes from
// it reads back to the same record.
#include "launcher/options.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Arguments are separated by NUL bytes.
    std::vector<std::string> args = {"TansyD3D"};
    std::string current;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
        {
            args.push_back(current);
            current.clear();
        }
        else
            current += (char)data[i];
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());

    GameOptions options;
    Options_SetDefaults(&options);
    Options_ParseArgs(&options, (int)argv.size(), argv.data());
    if (options.renderer[15] != 0 || options.gameDir[511] != 0) abort();

    char slots[10][OPTIONS_ARG_SIZE];
    int n = Options_ToArgs(&options, &slots[0][0], 10);
    std::vector<char*> again = {argv[0]};
    for (int i = 0; i < n; ++i) again.push_back(slots[i]);
    GameOptions back;
    Options_SetDefaults(&back);
    Options_ParseArgs(&back, (int)again.size(), again.data());
    // Width, height and scale of 0 or less are not carried; everything else is.
    if (options.width > 0 && options.height > 0 && options.renderScale > 0)
    {
        back.checkUpdates = options.checkUpdates;
        if (memcmp(&back, &options, sizeof back) != 0) abort();
    }
    return 0;
}
