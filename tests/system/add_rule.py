#!/usr/bin/python3
"""Adds a domain rule in the running Halyard the way a screen-reader user
does: the panel opened by launching Halyard again, Settings and Domain rules
pressed through their accessible actions, the pattern typed into the field
that has the focus, and Return to add it. Runs as the desktop user, in their
session (DISPLAY and the session bus set).

Usage: add_rule.py PATTERN  (HALYARD_PROGRAM: the program, /usr/bin/halyard)
Prints the wall-clock time (ms since the epoch) at which Return was pressed.
"""
import os
import subprocess
import sys
import time

import pyatspi


def halyard():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and (app.name or "").lower() == "halyard":
            return app
    return None


def actionable(node):
    try:
        return node.queryAction().nActions > 0
    except NotImplementedError:
        return False


def find(root, name_starts, roles=None):
    """The first visible node under root whose name starts with the text: of
    one of the roles, or (without roles) one that can be pressed. Visible,
    not showing: a row scrolled out of the view is still there to press, as
    a screen reader's cursor reaches it; pages under the current one are not."""
    def matches(node):
        return (node is not None and (node.name or "").startswith(name_starts)
                and node.getState().contains(pyatspi.STATE_VISIBLE)
                and (node.getRole() in roles if roles else actionable(node)))
    return pyatspi.findDescendant(root, matches, True)


def shown(root):
    """What a screen reader would list now: role and name of every showing node."""
    lines = []
    def walk(node, depth):
        if node is None or depth > 40:
            return
        if node.getState().contains(pyatspi.STATE_SHOWING) and node.name:
            lines.append(f"{node.getRoleName()}: {node.name}")
        for child in node:
            walk(child, depth + 1)
    walk(root, 0)
    return lines


def wait_for(what, probe, limit=30.0, app=None):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = probe()
        if found is not None:
            return found
        time.sleep(0.2)
    if app is not None:
        print("\n".join(shown(app)), file=sys.stderr)
    sys.exit(f"add_rule: {what} did not appear within {limit:.0f} s")


def press(node):
    action = node.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    action.doAction(names.index("press") if "press" in names else 0)


def main():
    pattern = sys.argv[1]
    app = wait_for("Halyard on the accessibility bus", halyard)
    # A second launch opens the running one's panel.
    subprocess.run([os.environ.get("HALYARD_PROGRAM", "/usr/bin/halyard")], check=True, timeout=30)
    press(wait_for("the Settings row", lambda: find(app, "Settings"), app=app))
    press(wait_for("the Domain rules row", lambda: find(app, "Domain rules"), app=app))
    field = wait_for("the pattern field",
                     lambda: find(app, "Domain or pattern", (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)), app=app)
    field.queryComponent().grabFocus()
    wait_for("the focus in the pattern field",
             lambda: field if field.getState().contains(pyatspi.STATE_FOCUSED) else None, 10, app)
    subprocess.run(["xdotool", "type", "--delay", "10", pattern], check=True, timeout=30)
    pressed = time.time()
    subprocess.run(["xdotool", "key", "Return"], check=True, timeout=30)
    # The rule is listed once the app took it.
    wait_for("the rule in the list", lambda: find(app, f"Delete rule {pattern}"), 10, app)
    print(int(pressed * 1000))


if __name__ == "__main__":
    main()
