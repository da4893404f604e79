#!/usr/bin/env python3
"""Runs a command on COUNT of the processors this process may use.

    on-allowed-cpus.py COUNT COMMAND [ARG ...]

The processors are the first COUNT of the affinity mask this process was given (by taskset, a
container or a CI runner's cgroup), not processors 0 to COUNT-1, which may lie outside it. With
fewer allowed than COUNT it runs nothing and says so: the run would only repeat a smaller one.
"""
import os
import sys

# CTest takes this for "skipped" (SKIP_RETURN_CODE in CMakeLists.txt).
SKIPPED = 77


def main() -> int:
    if len(sys.argv) < 3 or not sys.argv[1].isdigit() or int(sys.argv[1]) < 1:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    count = int(sys.argv[1])
    command = sys.argv[2:]
    allowed = sorted(os.sched_getaffinity(0))
    listed = ",".join(map(str, allowed))
    if len(allowed) < count:
        print(f"{count} processors asked for, {len(allowed)} allowed ({listed}): skipped", file=sys.stderr)
        return SKIPPED
    chosen = allowed[:count]
    os.sched_setaffinity(0, chosen)
    print(f"on processors {','.join(map(str, chosen))} of those allowed ({listed})", file=sys.stderr)
    sys.stderr.flush()
    os.execvp(command[0], command)


if __name__ == "__main__":
    sys.exit(main())
