"""A run lets the other threads run Python; many jobs run in threads at once
give what each gives alone, and batch() returns them in the order of its
folders."""

import faulthandler
import os
import random
from concurrent.futures import ThreadPoolExecutor

import pytest

import draveko
from conftest import E2E_JOBS, EXAMPLES, copy_job, folder_files, same_result

# The examples and the end-to-end jobs, by a name of their own; but the job
# whose listing goes to a line printer (LIST = 6): dravtool's reader, and so
# read(), does not find the final table among its page feeds.
JOBS = {f"example_{p.name}": p for p in (EXAMPLES / "film", EXAMPLES / "diffractometer")}
JOBS.update((f"e2e_{p.name}", p) for p in sorted(E2E_JOBS.iterdir())
            if (p / "draveko.mem").exists() and p.name != "film_print_unit")
COPIES = 3


@pytest.fixture(scope="module")
def alone(tmp_path_factory):
    """Each job run by itself, one after the other."""
    base = tmp_path_factory.mktemp("alone")
    runs = {}
    for name, job in JOBS.items():
        folder = copy_job(job, base / name)
        runs[name] = (draveko.run(folder), folder_files(folder))
    return runs


def copies(base):
    """COPIES folders of every job, named JOB-K, in a shuffled order."""
    folders = [copy_job(job, base / f"{name}-{k}") for name, job in JOBS.items()
               for k in range(COPIES)]
    random.Random(7).shuffle(folders)
    return folders


def job_of(folder):
    return folder.name.rsplit("-", 1)[0]


def test_jobs_in_threads_give_what_they_give_alone(alone, tmp_path):
    folders = copies(tmp_path)
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(draveko.run, folders))
    for folder, result in zip(folders, results):
        first, files = alone[job_of(folder)]
        assert result.folder == str(folder)
        assert same_result(result, first), folder.name
        assert folder_files(folder) == files, folder.name


def test_batch_returns_the_results_in_the_order_of_the_folders(alone, tmp_path, capsys):
    folders = copies(tmp_path)
    results = draveko.batch(folders, workers=4, progress=True)
    assert [r.folder for r in results] == [str(f) for f in folders]
    for folder, result in zip(folders, results):
        assert same_result(result, alone[job_of(folder)][0]), folder.name
    # The bar ended on every job done.
    assert f"{len(folders)}/{len(folders)}" in capsys.readouterr().err
    # A folder of job folders stands for those inside it, in name order.
    by_name = draveko.batch(tmp_path, workers=2, progress=False)
    assert [r.folder for r in by_name] == sorted(str(f) for f in folders)


def test_a_failing_job_in_a_batch(tmp_path):
    folders = [copy_job(EXAMPLES / "film", tmp_path / name) for name in ("a", "b", "c")]
    (folders[1] / "FILM.npi").unlink()
    results = draveko.batch(folders, workers=2, progress=False, return_exceptions=True)
    assert isinstance(results[1], draveko.ErrorStop) and results[1].folder == str(folders[1])
    assert all(isinstance(results[k], draveko.Result) for k in (0, 2))
    with pytest.raises(draveko.ErrorStop):
        draveko.batch(folders, workers=1, progress=False)
    # The jobs queued behind a failure do not start.
    queued = [copy_job(EXAMPLES / "film", tmp_path / f"queued-{k:02d}") for k in range(40)]
    with pytest.raises(draveko.ErrorStop):
        draveko.batch([folders[1]] + queued, workers=1, progress=False)
    assert sum((q / "FILM.npo").exists() for q in queued) < 20
    # A folder that holds no job is refused before anything runs.
    (tmp_path / "empty").mkdir()
    with pytest.raises(draveko.JobFolderError, match="no draveko.mem"):
        draveko.batch(folders + [tmp_path / "empty"], progress=False)


def test_a_run_lets_other_threads_run_python(tmp_path):
    """The job name comes through a pipe: the run waits in the program until
    this thread writes it, which this thread could not while the run held the
    interpreter's lock (the test would hang; the watchdog ends it)."""
    folder = copy_job(EXAMPLES / "film", tmp_path / "film")
    memory = folder / "draveko.mem"
    name = memory.read_bytes()
    memory.unlink()
    os.mkfifo(memory)
    faulthandler.dump_traceback_later(60, exit=True)
    try:
        with ThreadPoolExecutor(max_workers=1) as pool:
            running = pool.submit(draveko._draveko.run, str(folder))
            with open(memory, "wb") as pipe:
                pipe.write(name)
            status, _, err = running.result()
    finally:
        faulthandler.cancel_dump_traceback_later()
    assert status == 0 and b"END OF PEAK FINDING ROUTINE" in err
    memory.unlink()
    memory.write_bytes(name)
    alone = copy_job(EXAMPLES / "film", tmp_path / "alone")
    assert same_result(draveko.read(folder), draveko.run(alone))
