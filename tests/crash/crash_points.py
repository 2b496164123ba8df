#!/usr/bin/env python3
"""Crash points: every command that writes is killed at each of its writing
system calls in turn (strace fault injection with SIGKILL), the next start
recovers, and then the device must hold the state from before the command or
the state after it: the registry and every file, with nothing left over; the
history must list exactly the steps of that state, and its newest step in
effect must undo and redo.

Usage: crash_points.py CLI [--max-points-per-call N] [--shard K/N] [--only SCENARIO ...]
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

# Syscall groups that change what is on disk; each is injected on its own so
# that the count of invocations is exact whatever strace's counter shares.
CALL_GROUPS = [
    ("rename", "rename,renameat,renameat2"),
    ("unlink", "unlink,unlinkat,rmdir"),
    ("write", "write,pwrite64,writev"),
    ("fsync", "fsync,fdatasync"),
]

# Files that exist for the tool's own bookkeeping: the history (its steps
# carry their time), the working copy and the journal, which recovery may
# leave or remove.
VOLATILE = (
    "program files/tilewright/history/",
    "program files/tilewright/corvanehomesettings-workingcopy.xml",
    "program files/tilewright/todayitems.journal",
)

SCENARIOS = [
    # name, preparation commands, the command under test[, commands that
    # give, one after another, the states between its steps]
    ("settings edit", [], ["launcher", "set", "5", "6"]),
    ("registry edit", [], ["operator", "set", "--name", "Crash Mobile", "--hide-network-name", "yes"]),
    ("font edit", [], ["font", "set", "2", "--face", "DejaVu Serif", "--size", "14", "--color", "10,20,30"]),
    ("theme apply", [], ["themes", "apply", "Meadow"]),
    ("settings backup", [["launcher", "set", "5", "6"]], ["--yes", "backup", "settings"]),
    ("settings restore", [["launcher", "set", "5", "9"]], ["--yes", "restore", "settings"]),
    ("theme backup", [], ["--yes", "backup", "theme"]),
    ("theme restore", [["--yes", "backup", "theme"], ["themes", "apply", "Midnight"]], ["--yes", "restore", "theme"]),
    # Two steps, so that a kill while one is undone must leave the other
    # the older one reachable.
    ("undo", [["themes", "apply", "Meadow"], ["themes", "apply", "Midnight"]], ["--yes", "undo"]),
    # Three steps, each as safe as one undo: a kill between steps leaves the
    # device as the last completed step left it, so those states count too.
    ("undo to", [["themes", "apply", "Meadow"], ["themes", "apply", "Midnight"], ["themes", "apply", "Ember"]],
     ["--yes", "undo", "--to", "1"]),
    ("redo", [["themes", "apply", "Meadow"], ["themes", "apply", "Midnight"], ["--yes", "undo", "--to", "1"]],
     ["--yes", "redo", "--to", "2"]),
    ("batch", [], ["batch", "{work}/batch.txt"]),
    # The user's own picture: a photo drawn by the tool itself (see main).
    ("picture set", [], ["pictures", "set", "hh_bg.png", "--from", "{work}/photo.png", "--fit", "contain"]),
]

BATCH = "launcher set 5 6\noperator set --name \"Crash Batch\"\nfont set 2 --size 16\n"


def history_listing(cli, device, env):
    """The steps the history lists, as (number, undone), newest first."""
    listed = run(cli, device, ["history", "--json"], env)
    if listed.returncode != 0:
        return None
    try:
        return [(step["number"], step["undone"]) for step in json.loads(listed.stdout)["steps"]]
    except (ValueError, KeyError):
        return None


def history_problems(cli, device, env, state, states, listings):
    """The history must list exactly the steps that landed: the listing that
    goes with the device's state. And what it lists must undo and redo."""
    listing = history_listing(cli, device, env)
    if listing is None:
        return ["the history cannot be listed"]
    problems = []
    expected = [listings[i] for i, known in enumerate(states) if known == state]
    if expected and listing not in expected:
        problems.append(f"the history lists {listing}, the device holds the state of {expected[0]}")
    if any(not undone for _, undone in listing):
        if run(cli, device, ["--yes", "undo"], env).returncode != 0:
            problems.append("the newest step in effect does not undo")
        elif run(cli, device, ["--yes", "redo"], env).returncode != 0:
            problems.append("the step just undone does not redo")
        elif device_state(device) != state:
            problems.append("undo and redo do not give the device back")
    return problems


def leftovers(device):
    """Temporaries of killed writes beside the registry file."""
    return sorted(n for n in os.listdir(device) if n.startswith(".tw-"))


def run(cli, device, args, env, strace=None):
    command = [cli, "--device", device, "--settle-ms", "0"] + args
    if strace:
        command = ["strace", "-f", "-qq", "-o", os.devnull] + strace + ["--"] + command
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


def read_registry(path):
    data = open(path, "rb").read()
    text = data.decode("utf-16") if data[:2] == b"\xff\xfe" else data.decode("utf-8-sig")
    tree, key = {}, None
    for raw in text.splitlines():
        line = raw.strip()
        if line.startswith("[") and line.endswith("]"):
            key = line[1:-1].casefold()
            tree.setdefault(key, {})
        elif key is not None and "=" in line and not line.startswith(";"):
            name, _, value = line.partition("=")
            tree[key][name.casefold()] = value
    # A key implies its parents, whether or not the file lists them.
    for key in list(tree):
        while "\\" in key:
            key = key.rsplit("\\", 1)[0]
            tree.setdefault(key, {})
    # Any run that switches the home screen off leaves a missing Today "Date"
    # or item "Enabled" value written as 0: the same state, spelled out.
    today = "hkey_local_machine\\software\\microsoft\\today"
    for key, values in tree.items():
        if key == today:
            values.setdefault('"date"', "dword:00000000")
        elif key.startswith(today + "\\items\\") and key.count("\\") == today.count("\\") + 2:
            values.setdefault('"enabled"', "dword:00000000")
    return tree


def device_state(device):
    files = {}
    root = os.path.join(device, "files")
    for folder, dirs, names in os.walk(root):
        for name in names + [d + "/" for d in dirs if os.path.islink(os.path.join(folder, d))]:
            full = os.path.join(folder, name.rstrip("/"))
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            if any(rel.lower().startswith(v) for v in VOLATILE):
                continue
            with open(full, "rb") as f:
                files[rel] = hashlib.sha256(f.read()).hexdigest()
    return {"registry": read_registry(os.path.join(device, "registry.reg")), "files": files}


def describe_difference(state, old, new):
    lines = []
    for label, ref in (("old", old), ("new", new)):
        extra = sorted(set(state["files"]) - set(ref["files"]))
        missing = sorted(set(ref["files"]) - set(state["files"]))
        changed = sorted(k for k in state["files"] if k in ref["files"] and state["files"][k] != ref["files"][k])
        regdiff = sorted(k for k in set(state["registry"]) | set(ref["registry"])
                         if state["registry"].get(k) != ref["registry"].get(k))
        lines.append(f"  vs {label}: extra {extra[:5]} missing {missing[:5]} changed {changed[:5]} registry keys {regdiff[:5]}")
    return "\n".join(lines)


def count_calls(cli, device, args, env, calls):
    result = subprocess.run(
        ["strace", "-f", "-qq", "-e", "trace=" + calls, "-o", "/dev/stdout", cli, "--device", device,
         "--settle-ms", "0"] + args,
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    names = set(calls.split(","))
    count = 0
    for line in result.stdout.decode(errors="replace").splitlines():
        parts = line.split(None, 1)
        body = parts[1] if len(parts) > 1 and parts[0].isdigit() else line
        if body.split("(", 1)[0] in names:
            count += 1
    return count


def pick(count, limit):
    if count <= limit:
        return list(range(1, count + 1))
    step = (count - 1) / (limit - 1)
    return sorted({1 + round(i * step) for i in range(limit)})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--max-points-per-call", type=int, default=40)
    # The scenarios take minutes together; shards let a test run spread them.
    parser.add_argument("--shard", default="1/1", help="run every Nth scenario, starting at the Kth")
    parser.add_argument("--only", action="append", help="run only the scenario of this name")
    options = parser.parse_args()
    shard, shards = (int(part) for part in options.shard.split("/"))
    scenarios = SCENARIOS[shard - 1::shards]
    if not shutil.which("strace"):
        print("strace is not installed; crash points skipped")
        return 77
    probe = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], stderr=subprocess.PIPE)
    if probe.returncode != 0:
        print("strace cannot trace here (" + probe.stderr.decode(errors="replace").strip() + "); skipped")
        return 77

    work = tempfile.mkdtemp(prefix="tw-crash-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"))
    env.setdefault("XDG_RUNTIME_DIR", work)
    template = os.path.join(work, "data", "tilewright", "device")
    first = run(options.cli, template, ["show"], dict(env))
    # The default device folder is made as a demo device on first use.
    if first.returncode != 0:
        subprocess.run([options.cli, "--settle-ms", "0", "show"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    with open(os.path.join(work, "batch.txt"), "w") as f:
        f.write(BATCH)
    # A picture on "this computer" for the picture scenario: the demo home
    # screen drawn larger than the background it replaces.
    run(options.cli, template, ["preview", "--scale", "2", "--png", os.path.join(work, "photo.png")], env)
    failures, covered = [], 0
    for name, preparation, command, *between in scenarios:
        if options.only and name not in options.only:
            continue
        command = [a.replace("{work}", work) for a in command]
        base = os.path.join(work, "base")
        shutil.rmtree(base, ignore_errors=True)
        shutil.copytree(template, base, symlinks=True)
        for step in preparation:
            if run(options.cli, base, step, env).returncode != 0:
                failures.append(f"{name}: preparation {' '.join(step)} failed")
                break
        def fresh():
            target = os.path.join(work, "device")
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(base, target, symlinks=True)
            return target

        device = fresh()
        run(options.cli, device, ["show"], env)
        old = device_state(device)
        old_listing = history_listing(options.cli, device, env)
        device = fresh()
        done = run(options.cli, device, command, env)
        if done.returncode != 0:
            failures.append(f"{name}: the command itself failed: {done.stderr.decode(errors='replace').strip()}")
            continue
        run(options.cli, device, ["show"], env)
        new = device_state(device)
        new_listing = history_listing(options.cli, device, env)
        if old == new:
            failures.append(f"{name}: the command changed nothing, so its crash points prove nothing")
            continue

        accepted = [old, new]
        listings = [old_listing, new_listing]
        device = fresh()
        for step in between[0] if between else []:
            run(options.cli, device, step, env)
            run(options.cli, device, ["show"], env)
            accepted.append(device_state(device))
            listings.append(history_listing(options.cli, device, env))

        points = 0
        for label, calls in CALL_GROUPS:
            device = fresh()
            total = count_calls(options.cli, device, command, env, calls)
            for n in pick(total, options.max_points_per_call):
                device = fresh()
                run(options.cli, device, command, env,
                    strace=["-e", f"inject={calls}:signal=SIGKILL:when={n}"])
                after = run(options.cli, device, ["show", "--json"], env)
                points += 1
                where = f"{name}: killed at {label} #{n} of {total}"
                if after.returncode != 0:
                    failures.append(f"{where}: the next start failed: {after.stderr.decode(errors='replace').strip()}")
                    continue
                try:
                    json.loads(after.stdout)
                except ValueError:
                    failures.append(f"{where}: the next start printed no JSON")
                    continue
                state = device_state(device)
                if state not in accepted:
                    failures.append(f"{where}: the device is neither old nor new\n" + describe_difference(state, old, new))
                else:
                    for problem in history_problems(options.cli, device, env, state, accepted, listings):
                        failures.append(f"{where}: {problem}")
                if leftovers(device):
                    failures.append(f"{where}: temporaries left in the device folder: {leftovers(device)}")
        print(f"{name}: {points} crash points")
        covered += points

    shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure)
    print(f"crash points covered: {covered}")
    print(f"{covered - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
