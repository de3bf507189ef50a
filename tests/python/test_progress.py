"""batch()'s progress bar: none where nobody watches, a redrawn line on a
terminal, an HTML bar in a notebook (tqdm's instead where it is installed)."""

import io
import sys
import types

import pytest

from draveko._progress import progress_bar


class Terminal(io.StringIO):
    def isatty(self):
        return True


@pytest.fixture
def without_tqdm(monkeypatch):
    monkeypatch.setitem(sys.modules, "tqdm", None)
    monkeypatch.setitem(sys.modules, "tqdm.auto", None)


def drive(bar, total, failing=()):
    failed = 0
    for done in range(1, total + 1):
        failed += done in failing
        bar.update(done, failed)
    bar.close()


def test_a_bar_only_where_someone_watches(without_tqdm):
    log = io.StringIO()
    drive(progress_bar(5, stream=log), 5)
    assert log.getvalue() == ""
    terminal = Terminal()
    drive(progress_bar(5, stream=terminal), 5, failing={3})
    shown = terminal.getvalue().split("\r")
    assert len(shown) == 7  # nothing before the first \r, then 0 to 5 done
    assert shown[1].startswith("[" + "." * 30 + "] 0/5 jobs")
    assert shown[-1].startswith("[" + "#" * 30 + "] 5/5 jobs  1 failed")
    assert shown[-1].endswith("\n")
    asked = io.StringIO()
    drive(progress_bar(4, show=True, stream=asked), 4)
    assert "4/4 jobs" in asked.getvalue()
    drive(progress_bar(4, show=False, stream=terminal), 4)
    assert terminal.getvalue().count("\r") == 6


def test_a_notebook_gets_an_html_bar(without_tqdm, monkeypatch):
    shown = []

    class Handle:
        def update(self, html):
            shown.append(html.data)

    def display(html, display_id=False):
        assert display_id
        shown.append(html.data)
        return Handle()

    class HTML:
        def __init__(self, data):
            self.data = data

    kernel = types.SimpleNamespace(config={"IPKernelApp": {}})
    monkeypatch.setitem(sys.modules, "ipykernel", types.ModuleType("ipykernel"))
    monkeypatch.setitem(sys.modules, "IPython",
                        types.SimpleNamespace(get_ipython=lambda: kernel))
    monkeypatch.setitem(sys.modules, "IPython.display",
                        types.SimpleNamespace(HTML=HTML, display=display))
    drive(progress_bar(3, stream=io.StringIO()), 3, failing={2})
    assert shown[0].startswith('<progress value="0" max="3"')
    assert shown[-1].startswith('<progress value="3" max="3"')
    assert shown[-1].endswith("3/3 jobs, 1 failed")
