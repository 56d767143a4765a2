"""The README's examples give what the README prints: every `$ korvandelite ...` command of its
shell blocks (run in a copy of examples/), and every print of its Python blocks against the
numbers in the comment beside it."""

import contextlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import textwrap

import pytest

from conftest import REPO

README = REPO / "README.md"


def blocks(language):
    """The README's fenced blocks of one language, dedented (a block may sit in a list item)."""
    text = README.read_text()
    found = re.findall(r"^( *)```" + language + r"\n(.*?)^\1```", text, flags=re.S | re.M)
    return [textwrap.dedent(body) for _, body in found]


def commands():
    """(command, the lines the README shows it printing) of every shell example."""
    examples = []
    for block in blocks("sh"):
        lines = block.splitlines()
        k = 0
        while k < len(lines):
            if not lines[k].startswith("$ "):
                k += 1
                continue
            command = lines[k][2:]
            while command.endswith("\\"):
                k += 1
                command = command[:-1] + " " + lines[k].strip()
            k += 1
            shown = []
            while k < len(lines) and not lines[k].startswith("$ "):
                shown.append(lines[k])
                k += 1
            examples.append((command, shown))
    return examples


def matches(shown, printed):
    """The printed lines against the README's: a line "..." stands for any lines, one ending in
    "..." for any line that begins the same."""
    if not shown:
        return not printed
    head = shown[0].strip()
    if head == "...":
        return any(matches(shown[1:], printed[k:]) for k in range(len(printed) + 1))
    if not printed:
        return False
    line = shown[0]
    same = printed[0].startswith(line[:-3]) if line.endswith("...") else printed[0] == line
    return same and matches(shown[1:], printed[1:])


COMMANDS = commands()


def test_the_readme_has_its_worked_examples():
    names = [c.split()[1] for c, _ in COMMANDS]
    assert {"invert", "fit", "run"} <= set(names), names
    assert all(shown for _, shown in COMMANDS)


@pytest.fixture(scope="module")
def examples(tmp_path_factory):
    place = tmp_path_factory.mktemp("readme")
    shutil.copytree(REPO / "examples", place / "examples")
    return place / "examples"


@pytest.fixture(scope="module")
def cache(tmp_path_factory):
    return tmp_path_factory.mktemp("cache")


@pytest.mark.parametrize("command,shown", COMMANDS, ids=[c[:60] for c, _ in COMMANDS])
def test_each_command_prints_what_the_readme_shows(exe, examples, cache, command, shown):
    args = shlex.split(command)
    assert args[0] == "korvandelite"
    env = dict(os.environ, XDG_CACHE_HOME=str(cache))
    done = subprocess.run([exe] + args[1:], cwd=examples, env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    printed = done.stdout.splitlines()
    assert matches(shown, printed), "\n".join(["README:"] + shown + ["printed:"] + printed)


NUMBER = re.compile(r"-?\d+(?:\.\d+)?")


def agrees(comment, printed):
    """Every number of the comment is one of the printed numbers, to the comment's digits."""
    values = [float(v) for v in NUMBER.findall(printed)]
    for text in NUMBER.findall(comment):
        decimals = len(text.split(".")[1]) if "." in text else 0
        if text in ("1",) and "law 1" in comment:
            continue  # "law 1's own" names the law
        if not any(round(v, decimals) == float(text) or v == float(text) for v in values):
            return False
    return True


def test_the_python_examples_print_what_their_comments_say(tmp_path, monkeypatch, cache):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("XDG_CACHE_HOME", str(cache))
    namespace = {}
    for block in blocks("python"):
        for line in block.splitlines():
            code, _, comment = line.partition("  # ")
            if not code.strip().startswith("print("):
                exec(code, namespace)
                continue
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                exec(code, namespace)
            assert agrees(comment, out.getvalue()), (line, out.getvalue())


@pytest.mark.parametrize("script", ["calibration.py", "invert_tracks.py"])
def test_the_example_scripts_answer_help(tmp_path, script):
    env = dict(os.environ)
    done = subprocess.run([sys.executable, str(REPO / "examples" / script), "--help"], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("usage:")
    assert list(tmp_path.iterdir()) == []  # no folder named --help, nothing written
