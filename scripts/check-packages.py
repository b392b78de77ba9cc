#!/usr/bin/python3
"""Checks that the set-up installs every Debian package the build, the demo and the tests use.

usage: /usr/bin/python3 scripts/check-packages.py [--without PACKAGE]... [BUILD_DIR]...

What is used, with what needed it (BUILD_DIR: by default every build*/ folder with a build.ninja):
  - the headers the compiler read (ninja -t deps), the files the build commands and the
    configuration found (ninja -t commands, ninja -t query build.ninja, CMakeCache.txt; CMake's own
    toolchain probes are left out, as they list every tool they find: those the build runs are in
    its commands);
  - the shared libraries of every program and plug-in the build made (ldd);
  - the programs the scripts call (every word of scripts/*.sh, .ci/run and tools/**/*.sh outside
    comments and here-documents that names an installed program), the programs the tests start
    (the first word of each string in a test source that starts processes), and the modules the
    project's Python tools import.
Each file is mapped to the Debian package that owns it (dpkg-query -S); files of no package (the
project's, npm's, the compiler cache's) are skipped. A package is allowed when it is in
scripts/setup-packages.txt or brought in by one there (Depends and Pre-Depends, followed), or when
every Debian system has it: the Essential packages with what they bring in, and kAlwaysThere. A
script that installs extra packages itself (install_missing_packages) may use those too, and so may
what only that script runs (kRunOnlyBy).

Exits 1 naming each package that is used but not allowed, with its files and what needed them;
otherwise prints one line. --without PACKAGE takes a package out of the list first: CI runs it with
libjack-jackd2-dev to see the check fail.
"""
import argparse, collections, glob, importlib.util, os, re, shutil, subprocess, sys, time

kListFile = "scripts/setup-packages.txt"
# The set-up runs apt-get (every Debian system that installs packages has apt), and installs
# through sudo when not run as root (a user without root brings it).
kAlwaysThere = {"apt", "sudo"}
# Parts run only by a script that installs its own extra packages: those count for them.
kRunOnlyBy = {"tests/editor/EditorScreenshots.cpp": "scripts/make-manual.sh",  # --screenshots
              "tools/artwork/": "tools/artwork/render.sh"}
# What a test source starts a program with.
kProcessCall = re.compile(r"runProcess|ChildProcess|std::system|popen|\bexec[lv]p?\b")

arguments = argparse.ArgumentParser(description="Checks the set-up's package list against what is used.")
arguments.add_argument("--without", action="append", default=[], metavar="PACKAGE")
arguments.add_argument("build_dirs", nargs="*", metavar="BUILD_DIR")
options = arguments.parse_args()
start = time.monotonic()
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build_dirs = [os.path.relpath(d, root) for d in options.build_dirs]
os.chdir(root)
build_dirs = build_dirs or sorted(os.path.dirname(p) for p in glob.glob("build*/build.ninja"))


def run(*command, ok=(0,)):
    """The command's output; a failure of the command stops the check (ok: the exit codes expected)."""
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode not in ok:
        sys.exit(f"check-packages: {' '.join(command[:4])} failed: {done.stderr.strip()[:200]}")
    return done.stdout


def sources(*patterns):
    return [path for pattern in patterns for path in sorted(glob.glob(pattern, recursive=True))
            if "node_modules" not in path]


# ---- the allowed packages ----------------------------------------------------------------------
installed, providers, essential = {}, collections.defaultdict(set), set()
for line in run("dpkg-query", "-W", "-f=${db:Status-Abbrev}\t${Package}\t${Essential}\t"
                "${Pre-Depends}, ${Depends}\t${Provides}\n").splitlines():
    status, name, is_essential, depends, provides = line.split("\t")
    if status.startswith("ii"):
        installed[name] = [clause for clause in depends.split(",") if clause.strip()]
        essential |= {name} if is_essential == "yes" else set()
        for virtual in filter(None, provides.split(",")):
            providers[virtual.split()[0]].add(name)


def brought_in(names):
    """The packages and all they depend on. 'a (>= 1) | b' is met by a, as apt picks on a fresh
    machine; a virtual name by the installed packages that provide it."""
    done, todo = set(), list(names)
    while todo:
        name = todo.pop()
        if name in done:
            continue
        done.add(name)
        for clause in installed.get(name, []):
            first = clause.split("|")[0].split()[0].split(":")[0]
            todo += [first] if first in installed or first not in providers else providers[first]
    return done


def list_words(text):
    return re.sub(r"#.*", "", text).split()


def own_packages(script):
    """The packages a script installs for itself: the arrays it hands to install_missing_packages."""
    text = open(script, encoding="utf-8").read() if os.path.isfile(script) else ""
    arrays = re.findall(r'install_missing_packages\s+\S+\s+"\$\{(\w+)\[@\]\}"', text)
    return {word for name in arrays for group in re.findall(rf"\b{name}\+?=\(([^)]*)\)", text)
            for word in list_words(group)}


listed = list_words(open(kListFile, encoding="utf-8").read())
if unknown := set(options.without) - set(listed):
    sys.exit(f"check-packages: --without {' '.join(unknown)}: not in {kListFile}")
listed = [name for name in listed if name not in options.without]
allowed = brought_in(listed) | brought_in(essential | kAlwaysThere)

# ---- what is used: (file, what needed it, the script whose own packages also count) ------------
uses, problems = [], []

for build in build_dirs:
    for line in run("ninja", "-C", build, "-t", "deps").splitlines():
        if not line.startswith(" "):
            target = line.split(":")[0]
        elif line.strip().startswith("/"):
            uses.append((line.strip(), f"included by {build}/{target}", None))
    cache = open(f"{build}/CMakeCache.txt", encoding="utf-8").read()
    for word in set(run("ninja", "-C", build, "-t", "commands").split()) | \
            set(run("ninja", "-C", build, "-t", "query", "build.ninja").split()) | \
            set(re.findall(r"^(?!CMAKE_)\w+:FILEPATH=(/.*)", cache, re.M)):
        if word.startswith("/") and os.path.isfile(word):
            uses.append((word, f"named by the build in {build}/", None))
    for folder, subfolders, files in os.walk(build):
        subfolders[:] = [s for s in subfolders if s != "CMakeFiles"]
        for f in files:
            path = os.path.join(folder, f)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as elf:
                head = elf.read(18)
            if head[:4] != b"\x7fELF" or head[16:17] not in (b"\x02", b"\x03"):  # programs, shared objects
                continue
            for lib in run("ldd", path, ok=(0, 1)).splitlines():
                found = re.search(r"(\S+) => (\S+)|^\s*(/\S+)", lib)
                if found and found[2] == "not":
                    problems.append(f"{path} links {found[1]}, which is not installed")
                elif found:
                    uses.append((found[2] or found[3], f"linked by {path}", None))


def run_only_by(path):
    return next((script for part, script in kRunOnlyBy.items() if path.startswith(part)), None)


def program(word):
    if word.startswith("/"):
        return word if os.path.isfile(word) and os.access(word, os.X_OK) else None
    return None if "/" in word or word.startswith("-") else shutil.which(word)


for script in sources("scripts/*.sh", "tools/**/*.sh", ".ci/run"):
    heredoc = None
    for line in open(script, encoding="utf-8"):
        if heredoc:
            heredoc = None if line.strip() == heredoc else heredoc
            continue
        line = re.sub(r"(^|\s)#.*", "", line)  # a comment ('#' inside a word, as in $#, stays)
        line = re.sub(r"^\s*(local|declare|readonly)(\s+-\w+)*(\s+\w+)*\s*$", "", line)  # names declared
        heredoc = (re.findall(r"<<-?\s*['\"]?(\w+)", line) or [None])[0]
        line = re.sub(r"\$\{?\w+|\b\w+\+?=", "", line)  # names of variables are no programs
        for word in re.findall(r"[\w./+-]+", line):
            if path := program(word):
                uses.append((path, f"called by {script}", run_only_by(script) or script))

for source in sources("tests/**/*.cpp", "tests/**/*.h"):
    text = open(source, encoding="utf-8").read()
    if kProcessCall.search(text):
        for string in re.findall(r'"((?:[^"\\\n]|\\.)*)"', text):
            if string.split() and (path := program(string.split()[0])):
                uses.append((path, f"started by {source}", run_only_by(source)))

for source in sources("tools/**/*.py", "scripts/*.py"):
    imports = re.findall(r"^\s*from\s+(\w+)|^\s*import\s+([\w., ]+)", open(source, encoding="utf-8").read(), re.M)
    for module in {name.split(".")[0].split()[0] for a, b in imports for name in (a or b).split(",") if name.strip()}:
        found = importlib.util.find_spec(module)
        if found and found.origin and found.origin.startswith("/"):
            uses.append((found.origin, f"imported by {source}", run_only_by(source)))


# ---- each file's package ------------------------------------------------------------------------
def spellings(path):
    """The file itself (through alternatives and links) first, then the link; each also under its
    other name on a merged /usr (dpkg knows libc as /lib/..., the link leads to /usr/lib/...)."""
    for p in dict.fromkeys([os.path.realpath(path), path]):
        yield p
        if merged := re.match(r"(/usr)?/(s?bin|lib\w*)/", p):
            yield p[4:] if merged[1] else "/usr" + p


files = {path: list(spellings(path)) for path, _, _ in uses if not path.startswith(root + "/")}
owner = {}
names = sorted({s for spelled in files.values() for s in spelled})
for line in run("dpkg-query", "-S", *names, ok=(0, 1)).splitlines():
    packages, _, path = line.partition(": ")
    if not line.startswith("diversion by "):
        owner[path] = [p.split(":")[0] for p in packages.split(", ")]
owner = {f: next((owner[s] for s in spelled if s in owner), None) for f, spelled in files.items()}

own_allowed = {script: brought_in(own_packages(script)) for _, _, script in uses if script}
missing = collections.defaultdict(dict)
for path, needed_by, script in uses:
    packages = owner.get(path)
    if packages and not any(p in allowed or p in own_allowed.get(script, ()) for p in packages):
        missing[packages[0]].setdefault(path, needed_by)

for package, needs in sorted(missing.items()):
    print(f"check-packages: {package} is used but {kListFile} does not bring it in:")
    for path, needed_by in list(needs.items())[:4]:
        print(f"  {path}, {needed_by}")
    if len(needs) > 4:
        print(f"  and {len(needs) - 4} more of its files")
for problem in problems:
    print(f"check-packages: {problem}")
if missing or problems:
    print(f"check-packages: FAILED: used but not installed by the set-up: {', '.join(sorted(missing)) or '-'}; "
          f"libraries not found: {len(problems)}")
    sys.exit(1)
checked = {path for path, packages in owner.items() if packages}
print(f"check-packages: {len(checked)} files from {len({owner[p][0] for p in checked})} packages, all "
      f"brought in by the {len(listed)} set-up packages; {len({u[0] for u in uses}) - len(checked)} files "
      f"of the project or of no package skipped; {', '.join(build_dirs) or 'no build'} "
      f"({time.monotonic() - start:.0f} s)")
