#!/usr/bin/env python3
"""The include graph of the programs' sources: circles between files, includes that point from a
lower layer of the tray back up to a higher one, and includes across a program's own walls.

    tools/include_layers.py [--check] [--root DIR]

Prints every circle, every arrow back up and every include a program may not make, then the
counts. With --check it fails when there is a circle, an arrow back up other than those in
ALLOWED_UP, an include across a wall, or a folder without a layer. --root reads another tree laid
out as this one (the lint test's own cases).
"""
import os
import re
import sys

# The tray's folders, lowest first; folders on one line are one layer and may include each other.
# `window_link` is what the tray and its window program speak; `bin/tarnwick-tray` is the tray's
# main.
LAYERS = [
    ["common", "config"],
    ["window_link"],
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
    ["bin/tarnwick-tray"],
]
# What a menu item does ends by redrawing the menu: these arrows back up are that loop.
ALLOWED_UP = {("alerts", "tray"), ("autostart", "tray"), ("poll", "tray")}
# Programs apart from the tray: each includes only its own files and these folders, and no file
# outside it includes one of its files.
PROGRAMS = {
    "bin/tarnwick-tray-window": {"common", "window_link"},
    "bin/tarnwick-hook": {"common", "config"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


class Tree:
    def __init__(self, root):
        self.root = root
        self.main = os.path.join(root, "src", "main")
        self.search = [self.main, os.path.join(root, "src"), os.path.join(root, "config")]

    def folder_of(self, path):
        rel = os.path.relpath(path, self.root).replace(os.sep, "/")
        if rel.startswith("config/"):
            return "config"
        if rel.startswith("src/main/"):
            rel = rel[len("src/main/"):]
            if rel.startswith("shell/gtk/"):
                return "shell/gtk"
            return rel.split("/")[0] if "/" in rel else ""
        parts = rel.split("/")
        if len(parts) >= 4 and parts[1] == "bin":
            return "bin/" + parts[2]
        return parts[1] if len(parts) >= 3 else ""

    def sources(self):
        for base in (os.path.join(self.root, "src"), os.path.join(self.root, "config")):
            for dirpath, _, names in os.walk(base):
                for name in names:
                    if name.endswith((".h", ".cpp")):
                        yield os.path.join(dirpath, name)

    def resolve(self, including, name):
        for base in [os.path.dirname(including)] + self.search:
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


def across_wall(source_folder, target_folder):
    """Why an include from one folder into another crosses a program's wall, or None."""
    if source_folder == target_folder:
        return None
    if source_folder in PROGRAMS and target_folder not in PROGRAMS[source_folder]:
        return f"{source_folder} includes only {', '.join(sorted(PROGRAMS[source_folder]))}"
    if target_folder in PROGRAMS:
        return f"nothing outside {target_folder} includes its files"
    return None


def main():
    args = sys.argv[1:]
    check = "--check" in args
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if "--root" in args:
        root = os.path.abspath(args[args.index("--root") + 1])
    tree = Tree(root)
    rank = {folder: i for i, layer in enumerate(LAYERS) for folder in layer}
    graph, up, walls, unplaced = {}, {}, {}, set()
    for path in sorted(tree.sources()):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        targets = [t for t in (tree.resolve(path, n) for n in INCLUDE.findall(text)) if t]
        graph[path] = set(targets)
        source_folder = tree.folder_of(path)
        for target in targets:
            target_folder = tree.folder_of(target)
            pair = (os.path.relpath(path, root), os.path.relpath(target, root))
            for folder in (source_folder, target_folder):
                if folder not in rank and folder not in PROGRAMS:
                    unplaced.add(folder)
            why = across_wall(source_folder, target_folder)
            if why:
                walls.setdefault(why, []).append(pair)
            elif source_folder in rank and target_folder in rank and \
                    rank[source_folder] < rank[target_folder]:
                up.setdefault((source_folder, target_folder), []).append(pair)

    circles = strongly_connected(graph)
    for part in circles:
        print("circle:", " -> ".join(os.path.relpath(p, root) for p in part))
    for (low_folder, high_folder), files in sorted(up.items()):
        mark = "" if (low_folder, high_folder) in ALLOWED_UP else "  (not allowed)"
        print(f"up: {low_folder} -> {high_folder}{mark}")
        for source, target in files:
            print(f"    {source} includes {target}")
    for why, files in sorted(walls.items()):
        print(f"wall: {why}  (not allowed)")
        for source, target in files:
            print(f"    {source} includes {target}")
    for folder in sorted(unplaced):
        print(f"no layer: {folder or '(top of a source folder)'}")
    print(f"{len(circles)} circles, {len(up)} arrows back up, "
          f"{sum(len(files) for files in walls.values())} includes across a wall")

    unexpected = [pair for pair in up if pair not in ALLOWED_UP]
    if check and (circles or unexpected or walls or unplaced):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
