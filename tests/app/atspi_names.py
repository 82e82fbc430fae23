#!/usr/bin/python3
"""Reads the real window through AT-SPI, as Orca does, and lists every object that takes the
focus with its role and name. Fails when one has no name.

Usage: dbus-run-session -- /usr/bin/python3 tests/app/atspi_names.py PROGRAM [--narrow]
(Debian's python3, which has python3-pyatspi.)

Starts Xvfb (it picks the display), the program with a home of its own and Qt's AT-SPI bridge
on, and waits for the window in the accessibility registry. A first run shows the wide layout;
--narrow clears 追加の設定 through AT-SPI's own action first, so that the narrow one is read.
"""
import os, shutil, subprocess, sys, tempfile, time

import pyatspi

program = os.path.abspath(sys.argv[1])
narrow = "--narrow" in sys.argv[2:]
run = tempfile.mkdtemp(prefix="lumo-atspi.")
procs = []


def stop():
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
    shutil.rmtree(run, ignore_errors=True)


def walk(node, depth=0):
    yield node
    if depth > 40:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find_app():
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None or app.childCount == 0:
                continue
            try:
                ours = app.get_process_id() == procs[-1].pid
            except Exception:
                ours = app.name == "lumoSetup"
            if ours:
                return app
        if procs[-1].poll() is not None:
            sys.exit("atspi_names: the program ended with %d" % procs[-1].returncode)
        time.sleep(0.5)
    sys.exit("atspi_names: the window never appeared in the accessibility registry")


try:
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=open(
                                 os.path.join(run, "xvfb.log"), "w"))
    procs.append(xvfb)
    os.close(write)
    display = os.read(read, 64).decode().strip()
    if not display:
        sys.exit("atspi_names: Xvfb did not start: " + open(os.path.join(run, "xvfb.log")).read())
    home = os.path.join(run, "home")
    runtime = os.path.join(run, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, DISPLAY=":" + display, HOME=home, XDG_RUNTIME_DIR=runtime,
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    env.pop("WAYLAND_DISPLAY", None)
    procs.append(subprocess.Popen([program], env=env))
    app = find_app()

    def focusable():
        for obj in walk(app):
            states = obj.getState()
            if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SHOWING):
                yield obj

    if narrow:
        for obj in walk(app):
            if obj.getRole() == pyatspi.ROLE_CHECK_BOX and obj.name == "追加の設定":
                if obj.getState().contains(pyatspi.STATE_CHECKED):
                    action = obj.queryAction()
                    for i in range(action.nActions):
                        if action.getName(i) in ("Toggle", "toggle", "Press", "press"):
                            action.doAction(i)
                            break
                break
        time.sleep(2)

    nameless = 0
    rows = []
    for obj in focusable():
        role = obj.getRoleName()
        name = obj.name or ""
        description = obj.description or ""
        rows.append((role, name, description))
        if not name.strip():
            nameless += 1
    for role, name, description in rows:
        print("%-16s %s%s" % (role, name or "(no name)",
                              "  — " + description if description else ""))
    print("%d focusable objects, %d without a name" % (len(rows), nameless))
    sys.exit(1 if nameless or not rows else 0)
finally:
    stop()
