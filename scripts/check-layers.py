#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher floor, when the core reaches a
JSON, GUI or Windows header, or when the project's include graph has a cycle.

Floors, lowest first: src/platform, src/core, src/page, src/shell; includes point down only."""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
FLOORS = ["platform", "core", "page", "shell"]
# Headers that belong to a higher floor than the core, whoever names them.
FORBIDDEN_BELOW_PAGE = re.compile(r"nlohmann|gtk/|webkit|windows\.h|WebView2", re.IGNORECASE)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def floor_of(relative):
    top = relative.split("/")[0]
    return FLOORS.index(top) if top in FLOORS else None


def main():
    problems, graph = [], {}
    for folder, _, names in os.walk(ROOT):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, ROOT).replace(os.sep, "/")
            own = floor_of(relative)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            graph[relative] = []
            for kind, target in INCLUDE.findall(text):
                if kind == '"':
                    graph[relative].append(target)
                    theirs = floor_of(target)
                    if own is not None and theirs is not None and theirs > own:
                        problems.append(f"{relative}: includes {target}, a higher floor")
                if own is not None and own < FLOORS.index("page") and FORBIDDEN_BELOW_PAGE.search(target):
                    if not (relative.endswith("_windows.cpp") and "windows.h" in target.lower()):
                        problems.append(f"{relative}: includes {target}, which its floor must not know")
    problems += cycles(graph)
    for p in problems:
        print("layers:", p)
    print(f"layers: {len(graph)} files checked, {len(problems)} problem(s)")
    return 1 if problems else 0


def cycles(graph):
    """Depth-first search over the includes that name files of the tree."""
    found, state = [], {}
    for start in sorted(graph):
        if state.get(start):
            continue
        stack = [(start, iter(graph[start]))]
        path = [start]
        state[start] = 1
        while stack:
            node, children = stack[-1]
            child = next((c for c in children if c in graph), None)
            if child is None:
                state[node] = 2
                stack.pop()
                path.pop()
            elif state.get(child) == 1:
                found.append("include cycle: " + " -> ".join(path[path.index(child):] + [child]))
            elif not state.get(child):
                state[child] = 1
                stack.append((child, iter(graph[child])))
                path.append(child)
    return found


if __name__ == "__main__":
    sys.exit(main())
