#!/usr/bin/env python3
"""Checks the bird's art in two ways.

The pictures themselves: the outline, the wing's edge, the sleeping "z z", the
bill's edge, the greeting's marks and the legs stand out at least 3:1 against a
light and a dark desktop; nothing meant to lie inside the outline (breast,
face, cheeks, eyes) is drawn outside it in any pose or tile of
the flight atlas; the open bill's mandibles lie apart, the lower one below; the
stretch holds a wing and a leg out, half-open lifts the wings off the back and
preen has the bill's tip among the wing's feathers.

The committed files: the art is regenerated into a scratch folder and compared
with them byte for byte (rsvg-convert and cwebp are deterministic for the same
versions), else, for images, by decoded pixels within a small tolerance, so
that another release of the tools does not fail the check."""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import poses  # noqa: E402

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


def luminance(colour):
    def channel(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def alpha_of_png(path):
    """The alpha channel of an 8-bit RGBA PNG (what rsvg-convert writes), row by row."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 6:
                raise ValueError(f"{path}: not 8-bit RGBA")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line[3::4])
        previous = line
    return rows


def render_alpha(svg_text, size, work, name):
    base = os.path.join(work, name)
    with open(base + ".svg", "w") as f:
        f.write(svg_text)
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), base + ".svg", "-o", base + ".png"], check=True)
    return alpha_of_png(base + ".png")


def picture_failures(work):
    failures = []
    for name, c in poses.COLORWAYS.items():
        for background in (poses.LIGHT_BACKGROUND, poses.DARK_BACKGROUND):
            # The wing's edge colour fills the far wing and the primaries, which meet the desktop.
            for what, colour in (("outline", c["line"]), ("wing edge", c["wing_edge"]), ("z z", c["sleep"]),
                                 ("bill's edge and greeting marks", poses.BILL_DARK), ("legs", poses.LEGS)):
                ratio = contrast(colour, background)
                if ratio < 3:
                    failures.append(f"{name}: {what} {colour} only {ratio:.2f}:1 against {background}")
    c = poses.COLORWAYS["blue"]  # every colourway has the same shapes
    for pose in poses.POSES:
        size = 500 if pose == "flight-wings" else 250
        inner = render_alpha(poses.pose_svg(pose, c, only="inner"), size, work, f"{pose}-inner")
        outline = render_alpha(poses.pose_svg(pose, c, only="outline"), size, work, f"{pose}-outline")
        outside = sum(1 for a_row, o_row in zip(inner, outline) for a, o in zip(a_row, o_row) if a > 32 and o == 0)
        if outside:
            failures.append(f"{pose}: {outside} pixels of breast, face or eyes drawn outside the outline")
    upper = render_alpha(poses.svg(250, 250, "0 0 250 250", poses.bird("idle", c, open_bill=True, only="upper-bill"), c),
                         250, work, "upper-bill")
    lower = render_alpha(poses.svg(250, 250, "0 0 250 250", poses.bird("idle", c, open_bill=True, only="lower-bill"), c),
                         250, work, "lower-bill")
    both = sum(1 for u_row, l_row in zip(upper, lower) for u, lo in zip(u_row, l_row) if u > 128 and lo > 128)

    def centre_y(rows):
        points = [(y, a) for y, row in enumerate(rows) for a in row if a > 128]
        return sum(y for y, _ in points) / max(1, len(points))

    if both > 4:
        failures.append(f"open bill: the mandibles cross over {both} pixels")
    if centre_y(lower) <= centre_y(upper) + 2:
        failures.append("open bill: the lower mandible is not below the upper one")
    return failures + movement_failures(work, c)


def part(pose, c, kind, work):
    """(x, y) of the opaque pixels of one kind of part of a pose, on the 250-unit square."""
    rows = render_alpha(poses.pose_svg(pose, c, only=kind), 250, work, f"{pose}-{kind}")
    return [(x, y) for y, row in enumerate(rows) for x, a in enumerate(row) if a > 128]


def movement_failures(work, c):
    """The poses named after a movement show it: the stretch holds a wing and a
    leg out behind, half-open lifts the wings off the back, preen has the bill
    in the wing's feathers."""
    failures = []
    reach = {}
    for pose in ("idle", "stretch"):
        joint = poses.landmarks(pose)["wings"]
        reach[pose] = max(((x - joint[0]) ** 2 + (y - joint[1]) ** 2) ** 0.5 for x, y in part(pose, c, "wing", work))
    if reach["stretch"] < reach["idle"] + 20:
        failures.append(f"stretch: the wing reaches {reach['stretch']:.0f} units from its joint, "
                        f"folded {reach['idle']:.0f}: not held out")
    toes = poses.landmarks("stretch")["toes"]
    behind = [x for x, y in part("stretch", c, "legs", work) if x < toes[0] - 45]
    if len(behind) < 20:
        failures.append("stretch: no leg reaches back behind the standing one")
    for pose in ("idle", "half-open"):
        outline = render_alpha(poses.pose_svg(pose, c, only="outline"), 250, work, f"{pose}-back")
        # The body's top edge in each column; wing above it is wing off the back.
        top = [next((y for y in range(250) if outline[y][x] > 128), 250) for x in range(250)]
        lifted = sum(1 for x, y in part(pose, c, "wing", work) if top[x] < 250 and y < top[x] - 3)
        if pose == "idle" and lifted > 40:
            failures.append(f"idle: {lifted} pixels of the folded wing stand above the back")
        if pose == "half-open" and lifted < 600:
            failures.append(f"half-open: only {lifted} pixels of wing above the back")
    bill = set(part("preen", c, "upper-bill", work))
    hidden = len(bill & set(part("preen", c, "coverts", work)))
    if not bill or hidden < 0.1 * len(bill) or hidden > 0.7 * len(bill):
        failures.append(f"preen: {hidden} of the bill's {len(bill)} pixels among the feathers")
    return failures


def main():
    with tempfile.TemporaryDirectory() as work:
        failures = picture_failures(work)
    for failure in failures:
        print(failure)
    if failures:
        print("The bird's pictures break the rules above: mend tools/bird-art/poses.py.")
        return 1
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
