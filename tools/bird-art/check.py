#!/usr/bin/env python3
"""Regenerates the bird's art into a scratch folder and compares it with the
committed files: byte for byte (rsvg-convert and cwebp are deterministic for
the same versions), else, for images, by decoded pixels within a small
tolerance, so that another release of the tools does not fail the check."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUTPUTS = ["web/zelvo/plumage", "web/zelvo/assets", "web/zelvo/bow-mesh.js", "src/bird/tray_art.inc",
           "data/icons/hicolor"]
TOLERANCE = 6  # per channel, on average over the image


def files_under(root, rel):
    path = os.path.join(root, rel)
    if os.path.isfile(path):
        return {rel}
    found = set()
    for folder, _, names in os.walk(path):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def pixels(path, work):
    """The decoded pixels of a WebP; other files have to match byte for byte."""
    target = os.path.join(work, "decoded.pam")
    if path.endswith(".webp"):
        subprocess.run(["dwebp", "-quiet", "-pam", path, "-o", target], check=True)
        with open(target, "rb") as f:
            return f.read()
    return None


def close_enough(a, b, work):
    pa, pb = pixels(a, work), pixels(b, work)
    if pa is None or pb is None or len(pa) != len(pb):
        return False
    total = sum(abs(x - y) for x, y in zip(pa, pb))
    return total / len(pa) <= TOLERANCE


def main():
    with tempfile.TemporaryDirectory() as out:
        os.makedirs(os.path.join(out, "src/bird"))
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), "--out", out], check=True)
        failures = []
        for rel in OUTPUTS:
            want, got = files_under(ROOT, rel), files_under(out, rel)
            for missing in sorted(want ^ got):
                failures.append(f"{missing}: only in {'the repository' if missing in want else 'the new output'}")
            for name in sorted(want & got):
                a, b = os.path.join(ROOT, name), os.path.join(out, name)
                with open(a, "rb") as fa, open(b, "rb") as fb:
                    if fa.read() == fb.read():
                        continue
                if not close_enough(a, b, out):
                    failures.append(f"{name}: differs from what the generator draws")
        for failure in failures:
            print(failure)
        if failures:
            print("Run tools/bird-art/generate.py and commit its output.")
            return 1
        print("The committed bird art matches the generator.")
        return 0


if __name__ == "__main__":
    sys.exit(main())
