#!/usr/bin/env python3
"""Runs each operation that writes the player's files once counting the calls
that can fail (through the preloaded fault_inject library), then again for
every k (or a spread of k), failing the k-th call, and checks what the
operation left:

- a failure is said: a non-zero exit whose message names the file and the
  system's reason (strerror of the injected error), or, where the failed call
  is one the operation may ride over (a read it retries sector by sector, the
  close of a file it only read, the CHD spool), a success with complete files;
- nothing is lost: the folder the operation works on is byte for byte what it
  was before (or, after a success, what a clean run leaves), with no
  temporary file in it;
- what an operation must never touch (for Reset save files, the launcher's
  own keys/_app.dat) is byte for byte as it was after every run, whatever its
  outcome;
- no crash, hang or sanitizer report.

A counting run that logs no count (the library was not loaded), a count other
than the calls it logged, or fewer calls than the operation makes at the
least (FLOORS) is a finding of its own: a check that tries nothing would pass
whatever the code does.

Usage: fault_check.py --bin BIN_DIR --lib LIBRARY [--full] [--spread N] [--no-memory]
                      [--only NAME[,NAME]] [--keep] [--verbose]
Exits 1 and lists every finding when something does not hold.
"""
import argparse
import errno
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

APP_ID = "io.github.quillmere.Quillmere"
ICON_SIZES = (48, 64, 128, 256, 512)
REASONS = {errno.EIO: os.strerror(errno.EIO), errno.ENOSPC: os.strerror(errno.ENOSPC)}
# What a job says when memory runs out.
OUT_OF_MEMORY = ("Out of memory", "Not enough memory", os.strerror(errno.ENOMEM))
# The fewest calls each operation's counting run must log, far below what it
# makes (from a few to several thousand): fewer means the library saw only
# part of the operation, or none of it.
FLOORS = {
    "install-cuebin": 100,
    "install-chd": 100,
    "install-pc": 100,
    "install-cuebin-memory": 5,
    "install-chd-memory": 5,
    "export": 30,
    "export-memory": 10,
    "desktop-entry": 15,
    "desktop-entry-remove": 3,
    "options-play": 30,
    "options-finish": 30,
    "options-reset": 2,
    "man-page": 5,
    "bash-completion": 5,
}


def snapshot(root):
    """Every folder and file under root, files with their SHA-256."""
    state = {}
    if not os.path.lexists(root):
        return state
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        state[rel + "/"] = None
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                state[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return state


def difference(before, after):
    lines = []
    for path in sorted(set(before) | set(after)):
        if path not in after:
            lines.append("lost " + path)
        elif path not in before:
            lines.append("new " + path)
        elif before[path] != after[path]:
            lines.append("changed " + path)
    return lines


def read_log(path):
    calls, failed, count = [], None, None
    if os.path.exists(path):
        with open(path, errors="replace") as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 3)
                if parts[0] == "call":
                    calls.append((int(parts[1]), parts[2], parts[3]))
                elif parts[0] == "fail":
                    n, function, rest = int(parts[1]), parts[2], parts[3]
                    path, _, code = rest.rpartition(" ")
                    failed = (n, function, path, int(code))
                elif parts[0] == "count":
                    count = max(count or 0, int(parts[1]))
    return calls, failed, count


class Operation:
    """One operation: `prepare` makes its earlier state once, `command` is
    what runs, `watched` the folders whose content is checked, `success` the
    state a run without a fault leaves (taken from the counting run)."""

    name = ""
    # Failed calls an operation may ride over and still succeed.
    may_absorb = ("read", "close-read", "mkdir-existing")
    # Files (relative to the root) that must be byte for byte as they were
    # after every run, whatever its outcome.
    untouched = ()

    def __init__(self, ctx):
        self.ctx = ctx
        self.root = os.path.join(ctx.work, self.name)
        os.makedirs(self.root)

    def env(self):
        return {}

    def restore(self):
        """Puts the earlier state back after a run that broke it."""
        for rel, saved in self.saved.items():
            target = os.path.join(self.root, rel)
            if os.path.lexists(target):
                shutil.rmtree(target) if os.path.isdir(target) else os.remove(target)
            if saved is not None:
                shutil.copytree(saved, target, symlinks=True)

    def save(self, *folders):
        self.saved = {}
        for rel in folders:
            path = os.path.join(self.root, rel)
            if os.path.exists(path):
                copy = os.path.join(self.ctx.work, "saved-" + self.name + "-" + rel.replace("/", "_"))
                shutil.copytree(path, copy, symlinks=True)
                self.saved[rel] = copy
            else:
                self.saved[rel] = None

    def state(self):
        return snapshot(self.root)

    def names(self, path, err):
        """Whether the message names the file whose call failed: by its own
        name (a temporary file by the name it was to take), or for a source
        read, the file on the disc that could not be read."""
        if path.startswith(self.ctx.sources):
            return "Read error in " in err or "Cannot read " in err or os.path.basename(path) in err
        name = os.path.basename(path.rstrip("/")).split(" ")[0]
        for suffix in (".tmp", ".part"):
            if name.endswith(suffix):
                name = name[: -len(suffix)]
        return bool(name) and name in err

    def said(self, failed, err):
        """Whether the message gives the system's reason for the failure."""
        return REASONS.get(failed[3], "") in err

    def touched(self, before, after):
        """What a run did to the files of `untouched` ("lost F", "changed F"),
        or that one was not there to keep."""
        lines = []
        for rel in self.untouched:
            if rel not in before:
                lines.append("no %s to keep (the earlier state lacks it)" % rel)
            elif rel not in after:
                lines.append("lost " + rel)
            elif after[rel] != before[rel]:
                lines.append("changed " + rel)
        return lines

    def absorbable(self, failed):
        n, function, path, code = failed
        # A temporary file that could not be removed but is gone all the
        # same (written again under the same name and renamed) loses nothing.
        if function == "unlink" and path.endswith((".tmp", ".part")) and not os.path.lexists(path):
            return True
        return function in self.may_absorb


class Install(Operation):
    def __init__(self, ctx, name, source):
        self.name = name
        super().__init__(ctx)
        self.source = source
        run(ctx, [ctx.tool, "install", source, os.path.join(self.root, "game")])
        self.save("game")

    def command(self):
        return [self.ctx.tool, "install", self.source, os.path.join(self.root, "game")]

    def absorbable(self, failed):
        n, function, path, code = failed
        # The CHD spool (a file without a name, opened on its folder) only
        # speeds the second pass.
        if "(deleted)" in path or (function == "open-write" and os.path.isdir(path)):
            return True
        return super().absorbable(failed)


class OutOfMemory:
    """Mixed into an operation: its large allocations (a job's buffers, on
    any of its threads) fail one by one instead of its file calls. It says
    "Out of memory" and keeps the earlier state, or rides over with complete
    files."""

    def env(self):
        return dict(super().env(), QM_FAULT_KIND="alloc")

    def absorbable(self, failed):
        return True

    def said(self, failed, err):
        return any(text in err for text in OUT_OF_MEMORY)

    def names(self, path, err):
        return True


class InstallMemory(OutOfMemory, Install):
    pass


class Export(Operation):
    name = "export"

    def __init__(self, ctx):
        super().__init__(ctx)
        self.save("packs")

    def command(self):
        return [self.ctx.tool, "export", self.ctx.export_source, "1",
                os.path.join(self.root, "packs", "new", "English")]


class ExportMemory(OutOfMemory, Export):
    name = "export-memory"


class DesktopEntry(Operation):
    name = "desktop-entry"

    def __init__(self, ctx, remove):
        self.name = "desktop-entry-remove" if remove else "desktop-entry"
        super().__init__(ctx)
        self.remove = remove
        if remove:
            run(ctx, [ctx.release_tool, "desktop-entry"], env={"XDG_DATA_HOME": os.path.join(self.root, "data")})
        os.makedirs(os.path.join(self.root, "data"), exist_ok=True)
        self.save("data")

    def env(self):
        return {"XDG_DATA_HOME": os.path.join(self.root, "data")}

    def command(self):
        return [self.ctx.release_tool, "desktop-entry"] + (["--remove"] if self.remove else [])

    def acceptable_after_failure(self, before, after):
        if not self.remove:
            return False
        # Taking files out cannot be undone: what is left must be whole, the
        # menu entry itself goes first, so no entry is left without its icons.
        entry = "applications/" + APP_ID + ".desktop"
        return all(after[p] == before.get(p) for p in after) and (entry not in after or after == before)


class KeyFiles(Operation):
    """The options save of Play and Finish, and Reset save files, through the
    launcher's own code (the options_faults program)."""

    def __init__(self, ctx, what):
        self.name = "options-" + what
        super().__init__(ctx)
        self.what = what
        # Reset deletes the game's key files only: the launcher's own
        # options are never part of what it may take.
        if what == "reset":
            self.untouched = ("keys/_app.dat",)
        keys = os.path.join(self.root, "keys")
        os.makedirs(keys)
        run(ctx, [ctx.options_tool, "earlier"], env={"GZW_SAVE_DIR": keys})
        self.save("keys")

    def env(self):
        return {"GZW_SAVE_DIR": os.path.join(self.root, "keys")}

    def command(self):
        return [self.ctx.options_tool, self.what]

    def names(self, path, err):
        # The main screen names the key folder (on hover); a key file that
        # cannot be deleted is named itself.
        return super().names(path, err) or "Key folder: " + os.path.join(self.root, "keys") in err

    def acceptable_after_failure(self, before, after):
        if self.what != "reset":
            return False
        # Some of the game's key files the player asked to delete may be
        # gone, the rest whole.
        return all(after[p] == before.get(p) for p in after)


class Generated(Operation):
    """The manual page or the completion, written to a file as the build does."""

    def __init__(self, ctx, what):
        self.name = what.lstrip("-")
        super().__init__(ctx)
        self.what = what
        os.makedirs(os.path.join(self.root, "out"))
        self.save("out")

    def env(self):
        return {"QM_FAULT_STDOUT": "1"}

    def command(self):
        return [self.ctx.tool, self.what]

    def stdout(self):
        return os.path.join(self.root, "out", "page")

    def acceptable_after_failure(self, before, after):
        # The build removes an output whose command failed; what counts is
        # that the failure is said.
        return set(after) - set(before) <= {"out/page"}


def run(ctx, argv, env=None, check=True):
    full = dict(os.environ)
    full.update(env or {})
    r = subprocess.run(argv, env=full, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if check and r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(argv), r.returncode, r.stderr.decode(errors="replace")))
    return r


def run_once(ctx, op, k):
    log = os.path.join(ctx.work, "fault.log")
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ)
    env.update(op.env())
    env.update({"LD_PRELOAD": ctx.lib, "QM_FAULT_AT": str(k), "QM_FAULT_LOG": log,
                "QM_FAULT_PATHS": ctx.work})
    out = subprocess.PIPE
    out_file = None
    if hasattr(op, "stdout"):
        out_file = open(op.stdout(), "wb")
        out = out_file
    try:
        r = subprocess.run(op.command(), env=env, stdout=out, stderr=subprocess.PIPE, timeout=ctx.timeout)
        rc, err = r.returncode, r.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        rc, err = "hang", (e.stderr or b"").decode(errors="replace")
    finally:
        if out_file:
            out_file.close()
    calls, failed, count = read_log(log)
    return rc, err, calls, failed, count


def spread_of(calls, limit):
    """The k to try when not every one is: every call that is not a plain
    read or write (opens, closes, renames, syncs, folders, removals), and
    reads and writes around each of those and spread over the rest."""
    if len(calls) <= limit:
        return [n for n, _, _ in calls]
    rare = [n for n, f, _ in calls if f not in ("read", "write", "pwrite", "close-read", "mkdir-existing")]
    plain = [n for n, f, _ in calls if f in ("read", "write", "pwrite", "close-read", "mkdir-existing")]
    chosen = set(rare[:: max(1, len(rare) // (limit * 2 // 3) + (len(rare) > limit * 2 // 3))])
    chosen |= {rare[0], rare[-1]} if rare else set()
    room = max(limit - len(chosen), 1)
    step = max(1, len(plain) // room)
    chosen |= set(plain[::step])
    if plain:
        chosen |= {plain[0], plain[-1]}
    return sorted(chosen)[: limit + 4]


def counting_problem(ctx, op, calls, count):
    """Why a counting run cannot stand for the operation, or None."""
    if count is None:
        return "the counting run logged no count: the fault library %s was not loaded" % ctx.lib
    if count != len(calls):
        return "the counting run counted %d calls but logged %d" % (count, len(calls))
    floor = FLOORS.get(op.name, 1)
    if len(calls) < floor:
        return ("the counting run saw %d calls, fewer than the %d this operation makes at the least: "
                "the fault library %s does not see its calls" % (len(calls), floor, ctx.lib))
    return None


def check_operation(ctx, op):
    findings = []
    before = op.state()
    rc, err, calls, failed, count = run_once(ctx, op, 0)
    nothing = {"points": len(calls), "tried": 0, "reported": 0, "absorbed": 0, "lost": 0}
    if rc != 0:
        return dict(nothing, findings=["%s: the run without a fault failed (%s): %s" % (op.name, rc, err.strip())])
    success = op.state()
    op.restore()
    touched = op.touched(before, success)
    if touched:
        findings.append("%s: the run without a fault: %s" % (op.name, ", ".join(touched)))
    problem = counting_problem(ctx, op, calls, count)
    if problem:
        return dict(nothing, findings=findings + ["%s: %s" % (op.name, problem)])
    ks = [n for n, _, _ in calls] if ctx.full else spread_of(calls, ctx.spread)
    reported = absorbed = lost = 0
    for k in ks:
        rc, err, _, failed, _ = run_once(ctx, op, k)
        after = op.state()
        where = "%s k=%d" % (op.name, k)
        if failed:
            where += " (%s %s)" % (failed[1], failed[2])
        problems = []
        if rc == "hang":
            problems.append("hang")
        elif rc < 0 or rc >= 128:
            problems.append("crash (%d)" % rc)
        if "Sanitizer" in err or "runtime error:" in err:
            problems.append("sanitizer report")
        touched = op.touched(before, after)
        problems += touched
        lost += len([t for t in touched if t.startswith(("lost ", "changed "))])
        if rc == 0:
            if after != success:
                problems.append("success with other files: " + ", ".join(difference(success, after)[:5]))
                lost += len([d for d in difference(success, after) if not d.startswith("new")])
            if failed and not op.absorbable(failed):
                problems.append("the failure was not said (exit 0)")
            elif failed:
                absorbed += 1
        elif rc != "hang":
            if failed:
                reported += 1
                if not op.said(failed, err):
                    problems.append("no reason (%s) in: %s" % (REASONS.get(failed[3], failed[3]), err.strip()[-300:]))
                if not op.names(failed[2], err):
                    problems.append("the file (%s) is not named in: %s" % (failed[2], err.strip()[-300:]))
            if after != before and not (hasattr(op, "acceptable_after_failure")
                                        and op.acceptable_after_failure(before, after)):
                diff = difference(before, after)
                lost += len([d for d in diff if not d.startswith("new")])
                problems.append("earlier state not kept: " + ", ".join(diff[:5]))
        if problems:
            findings.append(where + ": " + "; ".join(problems))
        if ctx.verbose:
            print("%s rc=%s %s" % (where, rc, "; ".join(problems) or "ok"), flush=True)
        if after != before:
            op.restore()
    return {"points": len(calls), "tried": len(ks), "reported": reported, "absorbed": absorbed,
            "lost": lost, "findings": findings}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder of quillmere and options_faults")
    parser.add_argument("--lib", required=True, help="the fault_inject library")
    parser.add_argument("--share", help="the build's share folder (desktop entry and icons)")
    parser.add_argument("--full", action="store_true", help="every k, not a spread")
    parser.add_argument("--spread", type=int, default=40, help="how many k per operation without --full")
    parser.add_argument("--only", help="comma-separated operation names")
    parser.add_argument("--no-memory", action="store_true",
                        help="leave out the faults of memory (a sanitizer build's allocator is its own)")
    parser.add_argument("--timeout", type=int, default=120)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--verbose", action="store_true")
    ctx = parser.parse_args()
    ctx.tool = os.path.join(ctx.bin, "quillmere")
    ctx.options_tool = os.path.join(ctx.bin, "options_faults")
    ctx.lib = os.path.abspath(ctx.lib)
    if not os.path.isfile(ctx.lib):
        sys.exit("fault_check.py: no fault library at %s" % ctx.lib)
    ctx.work = os.path.realpath(tempfile.mkdtemp(prefix="quillmere-faults-"))
    ctx.sources = os.path.join(ctx.work, "sources")
    os.makedirs(ctx.sources)
    only = set(ctx.only.split(",")) if ctx.only else None

    def wanted(name):
        if ctx.no_memory and name.endswith("-memory"):
            return False
        return only is None or name in only

    try:
        src = ctx.sources
        ops = []
        ps_cue, ps_chd = os.path.join(src, "ps.cue"), os.path.join(src, "ps.chd")
        if any(wanted(n) for n in ("install-cuebin", "install-chd", "install-cuebin-memory", "install-chd-memory",
                                   "export", "export-memory")):
            run(ctx, [ctx.tool, "sample-disc", ps_cue])
        if wanted("install-chd") or wanted("install-chd-memory"):
            run(ctx, ["chdman", "createcd", "-i", ps_cue, "-o", ps_chd])
        if wanted("install-cuebin"):
            ops.append(lambda: Install(ctx, "install-cuebin", ps_cue))
        if wanted("install-chd"):
            ops.append(lambda: Install(ctx, "install-chd", ps_chd))
        if wanted("install-cuebin-memory"):
            ops.append(lambda: InstallMemory(ctx, "install-cuebin-memory", ps_cue))
        if wanted("install-chd-memory"):
            ops.append(lambda: InstallMemory(ctx, "install-chd-memory", ps_chd))
        if wanted("install-pc"):
            run(ctx, [ctx.tool, "sample-disc", "--pc", os.path.join(src, "pc.iso")])
            ops.append(lambda: Install(ctx, "install-pc", os.path.join(src, "pc.iso")))
        if wanted("export") or wanted("export-memory"):
            ctx.export_source = os.path.join(src, "game")
            run(ctx, [ctx.tool, "install", ps_cue, ctx.export_source])
        if wanted("export"):
            ops.append(lambda: Export(ctx))
        if wanted("export-memory"):
            ops.append(lambda: ExportMemory(ctx))
        if wanted("desktop-entry") or wanted("desktop-entry-remove"):
            rel = os.path.join(src, "release")
            make_release(ctx, rel)
            ctx.release_tool = os.path.join(rel, "quillmere")
            if wanted("desktop-entry"):
                ops.append(lambda: DesktopEntry(ctx, False))
            if wanted("desktop-entry-remove"):
                ops.append(lambda: DesktopEntry(ctx, True))
        for what in ("play", "finish", "reset"):
            if wanted("options-" + what):
                ops.append(lambda what=what: KeyFiles(ctx, what))
        for what in ("--man-page", "--bash-completion"):
            if wanted(what.lstrip("-")):
                ops.append(lambda what=what: Generated(ctx, what))

        failures = []
        print("%-22s %8s %8s %9s %9s %6s" % ("operation", "points", "tried", "reported", "absorbed", "lost"))
        for make in ops:
            op = make()
            result = check_operation(ctx, op)
            print("%-22s %8d %8d %9d %9d %6d" % (op.name, result["points"], result["tried"], result["reported"],
                                                 result["absorbed"], result["lost"]), flush=True)
            failures += result["findings"]
        for line in failures:
            print("FAULT " + line)
        return 1 if failures else 0
    finally:
        if not ctx.keep:
            shutil.rmtree(ctx.work, ignore_errors=True)
        else:
            print("kept " + ctx.work)


def make_release(ctx, rel):
    """A release folder as `cmake --install` lays it out, as far as the
    desktop-entry command reads it."""
    os.makedirs(rel)
    shutil.copy2(ctx.tool, os.path.join(rel, "quillmere"))
    launcher = os.path.join(rel, "TansyLauncher")
    with open(launcher, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(launcher, 0o755)
    share = ctx.share
    apps = os.path.join(rel, "share", "applications")
    os.makedirs(apps)
    shutil.copy2(os.path.join(share, "applications", APP_ID + ".desktop"), apps)
    for size in ICON_SIZES:
        dim = "%dx%d" % (size, size)
        folder = os.path.join(rel, "share", "icons", "hicolor", dim, "apps")
        os.makedirs(folder)
        shutil.copy2(os.path.join(share, "icons", "hicolor", dim, "apps", APP_ID + ".png"), folder)


if __name__ == "__main__":
    sys.exit(main())
