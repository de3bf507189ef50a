"""draveko: X-ray powder pattern decomposition in Python.

    import draveko
    job = draveko.prep("scan.xy", out="scan")     # a job folder, its values and their reasons
    result = draveko.run(job["folder"])           # the program, in process
    result.reflections                            # numpy structured array
    again = draveko.read("scan")                  # the results of an earlier run
    results = draveko.batch(["a", "b", "c"], workers=2)

The program runs in this process and reads and writes the same files as the
command-line program draveko (the job folder's draveko.mem, JOB.fix, JOB.npi,
the listing JOB.npo, the reflection list JOB.npr and the curve files); the
results are read through the same code as ``dravtool export`` and
``dravtool plot`` read them. A run releases the interpreter's lock, so that
threads run jobs at once.
"""

import os
import sys
import warnings
from concurrent.futures import ThreadPoolExecutor, as_completed

try:
    import numpy  # noqa: F401  (the results are numpy arrays)
except ImportError as missing:
    raise ImportError(f"draveko needs numpy, which {sys.executable} does not have (Debian "
                      "package python3-numpy, for /usr/bin/python3)") from missing

from ._errors import (FAILURE_CLASSES, DataDroppedWarning, DravekoError, ErrorStop,
                      InternalError, JobFolderError, NotRun, ParameterError, PrepError,
                      PrepOptionError, ReadWriteError, ResultsRefused, RunFailed, RunStopped,
                      StaleResults, ToolFailure)
from ._progress import progress_bar
from ._result import Curve, Result
from . import _draveko

__version__ = _draveko.__version__

__all__ = ["prep", "run", "read", "batch", "job_folders", "Result", "Curve", "DravekoError",
           "JobFolderError", "RunFailed", "ErrorStop", "ReadWriteError", "ParameterError",
           "InternalError", "RunStopped", "ResultsRefused", "NotRun", "StaleResults",
           "PrepError", "PrepOptionError", "DataDroppedWarning", "__version__"]


def _option_text(value):
    if isinstance(value, (list, tuple)):
        return ":".join("" if v is None else _option_text(v) for v in value)
    if isinstance(value, float):
        return repr(value)
    return os.fspath(value) if isinstance(value, os.PathLike) else str(value)


def _prep_words(path, out, options):
    paths = [path] if isinstance(path, (str, os.PathLike)) else list(path)
    words = [os.fspath(p) for p in paths] + ["--out", os.fspath(out)]
    for name, value in options.items():
        option = "--" + name.replace("_", "-")
        if value is True:
            words.append(option)
        elif value is not None and value is not False:
            words += [option, _option_text(value)]
    return words


def prep(path, out, **options):
    """Makes a ready job folder `out` from a measured scan, as ``dravtool prep``.

    path: the scan (any format of ``dravtool prep --formats``), with
    film=True a scanned film in the program's film form, or with series=True
    a list of scans (one folder per scan under `out`). Every option of
    dravtool prep is a keyword argument: its name without the dashes, '-'
    as '_' (anode="Cu", hwbst=4.5, facstd_trials=True, parameters_from=DIR),
    a flag True, a pair such as range=(20, 60) or wavelength=(1.5406, 1.5444)
    FROM:TO, None or False left out. Options are checked as on the command
    line (PrepOptionError names the option).

    Returns a dict (a list of them with series=True): folder, job, film,
    steps, start, finish, step, radiation, noise_measure; values, every value
    prep wrote with its derivation (name -> the value as the parameter file
    holds it); reasons (name -> what it came from: the lines of
    ``dravtool prep --explain``); notes (what prep assumed).
    """
    words = _prep_words(path, out, options)
    try:
        prepared = _draveko.prep(words)
    except ToolFailure as e:
        cls = PrepOptionError if e.status == 2 else PrepError
        raise cls(e.message, e.status) from None
    return prepared if options.get("series") else prepared[0]


def job_folders(paths):
    """The job folders `paths` name, as dravtool's commands take them: a
    folder that holds a job (draveko.mem), or a folder of job folders, which
    stands for those directly inside it, in name order. A folder that holds
    neither raises JobFolderError."""
    given = [paths] if isinstance(paths, (str, os.PathLike)) else list(paths)
    try:
        return _draveko.job_folders([os.fspath(p) for p in given])
    except ToolFailure as e:
        raise JobFolderError(e.message) from None


def _load(folder, console=None):
    try:
        return Result(folder, _draveko.load(folder), console)
    except ToolFailure as e:
        raise JobFolderError(e.message) from None


def _failure_note(folder, err):
    """The failure note of the listing; a run that stopped before it had a
    listing: its last message on the console."""
    try:
        state = _draveko.state(folder)
        if state["state"] == "failed":
            return state["note"]
    except ToolFailure:
        pass
    lines = [line.strip() for line in err.splitlines() if line.strip()]
    if not lines:
        return "the run failed"
    for end in ("Execution terminated :", "Run failed :"):
        if lines[-1].startswith(end):
            return lines[-1][len(end):].strip()
    return lines[-1]


def run(jobdir):
    """Runs the job of the folder `jobdir` in this process (as
    ``draveko JOBDIR``) and returns its Result.

    A run that fails raises the RunFailed subclass of its exit status, the
    listing's failure note as its message. A run that ends with data dropped
    (status 5) returns its Result (status 5, dropped) and warns
    (DataDroppedWarning). The interpreter's lock is released while the
    program runs."""
    folder = os.fspath(jobdir)
    if not os.path.isdir(folder):
        raise (NotADirectoryError if os.path.exists(folder) else FileNotFoundError)(
            f"no job folder {folder}")
    status, out, err = _draveko.run(folder)
    out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
    console = out + err
    if status not in (0, 5):
        cls = FAILURE_CLASSES.get(status, RunFailed)
        raise cls(_failure_note(folder, err), folder, status, console)
    result = _load(folder, console)
    if result.dropped:
        warnings.warn(f"{folder}: " + "; ".join(result.dropped), DataDroppedWarning,
                      stacklevel=2)
    return result


def read(jobdir):
    """The Result of the last run in `jobdir`, without running. Refused as
    ``dravtool export`` refuses it: NotRun (no listing), StaleResults (the
    parameter or pattern file changed after the run), RunFailed (the last
    run failed; the failure note as message)."""
    folder = os.fspath(jobdir)
    try:
        state = _draveko.state(folder)
    except ToolFailure as e:
        raise JobFolderError(e.message) from None
    if state["refusal"]:
        if state["state"] == "failed":
            raise RunFailed(state["note"], folder)
        cls = StaleResults if state["state"] == "outdated" else NotRun
        raise cls(state["refusal"], folder)
    return _load(folder)


def batch(folders, workers=None, progress=None, return_exceptions=False):
    """Runs the jobs of `folders` (job folders, or folders of job folders:
    see job_folders) in a pool of `workers` threads (default: one per
    processor) and returns their Results in the order of the folders.

    progress: a bar in a terminal or a notebook (None), always (True) or
    never (False). A job that fails raises its exception once the jobs
    running with it have ended (the others do not start; so too on an
    interrupt); with return_exceptions=True its place in the list holds the
    exception and every job runs."""
    jobs = job_folders(folders)
    bar = progress_bar(len(jobs), progress)
    pool = ThreadPoolExecutor(max_workers=workers or os.cpu_count() or 1)
    results, failed = [None] * len(jobs), 0
    try:
        futures = {pool.submit(run, folder): k for k, folder in enumerate(jobs)}
        for done, future in enumerate(as_completed(futures), start=1):
            error = future.exception()
            if error is not None and not return_exceptions:
                raise error
            failed += error is not None
            results[futures[future]] = error if error is not None else future.result()
            bar.update(done, failed)
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
        bar.close()
    return results
