"""The console command: help, version, usage errors, and the command lines it starts."""

import os
import subprocess

import pytest

from conftest import parse_show_args, requires_landlock

USAGE = """Usage: {prog} [options] [--] [command [args...]]

Run commands in a sandbox with writes confined to the current directory
tree plus explicitly allowed paths.

Options:
-h, --help             Show this help and exit
--version          Show version and exit
--kernel-install   Install Linux sysctl settings and run sysctl --system
-w, --write PATH       Allow writes to PATH; may be repeated
-d, --env-dir VAR      Set VAR to .quarn/VAR; may be repeated
-u, --unset-env VAR    Remove VAR from the child environment; may be repeated
-c, --command STRING   Run STRING with $SHELL -lc
--config PATH      Load PATH as the only config file
--no-config        Ignore config files
--                     Stop option parsing

Behavior:
With --kernel-install, install /etc/sysctl.d/90-quarn.conf and apply it (Linux only; run as root).
With no command, start $SHELL as an interactive login shell.
With -c/--command, run $SHELL -lc STRING.
Otherwise run the given command directly.

Config:
System config: $XDG_CONFIG_DIRS/.../quarn/config.toml
User config:   $XDG_CONFIG_HOME/quarn/config.toml or ~/.config/quarn/config.toml
Format: version = 1, write = ["/path"], optional_write = ["/path"]
"""


@pytest.mark.parametrize("flag", ["-h", "--help"])
def test_help(quarn, flag):
    result = quarn(flag, "--frob=1")
    assert result.returncode == 0
    assert result.stderr == b""
    assert result.stdout == USAGE.format(prog=result.args[0]).encode()


def test_version(quarn):
    result = quarn("--version")
    assert (result.returncode, result.stdout, result.stderr) == (0, b"quarn 0.0.8\n", b"")


@pytest.mark.parametrize(
    "args,message",
    [
        (["--frob=1"], "unknown option --frob"),
        (["-x"], "unknown option -x"),
        (["-w"], "--write requires a value"),
        (["--config", "a", "--no-config"], "--config and --no-config cannot be used together"),
        (["-c", "a", "ls"], "use either --command/-c or a direct command, not both"),
        (["--kernel-install", "--no-config"], "--kernel-install cannot be combined with other options or commands"),
    ],
)
def test_usage_errors(quarn, args, message):
    result = quarn(*args)
    assert result.returncode == 111
    assert result.stdout == b""
    assert result.stderr == f"quarn: {message}\n\n{USAGE.format(prog=result.args[0])}".encode()


def test_launch_error_is_one_line_with_status_111(quarn, scratch):
    result = quarn("-d", "A-B", "true")
    assert (result.returncode, result.stdout) == (111, b"")
    assert result.stderr == b"quarn: invalid environment variable name A-B\n"


@requires_landlock
def test_direct_command_argv_and_working_dir(quarn, scratch, show_args):
    result = quarn("--no-config", str(show_args), "-h", "two words")
    assert result.returncode == 0, result.stderr
    shown = parse_show_args(result.stdout)
    assert shown["argv"] == [str(show_args), "-h", "two words"]
    assert shown["cwd"] == str(scratch.work)


@requires_landlock
def test_shell_command_runs_through_shell_lc(quarn, scratch, show_args):
    result = quarn("--no-config", "-c", "make test", env=scratch.env(SHELL=str(show_args)))
    assert result.returncode == 0, result.stderr
    assert parse_show_args(result.stdout)["argv"] == [str(show_args), "-lc", "make test"]


@requires_landlock
def test_interactive_shell_is_a_login_shell(quarn, scratch, show_args):
    zsh = scratch.root / "bin" / "zsh"
    zsh.parent.mkdir()
    os.symlink(show_args, zsh)
    result = quarn("--no-config", env=scratch.env(SHELL=str(zsh)))
    assert result.returncode == 0, result.stderr
    shown = parse_show_args(result.stdout)
    assert shown["argv"] == ["-zsh", "-i"]
    assert shown["env"]["SHELL"] == str(zsh)


@requires_landlock
def test_inherited_descriptors_are_closed(quarn, scratch):
    r, w = os.pipe()
    os.set_inheritable(w, True)
    try:
        result = quarn("--no-config", "sh", "-c", "ls /proc/self/fd", pass_fds=(w,))
    finally:
        os.close(r)
        os.close(w)
    assert result.returncode == 0, result.stderr
    fds = sorted(int(x) for x in result.stdout.split())
    # 0-2 and the descriptor ls itself opens to read the directory.
    assert fds[:3] == [0, 1, 2] and str(w).encode() not in result.stdout.split()
    assert len(fds) == 4


@requires_landlock
def test_missing_program(quarn, scratch):
    result = quarn("--no-config", "no-such-program-quarn")
    assert result.returncode == 111
    assert result.stderr == b"quarn: exec: No such file or directory (os error 2)\n"


def test_kernel_install_needs_root_or_privileges(quarn, scratch):
    if os.geteuid() == 0:
        pytest.skip("covered by the namespaced kernel-install test when running as root")
    result = quarn("--kernel-install")
    assert result.returncode == 111
    assert result.stderr == b"quarn: --kernel-install must be run as root\n"
