#!/usr/bin/python3
"""Stands in for pkexec in tests (TOCKWISE_PKEXEC=this file).

It picks the polkit action the way pkexec does: among the installed actions,
the one whose org.freedesktop.policykit.exec.path annotation is the program and
whose org.freedesktop.policykit.exec.argv1 annotation, when present, is the
first argument. It appends what it was given and what it found to the JSON
lines file named by TOCKWISE_PKEXEC_RECORD. Without a matching action it
refuses (exit 127), since the real pkexec would then show the generic "run a
program as another user" request instead of the product's own. With one, it
runs the program as pkexec would after a granted authentication: with a
cleared environment.

    pkexec_stand_in.py PROGRAM [ARGUMENTS...]
"""

import json
import os
import sys
import xml.etree.ElementTree as ElementTree

ACTIONS_DIR = os.environ.get("TOCKWISE_POLKIT_ACTIONS_DIR", "/usr/share/polkit-1/actions")
PATH_KEY = "org.freedesktop.policykit.exec.path"
ARGV1_KEY = "org.freedesktop.policykit.exec.argv1"


def installed_actions():
    for name in sorted(os.listdir(ACTIONS_DIR)):
        if not name.endswith(".policy"):
            continue
        file = os.path.join(ACTIONS_DIR, name)
        try:
            root = ElementTree.parse(file).getroot()
        except (OSError, ElementTree.ParseError):
            continue
        for action in root.iter("action"):
            annotations = {a.get("key"): (a.text or "").strip() for a in action.iter("annotate")}
            defaults = action.find("defaults")
            yield {
                "file": file,
                "id": action.get("id"),
                "message": (action.findtext("message") or "").strip(),
                "annotations": annotations,
                "defaults": {d.tag: (d.text or "").strip() for d in defaults} if defaults is not None else {},
            }


def matching_action(program, argv1):
    for action in installed_actions():
        annotations = action["annotations"]
        if annotations.get(PATH_KEY) != program:
            continue
        if ARGV1_KEY in annotations and annotations[ARGV1_KEY] != argv1:
            continue
        return action
    return None


def main(argv):
    if not argv:
        return 127
    program = argv[0]
    action = matching_action(program, argv[1] if len(argv) > 1 else None)
    record = os.environ.get("TOCKWISE_PKEXEC_RECORD")
    if record:
        with open(record, "a") as f:
            f.write(json.dumps({"argv": argv, "action": action}) + "\n")
    # pkexec wants the program by absolute path.
    if action is None or not os.path.isabs(program):
        return 127
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "PKEXEC_UID": str(os.getuid()), "HOME": "/root",
           "USER": "root", "LOGNAME": "root", "SHELL": "/bin/sh"}
    os.execve(program, argv, env)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
