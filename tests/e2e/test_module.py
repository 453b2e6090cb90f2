"""The Python surface: what the module holds after import, and how exec() takes its arguments."""

import json
import os
import shutil
import subprocess
import sys

import pytest

from conftest import BUILD, VENV_PYTHON


def check(python_exec, code):
    result = python_exec(code)
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout.decode()


def test_module_surface(python_exec):
    out = check(
        python_exec,
        """
        import inspect, json, quarn
        print(json.dumps({
            "version": quarn.__version__,
            "all": quarn.__all__,
            "doc": quarn.__doc__,
            "exec_sig": str(inspect.signature(quarn.exec)),
            "cli_sig": str(inspect.signature(quarn._cli_main)),
            "modules": [quarn.exec.__module__, quarn._cli_main.__module__],
            "docs": [quarn.exec.__doc__, quarn._cli_main.__doc__],
            "file": quarn.__file__.rsplit("/", 1)[-1],
        }))
        """,
    )
    surface = json.loads(out)
    assert surface == {
        "version": "0.0.8",
        "all": ["exec", "_cli_main", "__version__"],
        "doc": "",
        "exec_sig": "(argv, *, write=None, env_dir=None, unset_env=None, config=None, no_config=False)",
        "cli_sig": "()",
        "modules": ["quarn", "quarn"],
        "docs": [None, None],
        "file": "quarn.abi3.so",
    }


def test_star_import_binds_the_three_names(python_exec):
    out = check(
        python_exec,
        """
        import builtins
        from quarn import *
        print(exec is not builtins.exec, callable(_cli_main), __version__)
        """,
    )
    assert out == "True True 0.0.8\n"


def test_only_the_init_symbol_is_exported():
    if shutil.which("nm") is None:
        pytest.skip("nm is not installed")
    so = BUILD / "quarn.abi3.so"
    out = subprocess.run(["nm", "-D", "--defined-only", str(so)], capture_output=True, text=True, check=True)
    assert [line.split()[-1] for line in out.stdout.splitlines()] == ["PyInit_quarn"]


def interpreters():
    """Every CPython on the machine: those on PATH, and each version pyenv manages."""
    found = [shutil.which(name) for name in ("python3", "/usr/bin/python3")]
    if shutil.which("pyenv"):
        root = subprocess.run(["pyenv", "root"], capture_output=True, text=True).stdout.strip()
        versions = subprocess.run(["pyenv", "versions", "--bare"], capture_output=True, text=True).stdout.split()
        found += [os.path.join(root, "versions", v, "bin", "python3") for v in versions]
    unique = {}
    for path in found:
        if path and os.access(path, os.X_OK):
            unique.setdefault(os.path.realpath(path), path)
    return list(unique.values())


@pytest.mark.parametrize("python", interpreters())
def test_one_build_imports_under_every_interpreter(python, scratch):
    """The stable ABI claim: the same file imports under each CPython 3.9+ on the machine."""
    version = subprocess.run([python, "-c", "import sys; print(sys.version_info >= (3, 9))"],
                             capture_output=True, text=True)
    if version.stdout.strip() != "True":
        pytest.skip(f"{python} is older than 3.9 or does not run")
    result = subprocess.run(
        [python, "-c", "import quarn; print(quarn.__version__, quarn.__file__)"],
        env={**scratch.env(), "PYTHONPATH": str(BUILD)},
        cwd=scratch.work,
        capture_output=True,
        text=True,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == f"0.0.8 {BUILD / 'quarn.abi3.so'}\n"


# Each call fails before anything happens; the table gives the exception and its exact text.
ARGUMENT_ERRORS = [
    ("quarn.exec(['a'], ['b'])", "TypeError", "exec() takes 1 positional argument but 2 were given"),
    ("quarn.exec(['a'], frob=1)", "TypeError", "exec() got an unexpected keyword argument 'frob'"),
    ("quarn.exec(['a'], argv=['b'])", "TypeError", "exec() got multiple values for argument 'argv'"),
    ("quarn.exec()", "TypeError", "exec() missing 1 required positional argument: 'argv'"),
    ("quarn.exec(write=['x'])", "TypeError", "exec() missing 1 required positional argument: 'argv'"),
    ("quarn.exec('ls')", "TypeError", "argument 'argv': a str is not accepted as a sequence of str"),
    ("quarn.exec(['ls'], write='/tmp')", "TypeError", "argument 'write': a str is not accepted as a sequence of str"),
    ("quarn.exec(iter(['ls']))", "TypeError", "argument 'argv': 'list_iterator' object cannot be converted to 'Sequence'"),
    ("quarn.exec({'ls'})", "TypeError", "argument 'argv': 'set' object cannot be converted to 'Sequence'"),
    ("quarn.exec({'ls': 1})", "TypeError", "argument 'argv': 'dict' object cannot be converted to 'Sequence'"),
    ("quarn.exec(['ls', 1])", "TypeError", "argument 'argv': 'int' object cannot be converted to 'str'"),
    ("quarn.exec([b'ls'])", "TypeError", "argument 'argv': 'bytes' object cannot be converted to 'str'"),
    ("quarn.exec(['ls'], env_dir=[pathlib.Path('x')])", "TypeError",
     "argument 'env_dir': 'PosixPath' object cannot be converted to 'str'"),
    ("quarn.exec(['ls'], config=pathlib.Path('c'))", "TypeError",
     "argument 'config': 'PosixPath' object cannot be converted to 'str'"),
    ("quarn.exec(['ls'], config=b'c')", "TypeError", "argument 'config': 'bytes' object cannot be converted to 'str'"),
    ("quarn.exec(['ls'], no_config=1)", "TypeError", "argument 'no_config': 'int' object cannot be converted to 'bool'"),
    ("quarn.exec(['ls'], no_config=None)", "TypeError",
     "argument 'no_config': 'NoneType' object cannot be converted to 'bool'"),
    ("quarn.exec(['ls'], unset_env=5)", "TypeError", "argument 'unset_env': 'int' object cannot be converted to 'Sequence'"),
    ("quarn.exec(['ls'], config='c', no_config=True)", "RuntimeError", "--config and --no-config cannot be used together"),
    ("quarn.exec(['\\udcff'])", "UnicodeEncodeError",
     "'utf-8' codec can't encode character '\\udcff' in position 0: surrogates not allowed"),
    ("quarn.exec(['ls'], config='\\ud800')", "UnicodeEncodeError",
     "'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"),
    ("quarn.exec([], no_config=True)", "RuntimeError", "direct command cannot be empty"),
    ("quarn.exec(('x',), env_dir=['FOO'], unset_env=['FOO'], no_config=True)", "RuntimeError",
     "cannot use --env-dir and --unset-env for the same variable FOO"),
    ("quarn.exec(['x'], unset_env=['1BAD', 'PATH'], no_config=True)", "RuntimeError",
     "invalid environment variable name 1BAD"),
]


@pytest.mark.parametrize("call,kind,text", ARGUMENT_ERRORS)
def test_exec_argument_errors(python_exec, call, kind, text):
    out = check(
        python_exec,
        f"""
        import json, pathlib, quarn
        try:
            {call}
        except BaseException as e:
            cause = e.__cause__
            print(json.dumps([type(e).__name__, str(e), type(cause).__name__ if cause else None,
                              str(cause) if cause else None]))
        """,
    )
    name, message, cause_type, cause_text = json.loads(out)
    assert (name, message) == (kind, text)
    if text.startswith("argument '"):
        # The conversion error travels as the cause, with its own text.
        assert cause_type == "TypeError"
        assert text == f"argument '{text.split(chr(39))[1]}': {cause_text}"
    else:
        assert cause_type is None


def test_tuple_argv_behaves_like_list(python_exec, scratch):
    out = check(
        python_exec,
        """
        import quarn
        for argv in (('no-such-program-q',), ['no-such-program-q']):
            try:
                quarn.exec(argv, no_config=True, env_dir=['1'])
            except RuntimeError as e:
                print(e)
        """,
    )
    assert out == "invalid environment variable name 1\n" * 2


def test_internal_fault_type_is_a_base_exception(python_exec):
    # A sys.argv that is not a list of strings is a start-up fault of _cli_main.
    out = check(
        python_exec,
        """
        import sys, quarn
        sys.argv = 42
        try:
            quarn._cli_main()
        except Exception:
            print("caught as Exception")
        except BaseException as e:
            print(type(e).__mro__[1].__name__, str(e).split(':')[0])
        """,
    )
    assert out == "BaseException sys.argv not list of strings\n"
