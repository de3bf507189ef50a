"""The failures of draveko's functions, one class per kind.

A run that ends without complete results raises a subclass of RunFailed
chosen by the program's exit status (ErrorStop 1, ReadWriteError 2,
ParameterError 3, InternalError 4, RunStopped 130 and 143); its message is
the failure note that ends the listing ("*** RUN FAILED: ..."), or, where the
run stopped before it had a listing, its last message on the console.
read() refuses results that cannot be used as ``dravtool export`` does:
NotRun, StaleResults, and RunFailed (status None) for a run that failed.
A run that ends with data dropped (exit status 5) is no failure: its result
lists what was dropped, and DataDroppedWarning is issued.
"""


class DravekoError(Exception):
    """Every failure of the package."""


class JobFolderError(DravekoError):
    """A folder that holds no job, or a job file that cannot be read."""


class RunFailed(DravekoError):
    """A run of the program ended without complete results.

    status: the exit status (None when read from the files of an earlier run);
    note: the failure note; folder: the job folder; console: what the run
    wrote on its console (None when read from the files)."""

    status = None

    def __init__(self, note, folder, status=None, console=None):
        super().__init__(note)
        self.note = note
        self.folder = folder
        if status is not None:
            self.status = status
        self.console = console

    def __str__(self):
        return f"{self.folder}: {self.note}"


class ErrorStop(RunFailed):
    """Exit status 1: draveko.mem, the parameter file or the pattern file missing."""

    status = 1


class ReadWriteError(RunFailed):
    """Exit status 2: a read or write failed (a file ends early, a field holds
    no number, a short record inside the pattern, the disk is full)."""

    status = 2


class ParameterError(RunFailed):
    """Exit status 3: the parameter file or the scan header asks for something
    the run cannot do."""

    status = 3


class InternalError(RunFailed):
    """Exit status 4: an internal fault; please report it with the job's files."""

    status = 4


class RunStopped(RunFailed):
    """Exit status 130 or 143: the run was stopped by SIGINT or SIGTERM."""


# The exception class of each exit status that means failure.
FAILURE_CLASSES = {1: ErrorStop, 2: ReadWriteError, 3: ParameterError, 4: InternalError,
                   130: RunStopped, 143: RunStopped}


class ResultsRefused(DravekoError):
    """read(): the job's results cannot be used."""

    def __init__(self, message, folder):
        super().__init__(message)
        self.folder = folder


class NotRun(ResultsRefused):
    """The job has no results: the program has not run in its folder."""


class StaleResults(ResultsRefused):
    """The results are older than the job's parameter or pattern file, which
    changed after the run."""


class PrepError(DravekoError):
    """prep could not make the job folder: the scan cannot be used (status 1)
    or the folder cannot be written (status 3)."""

    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


class PrepOptionError(PrepError, ValueError):
    """prep was given an option it does not take, or a value out of its range
    (dravtool prep's exit status 2)."""


class DataDroppedWarning(UserWarning):
    """The run ended and wrote its results, but a full table dropped data
    (exit status 5); Result.dropped says what."""


class ToolFailure(Exception):
    """The extension's report of a failure of dravtool's code: (message, status).
    The package's functions turn it into one of the classes above."""

    def __init__(self, message, status):
        super().__init__(message, status)
        self.message = message
        self.status = status
