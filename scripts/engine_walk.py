#!/usr/bin/env python3
# The walk of the engine record from EditLoop: a depth-first walk over the editor's functions
# that take the Engine and are called with it, each visited once; a "stay" is a run of visits in
# one file. Prints the stays, the files and how often the walk returns to a file it left.
# A function counts when `Engine&` (or `const Engine&`) stands in its parameters; one that takes
# only records of the engine (TextStore, HeldLine, a ConsoleWriter...) cannot reach the rest of
# it and is not followed. Not seen: calls through pointers (the command table's handlers, the
# resize hook), and by default definitions that do not start a line (class members, such as
# the text display's TextView overrides, which the view's calls reach); --members counts those.
import re, sys, os, collections
# Usage: scripts/engine_walk.py [--members] [ROOT]
args = sys.argv[1:]
members = '--members' in args
args = [a for a in args if a != '--members']
root = args[0] if args else '.'
d = os.path.join(root, 'src/editor')
defs = collections.defaultdict(list)  # name -> [(file, body)]
indent = r'[ \t]*' if members else ''
tail = r'(?:override\s*)?' if members else ''
head = re.compile(r'^' + indent + r'(?:[\w:<>\*&\[\]]+\s+)+\**&?(\w+)\(([^;{)]*(?:\([^)]*\)[^;{)]*)*)\)\s*(?:const\s*)?' + tail + r'(?:->[^{]*)?\{', re.M)
for f in sorted(os.listdir(d)):
    if not f.endswith('.cc'): continue
    s = open(os.path.join(d, f)).read()
    for m in head.finditer(s):
        if 'Engine&' not in m.group(2): continue
        i = m.end(); depth = 1
        while depth and i < len(s):
            if s[i] == '{': depth += 1
            elif s[i] == '}': depth -= 1
            i += 1
        defs[m.group(1)].append((f, s[m.end():i]))
call = re.compile(r'\b(\w+)\(\s*(?:\*?e|engine)\b')
visited = set(); order = []
sys.setrecursionlimit(100000)
def visit(name, f, body):
    if (name, f) in visited: return
    visited.add((name, f)); order.append(f)
    for m in call.finditer(body):
        callee = m.group(1)
        if callee not in defs: continue
        cands = defs[callee]
        pick = next((c for c in cands if c[0] == f), cands[0])
        visit(callee, *pick)
start = defs['EditLoop'][0]
visit('EditLoop', *start)
stays = [f for i, f in enumerate(order) if i == 0 or order[i - 1] != f]
files = set(order)
print(f"functions {len(order)}, stays {len(stays)}, files {len(files)}, returns {len(stays) - len(files)}")
