#!/usr/bin/env python3
"""scripts/on-allowed-cpus.py picks its processors inside the affinity mask it was given."""
import os
import subprocess
import sys

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "on-allowed-cpus.py")
SHOW = [sys.executable, "-c", "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0)))))"]


def run(mask, count):
    """The processors the command ran on, or None when it was skipped, under the mask `mask`."""
    done = subprocess.run([sys.executable, SCRIPT, str(count)] + SHOW, capture_output=True, text=True,
                          preexec_fn=lambda: os.sched_setaffinity(0, mask))
    if done.returncode == 77:
        return None
    assert done.returncode == 0, done.stderr
    return [int(cpu) for cpu in done.stdout.strip().split(",")]


def main():
    allowed = sorted(os.sched_getaffinity(0))
    # The highest processors allowed: a mask without processor 0 wherever there are two or more.
    top = allowed[-2:]
    assert run(top, 1) == top[:1], (top, run(top, 1))
    assert run(top, len(top)) == top
    assert run(top, len(top) + 1) is None, "more processors than the mask holds are not made up"
    print("ok: within", top)


if __name__ == "__main__":
    main()
