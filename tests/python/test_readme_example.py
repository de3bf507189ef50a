"""The README's notebook example, taken from the README and run as a script in
a folder that holds a generated scan.xy: it prepares and runs the job, draws
its picture and prints the ten strongest reflections."""

import os
import subprocess
import sys
import textwrap

import pytest

import draveko
from conftest import SOURCE, program

MARKER = "<!-- The example below is run as a script by tests/python/test_readme_example.py. -->"


def readme_example():
    """The indented block that follows the marker."""
    lines = (SOURCE / "README.md").read_text().splitlines()
    start = lines.index(MARKER) + 1
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line)
    return textwrap.dedent("\n".join(block)).strip() + "\n"


def test_the_readme_example_runs(tmp_path):
    pytest.importorskip("pandas")
    pytest.importorskip("matplotlib")
    subprocess.run([program("GENERATE_SCAN_BINARY"), "--preset", "cuka-simple", "--out",
                    str(tmp_path / "scan")], check=True)
    script = readme_example()
    assert "draveko.prep" in script and "draveko.run" in script
    env = dict(os.environ, MPLBACKEND="Agg")
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "scan.png").read_bytes().startswith(b"\x89PNG")
    # The table printed holds the ten strongest reflections of the run.
    result = draveko.read(tmp_path / "scan")
    strongest = sorted(result.reflections, key=lambda r: -r["height"])[:10]
    table = done.stdout.splitlines()[-10:]
    for row, reflection in zip(table, strongest):
        assert float(row.split()[0]) == reflection["two_theta"], row
    assert f"<draveko.Result job scan in scan: {len(result.reflections)} reflections" in done.stdout
