#!/usr/bin/env python3
"""Start-to-shown-window time and idle resident memory of the real program.

Usage: bench/startup_memory.py BUILD_DIR [RUNS] [PLATFORM]

PLATFORM is the Qt platform plugin, "offscreen" by default; "xcb" under xvfb-run measures
against a real X server.

Each run copies the program into an empty folder, starts it headless (offscreen platform) with a
private runtime folder, measures the time until the window reports it was shown, waits for the
program to settle, reads its resident set size and ends it with SIGTERM.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def one_run(program, platform):
    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "app")
        runtime = os.path.join(root, "runtime")
        os.makedirs(folder)
        os.makedirs(runtime, mode=0o700)
        copy = os.path.join(folder, "quillory")
        shutil.copy2(program, copy)
        # The start-up chain asks a closed local port, never the built-in address.
        with open(os.path.join(folder, "quillory.ini"), "w") as settings:
            settings.write("[settings]\nconfig_url=http://127.0.0.1:1/Config.ini\n")
        env = dict(os.environ, QT_QPA_PLATFORM=platform, XDG_RUNTIME_DIR=runtime, HOME=root,
                   QT_FORCE_STDERR_LOGGING="1", QT_LOGGING_RULES="quillory.startup.info=true")
        started = time.monotonic()
        process = subprocess.Popen([copy], env=env, stderr=subprocess.PIPE, text=True)
        shown = None
        for line in process.stderr:
            if "window shown" in line:
                shown = time.monotonic() - started
                break
        def resident_kib():
            with open(f"/proc/{process.pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
            return 0

        # The start-up chain makes its first request one second after the window is shown.
        time.sleep(0.5)
        before_chain_kib = resident_kib()
        time.sleep(1.5)
        rss_kib = resident_kib()
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=10)
        return shown, rss_kib, before_chain_kib


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    program = os.path.join(build, "quillory")
    platform = sys.argv[3] if len(sys.argv) > 3 else "offscreen"
    results = [one_run(program, platform) for _ in range(runs)]
    times = [r[0] * 1000 for r in results if r[0] is not None]
    rss = [r[1] / 1024 for r in results]
    before_chain = [r[2] / 1024 for r in results]
    print(f"runs: {runs}, platform: {platform}")
    print(f"start to shown window: median {statistics.median(times):.0f} ms "
          f"(min {min(times):.0f}, max {max(times):.0f})")
    print(f"resident memory before the start-up chain's first request: median "
          f"{statistics.median(before_chain):.1f} MiB")
    print(f"idle resident memory: median {statistics.median(rss):.1f} MiB "
          f"(min {min(rss):.1f}, max {max(rss):.1f})")


if __name__ == "__main__":
    main()
