#!/usr/bin/env python3
"""Measures the include arrows between the top-level folders of Engine/ (and Platform/).

  scripts/include-floors.py [--list]

Prints the folder pairs whose includes run upwards against the floors of cmake/CheckLayering.cmake (the
floor of each folder is read from that table), the largest loop between folders (the largest set of folders
that all reach each other through includes) and the largest loop of files (files that include each other
around a circle, across more than one folder). --list also names every upward include, file by file.
"""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def floors():
    """The floor of each folder, from the `# floor N: a b c` lines of cmake/CheckLayering.cmake."""
    text = open(os.path.join(ROOT, 'cmake', 'CheckLayering.cmake')).read()
    result = {}
    for level, names in re.findall(r'^#\s*floor\s+(\d+):\s*(.*)$', text, re.M):
        for n in names.split():
            result[n] = int(level)
    return result


def beside():
    text = open(os.path.join(ROOT, 'cmake', 'CheckLayering.cmake')).read()
    return set(re.findall(r'^#\s*beside:\s*(\w+)\s+(\w+)', text, re.M))


def sources():
    for top in ('Engine', 'Platform'):
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for f in files:
                if f.endswith(('.cpp', '.h')):
                    yield os.path.relpath(os.path.join(dirpath, f), ROOT)


def folder_of(rel):
    parts = rel.split('/')
    if parts[0] == 'Platform':
        return 'Platform'
    return parts[1] if len(parts) > 2 else None


def resolve(rel, inc, known):
    for cand in (os.path.normpath(os.path.join(os.path.dirname(rel), inc)), 'Engine/' + inc, inc):
        if cand in known:
            return cand
    return None


def scc(nodes, edges):
    """Tarjan's strongly connected components (iterative)."""
    index, low, on, stack, out, counter = {}, {}, set(), [], [], [0]
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(edges.get(root, ())))]
        index[root] = low[root] = counter[0]; counter[0] += 1
        stack.append(root); on.add(root)
        while work:
            v, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]; counter[0] += 1
                    stack.append(w); on.add(w)
                    work.append((w, iter(edges.get(w, ()))))
                    advanced = True
                    break
                if w in on:
                    low[v] = min(low[v], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                comp = []
                while True:
                    w = stack.pop(); on.discard(w); comp.append(w)
                    if w == v:
                        break
                out.append(comp)
    return out


def main():
    level = floors()
    sideways = beside()
    files = sorted(sources())
    known = set(files)
    file_edges = defaultdict(set)
    folder_edges = defaultdict(set)
    upward = defaultdict(list)
    for rel in files:
        src = folder_of(rel)
        with open(os.path.join(ROOT, rel), errors='replace') as fh:
            text = fh.read()
        for inc in INCLUDE.findall(text):
            target = resolve(rel, inc, known)
            if not target:
                continue
            file_edges[rel].add(target)
            dst = folder_of(target)
            if not src or not dst or src == dst:
                continue
            folder_edges[src].add(dst)
            if src in level and dst in level and (level[dst] > level[src] or
                                                  (level[dst] == level[src] and (src, dst) not in sideways)):
                upward[(src, dst)].append(f'{rel} -> {target}')
    unplaced = sorted(f for f in set(folder_edges) | {d for s in folder_edges.values() for d in s} if f not in level)
    print(f'folder pairs with includes: {sum(len(v) for v in folder_edges.values())}')
    print(f'upward folder arrows (or sideways without a beside line): {len(upward)} ({sum(len(v) for v in upward.values())} includes)')
    for (s, d), incs in sorted(upward.items()):
        print(f'  {s} -> {d}: {len(incs)}')
        if '--list' in sys.argv:
            for i in incs:
                print(f'      {i}')
    if unplaced:
        print(f'folders without a floor: {" ".join(unplaced)}')
    folders = sorted(set(folder_edges) | {d for s in folder_edges.values() for d in s})
    big = max(scc(folders, folder_edges), key=len)
    print(f'largest folder loop: {len(big) if len(big) > 1 else 0} folders ({" ".join(sorted(big)) if len(big) > 1 else "none"})')
    # A source and its header are one unit (x.cpp includes y.h and y.cpp includes x.h is a loop).
    unit_edges = defaultdict(set)
    for a, bs in file_edges.items():
        for b in bs:
            ua, ub = os.path.splitext(a)[0], os.path.splitext(b)[0]
            if ua != ub:
                unit_edges[ua].add(ub)
    units = sorted({os.path.splitext(f)[0] for f in files})
    comps = [c for c in scc(units, unit_edges) if len({folder_of(f) for f in c}) > 1]
    if comps:
        c = max(comps, key=len)
        print(f'largest loop of units (a source with its header) across folders: {len(c)} units through {" ".join(sorted({folder_of(f) for f in c}))}')
    else:
        print('largest file loop across folders: none')
    return 0


if __name__ == '__main__':
    sys.exit(main())
