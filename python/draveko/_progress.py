"""A progress bar for batch(): tqdm's where it is installed, else a simple
one of its own -- a line redrawn on a terminal, an HTML bar in a notebook.
Nothing is shown elsewhere (a log file, a pipe) unless asked for."""

import sys
import time


def _in_notebook():
    shell = sys.modules.get("IPython")
    if shell is None or "ipykernel" not in sys.modules:
        return False
    ipython = shell.get_ipython()
    return ipython is not None and "IPKernelApp" in getattr(ipython, "config", {})


class _NoBar:
    def update(self, done, failed):
        pass

    def close(self):
        pass


class _TqdmBar:
    def __init__(self, tqdm, total, stream):
        self._bar = tqdm(total=total, unit="job", file=stream)
        self._shown = 0

    def update(self, done, failed):
        self._bar.set_postfix(failed=failed, refresh=False)
        self._bar.update(done - self._shown)
        self._shown = done

    def close(self):
        self._bar.close()


class _TerminalBar:
    """[#########...........]  45/100 jobs  3 failed  12.3 s"""

    WIDTH = 30

    def __init__(self, total, stream):
        self._total, self._stream, self._start = total, stream, time.monotonic()
        self.update(0, 0)

    def _line(self, done, failed):
        filled = self.WIDTH * done // self._total if self._total else self.WIDTH
        failures = f"  {failed} failed" if failed else ""
        seconds = time.monotonic() - self._start
        return (f"[{'#' * filled}{'.' * (self.WIDTH - filled)}] {done:>{len(str(self._total))}}"
                f"/{self._total} jobs{failures}  {seconds:.1f} s")

    def update(self, done, failed):
        self._stream.write("\r" + self._line(done, failed))
        self._stream.flush()

    def close(self):
        self._stream.write("\n")
        self._stream.flush()


class _NotebookBar:
    def __init__(self, total):
        from IPython.display import HTML, display
        self._html, self._total = HTML, total
        self._handle = display(self._html(self._markup(0, 0)), display_id=True)

    def _markup(self, done, failed):
        failures = f", {failed} failed" if failed else ""
        return (f'<progress value="{done}" max="{self._total}" style="width: 20em"></progress>'
                f" {done}/{self._total} jobs{failures}")

    def update(self, done, failed):
        self._handle.update(self._html(self._markup(done, failed)))

    def close(self):
        pass


def progress_bar(total, show=None, stream=None):
    """A bar for `total` jobs with update(done, failed) and close().

    show None: a bar in a notebook or when `stream` (default sys.stderr) is
    a terminal; True: always (a simple line where there is no terminal);
    False: none."""
    stream = sys.stderr if stream is None else stream
    notebook = _in_notebook()
    terminal = hasattr(stream, "isatty") and stream.isatty()
    if show is False or (show is None and not (notebook or terminal)):
        return _NoBar()
    try:
        if notebook:
            from tqdm.auto import tqdm
        else:
            from tqdm import tqdm
        return _TqdmBar(tqdm, total, stream)
    except ImportError:
        pass
    if notebook:
        return _NotebookBar(total)
    return _TerminalBar(total, stream)
