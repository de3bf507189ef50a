"""A run in process writes what the program writes, and the results read back
are the values of its reflection lists, curve files and dravtool export's
table."""

import csv
import subprocess
from collections import Counter

import numpy as np
import pytest

import draveko
from conftest import (EXAMPLES, copy_job, curve_columns, folder_files, job_name, listing_rows,
                      program, run_cli, same_result, short_list_rows)


@pytest.fixture(scope="module", params=["film", "diffractometer"])
def example(request, tmp_path_factory):
    """The example run in process, and a copy run by the command-line program."""
    base = tmp_path_factory.mktemp(request.param)
    inside = copy_job(EXAMPLES / request.param, base / "in-process")
    outside = copy_job(EXAMPLES / request.param, base / "program")
    assert run_cli(outside) == 0
    return draveko.run(inside), inside, outside


def test_a_run_in_process_writes_every_file_as_the_program_does(example):
    result, inside, outside = example
    assert result.status == 0 and result.ok and result.dropped == []
    assert folder_files(inside) == folder_files(outside)
    assert "END OF PEAK FINDING ROUTINE" in result.console


def test_reflections_are_the_rows_of_the_listing_and_the_short_list(example):
    result, _, outside = example
    job = job_name(outside)
    listed = listing_rows(outside / f"{job}.npo")
    short = short_list_rows(outside / f"{job}.npr")
    r = result.reflections
    assert len(r) == len(listed) == len(short) > 5
    line, two_theta, height, background, area, half_width, skewness = map(np.array, zip(*listed))
    _, short_two_theta, relative, short_background, short_area = map(np.array, zip(*short))
    assert np.array_equal(r["line"], line)
    assert np.array_equal(r["two_theta"], two_theta)
    assert np.array_equal(r["two_theta"], short_two_theta)
    assert np.array_equal(r["half_width"], half_width)
    assert np.array_equal(r["skewness"], skewness)
    # Background, area and relative height have the short list's three decimals.
    assert np.array_equal(r["background"], short_background)
    assert np.array_equal(r["area"], short_area)
    assert np.array_equal(r["relative_height"], np.abs(relative))
    # A clipped line is negative in both lists; the array keeps magnitudes.
    assert np.array_equal(r["saturated"], height < 0)
    assert np.array_equal(r["saturated"], relative < 0)
    # The height of the listing (one decimal), or the finer one the relative
    # height gives with the strongest line's height of the listing: within
    # the roundings of both.
    strongest = height.max()
    derived = 0.0005 * strongest / 100 + np.abs(height) * 0.05 / strongest
    assert np.all(np.abs(r["height"] - np.abs(height)) <= 0.05 + derived + 1e-9)
    assert np.allclose(r["height"] / strongest * 100, r["relative_height"], rtol=0, atol=0.051)
    assert np.all(r["height"] >= 0)
    # This refinement gives no standard uncertainties.
    for name in ("two_theta_su", "height_su", "area_su", "half_width_su"):
        assert np.all(np.isnan(r[name]))


def test_read_gives_what_the_run_gave(example):
    result, inside, _ = example
    again = draveko.read(inside)
    assert same_result(result, again)
    assert again.console is None and again.folder == str(inside)


def test_curves_are_the_curve_files(example):
    result, _, outside = example
    job = job_name(outside)
    for name, extension in [("observed", "obs"), ("calculated", "cal"), ("difference", "dif"),
                            ("background", "bgr"), ("raw", "raw")]:
        x, y = curve_columns(outside / f"{job}.{extension}")
        curve = getattr(result, name)
        assert np.array_equal(curve.two_theta, x), name
        assert np.array_equal(curve.intensity, y), name
    assert len(result.observed.two_theta) > 1000
    if result.scale["diffractometer"]:
        assert len(result.raw.two_theta) > len(result.observed.two_theta)


def test_the_pattern_puts_curves_and_background_on_the_observed_steps(example):
    result, _, _ = example
    p = result.pattern
    obs, bgr, cal = result.observed, result.background, result.calculated
    assert np.array_equal(p["two_theta"], obs.two_theta)
    assert np.allclose(p["background"], np.interp(obs.two_theta, *bgr), atol=1e-9)
    assert np.allclose(p["observed"] - p["background"], obs.intensity, atol=1e-9)
    assert np.allclose(p["difference"], p["observed"] - p["calculated"], atol=1e-9)
    # At a step the calculated file holds once (no other group's stretch
    # there), the calculated profile is that value.
    once = {x for x, n in Counter(cal.two_theta).items() if n == 1}
    value = dict(zip(cal.two_theta, cal.intensity))
    checked = 0
    for x, fit, under in zip(p["two_theta"], p["calculated"], p["background"]):
        if x in once and x not in (cal.two_theta[0], cal.two_theta[-1]):
            assert fit - under == pytest.approx(value[x], abs=1e-9)
            checked += 1
    assert checked > 100
    # Far from every refined group the profile is the background alone.
    outside_groups = p["two_theta"] < cal.two_theta.min() - 1
    assert np.any(outside_groups)
    assert np.allclose(p["calculated"][outside_groups], p["background"][outside_groups])


def test_counts_and_quality_are_those_of_dravtool_export(example, tmp_path):
    result, _, outside = example
    status = subprocess.run([program("DRAVTOOL_BINARY"), "export", str(outside), "--out",
                             str(tmp_path), "--format", "csv"], capture_output=True).returncode
    assert status == 0
    with open(tmp_path / f"{job_name(outside)}-reflections.csv", newline="") as f:
        rows = list(csv.reader(f))
    head, rows = [h.split(" [")[0] for h in rows[0]], rows[1:]
    assert len(rows) == len(result.reflections)

    def agrees(value, printed):
        decimals = len(printed.split(".")[1]) if "." in printed else 0
        return abs(value - float(printed)) <= 0.5 * 10.0 ** -decimals * (1 + 1e-9)

    for ours, theirs in zip(result.reflections, rows):
        row = dict(zip(head, theirs))
        for name in ("net_height", "background_counts", "net_area", "relative_height"):
            assert agrees(ours[name], row[name]), (name, ours[name], row[name])
        assert agrees(result.scale["per_count"], row["scale"])
        for name in ("reduced_chi_square", "rwp", "explained"):
            assert agrees(result.quality[name], row[name]), name
    if result.scale["diffractometer"]:
        assert result.scale["per_count"] != 1.0
        counts = result.reflections["net_height"] * result.scale["per_count"]
        assert np.allclose(counts, result.reflections["height"])


@pytest.fixture(scope="module")
def profile_job(tmp_path_factory):
    """A generated scan prepped for the profile decomposition (prep's
    default), run in process, and dravtool export's CSV of it."""
    base = tmp_path_factory.mktemp("profile")
    subprocess.run([program("GENERATE_SCAN_BINARY"), "--preset", "cuka-simple", "--seed", "3",
                    "--out", str(base / "scan")], check=True)
    job = draveko.prep(base / "scan.xy", out=base / "job")
    result = draveko.run(job["folder"])
    status = subprocess.run([program("DRAVTOOL_BINARY"), "export", job["folder"], "--out",
                             str(base), "--format", "csv"], capture_output=True).returncode
    assert status == 0
    with open(base / f"{job['job']}-reflections.csv", newline="") as f:
        rows = list(csv.reader(f))
    head = [h.split(" [")[0] for h in rows[0]]
    return result, [dict(zip(head, row)) for row in rows[1:]]


def test_the_profile_decomposition_gives_each_reflection_its_uncertainties(profile_job):
    result, exported = profile_job
    r = result.reflections
    assert result.mode == "profile" and r.size > 10 and len(exported) == r.size
    for name in ("two_theta_su", "height_su", "area_su", "half_width_su", "significance"):
        assert np.all(np.isfinite(r[name]) & (r[name] > 0)), name
    assert np.all(r["group"] >= 1) and np.all(r["fitted"])
    assert np.all((r["eta"] >= 0) & (r["eta"] <= 1))
    # The values are those dravtool export writes (as the listing wrote them).
    for ours, row in zip(r, exported):
        for name, column in [("two_theta", "two_theta"), ("two_theta_su", "sd_two_theta"),
                             ("height_su", "sd_height"), ("area_su", "sd_area"),
                             ("half_width_su", "sd_half_width"), ("eta", "eta"),
                             ("reach", "reach"), ("significance", "significance")]:
            assert ours[name] == pytest.approx(float(row[column]), rel=1e-12), name
        assert ours["group"] == int(row["group"])
    # Read again without running: the same.
    assert same_result(result, draveko.read(result.folder))


def test_the_peak_search_names_its_mode_and_gives_no_profile_parameters(example):
    result, _, _ = example
    r = result.reflections
    assert result.mode == "peak-search"
    assert np.all(np.isnan(r["eta"])) and np.all(r["group"] == 0) and np.all(r["fitted"])
