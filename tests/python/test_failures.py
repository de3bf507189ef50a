"""A run that fails raises the class of its exit status with the listing's
failure note; read() refuses what dravtool export refuses, with its words;
a run that drops data returns its results and warns."""

import os
import subprocess

import pytest

import draveko
from conftest import EXAMPLES, copy_job, program, records, run_cli


def set_field(fix, keyword, column, text):
    """Writes `text` from column `column` (1-based) of the keyword's record."""
    lines = fix.read_bytes().split(b"\r\n")
    for k, line in enumerate(lines):
        if line.startswith(keyword.encode()):
            line = line.ljust(column - 1 + len(text))
            lines[k] = line[:column - 1] + text.encode() + line[column - 1 + len(text):]
    fix.write_bytes(b"\r\n".join(lines))


def cut_pattern(folder):
    npi = folder / "FILM.npi"
    npi.write_bytes(npi.read_bytes()[:30000])


def remove_pattern(folder):
    (folder / "FILM.npi").unlink()


def zero_step(folder):
    set_field(folder / "FILM.fix", "RUNPR1", 16, "  0.000000")


def letters_in_a_field(folder):
    set_field(folder / "FILM.fix", "RUNPR2", 51, " x.6")


FAILURES = [
    # damage, class, exit status, a listing with its failure note
    (remove_pattern, draveko.ErrorStop, 1, False),
    (cut_pattern, draveko.ReadWriteError, 2, True),
    (letters_in_a_field, draveko.ReadWriteError, 2, False),
    (zero_step, draveko.ParameterError, 3, False),
]


@pytest.mark.parametrize("damage, cls, status, listed", FAILURES,
                         ids=[f[0].__name__ for f in FAILURES])
def test_a_failed_run_raises_the_class_of_its_exit_status(tmp_path, damage, cls, status, listed):
    inside = copy_job(EXAMPLES / "film", tmp_path / "in-process")
    outside = copy_job(EXAMPLES / "film", tmp_path / "program")
    damage(inside)
    damage(outside)
    assert run_cli(outside) == status
    with pytest.raises(cls) as raised:
        draveko.run(inside)
    e = raised.value
    assert isinstance(e, draveko.RunFailed) and isinstance(e, draveko.DravekoError)
    assert e.status == status and e.folder == str(inside)
    assert e.note and e.note in e.console and e.note in str(e)
    if listed:
        last = [r for r in records(outside / "FILM.npo") if r.strip()][-1]
        assert last == "0*** RUN FAILED: " + e.note
    # Nothing but the listing stays (where the run had one); read() refuses
    # the folder as export does.
    assert not (inside / "FILM.npr").exists()
    with pytest.raises(draveko.RunFailed if listed else draveko.NotRun) as refused:
        draveko.read(inside)
    if listed:
        assert refused.value.note == e.note and refused.value.status is None


def export_refusal(folder):
    done = subprocess.run([program("DRAVTOOL_BINARY"), "export", str(folder)],
                          capture_output=True, text=True)
    assert done.returncode == 1
    return done.stderr.strip().removeprefix("dravtool export: ")


def test_read_refuses_stale_results_as_export_does(tmp_path):
    folder = copy_job(EXAMPLES / "film", tmp_path / "film")
    draveko.run(folder)
    assert draveko.read(folder).reflections.size > 0
    # The parameter file changed after the run.
    for result in ("FILM.npo", "FILM.npr"):
        earlier = os.stat(folder / "FILM.fix").st_mtime_ns - 10_000_000_000
        os.utime(folder / result, ns=(earlier, earlier))
    with pytest.raises(draveko.StaleResults) as refused:
        draveko.read(folder)
    assert "FILM.fix" in str(refused.value) and "run draveko first" in str(refused.value)
    assert str(refused.value) == export_refusal(folder)
    assert isinstance(refused.value, draveko.ResultsRefused)
    # A new run makes them usable again.
    assert draveko.run(folder).reflections.size > 0
    assert draveko.read(folder).reflections.size > 0


def test_read_refuses_a_job_not_run_and_a_folder_without_a_job(tmp_path):
    folder = copy_job(EXAMPLES / "film", tmp_path / "film")
    with pytest.raises(draveko.NotRun) as refused:
        draveko.read(folder)
    assert str(refused.value) == export_refusal(folder)
    with pytest.raises(draveko.JobFolderError, match="no draveko.mem"):
        draveko.read(tmp_path)
    with pytest.raises(FileNotFoundError):
        draveko.run(tmp_path / "missing")


def test_a_run_that_drops_data_returns_its_results_and_warns(tmp_path):
    folder = copy_job(EXAMPLES / "film", tmp_path / "film")
    set_field(folder / "FILM.fix", "PROGR3", 17, " 25.0")
    outside = copy_job(folder, tmp_path / "program")
    assert run_cli(outside) == 5
    with pytest.warns(draveko.DataDroppedWarning, match="truncation intervals"):
        result = draveko.run(folder)
    assert result.status == 5 and not result.ok
    assert len(result.dropped) == 1 and "DATA DROPPED" in result.dropped[0]
    assert result.reflections.size > 0
    assert draveko.read(folder).dropped == result.dropped
