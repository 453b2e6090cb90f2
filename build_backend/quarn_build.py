"""A small PEP 517 build backend: CMake builds quarn.abi3.so and the native console command, this
file packs the wheel.

The wheel installs two commands: `quarn`, the native program (no interpreter start on every
launch), and `quarn-python`, a hand-written script that runs the same command line through the
module's _cli_main. Both are shipped as scripts rather than generated from entry points, so the
installer copies the program as it is and only rewrites the script's "#!python" line.

It needs only the standard library and CMake, so installing works without a package index.
"""

import base64
import hashlib
import io
import os
import stat
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

NAME = "quarn"
VERSION = "0.0.8"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIST_INFO = f"{NAME}-{VERSION}.dist-info"
DATA_SCRIPTS = f"{NAME}-{VERSION}.data/scripts"
SDIST_MEMBERS = ["CMakeLists.txt", "pyproject.toml", "README.md", "LICENSE", "build_backend", "src"]


def _metadata():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {VERSION}\n"
        "Summary: Run a command in a sandbox that may write only to the directory it was started from\n"
        "License: MIT\n"
        "Requires-Python: >=3.9\n"
        "Description-Content-Type: text/markdown\n"
        "\n" + readme
    )


def _wheel_tag():
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"cp39-abi3-{platform}"


def _build(build_dir):
    """Builds the module and the native command; returns their paths."""
    configure = [
        "cmake", "-S", ROOT, "-B", build_dir,
        "-DCMAKE_BUILD_TYPE=Release",
        "-DQUARN_BUILD_TESTS=OFF",
        "-DQUARN_WERROR=OFF",
        f"-DPython3_EXECUTABLE={sys.executable}",
    ]
    subprocess.run(configure, check=True, stdout=sys.stderr)
    jobs = str(os.cpu_count() or 1)
    subprocess.run(["cmake", "--build", build_dir, "--target", "quarn_module", "quarn_native", "-j", jobs],
                   check=True, stdout=sys.stderr)
    return os.path.join(build_dir, f"{NAME}.abi3.so"), os.path.join(build_dir, NAME)


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{arcname},sha256={digest},{len(data)}"


def _write_dist_info(files):
    files[f"{DIST_INFO}/METADATA"] = _metadata().encode()
    files[f"{DIST_INFO}/WHEEL"] = (
        "Wheel-Version: 1.0\n"
        "Generator: quarn_build\n"
        "Root-Is-Purelib: false\n"
        f"Tag: {_wheel_tag()}\n"
    ).encode()


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    files = {}
    _write_dist_info(files)
    for arcname, data in files.items():
        path = os.path.join(metadata_directory, arcname)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return DIST_INFO


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with tempfile.TemporaryDirectory(prefix="quarn-build-") as build_dir:
        module, native = _build(build_dir)
        files = {}
        sources = {
            f"{NAME}.abi3.so": module,
            f"{DATA_SCRIPTS}/{NAME}": native,
            f"{DATA_SCRIPTS}/{NAME}-python": os.path.join(ROOT, "build_backend", "scripts", f"{NAME}-python"),
        }
        for arcname, path in sources.items():
            with open(path, "rb") as f:
                files[arcname] = f.read()
        _write_dist_info(files)
    record_name = f"{DIST_INFO}/RECORD"
    record = [_record_line(name, data) for name, data in files.items()] + [f"{record_name},,"]
    files[record_name] = ("\n".join(record) + "\n").encode()

    wheel_name = f"{NAME}-{VERSION}-{_wheel_tag()}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for arcname, data in files.items():
            info = zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0))
            executable = arcname.endswith(".so") or arcname.startswith(f"{DATA_SCRIPTS}/")
            # Installers mark a file executable only when its mode says it is a regular file.
            info.external_attr = (stat.S_IFREG | (0o755 if executable else 0o644)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{VERSION}"
    name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as sdist:
        for member in SDIST_MEMBERS:
            path = os.path.join(ROOT, member)
            if os.path.exists(path):
                sdist.add(path, arcname=f"{base}/{member}")
        pkg_info = _metadata().encode()
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(pkg_info)
        sdist.addfile(info, io.BytesIO(pkg_info))
    return name
