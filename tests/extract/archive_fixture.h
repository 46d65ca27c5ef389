// Archives of our sample discs, made with the real zip and 7z tools, for the
// tests of everything that takes a disc image out of one: the install, the
// command-line tool and the language export.
#pragma once

#include "extract_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

// The sample discs of `quillmere sample-disc`, made once per test program.
struct SampleDiscs
{
    TempDir dir;
    fs::path psxCue, psxBin, pcIso;

    SampleDiscs()
    {
        psxCue = dir.path / "psx.cue";
        psxBin = dir.path / "psx.bin";
        pcIso = dir.path / "pc.iso";
        for (const std::string& command : {toolPath() + " sample-disc " + quoted(psxCue),
                                           toolPath() + " sample-disc --pc " + quoted(pcIso)})
        {
            CommandResult r = runCommand(command);
            if (r.status != 0) ADD_FAILURE() << command << ": " << r.err;
        }
    }
};

inline const SampleDiscs& sampleDiscs()
{
    static SampleDiscs s;
    return s;
}

inline bool haveArchiveTools()
{
    return runCommand("command -v zip && command -v 7z && command -v python3").status == 0;
}

// Runs a shell line in `dir`; fails the test when it fails.
inline void shellIn(const fs::path& dir, const std::string& line)
{
    CommandResult r = runCommand("cd " + quoted(dir) + " && " + line);
    ASSERT_EQ(r.status, 0) << line << ": " << r.err << r.out;
}

// Every path below `root`, files and folders, hidden ones too.
inline std::vector<std::string> everything(const fs::path& root)
{
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.push_back(fs::relative(entry.path(), root).generic_string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Where an archive is made: a work folder holding copies of the sample discs
// (psx.cue and psx.bin, disc/pc.iso), and the place the archives (and what is
// made from them) go.
struct ArchiveBench
{
    TempDir dir;
    fs::path work, place;
    ArchiveBench()
    {
        work = dir.path / "work";
        place = dir.path / "place";
        fs::create_directories(work / "disc");
        fs::create_directories(place);
        fs::copy_file(sampleDiscs().psxCue, work / "psx.cue");
        fs::copy_file(sampleDiscs().psxBin, work / "psx.bin");
        fs::copy_file(sampleDiscs().pcIso, work / "disc" / "pc.iso");
    }
};

// A scratch folder of a take-out in `dir`.
inline bool scratchIn(const fs::path& dir)
{
    std::error_code ec; // the take-out changes the folder meanwhile
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(".quillmere-unpack-")) return true;
    return false;
}

// Archives that hold no one usable disc image, or cannot be read, and what
// refusing them says: whatever takes an image out gives these words.
struct RefusedArchive
{
    const char* name;
    const char* make; // run in the work folder, writing ../place/<name>
    const char* message;
};
inline const RefusedArchive kRefusedArchives[] = {
    {"two.zip", "zip -qr ../place/two.zip psx.cue psx.bin disc",
     "The archive holds several disc images: psx.cue, disc/pc.iso. Take one out and choose it."},
    {"none.7z", "echo hello > readme.txt && 7z a -bso0 -bsp0 ../place/none.7z readme.txt",
     "The archive holds no disc image"},
    {"sheet.zip", "printf 'FILE \"other.bin\" BINARY\\n' > lone.cue && zip -q ../place/sheet.zip lone.cue",
     "The CUE sheet lone.cue names other.bin, which the archive does not hold beside it"},
    {"password.zip", "zip -q -P secret ../place/password.zip psx.cue psx.bin",
     "psx.cue is protected by a password"},
    {"password.7z", "7z a -bso0 -bsp0 -psecret -mhe=on ../place/password.7z psx.cue psx.bin",
     "password.7z is protected by a password"},
    {"cut.zip",
     "zip -q whole.zip psx.cue psx.bin && head -c $(( $(stat -c %s whole.zip) / 2 )) whole.zip > "
     "../place/cut.zip",
     "cut.zip is damaged or cut off"},
    {"longer.zip", "python3 resize.py ../place/longer.zip 4096", "longer.zip is damaged or cut off"},
    {"shorter.zip", "python3 resize.py ../place/shorter.zip -4096", "shorter.zip is damaged or cut off"},
    {"cut.7z",
     "7z a -bso0 -bsp0 whole.7z psx.cue psx.bin && head -c $(( $(stat -c %s whole.7z) / 2 )) "
     "whole.7z > ../place/cut.7z",
     "cut.7z is damaged or cut off"},
};

// Makes the archive in `bench`'s place.
inline void makeRefusedArchive(const ArchiveBench& bench, const RefusedArchive& archive)
{
    // A stored zip of the sample whose headers give psx.bin a size off by
    // the argument: found out only while the entry is taken out.
    const char* resize =
        "import zipfile, struct, sys\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
        "z.write('psx.cue'); z.write('psx.bin'); z.close()\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "i = b.find(b'psx.bin')\n"
        "while i >= 0:\n"
        "    for sig, at, name in ((b'PK\\3\\4', 22, 30), (b'PK\\1\\2', 24, 46)):\n"
        "        h = i - name\n"
        "        if h >= 0 and b[h:h + 4] == sig:\n"
        "            struct.pack_into('<I', b, h + at, struct.unpack_from('<I', b, h + at)[0] + "
        "int(sys.argv[2]))\n"
        "    i = b.find(b'psx.bin', i + 1)\n"
        "open(sys.argv[1], 'wb').write(b)\n";
    std::ofstream(bench.work / "resize.py") << resize;
    shellIn(bench.work, archive.make);
}
