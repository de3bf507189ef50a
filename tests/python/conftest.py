"""What the tests of the Python module share: the programs of the build (ctest
names them in the environment), copies of job folders, a run of the
command-line program, and plain readings of the files the tests compare
with (split at blanks: an oracle apart from the module's readers)."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

SOURCE = Path(os.environ.get("DRAVEKO_SOURCE_DIR", Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE / "examples"
E2E_JOBS = SOURCE / "tests" / "e2e" / "jobs"


def program(variable):
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        pytest.skip(f"{variable} does not name a program of the build (ctest sets it)")
    return path


def copy_job(source, destination):
    """A copy of a job folder (its input files only)."""
    shutil.copytree(source, destination)
    return Path(destination)


def job_name(folder):
    return (Path(folder) / "draveko.mem").read_text().rstrip("\r\n ")


def run_cli(folder):
    """The command-line program run in the folder: its exit status."""
    return subprocess.run([program("DRAVEKO_BINARY"), str(folder)], capture_output=True).returncode


def folder_files(folder):
    """Every file of the folder by name, as bytes."""
    return {p.name: p.read_bytes() for p in sorted(Path(folder).iterdir()) if p.is_file()}


def records(path):
    return Path(path).read_text(encoding="latin-1").replace("\r\n", "\n").split("\n")


def short_list_rows(path):
    """The rows of a JOB.npr: (number, two-theta, height, background, area)."""
    rows = []
    for line in records(path)[3:]:
        if line.strip():
            fields = line.split()
            rows.append((int(fields[0]),) + tuple(float(f) for f in fields[1:5]))
    return rows


def listing_rows(path):
    """The rows of the listing's final LIST OF REFLECTIONS: (line, two-theta,
    height, background, area, half width, skewness)."""
    lines = records(path)
    start = max(i for i, line in enumerate(lines) if "LIST OF REFLECTIONS (AFTER" in line)
    rows = []
    for line in lines[start + 3:]:
        fields = line.split()
        if not fields:
            if rows:
                break
            continue
        if not re.fullmatch(r"\d+", fields[0]):
            break
        rows.append((int(fields[0]),) + tuple(float(f) for f in fields[1:7]))
    return rows


def curve_columns(path):
    """A curve file's two columns."""
    pairs = [line.split() for line in records(path) if line.strip()]
    return np.array([float(x) for x, _ in pairs]), np.array([float(y) for _, y in pairs])


def same_array(a, b):
    """Equal records, NaN equal to NaN."""
    if a.dtype != b.dtype or a.shape != b.shape:
        return False
    for name in a.dtype.names:
        x, y = a[name], b[name]
        if x.dtype.kind == "f":
            if not np.array_equal(x, y, equal_nan=True):
                return False
        elif not np.array_equal(x, y):
            return False
    return True


def same_result(a, b):
    """Two Results hold the same values (folders aside)."""
    if not same_array(a.reflections, b.reflections):
        return False
    if (a.pattern is None) != (b.pattern is None):
        return False
    if a.pattern is not None and not same_array(a.pattern, b.pattern):
        return False
    for name in ("observed", "calculated", "difference", "background", "raw"):
        x, y = getattr(a, name), getattr(b, name)
        if (x is None) != (y is None):
            return False
        if x is not None and not all(np.array_equal(u, v) for u, v in zip(x, y)):
            return False
    return (a.job, a.title, a.status, a.dropped) == (b.job, b.title, b.status, b.dropped) and \
        same_values(a.quality, b.quality) and same_values(a.scale, b.scale)


def same_values(a, b):
    """Equal dicts (or both None), a NaN equal to a NaN."""
    if a is None or b is None:
        return a is b
    nan = lambda v: isinstance(v, float) and v != v  # noqa: E731
    return a.keys() == b.keys() and all(a[k] == b[k] or (nan(a[k]) and nan(b[k])) for k in a)
