"""Fails the build when a subsystem library uses code of a subsystem it does not declare.

Static libraries resolve whatever the final link happens to put after them, so a call
into a higher layer (a cycle) would otherwise link silently. Each argument is
`name=archive=dep1,dep2,...` with the subsystem's declared libraries (transitive ones
included); the undefined symbols of the archive that live in another subsystem's
namespace (vusk::quarvel::<subsystem>::) must belong to one of them.
"""
import re
import subprocess
import sys

NAMESPACE = re.compile(r"\bvusk::quarvel::(\w+)::")


def undefined_subsystems(archive):
    out = subprocess.run(["nm", "-C", "--undefined-only", archive], check=True,
                         capture_output=True, text=True).stdout
    return {m.group(1) for line in out.splitlines() for m in [NAMESPACE.search(line)] if m}


def main(specs):
    declared, archives = {}, {}
    for spec in specs:
        name, archive, deps = spec.split("=", 2)
        archives[name] = archive
        declared[name] = {d[len("quarvel_"):] for d in deps.split(",") if d.startswith("quarvel_")}
    # Declared links reach their own links too.
    closure = {}
    for name in declared:
        seen, todo = set(), list(declared[name])
        while todo:
            dep = todo.pop()
            if dep not in seen:
                seen.add(dep)
                todo.extend(declared.get(dep, ()))
        closure[name] = seen
    failures = []
    for name, archive in archives.items():
        for used in sorted(undefined_subsystems(archive) - {name} - closure[name]):
            if used in archives:
                failures.append(f"quarvel_{name} uses quarvel_{used}, which it does not link")
    for line in failures:
        print("layer check:", line, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
