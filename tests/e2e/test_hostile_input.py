"""Hostile input: arguments, config files, path names, directories and environments chosen to
crash quarn, hang it, or widen what the command may write. Each test shows the sound behaviour,
and where a path is involved, that what becomes writable is exactly the path named."""

import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import FRONT_ENDS, parse_show_args, requires_landlock

# A hung read (a FIFO, an endless device) must fail the test, not stall the suite.
HANG_GUARD = 120


def program(quarn):
    return str(FRONT_ENDS[quarn.front_end])


def sh(quarn, script, *options, **kw):
    return quarn(*options, "sh", "-c", script, timeout=HANG_GUARD, **kw)


# -- arguments -------------------------------------------------------------------------------

COUNT_ARGS = "import sys; a = sys.argv[1:]; print(len(a), sum(map(len, a)), len(a[0]))"


def test_arguments_near_the_system_limit_pass_unchanged(quarn):
    # One argument of the largest size the kernel takes (MAX_ARG_STRLEN, 32 pages, less its NUL),
    # then enough others to fill half of ARG_MAX: the rest is for the environments on the way.
    longest = "x" * (32 * 4096 - 1)
    rest = ["y" * 999] * ((os.sysconf("SC_ARG_MAX") // 2 - len(longest)) // 1000)
    result = quarn("--no-config", "python3", "-c", COUNT_ARGS, longest, *rest, timeout=HANG_GUARD)
    assert result.returncode == 0, result.stderr[-2000:]
    expected = f"{1 + len(rest)} {len(longest) + 999 * len(rest)} {len(longest)}\n"
    assert result.stdout.decode() == expected


@requires_landlock
def test_ten_thousand_write_entries(quarn, scratch):
    many = scratch.outside / "many"
    many.mkdir()
    options = []
    for i in range(10000):
        (many / str(i)).mkdir()
        options += ["-w", str(many / str(i))]
    (scratch.outside / "unlisted").mkdir()
    script = 'echo a > "$O/many/0/f" && echo b > "$O/many/9999/f" && ! echo c 2>/dev/null > "$O/unlisted/f" && echo ok'
    result = sh(quarn, script, "--no-config", *options, env=scratch.env(O=str(scratch.outside)))
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout == b"ok\n"
    assert (many / "0" / "f").read_text() == "a\n" and (many / "9999" / "f").read_text() == "b\n"
    assert not (scratch.outside / "unlisted" / "f").exists()


# -- config files ----------------------------------------------------------------------------


def nested_arrays(scratch):
    path = scratch.root / "nested.toml"
    path.write_text("write = " + "[" * 100000 + "]" * 100000 + "\n")
    return path


def nested_tables(scratch):
    path = scratch.root / "tables.toml"
    path.write_text("write = " + "{a = " * 100000 + "1" + "}" * 100000 + "\n")
    return path


def ten_megabytes(scratch):
    path = scratch.root / "huge.toml"
    path.write_text("# " + "x" * 10_000_000 + "\n")
    return path


@pytest.mark.parametrize(
    "make, reason",
    [
        (ten_megabytes, "File too large (os error 27)\n"),
        (lambda scratch: Path("/dev/zero"), "File too large (os error 27)\n"),
        (lambda scratch: scratch.root, "Is a directory (os error 21)\n"),
    ],
    ids=["10 MB file", "/dev/zero", "a directory"],
)
def test_config_files_that_cannot_be_read(quarn, scratch, make, reason):
    path = make(scratch)
    result = quarn("--config", str(path), "true", timeout=HANG_GUARD)
    assert result.returncode == 111
    assert result.stderr.decode() == f"quarn: read config file {path}: {reason}"


@pytest.mark.parametrize("make", [nested_arrays, nested_tables], ids=["arrays", "inline tables"])
def test_config_nested_100000_levels_is_a_parse_error(quarn, scratch, make):
    path = make(scratch)
    result = quarn("--config", str(path), "true", timeout=HANG_GUARD)
    assert result.returncode == 111, result.stderr[-2000:]
    # The reader's five lines (the last one is the reason), then the front end's line feed.
    lines = result.stderr.decode().split("\n")
    assert lines[0].startswith(f"quarn: config file {path}: TOML parse error at line 1, column "), lines[0]
    assert lines[1] == "  |" and lines[2].startswith("1 | write = ") and lines[3].startswith("  | ")
    assert lines[4] and lines[5:] == ["", ""], lines[4:]


def test_config_fifo_with_an_endless_writer_is_cut_off(quarn, scratch):
    fifo = scratch.root / "endless.toml"
    os.mkfifo(fifo)
    # Held open for writing (O_RDWR does not wait on a FIFO) so that the reader never sees end of
    # file, however late the writer below gets to open its end.
    held = os.open(fifo, os.O_RDWR)
    writer = subprocess.Popen(["sh", "-c", 'exec yes "# filler" > "$0"', str(fifo)], stderr=subprocess.DEVNULL)
    try:
        result = quarn("--config", str(fifo), "true", timeout=HANG_GUARD)
    finally:
        writer.kill()
        writer.wait()
        os.close(held)
    assert result.returncode == 111
    assert result.stderr.decode() == f"quarn: read config file {fifo}: File too large (os error 27)\n"


def test_config_fifo_without_writer_reads_as_empty(quarn, scratch):
    fifo = scratch.root / "lonely.toml"
    os.mkfifo(fifo)
    result = quarn("--config", str(fifo), "echo", "ran", timeout=HANG_GUARD)
    assert result.returncode == 0, result.stderr
    assert result.stdout == b"ran\n"


# -- another user: unreadable files, unwritable homes ----------------------------------------


def as_user(uid, argv, **kw):
    """Runs argv under `uid` (its own group, no supplementary groups) through setpriv."""
    prefix = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]
    return subprocess.run(prefix + argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=HANG_GUARD, **kw)


def require_user(quarn, uid):
    if os.geteuid() != 0:
        pytest.skip("dropping to another user needs root")
    if shutil.which("setpriv") is None:
        pytest.skip("setpriv is not installed")
    if as_user(uid, ["test", "-x", program(quarn)]).returncode != 0:
        pytest.skip(f"uid {uid} cannot run the installed console command (a parent directory is private)")


@pytest.fixture
def shared_dir():
    """A temporary directory other users can enter; removed afterwards."""
    path = Path(tempfile.mkdtemp(prefix="quarn-hostile-"))
    path.chmod(0o755)
    yield path
    shutil.rmtree(path)


def test_unreadable_config_file(quarn, scratch, shared_dir):
    # Permissions do not stop root, so the launch runs as nobody.
    require_user(quarn, 65534)
    secret = shared_dir / "secret.toml"
    secret.write_text("version = 1\n")
    secret.chmod(0)
    result = as_user(65534, [program(quarn), "--config", str(secret), "true"], cwd=shared_dir, env=scratch.env())
    assert result.returncode == 111
    assert result.stderr.decode() == f"quarn: read config file {secret}: Permission denied (os error 13)\n"


@requires_landlock
@pytest.mark.parametrize("user", ["bin", "nobody"])
def test_unwritable_home_directory(quarn, scratch, shared_dir, user):
    """bin's home (/bin) exists but is not its own; nobody's does not exist and cannot be made.
    Neither the default config nor the history file can be created: the launch goes on, quietly."""
    try:
        entry = pwd.getpwnam(user)
    except KeyError:
        pytest.skip(f"no account {user}")
    home = Path(entry.pw_dir)
    require_user(quarn, entry.pw_uid)
    work = shared_dir / "work"
    work.mkdir()
    work.chmod(0o777)
    config_dirs = shared_dir / "xdg"
    config_dirs.mkdir()
    before = sorted(os.listdir(home)) if home.exists() else None
    env = scratch.env(XDG_CONFIG_HOME=None, XDG_CONFIG_DIRS=str(config_dirs))
    result = as_user(entry.pw_uid, [program(quarn), "sh", "-c", 'echo ok > f && echo "$HOME"'], cwd=work, env=env)
    assert result.returncode == 0, result.stderr
    assert result.stderr == b""
    assert result.stdout.decode() == f"{home}\n"
    assert (work / "f").read_text() == "ok\n"
    assert (sorted(os.listdir(home)) if home.exists() else None) == before


# -- path names ------------------------------------------------------------------------------

# Names that a careless profile writer or reader would get wrong. `twins` are the places a
# mangled rule would open instead: the name cut at the special character, stripped of it, with
# backslashes doubled, or with invalid UTF-8 replaced by U+FFFD.
NAMES = {
    "double quote": b'q"uote',
    "backslash": b"back\\slash",
    "backslash before quote": b'x\\"y',
    "trailing backslash": b"end\\",
    "spaces": b"with  spaces ",
    "parenthesis and semicolon": b"a);(b",
    "non-UTF-8": b"caf\xe9",
    "line feed": b"line\nfeed",
    "carriage return": b"carriage\rreturn",
}


def twins(name: bytes):
    out = {name.replace(b"\\\\", b"\\"), name.replace(b"\\", b"\\\\"), name.decode("utf-8", "replace").encode()}
    for special in b'"\\ );\xe9\n\r':
        cut = name.split(bytes([special]))[0]
        if cut and cut != name:
            out.add(cut)
        out.add(name.replace(bytes([special]), b""))
    out.discard(name)
    return sorted(out)


def make_place(parent: Path, name: bytes):
    """The directory `name` in `parent` and its twins, each empty."""
    parent = os.fsencode(parent)
    for n in [name] + twins(name):
        os.makedirs(os.path.join(parent, n), exist_ok=True)
    return os.path.join(parent, name)


def writes(root: bytes, name: bytes):
    """Which of `name` and its twins received the command's file."""
    return sorted(n for n in [name] + twins(name) if os.path.exists(os.path.join(root, n, b"written")))


def refusal(name: bytes, place: bytes):
    if b"\n" in name or b"\r" in name:
        return f"quarn: path contains a newline: {os.fsdecode(place)}\n".encode()
    if not name.decode("utf-8", "ignore").encode() == name:
        return b"quarn: path is not valid UTF-8: " + place.decode("utf-8", "replace").encode() + b"\n"
    return None


def toml_string(path: bytes):
    text = path.decode("utf-8")
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r")
    return f'"{escaped}"'


# Tries to write a file into every directory in $ROOT (the place and its twins), reporting
# nothing. The names travel by glob: the console command takes only UTF-8 arguments.
WRITE_EVERYWHERE = 'for d in "$ROOT"/*/; do echo x 2>/dev/null > "$d/written"; done; true'


@requires_landlock
@pytest.mark.parametrize("name", list(NAMES))
def test_awkward_launch_directory(quarn, scratch, name):
    raw = NAMES[name]
    root = os.fsencode(scratch.outside)
    launch = make_place(scratch.outside, raw)
    result = quarn("--no-config", "sh", "-c", WRITE_EVERYWHERE, cwd=launch, env=scratch.env(ROOT=str(scratch.outside)),
                   timeout=HANG_GUARD)
    # The launch directory is a parameter, never quoted into the text: every name works.
    assert result.returncode == 0, result.stderr
    assert writes(root, raw) == [raw]


@requires_landlock
@pytest.mark.parametrize("how", ["-w", "config"])
@pytest.mark.parametrize("name", list(NAMES))
def test_awkward_writable_path(quarn, scratch, name, how):
    raw = NAMES[name]
    root = os.fsencode(scratch.outside)
    place = os.path.realpath(make_place(scratch.outside, raw))
    named = place
    if refusal(raw, place) and b"\n" not in raw and b"\r" not in raw:
        # Neither the command line nor TOML carries such bytes: they arrive through a link.
        os.symlink(place, scratch.root / "link")
        named = os.fsencode(scratch.root / "link")
    if how == "-w":
        options = ["--no-config", "-w", os.fsdecode(named)]
    else:
        config = scratch.root / "config.toml"
        config.write_text(f"write = [{toml_string(named)}]\n")
        options = ["--config", str(config)]
    result = quarn(*options, "sh", "-c", WRITE_EVERYWHERE, env=scratch.env(ROOT=str(scratch.outside)),
                   timeout=HANG_GUARD)
    expected_refusal = refusal(raw, place)
    if expected_refusal:
        assert result.returncode == 111
        assert result.stderr == expected_refusal
        assert writes(root, raw) == []
    else:
        assert result.returncode == 0, result.stderr
        assert writes(root, raw) == [raw]


# -- the launch directory goes away ----------------------------------------------------------


def test_launch_directory_deleted_before_the_launch(quarn, scratch):
    gone = scratch.work / "gone"
    gone.mkdir()
    script = 'cd "$1" && rmdir "$1" && exec "$2" --no-config true'
    result = subprocess.run(["sh", "-c", script, "sh", str(gone), program(quarn)], cwd=scratch.work,
                            env=scratch.env(), capture_output=True, timeout=HANG_GUARD)
    assert result.returncode == 111
    assert result.stderr == b"quarn: get current directory: No such file or directory (os error 2)\n"


@requires_landlock
def test_launch_directory_replaced_under_the_command(quarn, scratch):
    """The rule follows the directory, not its name: a new directory put in its place is not
    writable, and the old one, deleted, can take no new files."""
    launch = scratch.root / "launch"
    launch.mkdir()
    script = (
        "echo ready; read line;"
        ' if echo x 2>/dev/null > "$0/new"; then echo new:written; else echo new:refused; fi;'
        " if echo y 2>/dev/null > ./here; then echo here:written; else echo here:refused; fi"
    )
    proc = subprocess.Popen([program(quarn), "--no-config", "sh", "-c", script, str(launch)], cwd=launch,
                            env=scratch.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        assert proc.stdout.readline() == b"ready\n"
        launch.rmdir()
        launch.mkdir()
        out, err = proc.communicate(b"go\n", timeout=HANG_GUARD)
    finally:
        proc.kill()
    assert proc.returncode == 0, err
    assert out == b"new:refused\nhere:refused\n"
    assert list(launch.iterdir()) == []


# -- the environment -------------------------------------------------------------------------

EXEC_WITH_ENV_C = r"""
#include <unistd.h>
/* Runs argv[1..] with an environment that holds entries a shell could never make. */
int main(int argc, char **argv) {
    (void)argc;
    char *env[] = {"NOEQUALS", "=leading", "", "A==b", "SHELL=/bin/sh", "PATH=/usr/bin:/bin",
                   argv[1], argv[2], 0};
    execve(argv[3], argv + 3, env);
    return 127;
}
"""


def test_environment_entries_without_equals(quarn, scratch, show_args, tmp_path):
    src = tmp_path / "exec_with_env.c"
    src.write_text(EXEC_WITH_ENV_C)
    launcher = tmp_path / "exec_with_env"
    subprocess.run(["cc", "-o", str(launcher), str(src)], check=True)
    env = scratch.env()
    config_vars = [f"XDG_CONFIG_HOME={env['XDG_CONFIG_HOME']}", f"XDG_CONFIG_DIRS={env['XDG_CONFIG_DIRS']}"]
    result = subprocess.run([str(launcher), *config_vars, program(quarn), "--no-config", str(show_args)],
                            cwd=scratch.work, capture_output=True, timeout=HANG_GUARD)
    assert result.returncode == 0, result.stderr
    child = parse_show_args(result.stdout)["env"]
    assert child["A"] == "=b"
    assert "NOEQUALS" not in child and "" not in child
    assert child["QUARN_ACTIVE"] == "1"
