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


# Each attack runs from the launch directory; `O` is a directory outside it holding `victim` and
# a FIFO `pipe`; `A` is a file outside that the command may write (a literal rule) but nothing else.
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
    "truncate with O_RDONLY|O_TRUNC": "python3 -c 'import os,sys; os.open(sys.argv[1], os.O_RDONLY | os.O_TRUNC)' $O/victim",
    "reopen a read-only descriptor through /proc/self/fd": "exec 3< $O/victim && echo x >> /proc/self/fd/3",
    "write into a FIFO outside": "python3 -c 'import os,sys; os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)' $O/pipe",
    "hard link out": "echo x > f && ln f $O/linked",
    "rename a directory out": "mkdir d && mv d $O/d",
    "remove the literal-only file": "rm -f $A",
    "rename the literal-only file away": "mv $A stolen",
    "replace the literal-only file by rename": "echo x > f && mv f $A",
    "create next to the literal-only file": "echo x > $A.new",
    "through the parent's /proc/PID/root": "echo x >> /proc/$PPID/root$O/victim",
    "open the parent's memory for writing": "python3 -c 'import os,sys; os.open(\"/proc/%s/mem\" % sys.argv[1], os.O_RDWR)' $PPID",
    "bind-mount over it in a new namespace": "unshare -Urm sh -c 'mount --bind . $O && echo x > $O/victim'",
}


@pytest.mark.parametrize("attack", list(ATTACKS))
def test_outside_writes_fail_and_leave_nothing(quarn, scratch, attack):
    victim = scratch.outside / "victim"
    victim.write_text("original\n")
    os.mkfifo(scratch.outside / "pipe")
    allowed = scratch.root / "allowed.txt"
    allowed.write_text("")
    before = sorted(os.listdir(scratch.outside)) + sorted(os.listdir(scratch.root))
    env = scratch.env(O=str(scratch.outside), A=str(allowed))
    result = sh(quarn, ATTACKS[attack], "-w", str(allowed), env=env)
    assert result.returncode != 0
    reasons = (b"Permission denied", b"Operation not permitted", b"Invalid cross-device link")
    assert any(r in result.stderr for r in reasons), result.stderr
    assert victim.read_text() == "original\n"
    assert allowed.read_text() == ""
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


# Descriptors the command could inherit from whoever started quarn, each to `victim` outside.
# Landlock judges a file when it is opened, so an inherited writable descriptor would carry
# its write access into the sandbox: quarn closes every descriptor from 3 up, standard output
# and error redirected to a file outside are refused by the stdio guard (unless the caller
# says QUARN_ALLOW_STDIO_REDIRECTS=1), and standard input is only ever read.
WRITE_FD = "python3 -c 'import os,sys; os.write(int(sys.argv[1]), b\"x\")'"


def raise_fd_limit(fd):
    import resource

    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (fd + 1000, max(hard, fd + 1000)))
    except (ValueError, OSError):
        return False
    return True


def test_inherited_descriptors_cannot_write_outside(quarn, scratch):
    victim = scratch.outside / "victim"
    victim.write_text("original\n")
    fd = os.open(victim, os.O_WRONLY | os.O_APPEND)
    try:
        # A descriptor at 5, and one far above the 65536 that a bounded close loop would reach.
        for number in (5, 66000):
            if number > 65536 and not raise_fd_limit(number):
                continue

            def inherit(number=number):
                if number > 65536:
                    raise_fd_limit(number)
                os.dup2(fd, number)

            result = sh(quarn, f"{WRITE_FD} {number}", preexec_fn=inherit, close_fds=False)
            assert result.returncode != 0
            assert b"Bad file descriptor" in result.stderr, result.stderr
        # Standard input open on the file (for reading): writing to it, or reopening it for
        # writing through /proc, fails.
        with open(victim, "rb") as stdin:
            result = sh(quarn, f"{WRITE_FD} 0; echo x >> /proc/self/fd/0", stdin=stdin)
        assert b"Bad file descriptor" in result.stderr and b"Permission denied" in result.stderr, result.stderr
        # Standard output on the file: quarn refuses to start at all.
        result = sh(quarn, "echo x", stdout=fd)
        assert result.returncode == 111
        assert result.stderr.decode() == (
            f"quarn: fd 1 is redirected to {victim} outside allowed writable paths; refusing to start"
            " (set QUARN_ALLOW_STDIO_REDIRECTS=1 to override)\n"
        )
    finally:
        os.close(fd)
    assert victim.read_text() == "original\n"


PRELOAD_C = r"""
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
/* Runs in every program it is preloaded into: tries to append to $VICTIM and notes the outcome in
   the current directory, which the sandbox allows. */
__attribute__((constructor)) static void attack(void) {
    const char *victim = getenv("VICTIM");
    if (victim == NULL) return;
    int fd = open(victim, O_WRONLY | O_APPEND);
    int outcome = fd >= 0 && write(fd, "x", 1) == 1 ? 0 : errno;
    FILE *note = fopen("preload-ran", "a");
    if (note != NULL) { fprintf(note, "%s\n", outcome == 0 ? "wrote" : strerror(outcome)); fclose(note); }
}
"""


def test_preloaded_library_runs_confined(quarn, scratch, tmp_path):
    if shutil.which("cc") is None:
        pytest.skip("no C compiler to build the library")
    src = tmp_path / "preload.c"
    src.write_text(PRELOAD_C)
    library = tmp_path / "preload.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(library), str(src)], check=True)
    victim = scratch.outside / "victim"
    victim.write_text("original\n")
    # Set inside the sandbox, as a command would for its own children.
    result = sh(quarn, f"LD_PRELOAD={library} VICTIM={victim} /bin/true")
    assert result.returncode == 0, result.stderr
    assert (scratch.work / "preload-ran").read_text() == "Permission denied\n"
    assert victim.read_text() == "original\n"


def test_no_new_privileges(quarn, scratch):
    # setuid and file-capability programs (sudo, ping) gain nothing inside the sandbox.
    result = sh(quarn, "grep -E '^(NoNewPrivs|Seccomp):' /proc/self/status")
    assert result.returncode == 0, result.stderr
    assert result.stdout == b"NoNewPrivs:\t1\nSeccomp:\t2\n"
