#!/usr/bin/env python3
"""Runs the commands that README.md and docs/*.md show, against the
simulated target, and checks their links. scripts/docs-check.sh starts it:

    scripts/docs-check.py REPO BUILD_DIR

What is run: every fenced ```sh block (with bash, -e and pipefail) and every
```python block (with the build's Python), each in a fresh temporary folder
that holds `build` (a link to BUILD_DIR) and links to the repository's
examples/, bench/ and dist/, with BUILD_DIR first on the PATH, the build's
module on PYTHONPATH, its profiles on XDG_DATA_DIRS and empty folders of
its own as XDG_CONFIG_HOME and XDG_RUNTIME_DIR. Notes in HTML comments on
the lines right before a block change that:

    <!-- not run: REASON -->    the block is shown, not run (real hardware,
                                root, apt, a display, a long build)
    <!-- target: ARGS -->       tavrin-target ARGS serves the block
    <!-- status: N -->          the exit status the block must end with (0)
    <!-- prints: TEXT -->       a line of its output must contain TEXT
    <!-- files: NAME... -->     made first from the block's target: a .raw
                                capture file, or a picture (golden.png)
    <!-- interrupt: SECONDS --> Ctrl+C (SIGINT) after SECONDS (2 or more)
    <!-- file: NAME -->         (before any other block, e.g. ```ini) its
                                text is NAME in the folder of every block
                                after it in the same page

A block that names an example port (/dev/ttyUSB0, /dev/ttyACM0,
/dev/tavrin-target, /dev/serial/by-id/..., COM4) gets a simulated target
even without a target note (the VGA target), and the port's name is
replaced by the target's pseudo-terminal. A block that would name a
built-in port (/dev/ttyS*), or uses sudo, apt, cmake, ctest or a script of
the repository, without a not-run note, fails without being run.

Prints one line a block (PASS, FAIL, or SKIP with the reason) and one a
page for its links, then "N passed, N failed"; exits 1 on any failure."""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

BLOCK_LIMIT = 120        # seconds a block may run
TARGET_READY_LIMIT = 30  # seconds for the target to print its port
STOP_LIMIT = 10          # seconds a target or a block has to end when asked

KNOWN_NOTES = {"not run", "target", "status", "prints", "files", "interrupt", "file"}
NOTE = re.compile(r"^\s*<!--\s*([a-z][a-z -]*?)\s*:\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([^`\s]*)\s*$")
RUN_LANGS = {"sh", "python"}
WRONG_LANGS = {"bash", "shell", "console", "zsh", "py", "python3", "sh-session"}
EXAMPLE_PORT = re.compile(r"/dev/ttyUSB\d+|/dev/ttyACM\d+|/dev/tavrin-target|/dev/serial/by-id/[^\s\"'`)]+"
                          r"|\\\\\.\\COM\d+|\bCOM\d+\b")
BUILT_IN_PORT = re.compile(r"/dev/ttyS\d")
NEEDS_NOT_RUN = re.compile(r"(^|[\s;&|(])(sudo|apt|apt-get|cmake|ctest|usermod|udevadm)\b|(^|[\s;&|(])scripts/")


class Block:
    def __init__(self, page, line, lang, text, notes):
        self.page, self.line, self.lang, self.text, self.notes = page, line, lang, text, notes

    @property
    def where(self):
        return f"{self.page}:{self.line}"


def parse(path, shown):
    """The fenced blocks of a page, with their notes, and the problems found."""
    blocks, problems = [], []
    lines = path.read_text(encoding="utf-8").splitlines()
    pending = []  # (line number, key, value)
    i = 0
    while i < len(lines):
        line = lines[i]
        note = NOTE.match(line)
        fence = FENCE.match(line)
        if note:
            key, value = note.group(1), note.group(2)
            if key not in KNOWN_NOTES:
                problems.append(f"{shown}:{i + 1}: unknown note \"{key}\" (known: {', '.join(sorted(KNOWN_NOTES))})")
            pending.append((i + 1, key, value))
        elif fence:
            indent, marks, lang = fence.group(1), fence.group(2), fence.group(3).lower()
            body, j = [], i + 1
            while j < len(lines):
                closing = re.match(r"^\s*" + re.escape(marks[0]) + "{" + str(len(marks)) + r",}\s*$", lines[j])
                if closing:
                    break
                text = lines[j]
                body.append(text[len(indent):] if text.startswith(indent) else text.lstrip())
                j += 1
            if j == len(lines):
                problems.append(f"{shown}:{i + 1}: the code block is never closed")
            notes = {}
            for number, key, value in pending:
                if key in ("prints",):
                    notes.setdefault(key, []).append(value)
                elif key in notes:
                    problems.append(f"{shown}:{number}: note \"{key}\" given twice for one block")
                else:
                    notes[key] = value
            pending = []
            blocks.append(Block(shown, i + 1, lang, "\n".join(body) + "\n", notes))
            i = j + 1
            continue
        elif line.strip():
            for number, key, _ in pending:
                problems.append(f"{shown}:{number}: note \"{key}\" is followed by text, not by a code block")
            pending = []
        i += 1
    for number, key, _ in pending:
        problems.append(f"{shown}:{number}: note \"{key}\" is followed by no code block")
    return blocks, problems


# --- Links -----------------------------------------------------------------

def blank(match):
    """The text matched, as many empty lines: line numbers stay right."""
    return "\n" * match.group(0).count("\n")


def without_code(text):
    """The text without code blocks, HTML comments and code spans."""
    text = re.sub(r"^[ \t]*(`{3,}|~{3,}).*?^[ \t]*\1[ \t]*$", blank, text, flags=re.S | re.M)
    text = re.sub(r"<!--.*?-->", blank, text, flags=re.S)
    return re.sub(r"(`+)(?!`).*?(?<!`)\1(?!`)", blank, text, flags=re.S)


def heading_anchors(path):
    """The anchors a page's headings get, as GitHub makes them: lower case,
    punctuation dropped (code spans keep their text), blanks as hyphens."""
    seen, found = {}, set()
    text = re.sub(r"^[ \t]*(`{3,}|~{3,}).*?^[ \t]*\1[ \t]*$", blank, path.read_text(encoding="utf-8"),
                  flags=re.S | re.M)
    for line in text.splitlines():
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", m.group(1)).replace("`", "")
        slug = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else f"{slug}-{n}")
    return found


def check_links(repo, path, shown):
    """How many relative links the page has, and the problems of those that
    lead nowhere: a missing file, or a heading that is not there."""
    problems, count = [], 0
    text = without_code(path.read_text(encoding="utf-8"))
    for m in re.finditer(r"!?\[[^\]]*\]\(\s*([^)\s]+)(?:\s+\"[^\"]*\")?\s*\)", text):
        target = m.group(1)
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):
            continue  # http:, https:, mailto:
        count += 1
        where = f"{shown}:{text.count(chr(10), 0, m.start()) + 1}: {target}"
        file_part, _, anchor = target.partition("#")
        dest = (path.parent / file_part).resolve() if file_part else path.resolve()
        if dest != repo and repo not in dest.parents:
            problems.append(f"{where} leads out of the repository")
        elif not dest.exists():
            problems.append(f"{where}: no such file")
        elif anchor and dest.suffix != ".md":
            problems.append(f"{where}: an anchor in a file that is no Markdown page")
        elif anchor and anchor not in heading_anchors(dest):
            problems.append(f"{where}: {dest.relative_to(repo)} has no heading with the anchor #{anchor}")
    return count, problems


# --- Running ---------------------------------------------------------------

class Target:
    """tavrin-target with the block's arguments, on a pseudo-terminal."""

    def __init__(self, build, args, cwd, env, log):
        self.log_path = log
        self.log = open(log, "wb")
        self.proc = subprocess.Popen([str(build / "tavrin-target")] + args, cwd=cwd, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.log,
                                     start_new_session=True)
        self.port = None
        line = self._first_line()
        if line is None:
            ended = self.proc.poll()
            self.stop()
            why = f"ended with status {ended}" if ended is not None else f"printed no line within {TARGET_READY_LIMIT} s"
            raise RuntimeError(f"the simulated target (tavrin-target {shlex.join(args)}) is not ready: it {why} "
                               f"instead of its port; it said: {self.said()}")
        if not line.startswith("/dev/"):
            self.stop()
            raise RuntimeError(f"the simulated target's first line is no device path: {line!r}; it said: {self.said()}")
        self.port = line
        threading.Thread(target=self._drain, daemon=True).start()

    def _first_line(self):
        got, done = [], threading.Event()

        def read():
            got.append(self.proc.stdout.readline())
            done.set()

        threading.Thread(target=read, daemon=True).start()
        if not done.wait(TARGET_READY_LIMIT) or not got or not got[0].endswith(b"\n"):
            return None
        return got[0].decode(errors="replace").rstrip("\n")

    def _drain(self):
        try:
            for _ in self.proc.stdout:
                pass
        except (OSError, ValueError):
            pass

    def said(self):
        if not self.log.closed:
            self.log.flush()
        text = Path(self.log_path).read_text(errors="replace").strip()
        return text[-800:] if text else "nothing"

    def stop(self):
        if self.proc.poll() is None:
            stop_group(self.proc, signal.SIGINT)
        self.log.close()


def stop_group(proc, sig):
    """Sends sig to the process group, waits; ends it for good if it stays."""
    try:
        os.killpg(proc.pid, sig)
    except ProcessLookupError:
        pass
    try:
        proc.wait(STOP_LIMIT)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)  # whatever the group still holds
    except ProcessLookupError:
        pass
    if proc.poll() is None:
        proc.wait()


def profile_of(args):
    for k, a in enumerate(args):
        if a == "--profile" and k + 1 < len(args):
            return ["--profile", args[k + 1]]
        if a.startswith("--profile="):
            return [a]
    return []


class Checker:
    def __init__(self, repo, build):
        self.repo, self.build = repo, build
        self.passed = self.failed = self.skipped = 0
        self.python = self._python()
        self.module = build / "python" / "module"

    def _python(self):
        cache = self.build / "CMakeCache.txt"
        if cache.exists():
            m = re.search(r"^Python3_EXECUTABLE:FILEPATH=(.+)$", cache.read_text(errors="replace"), re.M)
            if m and os.access(m.group(1), os.X_OK):
                return m.group(1)
        return shutil.which("python3", path="/usr/bin") or sys.executable

    def report(self, ok, what, detail="", output=None):
        if ok:
            self.passed += 1
            print(f"PASS {what}", flush=True)
            return
        self.failed += 1
        print(f"FAIL {what}: {detail}", flush=True)
        if output:
            tail = output.rstrip("\n").splitlines()[-40:]
            print("\n".join("    " + t for t in tail), flush=True)

    def environment(self, root, work):
        env = dict(os.environ)
        bindir = root / "bin"
        bindir.mkdir()
        (bindir / "python3").symlink_to(self.python)
        for name in ("config", "runtime"):
            (root / name).mkdir(mode=0o700)
        env.update({
            "PATH": f"{bindir}:{self.build}:{env.get('PATH', '/usr/bin:/bin')}",
            "PYTHONPATH": str(self.module),
            "PYTHONDONTWRITEBYTECODE": "1",
            "PYTEST_ADDOPTS": "-p no:cacheprovider",
            "XDG_DATA_DIRS": str(self.build / "share"),
            "XDG_CONFIG_HOME": str(root / "config"),
            "XDG_RUNTIME_DIR": str(root / "runtime"),
            "TAVRIN_TARGET": str(self.build / "tavrin-target"),
            "TAVRIN_CAPTURE": str(self.build / "tavrin-capture"),
            "QT_QPA_PLATFORM": "offscreen",
        })
        (work / "build").symlink_to(self.build)
        for folder in ("examples", "bench", "dist"):
            if (self.repo / folder).is_dir():
                (work / folder).symlink_to(self.repo / folder)
        return env

    def run(self, block, files):
        what = f"{block.where} {block.lang}"
        notes = block.notes
        if "not run" in notes:
            reason = notes["not run"]
            if not reason:
                self.report(False, what, "a not-run note must say why")
            else:
                self.skipped += 1
                print(f"SKIP {what}: not run: {reason}", flush=True)
            return
        if block.lang == "python" and not self.module.is_dir():
            self.report(False, what, f"the build has no Python module ({self.module}): is pybind11-dev installed?")
            return
        if BUILT_IN_PORT.search(block.text):
            self.report(False, what, "names a built-in serial port (/dev/ttyS*), which is never opened here")
            return
        if block.lang == "sh" and NEEDS_NOT_RUN.search(block.text):
            self.report(False, what, "uses sudo, apt, cmake, ctest or a script of the repository: "
                                     "mark it <!-- not run: why -->")
            return
        try:
            status_due = int(notes.get("status", "0"))
            interrupt = float(notes["interrupt"]) if "interrupt" in notes else None
        except ValueError:
            self.report(False, what, "a status or interrupt note that is no number")
            return
        if interrupt is not None and interrupt < 2:
            self.report(False, what, "interrupt after 2 seconds or more: a busy machine is slow to start")
            return

        root = Path(tempfile.mkdtemp(prefix="tavrin-docs-"))
        target = None
        try:
            work = root / "work"
            work.mkdir()
            env = self.environment(root, work)
            for name, text in files.items():
                (work / name).write_text(text)
            text = block.text
            wants_target = "target" in notes or "files" in notes or EXAMPLE_PORT.search(text)
            if wants_target:
                args = shlex.split(notes.get("target", ""))
                try:
                    target = Target(self.build, args, work, env, root / "target.log")
                except RuntimeError as e:
                    self.report(False, what, str(e))
                    return
                text = EXAMPLE_PORT.sub(lambda _: target.port, text)
                made = self.make_files(notes.get("files", "").split(), target, args, work, env, root)
                if made:
                    self.report(False, what, made)
                    return
            script = root / ("block.py" if block.lang == "python" else "block.sh")
            script.write_text(text)
            command = [self.python, str(script)] if block.lang == "python" else \
                ["bash", "-e", "-o", "pipefail", str(script)]
            status, output, late = self.execute(command, work, env, root / "output.txt", interrupt)
            problems = []
            if late:
                problems.append(f"did not end within {BLOCK_LIMIT} s")
            elif status != status_due:
                problems.append(f"exit status {status}, {status_due} due")
            lines = output.splitlines()
            for wanted in notes.get("prints", []):
                if not any(wanted in line for line in lines):
                    problems.append(f"printed no line with \"{wanted}\"")
            if problems and target is not None:
                output += f"\n(the simulated target said: {target.said()})"
            self.report(not problems, what, "; ".join(problems), output)
        finally:
            if target is not None:
                target.stop()
            shutil.rmtree(root, ignore_errors=True)

    def make_files(self, names, target, args, work, env, root):
        """Makes each named file from the block's target; the problem, or None."""
        for name in names:
            capture = [str(self.build / "tavrin-capture"), "--port", target.port, "--quiet"] + profile_of(args)
            if name.endswith(".raw"):
                capture += ["--raw", name, "--output", str(root / "made.bmp")]
            else:
                capture += ["--output", name]
            status, output, late = self.execute(capture, work, env, root / "made.txt", None)
            if status != 0 or late:
                return f"{name} could not be made from the target ({shlex.join(capture)}): {output.strip()}"
        return None

    def execute(self, command, cwd, env, log, interrupt):
        with open(log, "wb") as out:
            proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True)
            late = False
            start = time.monotonic()
            try:
                if interrupt is not None:
                    try:
                        proc.wait(interrupt)
                    except subprocess.TimeoutExpired:
                        os.killpg(proc.pid, signal.SIGINT)
                proc.wait(max(1.0, BLOCK_LIMIT - (time.monotonic() - start)))
            except subprocess.TimeoutExpired:
                late = True
            finally:
                # Nothing the block started outlives it.
                stop_group(proc, signal.SIGTERM if proc.poll() is None else signal.SIGKILL)
        return proc.returncode, Path(log).read_text(errors="replace"), late


def main():
    if len(sys.argv) != 3:
        print("usage: docs-check.py REPO BUILD_DIR", file=sys.stderr)
        return 2
    repo, build = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    pages = [repo / "README.md"] + sorted((repo / "docs").glob("*.md"))
    checker = Checker(repo, build)

    def ended(signum, _frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, ended)
    signal.signal(signal.SIGHUP, ended)
    try:
        readme_links = set()
        for page in pages:
            shown = str(page.relative_to(repo))
            blocks, problems = parse(page, shown)
            for p in problems:
                checker.report(False, p.split(": ", 1)[0], p.split(": ", 1)[1])
            files = {}
            for block in blocks:
                if "file" in block.notes:
                    if block.lang in RUN_LANGS:
                        checker.report(False, block.where, "a file note belongs to a block that is not run (```ini)")
                    else:
                        files[block.notes["file"]] = block.text
                    continue
                if block.lang in WRONG_LANGS:
                    checker.report(False, f"{block.where} {block.lang}", "write shell commands as ```sh and Python as "
                                                                       "```python, or they are never run")
                    continue
                if block.lang not in RUN_LANGS:
                    if block.notes:
                        checker.report(False, block.where, f"notes on a ```{block.lang or 'text'} block, "
                                                           "which is never run")
                    continue
                checker.run(block, dict(files))
            count, problems = check_links(repo, page, shown)
            checker.report(not problems, f"links of {shown} ({count})", "; ".join(problems))
            if page.name == "README.md" and page.parent == repo:
                text = without_code(page.read_text(encoding="utf-8"))
                readme_links = {(repo / m).resolve() for m in re.findall(r"\]\(([^)#\s]+)", text)}
        unlinked = [str(p.relative_to(repo)) for p in pages[1:] if p.resolve() not in readme_links]
        checker.report(not unlinked, "every page of docs/ linked from README.md",
                       "not linked: " + ", ".join(unlinked))
    except KeyboardInterrupt:
        print("docs-check: interrupted", flush=True)
        checker.failed += 1
    if checker.skipped:
        print(f"{checker.skipped} blocks not run, each named above with why")
    print(f"{checker.passed} passed, {checker.failed} failed")
    return 1 if checker.failed else 0


if __name__ == "__main__":
    sys.exit(main())
