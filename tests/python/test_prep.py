"""prep writes the job folder dravtool prep writes, with the values and
reasons that --explain prints, and takes and refuses its options as the
command line does."""

import re
import subprocess

import pytest

import draveko
from conftest import EXAMPLES, folder_files, program


@pytest.fixture(scope="module")
def scans(tmp_path_factory):
    """Two generated scans of one instrument (Cu K-alpha1+2)."""
    base = tmp_path_factory.mktemp("scans")
    for seed in (1, 2):
        subprocess.run([program("GENERATE_SCAN_BINARY"), "--preset", "cuka-simple", "--seed",
                        str(seed), "--out", str(base / f"scan{seed}")], check=True)
    return base


def dravtool_prep(*words):
    done = subprocess.run([program("DRAVTOOL_BINARY"), "prep", *map(str, words)],
                          capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


# A measured time in the reasons of FACSTD: "(0.02 s)".
SECONDS = re.compile(r"\(\d+\.\d\d s\)")


def explained_lines(stdout):
    """--explain's lines: name -> (value as written, reason); the notes."""
    values, notes, inside = {}, [], False
    for line in stdout.splitlines():
        if line.startswith("  every value written"):
            inside = True
        elif line.startswith("  note: "):
            notes.append(line[len("  note: "):])
        elif inside and line.startswith("    "):
            name, value, why = line[4:11].strip(), line[11:21].strip(), line[23:]
            values[name] = (value, SECONDS.sub("(s)", why))
        else:
            inside = False
    return values, notes


def test_prep_writes_and_explains_what_dravtool_prep_does(scans, tmp_path):
    job = draveko.prep(scans / "scan1.xy", out=tmp_path / "module")
    status, stdout, _ = dravtool_prep(scans / "scan1.xy", "--out", tmp_path / "tool", "--explain")
    assert status == 0
    assert folder_files(tmp_path / "module") == folder_files(tmp_path / "tool")
    values, notes = explained_lines(stdout)
    assert len(values) >= 15
    assert list(job["values"]) == list(values) == list(job["reasons"])
    for name, (written, why) in values.items():
        assert job["values"][name] == (float(written) if "." in written else int(written)), name
        assert SECONDS.sub("(s)", job["reasons"][name]) == why, name
    assert job["notes"] == notes
    assert job["folder"] == str(tmp_path / "module") and job["job"] == "scan1"
    assert (job["steps"], job["start"], job["finish"]) == (4001, 10.0, 90.0)
    result = draveko.run(job["folder"])
    assert result.reflections.size > 10 and result.scale["diffractometer"]


# Keyword arguments and the command-line words they stand for.
OPTIONS = [
    (dict(hwbst=3.5, ibroad=2, skew=20.0), ["--hwbst", "3.5", "--ibroad", "2", "--skew", "20"]),
    (dict(range=(20, 60), monochromatic=True), ["--range", "20:60", "--monochromatic"]),
    (dict(range=(30, None), anode="Co"), ["--range", "30:", "--anode", "Co"]),
    (dict(wavelength=(1.5406, 1.5444), job="named", title="a title"),
     ["--wavelength", "1.5406:1.5444", "--job", "named", "--title", "a title"]),
    (dict(facstd=1.25, stdmin=0.05, hwmin=0.5, trunc=150.0, facstd_trials=False),
     ["--facstd", "1.25", "--stdmin", "0.05", "--hwmin", "0.5", "--trunc", "150"]),
]


@pytest.mark.parametrize("options, words", OPTIONS, ids=[" ".join(w[::2]) for _, w in OPTIONS])
def test_options_mean_what_they_mean_on_the_command_line(scans, tmp_path, options, words):
    draveko.prep(scans / "scan1.xy", out=tmp_path / "module", **options)
    status, _, stderr = dravtool_prep(scans / "scan1.xy", "--out", tmp_path / "tool", *words)
    assert status == 0, stderr
    assert folder_files(tmp_path / "module") == folder_files(tmp_path / "tool")


WRONG = [
    (dict(hwbst=200.0), "--hwbst must lie between 1 and 99.9"),
    (dict(anode="Xx"), "--anode must be one of"),
    (dict(range=(60, 20)), "FROM must lie below TO"),
    (dict(no_such_option=1), "--no-such-option"),
    (dict(step=0.02), "--step, --reflin and --camera describe a film"),
    (dict(like="a.xy", parameters_from="b"), "give --like or --parameters-from, not both"),
    (dict(formats=True), "not among its options"),
]


@pytest.mark.parametrize("options, message", WRONG, ids=[m for _, m in WRONG])
def test_a_wrong_option_is_refused_naming_it(scans, tmp_path, options, message):
    with pytest.raises(draveko.PrepOptionError, match=re.escape(message)) as raised:
        draveko.prep(scans / "scan1.xy", out=tmp_path / "job", **options)
    assert raised.value.status == 2 and isinstance(raised.value, ValueError)
    assert not (tmp_path / "job").exists()


def test_an_input_or_folder_that_cannot_be_used(scans, tmp_path):
    with pytest.raises(draveko.PrepError, match="no such file") as raised:
        draveko.prep(tmp_path / "missing.xy", out=tmp_path / "job")
    assert raised.value.status == 1
    draveko.prep(scans / "scan1.xy", out=tmp_path / "job")
    with pytest.raises(draveko.PrepError, match="--force") as raised:
        draveko.prep(scans / "scan2.xy", out=tmp_path / "job", job="scan1")
    assert raised.value.status == 3
    replaced = draveko.prep(scans / "scan2.xy", out=tmp_path / "job", job="scan1", force=True)
    assert "scan2.xy" in (tmp_path / "job" / "scan1.fix").read_text().splitlines()[0]
    assert replaced["job"] == "scan1"


def test_a_film_and_a_series(scans, tmp_path):
    film = draveko.prep(EXAMPLES / "film" / "FILM.npi", out=tmp_path / "film", film=True)
    assert film["film"] and film["values"]["IALFA2"] == 0
    assert film["values"]["GUINIE"] == (13.3, 57.3, 120.0, 45.0)
    assert draveko.run(film["folder"]).reflections.size > 10
    series = draveko.prep([scans / "scan1.xy", scans / "scan2.xy"], out=tmp_path / "series",
                          series=True)
    assert [j["job"] for j in series] == ["scan1", "scan2"]
    shared = [name for name, why in series[0]["reasons"].items() if why.startswith("shared")]
    assert "HWBST" in shared and "FACSTD" in shared
    for name in shared:
        assert series[0]["values"][name] == series[1]["values"][name]
    assert [r.job for r in draveko.batch(tmp_path / "series", progress=False)] == \
        ["scan1", "scan2"]
