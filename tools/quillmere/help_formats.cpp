// The manual page and the bash completion, both read off the command table.
#include "command_table.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// What an operand or an option's value names, for the completion.
enum class Kind
{
    None,  // free text: a language, a size, an address, a path inside an image
    Image, // a disc image (or a folder on the way to one; SOURCE also takes a folder)
    Dir,
    File,
};

// Maps a capital word from a synopsis to what the completion offers for it. Any word not listed
// here, such as N, MB, PATH, LANGUAGE or URL, gets None. SOURCE counts as an image, and the image
// completion also lets folders through.
Kind KindOf(const std::string& word)
{
    if (word == "IMAGE" || word == "SOURCE") return Kind::Image;
    if (word == "DIR" || word == "PACKDIR") return Kind::Dir;
    if (word == "FILE" || word == "PAGEFILE" || word == "IN" || word == "OUT") return Kind::File;
    return Kind::None;
}

// These strings are the case labels of `_quillmere_names` in the generated script (none, dir,
// file, image), so they must be spelled the same on both sides.
const char* KindName(Kind kind)
{
    switch (kind)
    {
        case Kind::Image:
            return "image";
        case Kind::Dir:
            return "dir";
        case Kind::File:
            return "file";
        default:
            return "none";
    }
}

// One option from a bracket, split at its first space: "--speed N" gives name "--speed" and value
// "N"; "--keep-image" gives an empty value.
struct Option
{
    std::string name;
    std::string value; // empty for a flag
};

// Options and operands are both kept in synopsis order. The completion picks an operand's kind by
// its position in `operands`.
struct Parsed
{
    std::vector<Option> options;
    std::vector<std::string> operands;
};

// "ls [--iso9660|--udf] IMAGE": options are what stands in brackets, each
// with the capital word after it as its value; the other capital words are
// the operands, in order.
Parsed Parse(const Command& c)
{
    Parsed p;
    // Skips the command's name at the start of the synopsis, so the synopsis must begin with
    // exactly `c.name`. For "ls [--iso9660|--udf] IMAGE" the scan starts at " [--iso9660".
    const char* s = c.synopsis + strlen(c.name);
    while (*s)
    {
        if (*s == '[')
        {
            // With no closing bracket, the group runs to the end of the synopsis and the scan
            // stops there.
            const char* end = strchr(s, ']');
            std::string group(s + 1, end ? end : s + strlen(s));
            s = end ? end + 1 : s + strlen(s);
            size_t start = 0;
            // Splits the group at each bar into alternatives. For "--iso9660|--udf" the bar is at
            // 9, which gives "--iso9660"; start then becomes 10, no bar is found, "--udf" is taken
            // and the loop breaks. A trailing bar yields one option with an empty name.
            while (start <= group.size())
            {
                size_t bar = group.find('|', start);
                std::string alt =
                    group.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
                size_t space = alt.find(' ');
                p.options.push_back(
                    {alt.substr(0, space), space == std::string::npos ? "" : alt.substr(space + 1)});
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
        }
        else if (isupper((unsigned char)*s))
        {
            // A capital letter outside brackets starts an operand that runs to the next space, for
            // example "IMAGE" and then "PATH". Lower-case text and other characters are skipped
            // one at a time.
            const char* end = s;
            while (*end && *end != ' ') ++end;
            p.operands.emplace_back(s, end);
            s = end;
        }
        else
            ++s;
    }
    return p;
}

// Text for man(7): hyphens as minus signs, backslashes escaped.
std::string Roff(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        // A plain hyphen can be set as a hyphen or broken across lines; "\-" keeps options such as
        // --speed typeable when copied from the page.
        if (c == '-')
            out += "\\-";
        else if (c == '\\')
            out += "\\e";
        else
            out += c;
    }
    // A line starting with '.' or a quote mark would be read as a request. The zero-width "\&"
    // keeps it as text, because summaries are printed at the start of a line after .TP.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A synopsis with the command and its options in bold and the operands in
// italics, as manual pages set them.
std::string RoffSynopsis(const char* synopsis)
{
    std::string out;
    for (const char* s = synopsis; *s;)
    {
        // Brackets, bars and spaces are copied as they are, in roman, and they also end each word.
        if (strchr("[]| ", *s))
        {
            out += *s++;
            continue;
        }
        const char* end = s;
        while (*end && !strchr("[]| ", *end)) ++end;
        std::string word(s, end);
        // A word starting with a capital is an operand and is set in italics; anything else is set
        // in bold. So "--speed N" becomes \fB\-\-speed\fR \fIN\fR, with \fR returning to roman
        // after every word.
        bool operand = isupper((unsigned char)word[0]);
        out += (operand ? "\\fI" : "\\fB") + Roff(word) + "\\fR";
        s = end;
    }
    return out;
}

} // namespace

void Help_PrintManPage(FILE* out)
{
    // The date field is left empty. The version comes from QUILLMERE_VERSION, which
    // `command_table.h` must supply.
    fprintf(out, ".TH QUILLMERE 1 \"\" \"Quillmere %s\" \"User Commands\"\n", QUILLMERE_VERSION);
    fprintf(out, ".SH NAME\nquillmere \\- the Quillmere launcher's work from a terminal\n");
    fprintf(out, ".SH SYNOPSIS\n.B quillmere\n.I COMMAND\n.RI [ ARGS ]\n.br\n.B quillmere\n"
                 ".BR \\-\\-help \" | \" \\-\\-version\n");
    fprintf(out, ".SH DESCRIPTION\n"
                 "Installs the game from a disc image, looks inside disc images and page files, exports\n"
                 "language packs, checks for a newer release and puts the launcher into the applications\n"
                 "menu: the work of the launcher window\n.BR TansyLauncher ,\n"
                 "one command at a time.\n"
                 "A disc image is an ISO image, a raw BIN image, a CUE sheet (its BIN file is read),\n"
                 "a CHD image, a CloneCD set (its\n.I .ccd\nor\n.IR .img )\n"
                 "or an Alcohol set (its\n.I .mds\nor\n.IR .mdf ).\n"
                 ".PP\n"
                 "On Linux,\n.BR install ,\n.BR verify ,\n.B ls\nand\n.B cat\n"
                 "also take a CD drive wherever they take an image: its device (such as\n.IR /dev/sr0 )\n"
                 "or the folder its disc is mounted at.\n.B \\-\\-speed\n.I N\n"
                 "asks the drive to read at N times 150 KiB/s.\n"
                 ".B install\nreads the drive once into a scratch image beside the install folder;\n"
                 ".B \\-\\-keep\\-image\nkeeps it there as a CUE/BIN pair.\n"
                 "Reading a drive needs permission on its device (the\n.B cdrom\ngroup).\n");
    fprintf(out, ".SH COMMANDS\n");
    // Every entry of kCommands becomes one .TP item: the synopsis as the tag line and the summary
    // as the body. The table has no final period, so one is added here.
    for (int i = 0; i < kCommandCount; ++i)
    {
        const Command& c = kCommands[i];
        fprintf(out, ".TP\n%s\n%s.\n", RoffSynopsis(c.synopsis).c_str(), Roff(c.summary).c_str());
    }
    fprintf(out, ".SH OPTIONS\n.TP\n.BR \\-h \", \" \\-\\-help\nPrint the commands and exit.\n"
                 ".TP\n.B \\-\\-version\nPrint the version and exit.\n");
    fprintf(out, ".SH EXIT STATUS\n0 on success, 1 when the work failed, 2 for wrong arguments;\n"
                 ".B check\\-update\nexits 0 for a newer release, 1 for none and 2 without an answer.\n");
    fprintf(out, ".SH ENVIRONMENT\n.TP\n.B GZW_SAVE_DIR\nThe folder of the key files shared by the launcher "
                 "and the game.\n"
                 ".TP\n.B XDG_DATA_HOME\nWhere the key files and, for\n.BR desktop\\-entry ,\n"
                 "the menu entry and icons go (default\n.IR \\(ti/.local/share ).\n");
    fprintf(out, ".SH SEE ALSO\n.BR TansyLauncher ,\nthe launcher window beside this program.\n");
}

void Help_PrintBashCompletion(FILE* out)
{
    // The script is one fixed helper plus a `_quillmere` function. Its command list and its
    // per-command case are generated below from the same table that `--help` prints.
    fprintf(out, "# bash completion for quillmere %s, made from its command table.\n", QUILLMERE_VERSION);
    // Names come one a line so that spaces in them survive; folders are
    // offered wherever a file is wanted, to get to it.
    fprintf(
        out, "%s",
        "_quillmere_names()\n"
        "{\n"
        "    local kind=$1 cur=$2 name lower path tilde=\"\" home=\"\" IFS=$'\\n'\n"
        "    # compgen answers ~ and ~user as typed; testing a name needs the folder meant.\n"
        "    if [[ $cur == \"~\"* ]]; then\n"
        "        tilde=${cur%%/*}\n"
        "        if [[ $tilde == \"~\" ]]; then home=$HOME; else home=$(getent passwd \"${tilde#\\~}\" | "
        "cut -d: -f6); fi\n"
        "    fi\n"
        "    case $kind in\n"
        "        none) return ;;\n"
        "        dir) COMPREPLY+=($(compgen -d -- \"$cur\")) ;;\n"
        "        file) COMPREPLY+=($(compgen -f -- \"$cur\")) ;;\n"
        "        image)\n"
        "            for name in $(compgen -f -- \"$cur\"); do\n"
        "                lower=${name,,} path=$name\n"
        "                [[ -n $tilde && $name == \"$tilde\"* ]] && path=$home${name#\"$tilde\"}\n"
        "                if [[ -d $path || -b $path || $lower == *.cue || $lower == *.bin || $lower == *.iso "
        "||\n"
        "                    $lower == *.chd || $lower == *.ccd || $lower == *.img || $lower == *.mds ||\n"
        "                    $lower == *.mdf ]]; then\n"
        "                    COMPREPLY+=(\"$name\")\n"
        "                fi\n"
        "            done ;;\n"
        "    esac\n"
        "    compopt -o filenames 2>/dev/null\n"
        "}\n"
        "\n"
        "_quillmere()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local commands options=\"\" valued=\"\" operands=\"\" word i n=0 kind IFS=$' \\t\\n'\n"
        "    COMPREPLY=()\n");
    fprintf(out, "    commands=\"");
    // Command names are joined by single spaces for `compgen -W`, so a name containing a space
    // would split into two words.
    for (int i = 0; i < kCommandCount; ++i) fprintf(out, "%s%s", i ? " " : "", kCommands[i].name);
    fprintf(out, "\"\n"
                 "    if ((COMP_CWORD == 1)); then\n"
                 "        COMPREPLY=($(compgen -W \"$commands --help --version\" -- \"$cur\"))\n"
                 "        return\n"
                 "    fi\n"
                 "    # options: every option; valued: option=kind of its value; operands: kinds in order\n"
                 "    case ${COMP_WORDS[1]} in\n");
    for (int i = 0; i < kCommandCount; ++i)
    {
        const Command& c = kCommands[i];
        Parsed p = Parse(c);
        // Every command offers --help. For "install [-v] [--speed N] [--keep-image] SOURCE DIR"
        // this loop gives options "--help -v --speed --keep-image", valued "--speed=none" and
        // operands "image dir".
        std::string options = "--help", valued, operands;
        for (const Option& o : p.options)
        {
            options += " " + o.name;
            if (!o.value.empty())
                valued += (valued.empty() ? "" : " ") + o.name + "=" + KindName(KindOf(o.value));
        }
        for (const std::string& w : p.operands)
            operands += (operands.empty() ? "" : " ") + std::string(KindName(KindOf(w)));
        fprintf(out, "        %s) options=\"%s\" valued=\"%s\" operands=\"%s\" ;;\n", c.name, options.c_str(),
                valued.c_str(), operands.c_str());
    }
    // First, a word after a valued option completes that option's value kind. Next, a word
    // starting with '-' completes from the options. Otherwise the script counts the earlier
    // operands, skipping each valued option's value, and uses the kind at that position; past the
    // last operand it offers nothing.
    fprintf(out, "%s",
            "        *) return ;;\n"
            "    esac\n"
            "    for word in $valued; do\n"
            "        if [[ $prev == \"${word%%=*}\" ]]; then\n"
            "            _quillmere_names \"${word#*=}\" \"$cur\"\n"
            "            return\n"
            "        fi\n"
            "    done\n"
            "    if [[ $cur == -* ]]; then\n"
            "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
            "        return\n"
            "    fi\n"
            "    # Which operand this is: earlier words that are neither options nor their values.\n"
            "    for ((i = 2; i < COMP_CWORD; ++i)); do\n"
            "        word=${COMP_WORDS[i]}\n"
            "        if [[ \" $valued \" == *\" $word=\"* ]]; then\n"
            "            ((++i))\n"
            "        elif [[ $word != -* ]]; then\n"
            "            ((++n))\n"
            "        fi\n"
            "    done\n"
            "    set -- $operands\n"
            "    ((n < $#)) || return\n"
            "    shift $n\n"
            "    _quillmere_names \"$1\" \"$cur\"\n"
            "}\n"
            "complete -F _quillmere quillmere\n");
}
