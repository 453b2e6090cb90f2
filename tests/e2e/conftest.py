"""Shared fixtures for the end-to-end suite.

Every test runs quarn in a subprocess, from a scratch directory, with XDG_CONFIG_HOME and
XDG_CONFIG_DIRS pointing into that scratch tree, so nothing outside it is read or written (the
account's shell history file, which the sandbox lets a shell write, is the one place outside).
"""

import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
VENV = Path(os.environ.get("QUARN_VENV", ROOT / "build" / "venv"))
BUILD = Path(os.environ.get("QUARN_BUILD_DIR", ROOT / "build"))
VENV_PYTHON = VENV / "bin" / "python3"
# The two installed front ends of the console command: the native program and the script that
# goes through the module's _cli_main. Every console test runs against both, so they cannot drift.
FRONT_ENDS = {"native": VENV / "bin" / "quarn", "python": VENV / "bin" / "quarn-python"}


def landlock_abi():
    """The kernel's Landlock ABI version, or 0 when it has none."""
    import ctypes

    libc = ctypes.CDLL(None, use_errno=True)
    syscall = libc.syscall
    syscall.restype = ctypes.c_long
    # landlock_create_ruleset(NULL, 0, LANDLOCK_CREATE_RULESET_VERSION)
    abi = syscall(444, None, 0, 1)
    return abi if abi > 0 else 0


requires_landlock = pytest.mark.skipif(
    sys.platform != "linux" or landlock_abi() < 1, reason="the kernel has no usable Landlock"
)


class Scratch:
    """A launch directory and a private config tree inside pytest's tmp_path."""

    def __init__(self, root: Path):
        self.root = root
        self.work = root / "work"
        self.outside = root / "outside"
        self.config_home = root / "config-home"
        self.config_dirs = root / "config-dirs"
        for d in (self.work, self.outside, self.config_home, self.config_dirs):
            d.mkdir()

    def env(self, **extra):
        env = {
            k: v
            for k, v in os.environ.items()
            if not k.startswith("QUARN_") and k not in ("PYTHONPATH", "BASH_ENV", "ENV")
        }
        env["XDG_CONFIG_HOME"] = str(self.config_home)
        env["XDG_CONFIG_DIRS"] = str(self.config_dirs)
        env["SHELL"] = "/bin/sh"
        env.update({k: v for k, v in extra.items() if v is not None})
        for k, v in extra.items():
            if v is None:
                env.pop(k, None)
        return env

    def user_config(self, text):
        path = self.config_home / "quarn" / "config.toml"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        return path


@pytest.fixture
def scratch(tmp_path):
    return Scratch(tmp_path)


@pytest.fixture(params=sorted(FRONT_ENDS))
def quarn(request, scratch):
    """Runs the console command (each installed front end in turn) from the launch directory."""
    program = FRONT_ENDS[request.param]
    # A front end the install did not provide is a packaging fault, not a reason to skip.
    assert os.access(program, os.X_OK), f"{program} is not installed"

    def run(*args, cwd=None, env=None, input=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw):
        return subprocess.run(
            [str(program), *args],
            cwd=cwd or scratch.work,
            env=env if env is not None else scratch.env(),
            input=input,
            stdout=stdout,
            stderr=stderr,
            **kw,
        )

    run.front_end = request.param
    return run


@pytest.fixture
def python_exec(scratch):
    """Runs a Python snippet with the installed module from the launch directory."""

    def run(code, cwd=None, env=None, **kw):
        return subprocess.run(
            [str(VENV_PYTHON), "-c", textwrap.dedent(code)],
            cwd=cwd or scratch.work,
            env=env if env is not None else scratch.env(),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            **kw,
        )

    return run


SHOW_ARGS_C = r"""
#include <stdio.h>
#include <unistd.h>
#include <limits.h>
extern char **environ;
/* Prints its argument vector, working directory and environment, NUL-separated per section. */
int main(int argc, char **argv) {
    char cwd[PATH_MAX];
    printf("argv");
    for (int i = 0; i < argc; i++) printf("|%s", argv[i]);
    printf("\ncwd|%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    for (char **e = environ; *e; e++) printf("env|%s\n", *e);
    return 0;
}
"""


@pytest.fixture(scope="session")
def show_args(tmp_path_factory):
    """A small compiled program that shows how it was started (argv[0] included)."""
    if shutil.which("cc") is None:
        pytest.skip("no C compiler to build the argument printer")
    d = tmp_path_factory.mktemp("show-args")
    src = d / "show_args.c"
    src.write_text(SHOW_ARGS_C)
    exe = d / "show_args"
    subprocess.run(["cc", "-o", str(exe), str(src)], check=True)
    return exe


def parse_show_args(stdout: bytes):
    out = {"argv": None, "cwd": None, "env": {}}
    for line in stdout.decode().splitlines():
        kind, _, rest = line.partition("|")
        if kind == "argv":
            out["argv"] = rest.split("|")
        elif kind == "cwd":
            out["cwd"] = rest
        elif kind == "env":
            name, _, value = rest.partition("=")
            out["env"][name] = value
    return out
