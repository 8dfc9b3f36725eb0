#!/usr/bin/env python3
# The include graph of the source tree: a module is a .h with its .cc (src/LAYER/NAME), an arrow
# goes from a module to each module whose header it includes. Prints, for every layer, its
# modules, arrows and the cycles among its modules (strongly connected sets of two or more), and
# the arrows between layers that point against the layer order given below. Fails on an arrow
# back up, and on a cycle inside a layer kept free of them (the editor's modules form layers of
# their own: edit loop, commands, text model, display).
# Usage: scripts/include_graph.py [ROOT]
import collections, os, re, sys

root = sys.argv[1] if len(sys.argv) > 1 else '.'
src = os.path.join(root, 'src')
# Lowest first: a layer may include only layers before it (and itself).
layers = ['protocol', 'platform', 'terminal', 'dos', 'editor', 'services', 'programs', 'shell']
# Layers whose modules must include one another without a cycle.
acyclic = {'editor'}
include = re.compile(r'^\s*#\s*include\s+"(\w+)/(\w+)\.h"', re.M)

arrows = collections.defaultdict(set)  # (layer, module) -> {(layer, module)}
modules = set()
for layer in sorted(os.listdir(src)):
    folder = os.path.join(src, layer)
    if not os.path.isdir(folder): continue
    for name in sorted(os.listdir(folder)):
        stem, ext = os.path.splitext(name)
        if ext not in ('.h', '.cc', '.c'): continue
        here = (layer, stem)
        modules.add(here)
        text = open(os.path.join(folder, name), encoding='utf-8', errors='replace').read()
        for to_layer, to_stem in include.findall(text):
            there = (to_layer, to_stem)
            if there != here: arrows[here].add(there)


def cycles(nodes):
    # Tarjan's strongly connected components over the arrows among nodes.
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v); on_stack.add(v)
        for w in sorted(arrows[v] & nodes):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop(); on_stack.discard(w); part.append(w)
                if w == v: break
            if len(part) > 1: found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index: visit(v)
    return found


failed = False
for layer in sorted({m[0] for m in modules}):
    nodes = {m for m in modules if m[0] == layer}
    inner = sum(len(arrows[m] & nodes) for m in nodes)
    found = cycles(nodes)
    print(f"{layer}: modules {len(nodes)}, arrows {inner}, cycles {len(found)}")
    for part in found:
        print("  cycle: " + " ".join(m[1] for m in part))
        failed = failed or layer in acyclic

back = sorted((a, b) for a in modules for b in arrows[a]
              if a[0] in layers and b[0] in layers and layers.index(b[0]) > layers.index(a[0]))
print(f"arrows back up between layers: {len(back)}")
for a, b in back:
    print(f"  {a[0]}/{a[1]} -> {b[0]}/{b[1]}")
    failed = True
sys.exit(1 if failed else 0)
