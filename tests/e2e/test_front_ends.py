"""Where the two console front ends could part ways: faults that happen before any launch.

The native program and the script through the module share the parser and the launch; what
each adds is how it reads its arguments and how it reports a fault of its own. Both end with
status 1, print nothing on standard output and start nothing.
"""

import os

import pytest

# The last line on standard error, per front end: the native program's own line, or the last
# line of the interpreter's traceback.
FAULT_PREFIX = {"native": "quarn: internal fault: ", "python": "quarn.InternalFault: "}


def last_line(stderr: bytes) -> str:
    return stderr.decode(errors="replace").rstrip("\n").rsplit("\n", 1)[-1]


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full to make writes fail")
def test_failed_write_to_stdout(quarn):
    with open("/dev/full", "wb") as full:
        result = quarn("--version", stdout=full)
    assert result.returncode == 1
    expected = "failed printing to stdout: No space left on device (os error 28)"
    assert last_line(result.stderr) == FAULT_PREFIX[quarn.front_end] + expected


def test_argument_that_is_not_utf8_starts_nothing(quarn, scratch):
    marker = scratch.work / "ran"
    result = quarn("--no-config", "sh", "-c", 'touch "$0"', os.fsencode(str(marker)) + b"\xff")
    assert (result.returncode, result.stdout) == (1, b"")
    assert list(scratch.work.iterdir()) == []
    if quarn.front_end == "native":
        assert result.stderr == b"quarn: internal fault: command-line arguments must be utf-8\n"
    else:
        assert last_line(result.stderr) == (
            "quarn.InternalFault: sys.argv not list of strings: 'utf-8' codec can't encode character "
            f"'\\udcff' in position {len(str(marker))}: surrogates not allowed"
        )
