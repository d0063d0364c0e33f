#!/usr/bin/env python3
"""Estimated steady-state cost of the NEON row kernels and their C references on Arm core models (llvm-mca).

Reads the aarch64 assembly of the kernel files (compiled by neon-cost.sh), takes the hot loop(s) of each kernel as
its compiler laid them out (clang's loop annotations say which blocks belong to which loop; blocks that call out,
the twins' fallbacks to the reference, are left out as cold), runs llvm-mca on each loop body for each core model,
and prints per kernel the cycles per output pixel, then the row-kernel cost of one frame of the host tool's pipeline.
"""
import glob
import os
import re
import subprocess
import sys

ASM_DIR, MCA = sys.argv[1], sys.argv[2]
CORES = [("Cortex-A55", "cortex-a55", 1.8), ("Cortex-A76", "cortex-a76", 2.4)]  # name, -mcpu, typical GHz

BRANCH = re.compile(r"^(b|b\.\w+|cbn?z|tbn?z)\s")


def parse(path):
    """Functions -> blocks: {name, insts, loop (innermost header), depth, parent}."""
    funcs, cur, blk = {}, None, None
    for line in open(path):
        m = re.match(r"^(_Z\S+):", line)
        if m:
            cur = m.group(1)
            blk = {"name": "entry", "insts": [], "loop": None, "depth": 0}
            funcs[cur] = [blk]
            continue
        if cur is None:
            continue
        if line.startswith(".Lfunc_end"):
            cur = None
            continue
        m = re.match(r"^\.(LBB\d+_\d+):\s*(//.*)?$", line) or re.match(r"^// (%bb\.\d+):\s*(//.*)?$", line)
        if m:
            blk = {"name": m.group(1), "insts": [], "loop": None, "depth": 0}
            funcs[cur].append(blk)
            comment = m.group(2) or ""
        else:
            s = line.strip()
            if not s.startswith("//"):
                if s and not s.startswith("."):
                    blk["insts"].append(s.split("//")[0].strip())
                continue
            comment = s
        mm = re.search(r"in Loop: Header=(BB\d+_\d+) Depth=(\d+)", comment)
        if mm:
            blk["loop"], blk["depth"] = "L" + mm.group(1), int(mm.group(2))
        mm = re.search(r"Loop Header: Depth=(\d+)", comment)
        if mm:
            blk["loop"], blk["depth"] = blk["name"], int(mm.group(1))
        mm = re.search(r"Parent Loop (BB\d+_\d+)", comment)
        if mm:
            blk["parent"] = "L" + mm.group(1)
    return funcs


def loops_of(blocks):
    """Loop header -> (depth, parent, hot instructions of the loop's own blocks), in layout order."""
    loops = {}
    for b in blocks:
        if not b["loop"]:
            continue
        entry = loops.setdefault(b["loop"], {"depth": b["depth"], "parent": None, "insts": [], "cold": 0})
        if "parent" in b and b["name"] == b["loop"]:
            entry["parent"] = b["parent"]
        if any(i.startswith("bl\t") or i.startswith("bl ") for i in b["insts"]):
            entry["cold"] += 1
            continue
        entry["insts"].extend(b["insts"])
    return loops


def mca_cycles(insts, mcpu):
    text = "\n".join(insts) + "\n"
    iters = 400
    out = subprocess.run([MCA, "-mtriple=aarch64-linux-gnu", "-mcpu=" + mcpu, "-iterations=%d" % iters],
                         input=text, capture_output=True, text=True, check=True).stdout
    return int(re.search(r"Total Cycles:\s+(\d+)", out).group(1)) / iters


# Kernel name, assembly file, function (substring of the symbol), and the terms of its cost: each a loop chosen by
# a regular expression its hot instructions must match (and `not` one they must not), the output pixels one
# iteration makes (a nested loop: the trips per outer pixel group instead), and `all` to sum every matching loop.
# The `check` expression guards the pixel count: it must match the loop's counter step, or the layout changed.
KERNEL_TABLE = [
    ("HalfBoxRow", "resample_rows", [
        ("NEON", "HalfBoxRow_NEON", [dict(match=r"vpaddl|uaddlp|uadalp", px=16, check=r"#16\b", first=True)]),
        ("C", "HalfBoxRow_C", [dict(match=r"shrn2", px=16, check=r"#16\b")]),
    ]),
    ("FilterRowsFourRow", "resample_rows", [
        ("NEON", "FilterRowsFourRow_NEON", [dict(depth=1, px=16, check=r"#16\b")]),
        ("C", "FilterRowsFourRow_C", [dict(depth=1, px=1, check=r"#1\b")]),
    ]),
    ("FilterRowsTwoRow", "resample_rows", [
        ("NEON", "FilterRowsTwoRow_NEON", [dict(depth=1, px=16, check=r"#16\b")]),
        ("C", "FilterRowsTwoRow_C", [dict(depth=1, px=1, check=r"#1\b")]),
    ]),
    ("FilterColsFourRow", "resample_rows", [
        ("NEON", "FilterColsFourRow_NEON", [dict(depth=1, px=8, check=r"#8\b")]),
        ("C", "FilterColsFourRow_C", [dict(depth=1, px=1, check=r"#1\b")]),
    ]),
    ("FilterColsTwoRow", "resample_rows", [
        ("NEON", "FilterColsTwoRow_NEON", [dict(depth=1, px=16, check=r"#16\b")]),
        ("C", "FilterColsTwoRow_C", [dict(depth=1, px=1, check=r"#1\b")]),
    ]),
    ("WarpNearestRows (clear rows)", "resample_rows", [
        # The column loop of the four-row groups that need no division-guard test (no fabs/bic of the guard).
        ("NEON", "WarpNearestRows_NEON", [dict(depth=2, match=r"fdiv", nomatch=r"fabs", px=4, check=r"#1\b")]),
        ("C", "WarpNearestRow_C", [dict(depth=1, px=1, check=r"#1\b")]),
    ]),
    ("ExpandVerticalRow", "flow_rows", [
        ("NEON", "ExpandVerticalRow_NEON", [dict(depth=2, px=8 / 5, check=r"#5\b"),
                                           dict(depth=1, px=8, check=r"#8\b", nested=True)]),
        # The first pass (centre row) in vectors, then one scalar loop per tap pair k = 1 .. 5.
        ("C", "ExpandVerticalRow_C", [dict(match=r"ucvtf\s+v", px=8, check=r"#8\b"),
                                      dict(match=r"scvtf\s+s", px=1, check=r"#1\b", all=5)]),
    ]),
    ("ExpandHorizontalRow", "flow_rows", [
        ("NEON", "ExpandHorizontalRow_NEON", [dict(depth=1, match=r"\.4s", px=4, check=r"#4\b")]),
        ("C", "ExpandHorizontalRow_C", [dict(depth=1, match=r"\.4s", px=4, check=r"#4\b")]),
    ]),
    ("BoxSlideRow (per 5-float record)", "flow_rows", [
        ("NEON", "BoxSlideRow_NEON", [dict(depth=1, match=r"\.4s", largest=True, px=16 / 5, check=r"#64\b")]),
        ("C", "BoxSlideRow_C", [dict(depth=1, match=r"\.4s", px=8 / 5, check=r"#8\b")]),
    ]),
    ("FlowTermsRow", "flow_rows", [
        ("NEON", "FlowTermsRow_NEON", [dict(depth=1, match=r"\.4s", px=4, check=r"#4\b")]),
        ("C", "FlowTermsRow_C", [dict(depth=1, px=1, check=r"#1\b")]),
    ]),
    ("FlowSolveRow", "flow_rows", [
        ("NEON", "FlowSolveRow_NEON", [dict(depth=1, match=r"fdiv", px=4, check=r"#4\b|#20\b|#80\b")]),
        ("C", "FlowSolveRow_C", [dict(depth=1, match=r"fdiv", px=1, check=r"#1\b|#5\b")]),
    ]),
]

# Output pixels of each kernel in one frame of the host tool's pipeline at its default 768 x 576 working size:
# GetDownsampleHalf (768 x 576 -> 384 x 288), GetDownsample ratio 4 of the half plane (rows pass 144 x 384, columns
# pass 144 x 192) and GetOpticalFlow at 192 x 144 (both frames expanded; terms, box and solve once).
FRAME = {
    "HalfBoxRow": 288 * 384,
    "FilterRowsTwoRow": 144 * 384,
    "FilterColsTwoRow": 144 * 192,
    "ExpandVerticalRow": 2 * 144 * 192,
    "ExpandHorizontalRow": 2 * 144 * 192,
    "BoxSlideRow (per 5-float record)": 144 * 192,
    "FlowTermsRow": 144 * 192,
    "FlowSolveRow": 144 * 192,
}


def find_function(asm, name):
    """The one function of that name in any compiled file (helpers may move between the kernel files)."""
    hits = [(path, f) for path, funcs in asm.items() for f in funcs
            if not f.startswith("_ZZ") and re.search(r"\d" + re.escape(name) + r"E", f)]
    if len(hits) != 1:
        sys.exit("neon-cost: function %s found %d times" % (name, len(hits)))
    return asm[hits[0][0]][hits[0][1]]


def kernel_cost(asm, fname, terms, mcpu):
    total = 0.0
    for t in terms:
        blocks = find_function(asm, fname)
        loops = loops_of(blocks)
        chosen = []
        for header, lp in loops.items():
            body = "\n".join(lp["insts"])
            if "depth" in t and lp["depth"] != t["depth"]:
                continue
            if "match" in t and not re.search(t["match"], body):
                continue
            if "nomatch" in t and re.search(t["nomatch"], body):
                continue
            chosen.append((header, lp))
            if t.get("first"):
                break
        if t.get("largest") and chosen:
            chosen = [max(chosen, key=lambda c: len(c[1]["insts"]))]
        want = t.get("all", 1)
        if len(chosen) != want:
            sys.exit("neon-cost: %s: %d loops match %s, expected %d" % (fname, len(chosen), t, want))
        for header, lp in chosen:
            inner = [h for h, other in loops.items() if other["parent"] == header]
            if inner and not t.get("nested"):
                sys.exit("neon-cost: %s loop %s holds loops %s the cost does not count: the layout changed" %
                         (fname, header, inner))
            if not re.search(t["check"], "\n".join(lp["insts"])):
                sys.exit("neon-cost: %s loop %s has no step matching %s: the layout changed" %
                         (fname, header, t["check"]))
            if os.environ.get("QUORVEL_NEON_DUMP"):
                # The loop bodies as llvm-mca sees them, for a look at its timeline or resource view by hand.
                with open("%s/%s.%s.s" % (os.environ["QUORVEL_NEON_DUMP"], fname, header), "w") as f:
                    f.write("\n".join(lp["insts"]) + "\n")
            total += mca_cycles(lp["insts"], mcpu) / t["px"]
    return total


def main():
    asm = {path: parse(path) for path in sorted(glob.glob(ASM_DIR + "/*.s"))}
    head = "| Kernel |" + "".join(" %s C | %s NEON | speed-up |" % (c[0], c[0]) for c in CORES)
    print(head)
    print("|---|" + "---:|---:|---:|" * len(CORES))
    frame = {c[0]: {"C": 0.0, "NEON": 0.0} for c in CORES}
    for kernel, _, variants in KERNEL_TABLE:
        row = "| %s |" % kernel
        for core, mcpu, ghz in CORES:
            cost = {}
            for kind, fn, terms in variants:
                cost[kind] = kernel_cost(asm, fn, terms, mcpu)
            row += " %.2f | %.2f | %.2fx |" % (cost["C"], cost["NEON"], cost["C"] / cost["NEON"])
            if kernel in FRAME:
                for kind in cost:
                    frame[core][kind] += cost[kind] * FRAME[kernel]
        print(row)
    print()
    print("Row kernels of one frame of the host tool's pipeline (768 x 576):")
    print()
    print("| Core | clock | C references | NEON twins | speed-up |")
    print("|---|---:|---:|---:|---:|")
    for core, mcpu, ghz in CORES:
        c, n = frame[core]["C"], frame[core]["NEON"]
        print("| %s | %.1f GHz | %.2f Mcycles, %.2f ms | %.2f Mcycles, %.2f ms | %.2fx |" %
              (core, ghz, c / 1e6, c / ghz / 1e6, n / 1e6, n / ghz / 1e6, c / n))


main()
