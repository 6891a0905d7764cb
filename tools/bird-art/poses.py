"""The bird's poses as vector drawings on a 250-unit square (x right, y down).

Every shape is placed from the pose's landmarks, so the art and the rig's
landmark table agree by construction.
"""

import json
import math
import os

import mesh

STANDING = {
    "eye": (146, 51), "far": (177, 43), "neck": (147, 95), "bill": (172, 63),
    "wings": (126.19, 104.76), "toes": (129, 212), "tail": (51, 212),
}

# Landmarks that differ from the standing set, per pose. Poses without a far
# eye are seen in profile.
CHANGES = {
    "idle": {}, "deliverables": {}, "new-items": {}, "all-done": {}, "closed": {},
    "fetching": {"eye": (153, 52), "far": (184, 49), "bill": (178, 65)},
    "asleep": {"eye": (143, 91), "far": (127, 91), "bill": (131, 102)},
    "pickup": {"eye": (193, 194), "bill": (187, 223), "neck": (160, 160), "wings": (119, 136),
               "tail": (18, 201), "toes": (128, 223), "far": None},
    "preen": {"eye": (140, 77), "bill": (122, 105), "neck": (151, 113), "wings": (112, 112), "far": None},
    "half-open": {"eye": (180, 85), "bill": (209, 101), "neck": (165, 120), "wings": (114, 125),
                  "tail": (15, 217), "far": None},
    "stretch": {"eye": (175, 62), "bill": (207, 79), "neck": (174, 100), "wings": (120, 110),
                "toes": (168, 221), "tail": (26, 213), "far": None},
    # The head bowed under a hand; matches the bent landmarks of the bow design.
    "bow": {"eye": (150, 67), "far": (181, 60), "bill": (173, 80), "neck": (148, 103)},
}

POSES = ["idle", "new-items", "fetching", "deliverables", "all-done", "asleep", "bow", "closed",
         "stretch", "flight-wings", "half-open", "pickup", "preen"]

# Eye radii (x, y): inside the rig's eyelids, whose radii on this square are
# (10.5, 8.75) for the near eye and (4.5, 6.75) for the far one and which
# close fully within 0.92 of them, so no arc of the eye stays above a shut lid.
NEAR_EYE = (8.0, 7.6)
FAR_EYE = (3.8, 5.8)

# Where the near wing reaches from its joint in poses that hold it away from the
# body, as a direction; the rig's wing band follows the same line (painting.js).
WING_TIPS = {"stretch": (-0.72, 0.69), "half-open": (-0.93, -0.36)}

# The far wing's joint on the spread pose, as the rig pivots it.
FAR_WING_JOINT = (306 / 420 * 250, 175 / 420 * 250)

# The outline, the wing's edge and the sleeping "z z" are mid-tones: at least 3:1 against a
# white desktop and against a dark one (LIGHT_BACKGROUND, DARK_BACKGROUND).
LIGHT_BACKGROUND = "#ffffff"
DARK_BACKGROUND = "#121614"

COLORWAYS = {
    "blue": {"body": "#5b9be0", "shade": "#3a73bd", "light": "#9cc7f2", "belly": "#fbeed5",
             "line": "#2f6db5", "wing": "#3f7fcb", "wing_edge": "#3068b3", "sleep": "#2f6db5"},
    "green": {"body": "#6cbf62", "shade": "#43934a", "light": "#a9dc95", "belly": "#f8f0cf",
              "line": "#2e7d3e", "wing": "#4f9f4f", "wing_edge": "#357a3b", "sleep": "#2e7d3e"},
    "rose": {"body": "#ec8aa6", "shade": "#c95f83", "light": "#f7bccb", "belly": "#fdeee4",
             "line": "#b03a6a", "wing": "#d56d90", "wing_edge": "#a84a6f", "sleep": "#c0407a"},
}
BILL = "#f4a53a"
# The bill's edge, the legs and the greeting's marks meet the desktop, so their
# colours hold 3:1 against both desktops, and their lines are thick enough to
# stay at least a whole pixel wide at 112 px: thinner, they blend with the
# desktop and fade below 3:1 whatever their colour.
BILL_DARK = "#b8661b"
LEGS = "#b06a22"
LEG_WIDTH = 4.8
# The flight draws the bird at nine tenths of its size; toes as thin as the legs
# ended in a tip below 3:1 there.
TOE_WIDTH = 5.6
BILL_EDGE_WIDTH = 2.8
MARK_WIDTH = 4.2
EYE = "#1a1b2b"
CHEEK = "#f59aa9"


def landmarks(pose):
    marks = dict(STANDING)
    marks.update(CHANGES.get(pose, {}))
    return marks


def add(a, b, s=1.0):
    return (a[0] + b[0] * s, a[1] + b[1] * s)


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1])


def unit(v):
    n = math.hypot(v[0], v[1]) or 1.0
    return (v[0] / n, v[1] / n)


def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


# While the bowed pose is drawn, every point goes through the rig's bow bend
# (bow_offset), so that the bow art is the standing art bent exactly as the rig
# bends it and fades in over the bending bird without a second outline.
_WARP = None


def fmt(p):
    if _WARP is not None:
        p = _WARP(p)
    return f"{p[0]:.2f},{p[1]:.2f}"


def catmull_rom(points, per):
    """The closed Catmull-Rom curve through the points, sampled per points a span."""
    n = len(points)
    out = []
    for i in range(n):
        p0, p1, p2, p3 = points[i - 1], points[i], points[(i + 1) % n], points[(i + 2) % n]
        for k in range(per):
            t = k / per
            out.append(tuple(0.5 * (2 * p1[j] + (-p0[j] + p2[j]) * t + (2 * p0[j] - 5 * p1[j] + 4 * p2[j] - p3[j]) * t * t
                                    + (-p0[j] + 3 * p1[j] - 3 * p2[j] + p3[j]) * t * t * t) for j in (0, 1)))
    return out


def ellipse(centre, rx, ry, attributes):
    """An ellipse; bent as a path."""
    if _WARP is None:
        return f'<ellipse cx="{centre[0]:.2f}" cy="{centre[1]:.2f}" rx="{rx}" ry="{ry}" {attributes}/>'
    return f'<path d="{ellipse_path(centre, float(rx), float(ry))}" {attributes}/>'


def ellipse_path(centre, rx, ry):
    points = [add(centre, (rx * math.cos(2 * math.pi * i / 36), ry * math.sin(2 * math.pi * i / 36))) for i in range(36)]
    return smooth_closed(points)


def smooth_closed(points):
    """A closed Catmull-Rom curve through the points, as cubic Beziers; bent, a
    dense one, since bending only the control points of long spans would miss."""
    if _WARP is not None and len(points) < 24:
        points = catmull_rom(points, 6)
    n = len(points)
    d = f"M{fmt(points[0])}"
    for i in range(n):
        p0, p1, p2, p3 = points[i - 1], points[i], points[(i + 1) % n], points[(i + 2) % n]
        c1 = add(p1, sub(p2, p0), 1 / 6)
        c2 = add(p2, sub(p3, p1), -1 / 6)
        d += f" C{fmt(c1)} {fmt(c2)} {fmt(p2)}"
    return d + "Z"


def head_of(m):
    """Head centre and radius: frontal poses sit between the eyes, profiles behind the eye."""
    if m["far"] is not None:
        mid = lerp(m["eye"], m["far"], 0.5)
        centre = add(mid, (0, 7))
        return centre, 31.0
    toward_bill = unit(sub(m["bill"], m["eye"]))
    centre = add(m["eye"], toward_bill, -7)
    reach = math.hypot(*sub(m["bill"], centre)) - 6
    return centre, max(26.0, min(31.0, reach))


def body_ring(m):
    neck, wing, toes, tail = m["neck"], m["wings"], m["toes"], m["tail"]
    rump = lerp(wing, tail, 0.42)
    ring = [
        add(neck, (-18, -16)),
        add(wing, (-27, 4)),
        add(rump, (-1, 6)),
        add(toes, (-22, -16)),
        add(toes, (-4, -11)),
        add(toes, (18, -24)),
        add(neck, (38, 46)),
        add(neck, (26, 0)),
    ]
    # The body's top edge runs up under the head, which hides it: an edge just
    # below the head drew a line across the neck, a ball set on a body.
    centre, radius = head_of(m)
    tuck = lerp(lerp(ring[0], ring[-1], 0.5), centre, 0.45)
    if math.dist(tuck, centre) < radius - 6:
        ring.append(tuck)
    return ring


def tail_path(m):
    wing, tail = m["wings"], m["tail"]
    base = add(lerp(wing, tail, 0.42), (10, 6))
    along = unit(sub(tail, base))
    side = (-along[1], along[0])
    b1, b2 = add(base, side, 9), add(base, side, -9)
    t1, t2 = add(tail, side, 15), add(tail, side, -15)
    notch = add(tail, along, -3)
    return (f"M{fmt(b1)} L{fmt(t1)} Q{fmt(add(lerp(t1, notch, 0.5), along, 5))} {fmt(notch)} "
            f"Q{fmt(add(lerp(t2, notch, 0.5), along, 5))} {fmt(t2)} L{fmt(b2)} Z",
            [(lerp(base, tail, 0.35), lerp(base, tail, 0.95))])


def folded_wing(m, c):
    joint = m["wings"]
    tip = add(joint, (-44, 72))
    if m["tail"][0] < 40:  # leaning poses carry the wing further back
        tip = add(joint, (-62, 52))
    along = unit(sub(tip, joint))
    side = (along[1], -along[0])
    pts = [add(joint, side, -6), add(lerp(joint, tip, 0.3), side, 17), add(lerp(joint, tip, 0.75), side, 13),
           tip, add(lerp(joint, tip, 0.7), side, -10), add(lerp(joint, tip, 0.25), side, -13)]
    path = smooth_closed(pts)
    lines = ""
    for k in (0.45, 0.62, 0.8):
        a = add(lerp(joint, tip, k), side, 11 - k * 6)
        b = add(lerp(joint, tip, k + 0.12), side, -8)
        lines += f'<path d="M{fmt(a)} Q{fmt(add(lerp(a, b, 0.5), along, 4))} {fmt(b)}" fill="none" stroke="{c["wing_edge"]}" stroke-width="2.2" stroke-linecap="round"/>'
    return (f'<path d="{path}" fill="url(#wing)" stroke="{c["line"]}" stroke-width="3" stroke-linejoin="round"/>' + lines)


def spread_wing(joint, tip_dir, length, c, far=False):
    """A raised wing from its joint, fanned primaries at the end."""
    along = unit(tip_dir)
    side = (along[1], -along[0]) if not far else (-along[1], along[0])
    tip = add(joint, along, length)
    tip = add(joint, along, length * 0.62)
    fill = "url(#wing)" if not far else c["wing_edge"]
    feathers = ""
    # Primaries fan out from the hand, the outermost longest.
    for i, (w, ln) in enumerate(((-16, 0.98), (-4, 1.0), (8, 0.94), (19, 0.84), (28, 0.7))):
        start = add(lerp(joint, tip, 0.55), side, w * 0.9)
        end = add(add(joint, along, length * ln), side, w * 1.25 + 6)
        f_dir = unit(sub(end, start))
        f_side = (-f_dir[1], f_dir[0])
        pts = [add(start, f_side, 6), add(lerp(start, end, 0.6), f_side, 7), end,
               add(lerp(start, end, 0.6), f_side, -7), add(start, f_side, -6)]
        feathers += f'<path d="{smooth_closed(pts)}" fill="{c["wing_edge"]}" stroke="{c["line"]}" stroke-width="2.6" stroke-linejoin="round"/>'
    pts = [add(joint, side, 10), add(lerp(joint, tip, 0.5), side, 24), add(tip, side, 30),
           add(tip, along, 8), add(tip, side, -14), add(lerp(joint, tip, 0.5), side, -12), add(joint, side, -11)]
    path = smooth_closed(pts)
    coverts = ""
    for k in (0.35, 0.6):
        a = add(lerp(joint, tip, k), side, -10)
        b = add(lerp(joint, tip, k + 0.15), side, 22)
        coverts += f'<path d="M{fmt(a)} Q{fmt(add(lerp(a, b, 0.5), along, 6))} {fmt(b)}" fill="none" stroke="{c["wing_edge"] if not far else c["line"]}" stroke-width="2" stroke-linecap="round"/>'
    return feathers + f'<path d="{path}" fill="{fill}" stroke="{c["line"]}" stroke-width="3" stroke-linejoin="round"/>' + coverts


def stretched_wing(m, c):
    """The near wing held out down and back over the tail, its primaries fanned:
    the wing half of a wing-and-leg stretch. It lies along the folded wing's band,
    so the rig turns it whole."""
    joint = m["wings"]
    return spread_wing(add(joint, (4, 2)), WING_TIPS["stretch"], 118, c)


def half_open_wings(m, c, far):
    """Wings lifted half way: the near one held out behind the back, the far one's
    tip showing above it."""
    joint = m["wings"]
    if far:
        return spread_wing(add(joint, (22, -6)), (-0.55, -1), 62, c, far=True)
    return spread_wing(add(joint, (4, 0)), WING_TIPS["half-open"], 92, c)


def preen_coverts(m, c):
    """The folded wing's coverts parted and fanned around the bill's tip, where
    the bill works through them."""
    out = ""
    root = add(m["wings"], (-8, 14))
    reach = sub(m["bill"], root)
    # The feathers end around the bill's tip; its base stays in view.
    for angle, length in ((-0.55, 0.95), (-0.1, 1.08), (0.38, 0.95)):
        d = rotate(unit(reach), angle)
        end = add(root, d, math.hypot(*reach) * length)
        side = (-d[1], d[0])
        pts = [add(root, side, 4), add(lerp(root, end, 0.55), side, 5.5), end,
               add(lerp(root, end, 0.55), side, -5.5), add(root, side, -4)]
        out += (f'<path d="{smooth_closed(pts)}" fill="{c["wing"]}" stroke="{c["line"]}" stroke-width="2.2" '
                f'stroke-linejoin="round"/>')
    return out


def legs(m, c, stretched=False):
    toes = m["toes"]
    out = ""
    if stretched:
        # One leg reaches back along the tail, toes spread; the bird stands on the other.
        hip = add(toes, (-14, -22))
        foot = add(toes, (-60, -4))
        out += f'<path d="M{fmt(hip)} L{fmt(foot)}" stroke="{LEGS}" stroke-width="{LEG_WIDTH}" stroke-linecap="round"/>'
        for ty in (-6, 0, 6):
            out += f'<path d="M{fmt(foot)} L{fmt(add(foot, (-8, ty)))}" stroke="{LEGS}" stroke-width="{TOE_WIDTH}" stroke-linecap="round"/>'
        toes = add(toes, (6, 0))
        hip = add(toes, (-2, -20))
        out += f'<path d="M{fmt(hip)} L{fmt(toes)}" stroke="{LEGS}" stroke-width="{LEG_WIDTH}" stroke-linecap="round"/>'
        for tx in (-7, 0, 8):
            out += f'<path d="M{fmt(toes)} L{fmt(add(toes, (tx, 2.5)))}" stroke="{LEGS}" stroke-width="{TOE_WIDTH}" stroke-linecap="round"/>'
        return out
    for dx in (-7, 7):
        foot = add(toes, (dx, 0))
        hip = add(foot, (-2 + dx * 0.2, -20))
        out += f'<path d="M{fmt(hip)} L{fmt(foot)}" stroke="{LEGS}" stroke-width="{LEG_WIDTH}" stroke-linecap="round"/>'
        for tx in (-7, 0, 8):
            out += f'<path d="M{fmt(foot)} L{fmt(add(foot, (tx, 2.5)))}" stroke="{LEGS}" stroke-width="{TOE_WIDTH}" stroke-linecap="round"/>'
    return out


def eye(at, rx, ry, state, c):
    x, y = at
    if state == "open":
        return (f'<ellipse cx="{x}" cy="{y}" rx="{rx}" ry="{ry}" fill="{EYE}"/>'
                f'<circle cx="{x - rx * 0.3:.2f}" cy="{y - ry * 0.38:.2f}" r="{max(rx, ry) * 0.34:.2f}" fill="#ffffff"/>'
                f'<circle cx="{x + rx * 0.35:.2f}" cy="{y + ry * 0.4:.2f}" r="{max(rx, ry) * 0.13:.2f}" fill="#ffffff" opacity="0.8"/>')
    if state == "happy":  # the curved lid of a contented bird
        return (f'<path d="M{fmt((x - rx, y + 1))} Q{fmt((x, y - ry * 1.2))} {fmt((x + rx, y + 1))}" '
                f'fill="none" stroke="{EYE}" stroke-width="2.6" stroke-linecap="round"/>')
    return (f'<path d="M{x - rx:.2f},{y - 1:.2f} Q{x},{y + ry * 0.9:.2f} {x + rx:.2f},{y - 1:.2f}" '
            f'fill="none" stroke="{EYE}" stroke-width="2.6" stroke-linecap="round"/>')


def rotate(v, a):
    co, si = math.cos(a), math.sin(a)
    return (v[0] * co - v[1] * si, v[0] * si + v[1] * co)


def bill(m, centre, radius, opened):
    """The bill; open, as two mandibles apart with the mouth between them.

    Returns the SVG of the mouth, the upper and the lower mandible: the closed
    bill is all upper."""
    d = unit(sub(m["bill"], centre))
    # The bill grows from the head's edge even where the landmark lies beyond it.
    base = m["bill"] if m["far"] is not None else add(centre, d, radius + 2)
    side = (-d[1], d[0])  # towards the lower mandible
    tip = add(base, d, 11) if m["far"] is not None else add(m["bill"], d, 4)
    root1, root2 = add(add(base, side, 7.5), d, -4), add(add(base, side, -7.5), d, -4)
    if not opened:
        return ("", (f'<path d="M{fmt(root1)} Q{fmt(add(tip, side, 2))} {fmt(tip)} Q{fmt(add(tip, side, -2))} {fmt(root2)} Z" '
                 f'fill="{BILL}" stroke="{BILL_DARK}" stroke-width="{BILL_EDGE_WIDTH}" stroke-linejoin="round"/>'
                 f'<path d="M{fmt(lerp(root1, root2, 0.5))} L{fmt(add(tip, d, -2))}" stroke="{BILL_DARK}" stroke-width="1.2" opacity="0.7"/>'),
                "")
    reach = math.hypot(*sub(tip, lerp(root1, root2, 0.5)))
    hinge = lerp(root1, root2, 0.5)
    # Each mandible turns away from the other about the hinge.
    up_dir = unit(rotate(d, -0.42 * (1 if side[1] >= 0 else -1)))
    low_dir = unit(rotate(d, 0.5 * (1 if side[1] >= 0 else -1)))
    up_tip = add(hinge, up_dir, reach)
    low_tip = add(hinge, low_dir, reach * 0.82)
    up_side = (-up_dir[1], up_dir[0])
    low_side = (-low_dir[1], low_dir[0])
    upper_root = add(hinge, side, -7.5)
    lower_root = add(hinge, side, 6.5)
    mouth = (f'<path d="M{fmt(hinge)} L{fmt(add(up_tip, up_dir, -3))} L{fmt(add(low_tip, low_dir, -3))} Z" '
             f'fill="#b3473d" stroke="#8a3129" stroke-width="1.2" stroke-linejoin="round"/>')
    upper = (f'<path d="M{fmt(upper_root)} Q{fmt(add(up_tip, up_side, -2))} {fmt(up_tip)} '
             f'L{fmt(add(hinge, side, -0.8))} Z" fill="{BILL}" stroke="{BILL_DARK}" stroke-width="{BILL_EDGE_WIDTH}" stroke-linejoin="round"/>')
    lower = (f'<path d="M{fmt(lower_root)} Q{fmt(add(low_tip, low_side, 2))} {fmt(low_tip)} '
             f'L{fmt(add(hinge, side, 0.8))} Z" fill="{BILL}" stroke="{BILL_DARK}" stroke-width="{BILL_EDGE_WIDTH}" stroke-linejoin="round"/>')
    return mouth, upper, lower


_BOW = None


_GRID = {}
BOW_GRID = 64  # the rig's finest grid (painting.js), over which it spreads the bend


def bow_offset(at):
    """Where the rig moves a point of the standing bird (250 units) at full bow: the
    bow mesh's smoothed bend taken at the corners of the rig's grid and spread linearly over
    each of its triangles, as the rig draws it, so that the two agree also where a
    cell straddles the mesh's edge."""
    n = BOW_GRID
    fx, fy = at[0] / 250 * n, at[1] / 250 * n
    i, j = min(n - 1, max(0, int(math.floor(fx)))), min(n - 1, max(0, int(math.floor(fy))))
    u, v = fx - i, fy - j

    def corner(ci, cj):
        if (ci, cj) not in _GRID:
            _GRID[(ci, cj)] = smooth_offset(ci / n, cj / n)
        return _GRID[(ci, cj)]

    a, b, c, d = corner(i, j), corner(i + 1, j), corner(i, j + 1), corner(i + 1, j + 1)
    if u + v <= 1:
        return tuple(a[k] + u * (b[k] - a[k]) + v * (c[k] - a[k]) for k in (0, 1))
    return tuple(d[k] + (1 - u) * (c[k] - d[k]) + (1 - v) * (b[k] - d[k]) for k in (0, 1))


# The rig spreads the mesh's bend smoothly (painting.js): the mesh's bend on a
# lattice of BOW_LATTICE cells over the painting, blurred by BOW_BLUR cells, and
# taken between the lattice's points linearly. Linear within each triangle of
# the mesh, the bend put corners into the bowed head's outline.
BOW_LATTICE = 128
BOW_BLUR = 3.3
_FIELD = None


def smooth_field():
    global _FIELD
    if _FIELD is None:
        m = BOW_LATTICE + 1
        field = [[mesh_offset((i / BOW_LATTICE * 250, j / BOW_LATTICE * 250)) for i in range(m)] for j in range(m)]
        radius = math.ceil(3 * BOW_BLUR)
        weights = [math.exp(-(k * k) / (2 * BOW_BLUR * BOW_BLUR)) for k in range(-radius, radius + 1)]
        total = sum(weights)
        weights = [w / total for w in weights]

        def at(f, i, j):
            return f[min(m - 1, max(0, j))][min(m - 1, max(0, i))]

        for di, dj in ((1, 0), (0, 1)):
            out = []
            for j in range(m):
                row = []
                for i in range(m):
                    x = y = 0.0
                    for k in range(-radius, radius + 1):
                        w = weights[k + radius]
                        p = at(field, i + k * di, j + k * dj)
                        x += w * p[0]
                        y += w * p[1]
                    row.append((x, y))
                out.append(row)
            field = out
        _FIELD = field
    return _FIELD


def smooth_offset(x, y):
    """The smoothed bend at (x, y), fractions of the painting, in 250 units."""
    field = smooth_field()
    fx = min(BOW_LATTICE, max(0.0, x * BOW_LATTICE))
    fy = min(BOW_LATTICE, max(0.0, y * BOW_LATTICE))
    i, j = min(BOW_LATTICE - 1, int(math.floor(fx))), min(BOW_LATTICE - 1, int(math.floor(fy)))
    u, v = fx - i, fy - j
    return tuple((1 - v) * ((1 - u) * field[j][i][c] + u * field[j][i + 1][c])
                 + v * ((1 - u) * field[j + 1][i][c] + u * field[j + 1][i + 1][c]) for c in (0, 1))


def mesh_offset(at):
    """Where the bow mesh itself moves a point of the standing bird (250 units) at full bow."""
    global _BOW
    if _BOW is None:
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "bow-landmarks.json")) as f:
            design = json.load(f)
        rest = [tuple(p["rest"]) for p in design["points"]]
        bent = [tuple(p["bent"]) for p in design["points"]]
        _BOW = (rest, bent, mesh.triangulate(rest))
    rest, bent, triangles = _BOW
    k = 908 / 1375
    sx, sy = (1024 * at[0] / 250 - 174) / k, (1024 * at[1] / 250 + 8.47054545) / k
    if sy > 750 or sx < 0 or sx > 1024:
        return (0.0, 0.0)
    for a, b, c in triangles:
        (ax, ay), (bx, by), (cx, cy) = rest[a], rest[b], rest[c]
        det = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy)
        if abs(det) < 1e-9:
            continue
        l1 = ((by - cy) * (sx - cx) + (cx - bx) * (sy - cy)) / det
        l2 = ((cy - ay) * (sx - cx) + (ax - cx) * (sy - cy)) / det
        l3 = 1 - l1 - l2
        if min(l1, l2, l3) < -1e-6:
            continue
        dx = sum(w * (bent[i][0] - rest[i][0]) for w, i in ((l1, a), (l2, b), (l3, c)))
        dy = sum(w * (bent[i][1] - rest[i][1]) for w, i in ((l1, a), (l2, b), (l3, c)))
        return (dx * k / 1024 * 250, dy * k / 1024 * 250)
    return (0.0, 0.0)


def head_shape(centre, radius, pose, attributes):
    """The head's circle; bent with the rest while the bowed pose is drawn."""
    if _WARP is None:
        return f'<circle cx="{centre[0]:.2f}" cy="{centre[1]:.2f}" r="{radius}" {attributes}/>'
    return f'<path d="{ellipse_path(centre, radius, radius)}" {attributes}/>'


def bird(pose, c, layer="all", open_bill=False, uid="", only=None):
    """The SVG body (no <svg> wrapper) of one pose. Layers serve the flight atlas;
    uid keeps the clip ids of several birds in one picture apart.

    only picks one kind of part, for the art's checks: "outline" (the outlined
    body and head, filled solid), "inner" (what must lie inside that outline),
    "upper-bill", "lower-bill", "wing" (the near wing, and the far one where
    it shows), "legs" or "coverts" (the preening bird's parted feathers).

    The bowed pose is the standing bird with happy eyes, bent through the bow mesh."""
    global _WARP
    if pose != "bow":
        return _bird(pose, c, layer, open_bill, uid, only)
    _WARP = lambda q: add(q, bow_offset(q))  # noqa: E731
    try:
        return _bird(pose, c, layer, open_bill, uid, only)
    finally:
        _WARP = None


def defs(c, uid):
    return (f'<defs>'
            f'<radialGradient id="plume" cx="0.35" cy="0.28" r="0.8">'
            f'<stop offset="0" stop-color="{c["light"]}"/><stop offset="0.45" stop-color="{c["body"]}"/>'
            f'<stop offset="1" stop-color="{c["shade"]}"/></radialGradient>'
            f'<radialGradient id="crown" cx="0.38" cy="0.3" r="0.75">'
            f'<stop offset="0" stop-color="{c["light"]}"/><stop offset="0.5" stop-color="{c["body"]}"/>'
            f'<stop offset="1" stop-color="{c["shade"]}"/></radialGradient>'
            f'<linearGradient id="wing" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{c["wing"]}"/><stop offset="1" stop-color="{c["wing_edge"]}"/></linearGradient>'
            f'<radialGradient id="bellyg" cx="0.45" cy="0.35" r="0.7">'
            f'<stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="{c["belly"]}"/></radialGradient>'
            f'</defs>')


def _bird(pose, c, layer, open_bill, uid, only):
    m = landmarks("idle" if pose == "bow" else pose)
    centre, radius = head_of(m)
    spread = pose == "all-done"
    parts = []  # (kind, svg)

    def add_part(kind, text):
        parts.append((kind, text))

    far_joint = FAR_WING_JOINT
    if spread and layer in ("all", "far"):
        add_part(None, spread_wing(far_joint, (0.55, -1), 92, c, far=True))
    if layer in ("all", "body", "head"):
        def head(attributes, r=radius):
            return head_shape(centre, r, pose, attributes)

        if layer != "head":
            if pose == "half-open":
                add_part("wing", half_open_wings(m, c, far=True))
            tail, _ = tail_path(m)
            add_part(None, f'<path d="{tail}" fill="url(#wing)" stroke="{c["line"]}" stroke-width="3" stroke-linejoin="round"/>')
            add_part("legs", legs(m, c, stretched=pose == "stretch"))
            # The head's outline lies under the body, which covers it where the
            # two meet: head and body read as one bird, not a ball set on a body.
            if _WARP is None:
                add_part(None, head(f'fill="none" stroke="{c["line"]}" stroke-width="6.4"'))
            else:
                # Bent, the outline is a ring whose width bends with the head, as the rig's does.
                ring = ellipse_path(centre, radius + 3.2, radius + 3.2) + ellipse_path(centre, radius - 3.2, radius - 3.2)
                add_part(None, f'<path d="{ring}" fill="{c["line"]}" fill-rule="evenodd"/>')
            ring = body_ring(m)
            body = smooth_closed(ring)
            add_part(None, f'<path d="{body}" fill="url(#plume)" stroke="{c["line"]}" stroke-width="3.2" stroke-linejoin="round"/>')
            add_part("outline", f'<path d="{body}" fill="#000" stroke="#000" stroke-width="3.2"/>')
            # The pale breast, kept inside the body's outline.
            chest = add(lerp(m["neck"], m["toes"], 0.45), (14, 0))
            add_part("inner", f'<clipPath id="bodyclip{uid}"><path d="{body}"/></clipPath>'
                     + ellipse(chest, "30", f'{max(20, (m["toes"][1] - m["neck"][1]) * 0.42):.2f}',
                             f'fill="url(#bellyg)" clip-path="url(#bodyclip{uid})"'))
            add_part(None, f'<path d="{body}" fill="none" stroke="{c["line"]}" stroke-width="3.2" stroke-linejoin="round"/>')
            if pose == "stretch":
                add_part("wing", stretched_wing(m, c))
            elif pose == "half-open":
                add_part("wing", half_open_wings(m, c, far=False))
            elif pose != "preen" and not spread:
                add_part("wing", folded_wing(m, c))
            add_part(None, head('fill="url(#crown)"'))
        else:
            add_part(None, head(f'fill="url(#crown)" stroke="{c["line"]}" stroke-width="3.2"'))
        add_part("outline", head('fill="#000" stroke="#000" stroke-width="3.2"'))
        # A soft face patch around the eyes and the throat.
        face = lerp(m["eye"], m["bill"], 0.45)
        add_part("inner", f'<clipPath id="headclip{uid}">{head("", radius - 1.6)}</clipPath>'
                 + ellipse(add(face, (0, 10)), f"{radius * 0.62:.2f}", f"{radius * 0.5:.2f}",
                         f'fill="{c["belly"]}" opacity="0.9" clip-path="url(#headclip{uid})"'))
        # A little crest tuft for character.
        tuft_centre, tuft_bill = centre, m["bill"]
        top = add(tuft_centre, unit(sub(tuft_centre, tuft_bill)), radius - 2)
        tuft_dir = unit(sub(top, tuft_centre))
        t1 = add(top, tuft_dir, 10)
        t2 = add(add(top, tuft_dir, 7), (8, 2))
        tuft = [add(top, (-6, 2)), add(t1, (-4, -2)), t1, add(top, (2, -2)), t2, add(top, (6, 0)), add(top, (8, 4))]
        tuft = [fmt(q) for q in tuft]
        add_part(None, f'<path d="M{tuft[0]} Q{tuft[1]} {tuft[2]} Q{tuft[3]} {tuft[4]} '
                 f'Q{tuft[5]} {tuft[6]}" fill="{c["body"]}" stroke="{c["line"]}" stroke-width="2.4" stroke-linejoin="round"/>')
        state = "open"
        if pose in ("asleep", "closed"):
            state = "shut"
        if pose == "bow":
            state = "happy"
        cheek = add(m["eye"], (-4 if m["far"] is not None else -6, 13))
        add_part("inner", ellipse(cheek, "6.5", "4", f'fill="{CHEEK}" opacity="0.75"'))
        if m["far"] is not None:
            add_part("inner", eye(m["far"], *FAR_EYE, state, c))
        add_part("inner", eye(m["eye"], *NEAR_EYE, state, c))
        mouth, upper, lower = bill(m, centre, radius, open_bill)
        add_part(None, mouth)
        add_part("lower-bill", lower)
        add_part("upper-bill", upper)
        if pose == "preen":
            # Drawn over the bill, so that its tip disappears among the feathers.
            add_part("wing", folded_wing(m, c))
            add_part("coverts", preen_coverts(m, c))
        if pose == "deliverables":
            # A small parcel under the near wing tip.
            add_part(None, f'<rect x="150" y="176" width="34" height="26" rx="3" fill="#f3d9a4" stroke="#7a5a2a" stroke-width="2.4"/>'
                     f'<path d="M150,183 L184,183 M167,176 L167,202" stroke="#c0483d" stroke-width="2.6"/>')
        if pose == "asleep":
            # Drawn with a stroke of their own colour, so that the small letters stay
            # solid, not a faint antialiased thread, at 112 px.
            z = f'font-family="sans-serif" font-weight="bold" fill="{c["sleep"]}" stroke="{c["sleep"]}" stroke-width="1.4" stroke-linejoin="round"'
            add_part(None, f'<text x="178" y="70" font-size="22" {z}>z</text><text x="196" y="48" font-size="16" {z}>z</text>')
        if pose == "new-items":
            for a, b in (((205, 40), (220, 30)), ((208, 58), (226, 58)), ((203, 76), (218, 86))):
                add_part(None, f'<path d="M{fmt(a)} L{fmt(b)}" stroke="{BILL_DARK}" stroke-width="{MARK_WIDTH}" stroke-linecap="round"/>')
    if spread and layer in ("all", "near"):
        add_part(None, spread_wing(m["wings"], (-0.62, -1), 96, c))
    if only is None:
        return "".join(text for kind, text in parts if kind != "outline")
    return "".join(text for kind, text in parts if kind == only)


def svg(width, height, view, content, c):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" viewBox="{view}">'
            f'{defs(c, "")}{content}</svg>\n')


def pose_svg(pose, c, only=None):
    if pose == "flight-wings":
        tiles = [("near", 0, 0, "all-done", False), ("far", 250, 0, "all-done", False),
                 ("body", 0, 250, "all-done", False), ("all", 250, 250, "idle", True)]
        content = ""
        for layer, x, y, p, opened in tiles:
            content += (f'<svg x="{x}" y="{y}" width="250" height="250" viewBox="0 0 250 250">'
                        f'{bird(p, c, layer, opened, uid=layer, only=only)}</svg>')
        return svg(500, 500, "0 0 500 500", content, c)
    return svg(250, 250, "0 0 250 250", bird(pose, c, only=only), c)


def head_svg(c, view):
    return svg(100, 100, view, bird("idle", c, "head"), c)
