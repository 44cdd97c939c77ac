"""What the tests in Wine's own console window share: an X server of their
own (Xvfb), the prefix's wine server started, xdotool, and waiting on the
log files the programs write."""
import os
import shutil
import subprocess
import time


def missing_tool():
    """The first of Xvfb, xdotool and wineconsole that is not installed, or None."""
    for tool in ("Xvfb", "xdotool", "wineconsole"):
        if shutil.which(tool) is None:
            return tool
    return None


def start_xvfb():
    """An X server on a display of its own: (the process, its display name)."""
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return xvfb, ":" + xvfb.stdout.readline().decode().strip()


def quiet(args, env, check=False):
    """Runs a command with no input and its output thrown away."""
    subprocess.run(args, env=env, check=check, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_wine(wine, env):
    """The prefix and a lasting server, started by the build's way of running wine."""
    quiet([wine, "cmd", "/c", "exit"], env, check=True)


def xdo(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=True)


def read_lines(path):
    """The lines of a log written so far ([] before it exists)."""
    try:
        with open(path) as f:
            return f.read().split("\n")[:-1]
    except OSError:
        return []


def wait_for(pred, what, timeout, interval, seen):
    """Polls pred until it holds; seen() tells what the logs held on a timeout."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}; {seen()}")


def type_until_started(env, log, seconds):
    """Without a window manager the focus follows the pointer, and until the
    window is mapped the keys go nowhere: the menu's answer is typed again
    until the game's log says "new"."""
    end = time.monotonic() + seconds
    while "new" not in read_lines(log) and time.monotonic() < end:
        xdo(env, "mousemove", "300", "300")
        xdo(env, "key", "1", "Return")
        time.sleep(1.0)
    return "new" in read_lines(log)
