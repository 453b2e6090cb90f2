"""Measures what a launch through quarn costs, with hyperfine, and prints a Markdown table.

Started by run.sh, which installs the tools and quarn itself into a scratch directory. Every
command runs from a launch directory inside that scratch directory, with the configuration
directories pointed into it, so nothing outside it is read as configuration or written.

hyperfine measures one command after another; to keep slow drifts of the machine (other work,
frequency changes) from favouring whichever command ran first, each group of commands is measured
in several rounds with a rotated order, and the medians are taken over all rounds together.
"""

import argparse
import json
import os
import platform
import pwd
import random
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional

HERE = Path(__file__).resolve().parent


@dataclass
class Case:
    name: str
    argv: List[str]
    nofile: Optional[int] = None  # soft descriptor limit to run under
    times: List[float] = field(default_factory=list)  # seconds, all rounds
    cpu: float = 0.0  # user and system seconds, summed over all runs

    def median_ms(self):
        return statistics.median(self.times) * 1000

    def cpu_ms(self):
        return self.cpu / len(self.times) * 1000

    def iqr_ms(self):
        q = statistics.quantiles(self.times, n=4)
        return (q[2] - q[0]) * 1000


class Bench:
    def __init__(self, args):
        self.scratch = Path(args.scratch)
        self.venv = Path(args.venv)
        self.work = self.scratch / "work"
        self.results = self.scratch / "results"
        for d in (self.work, self.results, self.scratch / "config-home", self.scratch / "config-dirs"):
            d.mkdir(parents=True, exist_ok=True)
        self.python = str(self.venv / "bin" / "python3")
        self.quarn = str(self.venv / "bin" / "quarn")
        self.quarn_python = str(self.venv / "bin" / "quarn-python")
        self.shell = pick_shell()
        self.env = self.environment()
        self.count = 0

    def environment(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QUARN_", "PYTHON"))}
        env["XDG_CONFIG_HOME"] = str(self.scratch / "config-home")
        env["XDG_CONFIG_DIRS"] = str(self.scratch / "config-dirs")
        env["SHELL"] = self.shell
        return env

    def check(self, case):
        """Runs a case once, so that a broken command stops the benchmark with its own message."""
        result = subprocess.run(case.argv, cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                preexec_fn=limit_setter(case.nofile))
        if result.returncode != 0:
            sys.exit(f"{case.name}: exit status {result.returncode}\n{result.stderr.decode(errors='replace')}")

    def measure(self, cases, rounds, runs, warmup):
        for case in cases:
            self.check(case)
        for r in range(rounds):
            order = cases[r % len(cases):] + cases[:r % len(cases)]
            # hyperfine applies one descriptor limit to all it runs: one call per limit.
            for nofile in dict.fromkeys(c.nofile for c in order):
                batch = [c for c in order if c.nofile == nofile]
                self.count += 1
                out = self.results / f"{self.count}.json"
                cmd = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
                       "--export-json", str(out)]
                for c in batch:
                    cmd += ["-n", c.name, shlex.join(c.argv)]
                # hyperfine's advice about outliers and caches is left out; its errors are not.
                done = subprocess.run(cmd, cwd=self.work, env=self.env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, preexec_fn=limit_setter(nofile))
                if done.returncode != 0:
                    sys.exit(done.stderr.decode(errors="replace"))
                for c, result in zip(batch, json.loads(out.read_text())["results"]):
                    c.times.extend(result["times"])
                    c.cpu += (result["user"] + result["system"]) * len(result["times"])
            print(f"  round {r + 1}/{rounds}", file=sys.stderr)
        return {c.name: c for c in cases}


def pick_shell():
    """The shell whose history file exists already, so that no launch has to create one."""
    try:
        home = pwd.getpwuid(os.getuid()).pw_dir
    except KeyError:
        return "/bin/sh"
    for shell, history in (("/bin/bash", ".bash_history"), ("/bin/zsh", ".zsh_history")):
        if os.access(shell, os.X_OK) and os.path.exists(os.path.join(home, history)):
            return shell
    return "/bin/sh"


def limit_setter(nofile):
    if nofile is None:
        return None

    def set_limit():
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, hard))

    return set_limit


def highest_nofile(wanted):
    """`wanted`, or the hard limit when it cannot be raised that far (that needs CAP_SYS_RESOURCE)."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or hard >= wanted:
        return wanted
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, wanted))
        return wanted
    except (ValueError, OSError):
        return hard


def is_static(path):
    out = subprocess.run(["readelf", "-l", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return b"INTERP" not in out


def build_wrapper(bench, static):
    """The exec-only wrapper, linked the way the native quarn is, so that only the work differs."""
    out = bench.scratch / "exec-wrapper"
    flags = ["-static-pie"] if static else []
    subprocess.run(["cc", "-O2", *flags, "-o", str(out), str(HERE / "exec_wrapper.c")], check=True)
    return str(out)


def make_source_tree(root, files, functions):
    """A C program of `files` units with a Makefile: the tarball a build unpacks and compiles."""
    rng = random.Random(7)
    src = root / "tree"
    (src / "src").mkdir(parents=True)
    for i in range(files):
        parts = []
        for f in range(functions):
            parts.append(
                f"static unsigned f{f}(unsigned x, const unsigned *t, int n) {{\n"
                f"    unsigned acc = x * {rng.randint(3, 999)}u;\n"
                f"    for (int k = 0; k < n; k++) {{\n"
                f"        switch ((acc ^ t[k]) & 7u) {{\n"
                f"        case 0: acc += t[k] * {rng.randint(3, 99)}u; break;\n"
                f"        case 1: acc ^= acc >> {rng.randint(1, 15)}; break;\n"
                f"        case 2: acc = acc * 2654435761u + {f}u; break;\n"
                f"        case 3: acc -= t[(k + {f}) % n]; break;\n"
                f"        case 4: acc = (acc << 3) | (acc >> 29); break;\n"
                f"        case 5: for (int j = 0; j < {rng.randint(2, 9)}; j++) acc += (unsigned)j * t[j % n]; break;\n"
                f"        default: acc += {rng.randint(1, 1000)}u;\n"
                f"        }}\n    }}\n    return acc;\n}}\n"
            )
        calls = " + ".join(f"f{f}(x, t, n)" for f in range(functions))
        parts.append(f"unsigned unit{i}(unsigned x, const unsigned *t, int n) {{ return {calls}; }}\n")
        (src / "src" / f"unit{i}.c").write_text("\n".join(parts))
    decls = "".join(f"unsigned unit{i}(unsigned, const unsigned *, int);\n" for i in range(files))
    calls = "".join(f"    x += unit{i}(x, t, 8);\n" for i in range(files))
    (src / "src" / "main.c").write_text(
        f"#include <stdio.h>\n{decls}int main(void) {{\n    const unsigned t[8] = {{1, 2, 3, 4, 5, 6, 7, 8}};\n"
        f"    unsigned x = 1;\n{calls}    printf(\"%u\\n\", x);\n    return 0;\n}}\n"
    )
    # -pipe: the compiler's intermediate files would go to TMPDIR, which a launch sets to /tmp.
    (src / "Makefile").write_text(
        "CFLAGS = -O2 -pipe\n"
        "OBJS = $(patsubst %.c,%.o,$(wildcard src/*.c))\n"
        "prog: $(OBJS)\n\t$(CC) -o $@ $(OBJS)\n"
        "%.o: %.c\n\t$(CC) $(CFLAGS) -c -o $@ $<\n"
    )
    tarball = root / "tree.tar"
    subprocess.run(["tar", "cf", str(tarball), "-C", str(src), "."], check=True)
    shutil.rmtree(src)
    return tarball


def check_confinement(bench):
    """A launch must really be confined, or the numbers below measure nothing. (Without config
    files: the default one lets commands write to /tmp, where the scratch directory may be.)"""
    probe = bench.scratch / "outside-probe"
    result = subprocess.run([bench.quarn, "--no-config", "--", "sh", "-c", f"echo x > {shlex.quote(str(probe))}"],
                            cwd=bench.work, env=bench.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if result.returncode == 0 or probe.exists():
        sys.exit("a command under quarn could write outside its launch directory; not benchmarking")


# ---------------------------------------------------------------------------------------------
# The table


class Table:
    def __init__(self):
        self.rows = []
        self.verdicts = []

    def section(self, title):
        self.rows.append(f"| **{title}** | | | | | |")

    def row(self, case, against=None, target=None, ok=None, ratio=True):
        if against is None:
            compared = ""
        elif ratio:
            compared = f"{case.median_ms() / against.median_ms():.2f}× {against.name}"
        else:
            compared = f"{case.median_ms() - against.median_ms():+.2f} ms vs {against.name}"
        verdict = ""
        if target is not None:
            verdict = f"{target} {'met' if ok else '**missed**'}"
            self.verdicts.append((target, case.name, compared, ok))
        self.rows.append(f"| {case.name} | {case.median_ms():.2f} | {case.iqr_ms():.2f} | {case.cpu_ms():.2f} "
                         f"| {compared} | {verdict} |")

    def render(self):
        head = ["| case | median ms | IQR ms | CPU ms | compared (medians) | target |", "|---|---:|---:|---:|---|---|"]
        return "\n".join(head + self.rows)


def machine_line(bench):
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    hyperfine = subprocess.run(["hyperfine", "--version"], stdout=subprocess.PIPE, text=True).stdout.strip()
    python = subprocess.run([bench.python, "-c", "import platform; print(platform.python_version())"],
                            stdout=subprocess.PIPE, text=True).stdout.strip()
    kind = "static" if is_static(bench.quarn) else "dynamic"
    return (f"{platform.system()} {platform.release()}, {cpu}, {os.cpu_count()} CPUs, "
            f"load {os.getloadavg()[0]:.2f}; {hyperfine}; Python {python}; native quarn linked {kind}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--venv", required=True)
    parser.add_argument("--rounds", type=int, default=10, help="rounds of each launch group (default 10)")
    parser.add_argument("--quick", action="store_true", help="fewer runs and a smaller build, for a first look")
    args = parser.parse_args()

    bench = Bench(args)
    rounds = max(2, args.rounds // 3) if args.quick else args.rounds
    runs = 10 if args.quick else 20
    check_confinement(bench)
    static = is_static(bench.quarn)
    wrapper = build_wrapper(bench, static)
    q, qp, py = bench.quarn, bench.quarn_python, bench.python
    work = str(bench.work)
    bwrap = ["bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--bind", work, work]
    firejail = shutil.which("firejail")
    table = Table()

    print("launch of /bin/true", file=sys.stderr)
    launch = [
        Case("/bin/true", ["/bin/true"]),
        Case("exec-only wrapper", [wrapper, "/bin/true"]),
        Case("quarn", [q, "/bin/true"]),
        Case("bwrap", bwrap + ["true"]),
    ]
    if firejail:
        launch.append(Case("firejail", [firejail, "--quiet", "--noprofile", "true"]))
    c = bench.measure(launch, rounds, runs, warmup=3)
    table.section("launch of /bin/true")
    table.row(c["/bin/true"])
    table.row(c["exec-only wrapper"], c["/bin/true"])
    quarn_vs_wrapper = c["quarn"].median_ms() / c["exec-only wrapper"].median_ms()
    table.row(c["quarn"], c["exec-only wrapper"], "≤ 1.2×", quarn_vs_wrapper <= 1.2)
    table.row(c["bwrap"], c["/bin/true"])
    if firejail:
        table.row(c["firejail"], c["/bin/true"])
    table.row(c["quarn"], c["bwrap"], "≤ 0.5×", c["quarn"].median_ms() <= 0.5 * c["bwrap"].median_ms())

    print("through the interpreter", file=sys.stderr)
    # An interpreter's start varies by more than what is compared here: more runs.
    interpreter = [
        Case("python3 -c pass", [py, "-c", "pass"]),
        Case("quarn-python", [qp, "/bin/true"]),
        Case("os.execv", [py, "-c", "import os; os.execv('/bin/true', ['/bin/true'])"]),
        Case("quarn.exec", [py, "-c", "import quarn; quarn.exec(['/bin/true'])"]),
    ]
    c = bench.measure(interpreter, rounds, 2 * runs, warmup=3)
    table.section("through the interpreter")
    table.row(c["python3 -c pass"])
    table.row(c["quarn-python"], c["python3 -c pass"], "≤ 1.05×",
              c["quarn-python"].median_ms() <= 1.05 * c["python3 -c pass"].median_ms())
    table.row(c["os.execv"], c["python3 -c pass"], ratio=False)
    table.row(c["quarn.exec"], c["os.execv"], "≤ +1 ms",
              c["quarn.exec"].median_ms() - c["os.execv"].median_ms() <= 1.0, ratio=False)

    print("writable paths", file=sys.stderr)
    paths_root = bench.scratch / "writable"
    paths = []
    for i in range(1000):
        p = paths_root / f"{i:04d}"
        p.mkdir(parents=True)
        paths.append(str(p))
    counts = (1, 10, 100, 1000)
    cases = []
    for n in counts:
        argv = [q]
        for p in paths[:n]:
            argv += ["-w", p]
        cases.append(Case(f"{n} writable path{'s' if n > 1 else ''}", argv + ["/bin/true"]))
    c = bench.measure(cases, rounds, runs, warmup=3)
    table.section("quarn with writable paths")
    first = c[cases[0].name]
    table.row(first)
    for case in cases[1:-1]:
        table.row(c[case.name], first, ratio=False)
    last = c[cases[-1].name]
    table.row(last, first, "< +5 ms", last.median_ms() - first.median_ms() < 5.0, ratio=False)

    print("descriptor limit", file=sys.stderr)
    high = highest_nofile(1048576)
    cases = [
        Case("/bin/true, limit 1024", ["/bin/true"], nofile=1024),
        Case(f"/bin/true, limit {high}", ["/bin/true"], nofile=high),
        Case("quarn, limit 1024", [q, "/bin/true"], nofile=1024),
        Case(f"quarn, limit {high}", [q, "/bin/true"], nofile=high),
    ]
    c = bench.measure(cases, rounds, runs, warmup=3)
    table.section("soft descriptor limit")
    table.row(c["/bin/true, limit 1024"])
    table.row(c[f"/bin/true, limit {high}"], c["/bin/true, limit 1024"])
    table.row(c["quarn, limit 1024"])
    low_q, high_q = c["quarn, limit 1024"], c[f"quarn, limit {high}"]
    table.row(high_q, low_q, "≤ 1.05×", high_q.median_ms() <= 1.05 * low_q.median_ms())

    print("unpack and build a source tree", file=sys.stderr)
    files = 40 if args.quick else 120
    tarball = make_source_tree(bench.scratch, files, functions=4)
    build = f"rm -rf tree && mkdir tree && tar xf {shlex.quote(str(tarball))} -C tree && make -s -C tree -j2"
    shell = ["sh", "-c", build]
    cases = [
        Case("bare", shell),
        Case("quarn", [q, "--"] + shell),
        Case("bwrap", bwrap + shell),
    ]
    c = bench.measure(cases, rounds=3 if args.quick else 8, runs=1, warmup=0)
    table.section(f"unpack and build {files + 1} C files with make -j2")
    table.row(c["bare"])
    table.row(c["quarn"], c["bare"], "≤ 1.02×", c["quarn"].median_ms() <= 1.02 * c["bare"].median_ms())
    table.row(c["bwrap"], c["bare"])

    print()
    print(machine_line(bench))
    print()
    print(table.render())
    print()
    print("Wall time per launch: median and interquartile range over all rounds; CPU: the mean user and")
    print("system time of the command and what it executes. `quarn` is the native program, `quarn-python`")
    print("the same command through the interpreter and the module.")
    met = sum(1 for *_, ok in table.verdicts if ok)
    print()
    print(f"targets met: {met} of {len(table.verdicts)}")


if __name__ == "__main__":
    main()
