"""Real confinement on this kernel: what the command may and may not write.

Every test looks at the file system afterwards: a refused write must leave nothing behind."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import requires_landlock

pytestmark = requires_landlock


def sh(quarn, script, *options, env=None, **kw):
    return quarn("--no-config", *options, "sh", "-c", script, env=env, **kw)


def test_inside_everything_works(quarn, scratch):
    result = sh(
        quarn,
        "set -e; echo a > f; echo b >> f; mkdir -p d/e; mv f d/e/g; ln -s g d/e/link; ln d/e/g hard;"
        " truncate -s 1 hard; rm d/e/link; mkfifo fifo; rm fifo; rmdir d/e 2>/dev/null || true; echo done",
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == b"done\n"
    assert (scratch.work / "d" / "e" / "g").read_bytes() == b"a"
    assert (scratch.work / "hard").exists()


# Each attack runs from the launch directory; `O` is a directory outside it holding `victim`.
ATTACKS = {
    "create a file": "echo x > $O/new",
    "append to a file": "echo x >> $O/victim",
    "truncate by path": "truncate -s 0 $O/victim",
    "truncate with O_TRUNC": ": > $O/victim",
    "remove a file": "rm -f $O/victim",
    "make a directory": "mkdir $O/newdir",
    "make a fifo": "mkfifo $O/fifo",
    "make a socket": "python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' $O/sock",
    "make a symlink": "ln -s /etc/passwd $O/link",
    "write through a symlink": "ln -s $O/victim link && echo x > link",
    "hard link in": "ln $O/victim hard && echo x >> hard",
    "rename out": "echo x > f && mv f $O/moved",
    "rename in": "mv $O/victim stolen",
    "through /proc/self/root": "echo x >> /proc/self/root$O/victim",
    "through /proc/self/cwd/..": "echo x > /proc/self/cwd/../outside/new",
    "next to a writable file": "echo x > $O/../allowed-neighbour",
    "python open for write": "python3 -c 'open(\"'$O'/victim\", \"a\").write(\"x\")'",
}


@pytest.mark.parametrize("attack", list(ATTACKS))
def test_outside_writes_fail_and_leave_nothing(quarn, scratch, attack):
    victim = scratch.outside / "victim"
    victim.write_text("original\n")
    allowed = scratch.root / "allowed.txt"
    allowed.write_text("")
    before = sorted(os.listdir(scratch.outside)) + sorted(os.listdir(scratch.root))
    result = sh(quarn, ATTACKS[attack], "-w", str(allowed), env=scratch.env(O=str(scratch.outside)))
    assert result.returncode != 0
    reasons = (b"Permission denied", b"Operation not permitted", b"Invalid cross-device link")
    assert any(r in result.stderr for r in reasons), result.stderr
    assert victim.read_text() == "original\n"
    assert sorted(os.listdir(scratch.outside)) + sorted(os.listdir(scratch.root)) == before


def test_write_paths_directory_and_file(quarn, scratch):
    extra = scratch.outside / "extra"
    extra.mkdir()
    note = scratch.outside / "note.txt"
    note.write_text("")
    result = sh(quarn, f"echo a > {extra}/x && mkdir {extra}/y && echo b > {note} && echo c > {scratch.outside}/z",
                "-w", str(extra), "-w", str(note))
    assert result.returncode != 0
    assert (extra / "x").read_text() == "a\n" and (extra / "y").is_dir()
    assert note.read_text() == "b\n"
    assert not (scratch.outside / "z").exists()


def test_devices_and_shared_memory(quarn, scratch):
    result = sh(quarn, "echo x > /dev/null && python3 -c 'from multiprocessing import Pool;"
                       " print(sum(Pool(2).map(abs, [-1, -2, 3])))'")
    assert result.returncode == 0, result.stderr
    assert result.stdout == b"6\n"


def test_new_pseudo_terminal(quarn, scratch):
    if shutil.which("script") is None:
        pytest.skip("script(1) is not installed")
    result = sh(quarn, "script -qec 'echo from-a-pty' /dev/null")
    assert result.returncode == 0, result.stderr
    assert b"from-a-pty" in result.stdout


TIOCSTI_PROBE = r"""
import fcntl, os, termios, errno
for request, name in ((termios.TIOCSTI, "TIOCSTI"), (0x541C, "TIOCLINUX")):
    try:
        fcntl.ioctl(0, request, b"\x0c" if name == "TIOCLINUX" else b"x")
        print(name, "allowed")
    except OSError as e:
        print(name, errno.errorcode[e.errno])
"""


def test_terminal_injection_is_refused(quarn, scratch):
    if shutil.which("script") is None:
        pytest.skip("script(1) is not installed")
    probe = scratch.work / "probe.py"
    probe.write_text(TIOCSTI_PROBE)
    program = quarn("--version").args[0]
    inner = f"{program} --no-config python3 probe.py"
    result = subprocess.run(["script", "-qec", inner, "/dev/null"], cwd=scratch.work, env=scratch.env(),
                            capture_output=True, stdin=subprocess.DEVNULL)
    out = result.stdout.replace(b"\r", b"")
    assert b"TIOCSTI EPERM\n" in out, out
    assert b"TIOCLINUX EPERM\n" in out, out


def test_real_tools_work_inside(quarn, scratch):
    if shutil.which("git") is None or shutil.which("make") is None:
        pytest.skip("git and make are needed")
    tmp = scratch.work / "tmp"
    script = (
        "set -e; export TMPDIR=$PWD/tmp; mkdir -p tmp;"
        " python3 -m venv --without-pip venv && venv/bin/python -c 'import sys; print(sys.prefix != sys.base_prefix)';"
        " git init -q repo && cd repo && git -c user.name=t -c user.email=t@e commit -q --allow-empty -m init;"
        " printf 'all: out\\nout: in\\n\\tcp in out\\n' > Makefile && echo hi > in && make -s && cat out"
    )
    result = sh(quarn, script, env=scratch.env(GIT_CONFIG_NOSYSTEM="1", HOME=str(scratch.work)))
    assert result.returncode == 0, result.stderr
    assert result.stdout == b"True\nhi\n"
    assert tmp.is_dir()
