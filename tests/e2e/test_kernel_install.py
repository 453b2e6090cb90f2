"""--kernel-install, run in a private mount namespace so the machine itself is never changed:
a scratch directory stands in for /etc/sysctl.d and a script for sysctl."""

import os
import shutil
import subprocess

import pytest

EXPECTED_CONF = (
    "# Installed by quarn: stops programs in a sandbox from injecting keystrokes into the terminal.\n"
    "dev.tty.legacy_tiocsti = 0\n"
)


@pytest.fixture
def namespace(scratch):
    if os.geteuid() != 0:
        pytest.skip("needs root for a private mount namespace")
    if shutil.which("unshare") is None or not os.path.exists("/usr/sbin/sysctl") or not os.path.isdir("/etc/sysctl.d"):
        pytest.skip("needs unshare, /usr/sbin/sysctl and /etc/sysctl.d to stand in for")
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("cannot create a mount namespace here")
    sysctl_d = scratch.root / "sysctl.d"
    sysctl_d.mkdir()
    log = scratch.root / "sysctl.log"

    def run(quarn, sysctl_status):
        stand_in = scratch.root / "sysctl"
        stand_in.write_text(f'#!/bin/sh\necho "$@" >> {log}\necho "* Applying stand-in"\nexit {sysctl_status}\n')
        stand_in.chmod(0o755)
        program = quarn("--version").args[0]
        script = (
            "mount --make-rprivate / && "
            f"mount --bind {sysctl_d} /etc/sysctl.d && mount --bind {stand_in} /usr/sbin/sysctl && "
            f"exec {program} --kernel-install"
        )
        return subprocess.run(["unshare", "-m", "sh", "-c", script], cwd=scratch.work, env=scratch.env(),
                              capture_output=True)

    run.conf = sysctl_d / "90-quarn.conf"
    run.log = log
    return run


def test_writes_the_setting_and_applies_it(quarn, namespace):
    result = namespace(quarn, 0)
    assert result.returncode == 0, result.stderr
    assert namespace.conf.read_text() == EXPECTED_CONF
    assert namespace.log.read_text() == "--system\n"
    assert result.stdout == (b"* Applying stand-in\n"
                             b"quarn: wrote /etc/sysctl.d/90-quarn.conf and applied it with sysctl --system\n")
    assert result.stderr == b""


def test_failing_sysctl_is_reported(quarn, namespace):
    result = namespace(quarn, 3)
    assert result.returncode == 111
    assert result.stderr == b"quarn: sysctl --system failed with exit status 3\n"
