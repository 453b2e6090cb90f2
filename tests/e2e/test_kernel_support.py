"""What the kernel must provide, seen from outside: confinement does not depend on being root,
and a kernel without usable Landlock stops the launch instead of running the command unconfined."""

import shutil
import subprocess

import pytest

from conftest import requires_landlock
from test_hostile_input import as_user, program, require_user, shared_dir  # noqa: F401 (fixture)

NOBODY = 65534


@requires_landlock
def test_unprivileged_user_is_confined_the_same(quarn, scratch, shared_dir):  # noqa: F811
    require_user(quarn, NOBODY)
    work = shared_dir / "work"
    outside = shared_dir / "outside"
    for d in (work, outside):
        d.mkdir()
        d.chmod(0o777)  # without the sandbox, nobody could write both
    script = f"echo in > inside && echo out > {outside}/escaped; echo status=$?"
    result = as_user(NOBODY, [program(quarn), "--no-config", "sh", "-c", script], cwd=work, env=scratch.env())
    assert result.returncode == 0, result.stderr
    assert result.stdout == b"status=2\n"
    assert b"Permission denied" in result.stderr
    assert (work / "inside").read_text() == "in\n"
    assert list(outside.iterdir()) == []


def strace_usable():
    if shutil.which("strace") is None:
        return False
    return subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "true"], capture_output=True).returncode == 0


@pytest.mark.skipif(not strace_usable(), reason="strace is missing or cannot trace here")
@pytest.mark.parametrize(
    "errno,message",
    [
        ("ENOSYS", "this kernel has no Landlock support"),
        ("EOPNOTSUPP", "Landlock is disabled; add landlock to the kernel's lsm= boot parameter"),
    ],
)
def test_without_landlock_the_command_never_runs(quarn, scratch, errno, message):
    # The kernel's answer to every Landlock call is replaced by the error a kernel without it gives.
    inject = [
        "strace", "-f", "-qq", "-o", "/dev/null",
        "-e", "trace=landlock_create_ruleset,landlock_add_rule,landlock_restrict_self",
        "-e", f"inject=landlock_create_ruleset,landlock_add_rule,landlock_restrict_self:error={errno}",
    ]
    result = subprocess.run(
        inject + [program(quarn), "--no-config", "touch", "ran"],
        cwd=scratch.work,
        env=scratch.env(),
        capture_output=True,
    )
    assert result.returncode == 111
    assert result.stderr.decode() == f"quarn: {message}\n"
    assert not (scratch.work / "ran").exists()
