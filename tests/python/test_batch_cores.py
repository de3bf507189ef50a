"""batch() over 100 copies of the diffractometer example (the example whose
run takes the most: 8501 steps with K-alpha2 stripped): every copy gives
what one run gives, and the CPU time of the process against the wall time
is reported for one worker and for two. A ratio above 1 means that runs
went on at once on two processors, which they can only do with the
interpreter's lock released. The figures depend on what else the machine
does; they are reported, not checked."""

import os
import time

import pytest

import draveko
from conftest import EXAMPLES, copy_job, same_result

COPIES = 100


def timed_batch(folder, workers):
    wall, cpu = time.perf_counter(), time.process_time()
    results = draveko.batch(folder, workers=workers, progress=False)
    return results, time.perf_counter() - wall, time.process_time() - cpu


def test_batch_over_100_copies_on_two_workers(tmp_path, capsys):
    if os.environ.get("DRAVEKO_SANITIZED"):
        pytest.skip("a measurement: under the sanitizers its times mean nothing (the runs in "
                    "threads are checked by test_threads.py there too)")
    one = draveko.run(copy_job(EXAMPLES / "diffractometer", tmp_path / "one"))
    for k in range(COPIES):
        copy_job(EXAMPLES / "diffractometer", tmp_path / "copies" / f"{k:03d}")
    lines = [f"batch over {COPIES} copies of the diffractometer example, "
             f"{os.cpu_count()} processors, load {os.getloadavg()[0]:.1f}:"]
    for workers in (1, 2):
        results, wall, cpu = timed_batch(tmp_path / "copies", workers)
        assert len(results) == COPIES
        assert all(same_result(r, one) for r in results)
        lines.append(f"  {workers} worker(s): wall {wall:.2f} s, CPU {cpu:.2f} s, "
                     f"CPU/wall {cpu / wall:.2f}, {1000 * wall / COPIES:.1f} ms per job")
    with capsys.disabled():
        print("\n" + "\n".join(lines))
