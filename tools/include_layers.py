#!/usr/bin/env python3
"""The include graph of the tray's core: circles between files, and includes that point from a
lower layer back up to a higher one.

    tools/include_layers.py [--check]

Prints every circle and every arrow back up, then the two counts. With --check it fails when there
is a circle, an arrow back up other than those in ALLOWED_UP, or a folder without a layer.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAIN = os.path.join(ROOT, "src", "main")
SEARCH = [MAIN, os.path.join(ROOT, "src"), os.path.join(ROOT, "config")]

# Lowest first; folders on one line are one layer and may include each other.
LAYERS = [
    ["common", "config"],
    ["proc", "home", "shell"],
    ["app", "state"],
    ["agent"],
    ["installer", "settings"],
    ["cli"],
    ["windows", "links", "autostart"],
    ["poll", "daemon", "alerts"],
    ["editor"],
    ["tray"],
    ["actions", "app_commands"],
    ["commands"],
    ["startup"],
    ["shell/gtk"],
]
# What a menu item does ends by redrawing the menu: these arrows back up are that loop.
ALLOWED_UP = {("alerts", "tray"), ("autostart", "tray"), ("poll", "tray")}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    rel = os.path.relpath(path, ROOT).replace(os.sep, "/")
    if rel.startswith("src/common/"):
        return "common"
    if rel.startswith("config/"):
        return "config"
    rel = rel[len("src/main/"):]
    if rel.startswith("shell/gtk/"):
        return "shell/gtk"
    return rel.split("/")[0] if "/" in rel else ""


def sources():
    for base in (MAIN, os.path.join(ROOT, "src", "common"), os.path.join(ROOT, "config")):
        for dirpath, _, names in os.walk(base):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    yield os.path.join(dirpath, name)


def resolve(including, name):
    for base in [os.path.dirname(including)] + SEARCH:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None  # generated or outside the tree


def strongly_connected(graph):
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in graph.get(node, ()):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            part = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                part.append(member)
                if member == node:
                    break
            if len(part) > 1 or node in graph.get(node, ()):
                found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def main():
    check = "--check" in sys.argv[1:]
    rank = {folder: i for i, layer in enumerate(LAYERS) for folder in layer}
    graph, up, unplaced = {}, {}, set()
    for path in sorted(sources()):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        targets = [t for t in (resolve(path, n) for n in INCLUDE.findall(text)) if t]
        graph[path] = set(targets)
        source_folder = folder_of(path)
        for target in targets:
            target_folder = folder_of(target)
            for folder in (source_folder, target_folder):
                if folder not in rank:
                    unplaced.add(folder)
            if source_folder in rank and target_folder in rank and \
                    rank[source_folder] < rank[target_folder]:
                up.setdefault((source_folder, target_folder), []).append(
                    (os.path.relpath(path, ROOT), os.path.relpath(target, ROOT)))

    circles = strongly_connected(graph)
    for part in circles:
        print("circle:", " -> ".join(os.path.relpath(p, ROOT) for p in part))
    for (low_folder, high_folder), files in sorted(up.items()):
        mark = "" if (low_folder, high_folder) in ALLOWED_UP else "  (not allowed)"
        print(f"up: {low_folder} -> {high_folder}{mark}")
        for source, target in files:
            print(f"    {source} includes {target}")
    for folder in sorted(unplaced):
        print(f"no layer: {folder or '(top of src/main)'}")
    print(f"{len(circles)} circles, {len(up)} arrows back up")

    unexpected = [pair for pair in up if pair not in ALLOWED_UP]
    if check and (circles or unexpected or unplaced):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
