#!/usr/bin/python3
"""What an assistive technology sees of one window over the accessibility bus.

Usage: accessible_tree.py PID TITLE

Prints one JSON object: "controls", the focusable objects and the tabs of the page in the window
titled TITLE of the application with process id PID, in the order of the tree, each with its role, name and
whether it has the focus and is selected; "live", the politeness of each live region ("polite",
"assertive") with the name of its first control or text. Ends with status 1 when no such window is
found.
"""
import json
import sys

import pyatspi

TAB_ROLES = (pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_PAGE_TAB_LIST)


def window_of(pid, title):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.get_process_id() != pid:
            continue
        for j in range(app.childCount):
            frame = app.getChildAtIndex(j)
            if frame is not None and frame.name == title:
                return frame
    return None


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return ""


def walk(node, controls, live, in_page=False):
    states = node.getState()
    role = node.getRole()
    if in_page and (states.contains(pyatspi.STATE_FOCUSABLE) or role in TAB_ROLES):
        controls.append({
            "role": node.getRoleName(),
            "name": node.name,
            "focused": states.contains(pyatspi.STATE_FOCUSED),
            "selected": states.contains(pyatspi.STATE_SELECTED),
        })
    attributes = dict(a.split(":", 1) for a in node.getAttributes() if ":" in a)
    if in_page and "live" in attributes:
        live.append({"live": attributes["live"], "text": " ".join(all_text(node)).strip()})
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, controls, live, in_page or role == pyatspi.ROLE_DOCUMENT_WEB)


def all_text(node):
    own = text_of(node).replace("\ufffc", "").strip()
    texts = [own] if own else []
    if not own:
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                texts.extend(all_text(child))
    return texts


def main():
    pid, title = int(sys.argv[1]), sys.argv[2]
    frame = window_of(pid, title)
    if frame is None:
        print("no window titled %r in process %d" % (title, pid), file=sys.stderr)
        return 1
    controls, live = [], []
    walk(frame, controls, live)
    print(json.dumps({"controls": controls, "live": live}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
