"""The bird's poses as vector drawings on a 250-unit square (x right, y down).

Every shape is placed from the pose's landmarks, so the art and the rig's
landmark table agree by construction.
"""

import math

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

# The far wing's joint on the spread pose, as the rig pivots it.
FAR_WING_JOINT = (306 / 420 * 250, 175 / 420 * 250)

COLORWAYS = {
    "blue": {"body": "#5b9be0", "shade": "#3a73bd", "light": "#9cc7f2", "belly": "#fbeed5",
             "line": "#1d3557", "wing": "#3f7fcb", "wing_edge": "#2a5c9e"},
    "green": {"body": "#6cbf62", "shade": "#43934a", "light": "#a9dc95", "belly": "#f8f0cf",
              "line": "#1e4a2a", "wing": "#4f9f4f", "wing_edge": "#357a3b"},
    "rose": {"body": "#ec8aa6", "shade": "#c95f83", "light": "#f7bccb", "belly": "#fdeee4",
             "line": "#5e2140", "wing": "#d56d90", "wing_edge": "#a84a6f"},
}
BILL = "#f4a53a"
BILL_DARK = "#c9781f"
LEGS = "#c7843f"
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


def fmt(p):
    return f"{p[0]:.2f},{p[1]:.2f}"


def smooth_closed(points):
    """A closed Catmull-Rom curve through the points, as cubic Beziers."""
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
    return [
        add(neck, (-18, -16)),
        add(wing, (-27, 4)),
        add(rump, (-1, 6)),
        add(toes, (-22, -16)),
        add(toes, (-4, -11)),
        add(toes, (18, -24)),
        add(neck, (38, 46)),
        add(neck, (26, 0)),
    ]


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


def legs(m, c):
    toes = m["toes"]
    out = ""
    for dx in (-7, 7):
        foot = add(toes, (dx, 0))
        hip = add(foot, (-2 + dx * 0.2, -20))
        out += f'<path d="M{fmt(hip)} L{fmt(foot)}" stroke="{LEGS}" stroke-width="3.4" stroke-linecap="round"/>'
        for tx in (-7, 0, 8):
            out += f'<path d="M{fmt(foot)} L{fmt(add(foot, (tx, 2.5)))}" stroke="{LEGS}" stroke-width="2.8" stroke-linecap="round"/>'
    return out


def eye(at, rx, ry, state, c):
    x, y = at
    if state == "open":
        return (f'<ellipse cx="{x}" cy="{y}" rx="{rx}" ry="{ry}" fill="{EYE}"/>'
                f'<circle cx="{x - rx * 0.3:.2f}" cy="{y - ry * 0.38:.2f}" r="{max(rx, ry) * 0.34:.2f}" fill="#ffffff"/>'
                f'<circle cx="{x + rx * 0.35:.2f}" cy="{y + ry * 0.4:.2f}" r="{max(rx, ry) * 0.13:.2f}" fill="#ffffff" opacity="0.8"/>')
    if state == "happy":  # the curved lid of a contented bird
        return (f'<path d="M{x - rx:.2f},{y + 1:.2f} Q{x},{y - ry * 1.2:.2f} {x + rx:.2f},{y + 1:.2f}" '
                f'fill="none" stroke="{EYE}" stroke-width="2.6" stroke-linecap="round"/>')
    return (f'<path d="M{x - rx:.2f},{y - 1:.2f} Q{x},{y + ry * 0.9:.2f} {x + rx:.2f},{y - 1:.2f}" '
            f'fill="none" stroke="{EYE}" stroke-width="2.6" stroke-linecap="round"/>')


def bill(m, centre, radius, opened):
    d = unit(sub(m["bill"], centre))
    # The bill grows from the head's edge even where the landmark lies beyond it.
    base = m["bill"] if m["far"] is not None else add(centre, d, radius + 2)
    side = (-d[1], d[0])
    tip = add(base, d, 11) if m["far"] is not None else add(m["bill"], d, 4)
    root1, root2 = add(add(base, side, 7.5), d, -4), add(add(base, side, -7.5), d, -4)
    if not opened:
        return (f'<path d="M{fmt(root1)} Q{fmt(add(tip, side, 2))} {fmt(tip)} Q{fmt(add(tip, side, -2))} {fmt(root2)} Z" '
                f'fill="{BILL}" stroke="{BILL_DARK}" stroke-width="1.8" stroke-linejoin="round"/>'
                f'<path d="M{fmt(lerp(root1, root2, 0.5))} L{fmt(add(tip, d, -2))}" stroke="{BILL_DARK}" stroke-width="1.2" opacity="0.7"/>')
    down = (0.0, 1.0)
    low_tip = add(add(base, d, 8), down, 9)
    mouth = add(base, down, 4)
    return (f'<path d="M{fmt(root1)} L{fmt(mouth)} L{fmt(root2)} L{fmt(low_tip)} Z" fill="#b3473d" stroke="{BILL_DARK}" stroke-width="1.6" stroke-linejoin="round"/>'
            f'<path d="M{fmt(root2)} Q{fmt(add(low_tip, side, -3))} {fmt(low_tip)} L{fmt(mouth)} Z" fill="{BILL}" stroke="{BILL_DARK}" stroke-width="1.6" stroke-linejoin="round"/>'
            f'<path d="M{fmt(root1)} Q{fmt(add(tip, side, 2))} {fmt(add(tip, down, -2))} L{fmt(mouth)} Z" '
            f'fill="{BILL}" stroke="{BILL_DARK}" stroke-width="1.8" stroke-linejoin="round"/>')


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


def bird(pose, c, layer="all", open_bill=False):
    """The SVG body (no <svg> wrapper) of one pose. Layers serve the flight atlas."""
    m = landmarks(pose)
    centre, radius = head_of(m)
    spread = pose == "all-done"
    out = ""
    far_joint = FAR_WING_JOINT
    if spread and layer in ("all", "far"):
        out += spread_wing(far_joint, (0.55, -1), 92, c, far=True)
    if layer in ("all", "body", "head"):
        tail, _ = tail_path(m)
        if layer == "head":
            out = ""
        else:
            out += f'<path d="{tail}" fill="url(#wing)" stroke="{c["line"]}" stroke-width="3" stroke-linejoin="round"/>'
            out += legs(m, c)
            ring = body_ring(m)
            body = smooth_closed(ring)
            out += f'<path d="{body}" fill="url(#plume)" stroke="{c["line"]}" stroke-width="3.2" stroke-linejoin="round"/>'
            # The pale breast, kept inside the body's outline.
            chest = add(lerp(m["neck"], m["toes"], 0.45), (14, 0))
            out += f'<clipPath id="bodyclip"><path d="{body}"/></clipPath>'
            out += (f'<ellipse cx="{chest[0]:.2f}" cy="{chest[1]:.2f}" rx="30" ry="{max(20, (m["toes"][1] - m["neck"][1]) * 0.42):.2f}" '
                    f'fill="url(#bellyg)" clip-path="url(#bodyclip)"/>')
            out += f'<path d="{body}" fill="none" stroke="{c["line"]}" stroke-width="3.2" stroke-linejoin="round"/>'
            if not spread:
                out += folded_wing(m, c)
        # Head.
        out += f'<circle cx="{centre[0]:.2f}" cy="{centre[1]:.2f}" r="{radius}" fill="url(#crown)" stroke="{c["line"]}" stroke-width="3.2"/>'
        # A soft face patch around the eyes and the throat.
        face = lerp(m["eye"], m["bill"], 0.45)
        out += f'<clipPath id="headclip"><circle cx="{centre[0]:.2f}" cy="{centre[1]:.2f}" r="{radius - 1.6}"/></clipPath>'
        out += (f'<ellipse cx="{face[0]:.2f}" cy="{face[1] + 10:.2f}" rx="{radius * 0.62:.2f}" ry="{radius * 0.5:.2f}" '
                f'fill="{c["belly"]}" opacity="0.9" clip-path="url(#headclip)"/>')
        # A little crest tuft for character.
        top = add(centre, unit(sub(centre, m["bill"])), radius - 2)
        tuft_dir = unit(sub(top, centre))
        t1 = add(top, tuft_dir, 10)
        t2 = add(add(top, tuft_dir, 7), (8, 2))
        out += (f'<path d="M{fmt(add(top, (-6, 2)))} Q{fmt(add(t1, (-4, -2)))} {fmt(t1)} Q{fmt(add(top, (2, -2)))} {fmt(t2)} '
                f'Q{fmt(add(top, (6, 0)))} {fmt(add(top, (8, 4)))}" fill="{c["body"]}" stroke="{c["line"]}" stroke-width="2.4" stroke-linejoin="round"/>')
        state = "open"
        if pose in ("asleep", "closed"):
            state = "shut"
        if pose == "bow":
            state = "happy"
        cheek = add(m["eye"], (-4 if m["far"] is not None else -6, 13))
        out += f'<ellipse cx="{cheek[0]:.2f}" cy="{cheek[1]:.2f}" rx="6.5" ry="4" fill="{CHEEK}" opacity="0.75"/>'
        if m["far"] is not None:
            out += eye(m["far"], 4.2, 6.4, state, c)
        out += eye(m["eye"], 8.0, 9.0, state, c)
        out += bill(m, centre, radius, open_bill)
        if pose == "deliverables":
            # A small parcel under the near wing tip.
            out += (f'<rect x="150" y="176" width="34" height="26" rx="3" fill="#f3d9a4" stroke="#7a5a2a" stroke-width="2.4"/>'
                    f'<path d="M150,183 L184,183 M167,176 L167,202" stroke="#c0483d" stroke-width="2.6"/>')
        if pose == "asleep":
            out += (f'<text x="178" y="70" font-family="sans-serif" font-weight="bold" font-size="22" fill="{c["line"]}" opacity="0.7">z</text>'
                    f'<text x="196" y="48" font-family="sans-serif" font-weight="bold" font-size="15" fill="{c["line"]}" opacity="0.55">z</text>')
        if pose == "new-items":
            for a, b in (((205, 40), (220, 30)), ((208, 58), (226, 58)), ((203, 76), (218, 86))):
                out += f'<path d="M{fmt(a)} L{fmt(b)}" stroke="{BILL_DARK}" stroke-width="3.4" stroke-linecap="round"/>'
    if spread and layer in ("all", "near"):
        out += spread_wing(m["wings"], (-0.62, -1), 96, c)
    return out


def svg(width, height, view, content, c):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" viewBox="{view}">'
            f'{defs(c, "")}{content}</svg>\n')


def pose_svg(pose, c):
    if pose == "flight-wings":
        tiles = [("near", 0, 0, "all-done", False), ("far", 250, 0, "all-done", False),
                 ("body", 0, 250, "all-done", False), ("all", 250, 250, "idle", True)]
        content = ""
        for layer, x, y, p, opened in tiles:
            content += (f'<svg x="{x}" y="{y}" width="250" height="250" viewBox="0 0 250 250">'
                        f'{bird(p, c, layer, opened).replace("clip", "clip" + layer)}</svg>')
        return svg(500, 500, "0 0 500 500", content, c)
    return svg(250, 250, "0 0 250 250", bird(pose, c), c)


def head_svg(c, view):
    return svg(100, 100, view, bird("idle", c, "head"), c)
