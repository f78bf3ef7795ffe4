#!/usr/bin/python3
"""Checks the installed desktop entry of an unpacked tree (ROOT) as a desktop's
menu reads it: its groups and keys, the programs its Exec lines start, and the
icon it names in the hicolor theme."""
import configparser
import os
import sys
import xml.etree.ElementTree as ElementTree

MAIN_CATEGORIES = {"AudioVideo", "Audio", "Video", "Development", "Education", "Game", "Graphics", "Network",
                   "Office", "Science", "Settings", "System", "Utility"}


def main(root):
    problems = []
    path = os.path.join(root, "usr/share/applications/rongfan.desktop")
    with open(path, encoding="utf-8") as entry_file:
        text = entry_file.read()
    if not text.startswith("[Desktop Entry]"):
        problems.append("the entry does not begin with [Desktop Entry]")
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    parser.read_string(text)
    entry = parser["Desktop Entry"]
    for key in ("Type", "Name", "Exec", "Icon", "Categories"):
        if key not in entry:
            problems.append("no " + key)
    if entry.get("Type") != "Application":
        problems.append("Type is not Application")

    def check_exec(line, where):
        program = line.split()[0]
        if "/" in program or not os.access(os.path.join(root, "usr/bin", program), os.X_OK):
            problems.append("%s starts %s, which is not a program in usr/bin" % (where, program))

    check_exec(entry.get("Exec", "?"), "Exec")
    categories = entry.get("Categories", "")
    if not categories.endswith(";") or not MAIN_CATEGORIES & set(categories.split(";")):
        problems.append("Categories has no main category: " + categories)
    for action in filter(None, entry.get("Actions", "").split(";")):
        group = "Desktop Action " + action
        if group not in parser or "Name" not in parser[group] or "Exec" not in parser[group]:
            problems.append("action %s has no group with Name and Exec" % action)
        else:
            check_exec(parser[group]["Exec"], group)

    icon = os.path.join(root, "usr/share/icons/hicolor/scalable/apps", entry.get("Icon", "?") + ".svg")
    try:
        if ElementTree.parse(icon).getroot().tag != "{http://www.w3.org/2000/svg}svg":
            problems.append("the icon is not an SVG picture")
    except (OSError, ElementTree.ParseError) as error:
        problems.append("the icon cannot be read: %s" % error)

    for problem in problems:
        print("desktop entry: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
