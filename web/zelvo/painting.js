// The bird rig: one painted pose drawn as a bent 64 x 64 mesh on WebGL2.
// Defines globalThis.ZelvoPainting { Rig, poses }.
(() => {
  'use strict';
  if (globalThis.ZelvoPainting) return;

  const STANDING = {
    eye: [146, 51], far: [177, 43], neck: [147, 95], bill: [172, 63],
    wings: [126.19, 104.76], toes: [129, 212], tail: [51, 212],
  };
  const CHANGES = {
    idle: {}, deliverables: {}, 'new-items': {}, 'all-done': { spread: true }, closed: {}, bow: {},
    fetching: { eye: [153, 52], far: [184, 49], bill: [178, 65] },
    asleep: { eye: [143, 91], far: [127, 91], bill: [131, 102] },
    pickup: { eye: [193, 194], bill: [187, 223], neck: [160, 160], wings: [119, 136], tail: [18, 201], toes: [128, 223] },
    preen: { eye: [140, 77], bill: [122, 105], neck: [151, 113], wings: [112, 112] },
    'half-open': { eye: [180, 85], bill: [209, 101], neck: [165, 120], wings: [114, 125], tail: [15, 217] },
    stretch: { eye: [175, 62], bill: [207, 79], neck: [174, 100], wings: [120, 110], toes: [168, 221], tail: [26, 213] },
  };
  const WING_TIPS = { stretch: [-72, 69], 'half-open': [-79, -31] };
  const poses = {};
  for (const [name, change] of Object.entries(CHANGES)) {
    const pose = { spread: !!change.spread };
    for (const key of Object.keys(STANDING)) {
      const at = change[key] || STANDING[key];
      pose[key] = Object.freeze([at[0] / 250, at[1] / 250]);
    }
    // Where the painted wing ends: leaning poses carry it further back, and the
    // stretch and the half-open wings hold it out (tools/bird-art/poses.py).
    const tip = WING_TIPS[name] || (pose.tail[0] < 40 / 250 ? [-62, 52] : [-44, 72]);
    pose.wingTip = Object.freeze([pose.wings[0] + tip[0] / 250, pose.wings[1] + tip[1] / 250]);
    poses[name] = Object.freeze(pose);
  }
  Object.freeze(poses);
  const UNIT_VIEW = Object.freeze([0, 0, 1, 1]);
  // Room around the painting for the open wings of the flight.
  const FLIGHT_VIEW = Object.freeze([-0.3, -0.22, 1.34, 1.06]);

  // The grid's finest density; smaller birds take fewer cells, since on a software
  // renderer every tiny triangle costs a whole block of fragments.
  const GRID = 64;
  const CELL_PX = 5;
  const K = 908 / 1375;
  const grids = new Map();

  // Where the bow mesh bends the unit point (x, y), in unit coordinates.
  function bowOffset(mesh, x, y) {
    const sx = (1024 * x - 174) / K;
    const sy = (1024 * y + 8.47054545) / K;
    if (!mesh || sy > 750 || sx < 0 || sx > 1024) return [0, 0];
    const p = mesh.points;
    const t = mesh.triangles;
    for (let i = 0; i < t.length; i += 3) {
      const a = t[i] * 4, b = t[i + 1] * 4, c = t[i + 2] * 4;
      const det = (p[b + 1] - p[c + 1]) * (p[a] - p[c]) + (p[c] - p[b]) * (p[a + 1] - p[c + 1]);
      if (Math.abs(det) < 1e-9) continue;
      const l1 = ((p[b + 1] - p[c + 1]) * (sx - p[c]) + (p[c] - p[b]) * (sy - p[c + 1])) / det;
      const l2 = ((p[c + 1] - p[a + 1]) * (sx - p[c]) + (p[a] - p[c]) * (sy - p[c + 1])) / det;
      const l3 = 1 - l1 - l2;
      if (l1 < -1e-6 || l2 < -1e-6 || l3 < -1e-6) continue;
      const dx = l1 * (p[a + 2] - p[a]) + l2 * (p[b + 2] - p[b]) + l3 * (p[c + 2] - p[c]);
      const dy = l1 * (p[a + 3] - p[a + 1]) + l2 * (p[b + 3] - p[b + 1]) + l3 * (p[c + 3] - p[c + 1]);
      return [dx * K / 1024, dy * K / 1024];
    }
    return [0, 0];
  }

  // The bend spread smoothly: the mesh bends each of its triangles linearly, and
  // the kinks along their edges showed as corners in the bowed head's outline.
  // The mesh's bend is taken on a fine lattice over the painting and blurred
  // (tools/bird-art/poses.py bends the bowed art the same way).
  const BOW_LATTICE = 128;
  const BOW_BLUR = 3.3; // lattice cells
  let bowField = null;

  function blurKernel() {
    const radius = Math.ceil(3 * BOW_BLUR);
    const weights = [];
    for (let k = -radius; k <= radius; k++) weights.push(Math.exp(-(k * k) / (2 * BOW_BLUR * BOW_BLUR)));
    const total = weights.reduce((a, b) => a + b, 0);
    return { radius, weights: weights.map((w) => w / total) };
  }

  function smoothBow(mesh) {
    if (bowField) return bowField;
    const m = BOW_LATTICE + 1;
    let field = new Float64Array(m * m * 2);
    for (let j = 0; j < m; j++) {
      for (let i = 0; i < m; i++) field.set(bowOffset(mesh, i / BOW_LATTICE, j / BOW_LATTICE), (j * m + i) * 2);
    }
    const { radius, weights } = blurKernel();
    for (const [di, dj] of [[1, 0], [0, 1]]) {
      const out = new Float64Array(field.length);
      for (let j = 0; j < m; j++) {
        for (let i = 0; i < m; i++) {
          let x = 0, y = 0;
          for (let k = -radius; k <= radius; k++) {
            const si = Math.min(m - 1, Math.max(0, i + k * di));
            const sj = Math.min(m - 1, Math.max(0, j + k * dj));
            const w = weights[k + radius];
            x += w * field[(sj * m + si) * 2];
            y += w * field[(sj * m + si) * 2 + 1];
          }
          out[(j * m + i) * 2] = x;
          out[(j * m + i) * 2 + 1] = y;
        }
      }
      field = out;
    }
    bowField = field;
    return field;
  }

  function smoothBowOffset(mesh, x, y) {
    if (!mesh) return [0, 0];
    const field = smoothBow(mesh);
    const m = BOW_LATTICE + 1;
    const fx = Math.min(BOW_LATTICE, Math.max(0, x * BOW_LATTICE));
    const fy = Math.min(BOW_LATTICE, Math.max(0, y * BOW_LATTICE));
    const i = Math.min(BOW_LATTICE - 1, Math.floor(fx)), j = Math.min(BOW_LATTICE - 1, Math.floor(fy));
    const u = fx - i, v = fy - j;
    const at = (ci, cj, c) => field[(cj * m + ci) * 2 + c];
    const mix2 = (c) => (1 - v) * ((1 - u) * at(i, j, c) + u * at(i + 1, j, c))
      + v * ((1 - u) * at(i, j + 1, c) + u * at(i + 1, j + 1, c));
    return [mix2(0), mix2(1)];
  }

  // Cells per side for a bird drawn px device pixels wide: 16 to 64, in steps of 8.
  function cellsFor(px) {
    return Math.min(GRID, Math.max(16, 8 * Math.ceil(px / (8 * CELL_PX))));
  }

  // The grid of n cells per side is the same for every rig: positions, bow offsets and indices.
  function grid(n) {
    if (grids.has(n)) return grids.get(n);
    const mesh = globalThis.ZelvoBowMesh;
    const m = n + 1;
    const vertices = new Float32Array(m * m * 4);
    for (let j = 0; j < m; j++) {
      for (let i = 0; i < m; i++) {
        const x = i / n, y = j / n;
        const [bx, by] = smoothBowOffset(mesh, x, y);
        vertices.set([x, y, bx, by], (j * m + i) * 4);
      }
    }
    const indices = new Uint16Array(n * n * 6);
    let k = 0;
    for (let j = 0; j < n; j++) {
      for (let i = 0; i < n; i++) {
        const a = j * m + i, b = a + 1, c = a + m, d = c + 1;
        indices.set([a, c, b, b, c, d], k);
        k += 6;
      }
    }
    const made = { vertices, indices };
    grids.set(n, made);
    return made;
  }

  // The cells of the n-cell grid where the image shows anything, with ROOM cells
  // around them for the coarser mip levels of squeezed cells, or null when its pixels cannot be read. At rest every cell
  // is drawn from its own part of the image, so the rest draw nothing: on a
  // software renderer they cost a frame of a large bird nearly half its time.
  const ROOM = 2;
  function shownCells(image, n) {
    // Every pixel of the image counts: scaled down, its faintest edges round to nothing.
    const side = Math.max(4 * n, Math.min(1024, image.naturalWidth || image.width || 0));
    let pixels;
    try {
      const canvas = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(side, side)
        : Object.assign(document.createElement('canvas'), { width: side, height: side });
      const g = canvas.getContext('2d', { willReadFrequently: true });
      g.drawImage(image, 0, 0, side, side);
      pixels = g.getImageData(0, 0, side, side).data;
    } catch {
      return null;
    }
    const shown = new Uint8Array(n * n);
    for (let y = 0; y < side; y++) {
      for (let x = 0; x < side; x++) {
        if (pixels[(y * side + x) * 4 + 3]) shown[Math.floor(y * n / side) * n + Math.floor(x * n / side)] = 1;
      }
    }
    const m = n + 1;
    const indices = [];
    for (let j = 0; j < n; j++) {
      for (let i = 0; i < n; i++) {
        let near = 0;
        for (let dj = -ROOM; dj <= ROOM && !near; dj++) {
          for (let di = -ROOM; di <= ROOM && !near; di++) {
            const ci = i + di, cj = j + dj;
            near = ci >= 0 && cj >= 0 && ci < n && cj < n ? shown[cj * n + ci] : 0;
          }
        }
        if (!near) continue;
        const a = j * m + i, b = a + 1, c = a + m, d = c + 1;
        indices.push(a, c, b, b, c, d);
      }
    }
    return new Uint16Array(indices);
  }

  const VERTEX = `#version 300 es
precision highp float;
precision highp int;
in vec2 a_pos;
in vec2 a_bow;
uniform vec2 u_eye, u_neck, u_bill, u_wing, u_wingTip, u_toes, u_tail, u_farJoint;
uniform vec2 u_from[6];
uniform vec2 u_to[6];
uniform float u_trans;
uniform int u_layer;       // 0 single, 1 far wing, 2 body, 3 near wing
uniform bool u_spread, u_idle;
uniform float u_roll, u_fluff, u_ruffle, u_shoulder, u_tips, u_breath, u_tail_a, u_wingA, u_wrist,
  u_fold, u_hop, u_foot, u_jaw, u_bow;
uniform vec2 u_shift;
uniform vec4 u_view;        // left, top, width, height of the canvas in unit coordinates
out vec2 v_uv;
out vec2 v_bowUv;

vec2 rot(vec2 p, vec2 c, float a) {
  float s = sin(a), co = cos(a);
  vec2 d = p - c;
  return c + vec2(co * d.x - s * d.y, s * d.x + co * d.y);
}
float near(vec2 p, vec2 c, float r) { return 1.0 - smoothstep(0.0, r, distance(p, c)); }
// Where the far wing's joint hides when it is folded, how far it has retracted
// by then, and how narrow and short it is behind the body.
const vec2 FAR_TUCKED = vec2(0.55, 0.54);
const float FAR_TUCKED_AT = 0.1, FAR_NARROW = 0.5, FAR_SHORT = 0.95;

void main() {
  vec2 p = a_pos;
  v_uv = a_pos;
  v_bowUv = a_pos + a_bow;
  if (u_idle) p += u_bow * a_bow;
  if (u_layer != 1 && u_layer != 3) {
    float h = (1.0 - smoothstep(u_neck.y - 0.07, u_neck.y + 0.085, p.y))
      * smoothstep(u_wing.x - 0.18, u_wing.x + 0.04, p.x);
    if (u_spread) h *= smoothstep(u_wing.x - 0.02, u_wing.x + 0.06, p.x)
      * (1.0 - smoothstep(u_farJoint.x - 0.04, u_farJoint.x + 0.04, p.x));
    p = mix(p, rot(p, u_neck, u_roll) + u_shift, h);
    p.y -= u_fluff * 0.009 * near(p, u_eye + vec2(0.02, -0.075), 0.07);
    float mantle = smoothstep(0.28, 0.44, p.y) * (1.0 - smoothstep(0.67, 0.81, p.y));
    p.x += (p.x - 0.56) * u_ruffle * 0.18 * mantle;
    p += vec2(0.023, -0.017) * u_shoulder * near(p, u_wing, 0.12);
    float left = 1.0 - smoothstep(u_wing.x - 0.03, u_wing.x + 0.03, p.x);
    float primaries = left * smoothstep(0.49, 0.55, p.y) * (1.0 - smoothstep(0.66, 0.72, p.y));
    p += vec2(-0.020, -0.046) * u_tips * primaries;
    p.y -= u_ruffle * 0.012 * left * smoothstep(u_wing.y - 0.04, u_wing.y, p.y) * (1.0 - smoothstep(0.5, 0.58, p.y));
    p += vec2(0.004, -0.003) * u_breath * near(p, u_neck + vec2(0.07, 0.16), 0.17);
    vec2 pivot = u_wing + vec2(0.06, 0.2);
    float tailSide = smoothstep(0.02, 0.2, dot(p - pivot, normalize(u_tail - pivot)));
    p = rot(p, pivot, u_tail_a * tailSide);
    if (!u_spread) {
      // The folded wing: a band around the painted wing from its joint to its tip,
      // fading out wide enough that the back and the tail under it bend, never tear.
      vec2 along = u_wingTip - u_wing;
      float k = clamp(dot(p - u_wing, along) / dot(along, along), 0.0, 1.0);
      float wingZone = 1.0 - smoothstep(0.07, 0.21, distance(p, u_wing + k * along));
      // The tail lies under the wing's tip: turning its base with the wing and not
      // its tip bent it into an L. The wing flexes over it instead.
      p = rot(p, u_wing, u_wingA * wingZone * (1.0 - tailSide));
    }
    p.y -= u_foot * near(p, u_toes + vec2(0.0, -0.03), 0.07);
    float lower = near(p, u_bill + vec2(0.008, 0.014), 0.035) * smoothstep(u_bill.y - 0.004, u_bill.y + 0.006, p.y);
    float upper = near(p, u_bill + vec2(0.01, -0.006), 0.035) * (1.0 - smoothstep(u_bill.y - 0.006, u_bill.y + 0.004, p.y));
    p.y += u_jaw * lower - u_jaw * 0.2 * upper;
  }
  if (u_spread) {
    float lift = clamp(-u_hop / 0.06, 0.0, 1.0);
    if (u_layer == 1 || u_layer == 3) {
      vec2 joint = u_layer == 3 ? u_wing : u_farJoint;
      float retract = 1.0 - u_fold;
      float lag = min(distance(p, joint) / 0.4, 1.0) * 0.72 * u_wrist;
      float open = u_wingA + lag;
      if (u_layer == 3) {
        float fold = retract * 1.58;
        float edge = 1.0 - 0.20 * smoothstep(0.15, 0.72, abs(open - fold));
        float proj = mix(edge, 0.60, clamp(retract, 0.0, 1.0));
        p = rot(joint + (p - joint) * vec2(proj, 1.0), joint, open - fold);
      } else {
        // The far wing folds away behind the body: it turns upright, narrows as it
        // turns edge-on and sinks in behind the head and the chest. Folded about its
        // own joint, which lies on the body's outline, it stuck out beside the neck
        // like an ear, or past the crest as a second one.
        float tuck = smoothstep(0.0, FAR_TUCKED_AT, retract);
        float edge = 1.0 - 0.20 * smoothstep(0.15, 0.72, abs(open));
        vec2 d = (p - joint) * vec2(mix(edge, FAR_NARROW, tuck), mix(1.0, FAR_SHORT, tuck));
        p = rot(mix(joint, FAR_TUCKED, tuck) + d, mix(joint, FAR_TUCKED, tuck), -open * (1.0 - tuck));
      }
    } else {
      // The legs tuck up under the belly, shortened as one piece; the belly's
      // outline above them stays where it is (pulling it up with the toes tore it).
      // The toes, from the grid's row through their top on, rise whole: squeezed
      // with the legs, they thinned below a pixel at 112 px and faded into the desktop.
      // The rise starts a whole cell of the coarsest grid behind the hind toe's tip: a
      // cell half risen stretched the tip into a faint streak.
      float below = a_pos.y - (u_toes.y - 0.033);
      if (below > 0.0) {
        float legs = smoothstep(u_toes.x - 0.16, u_toes.x - 0.12, a_pos.x)
          * (1.0 - smoothstep(u_toes.x + 0.07, u_toes.x + 0.1, a_pos.x));
        p += vec2(-0.019 * smoothstep(0.0, 0.02, below), -0.6 * min(below, 0.029)) * lift * legs;
      }
    }
    p = rot(p, vec2(0.57, 0.48), 0.15 * lift);
    p = mix(p, vec2(0.54, 0.53), 0.065 * lift);
    p = vec2(0.5, 0.87) + (p - vec2(0.5, 0.87)) * (0.95 + 0.05 * u_fold);
  }
  p.y += u_hop;
  if (u_trans > 0.0) {
    vec2 sum = vec2(0.0);
    float weights = 0.0;
    for (int i = 0; i < 6; i++) {
      float d = distance(a_pos, u_from[i]);
      float w = 1.0 / pow(0.01 + d * d, 2.0);
      sum += w * (u_to[i] - u_from[i]);
      weights += w;
    }
    p += u_trans * sum / weights;
  }
  vec2 q = (p - u_view.xy) / u_view.zw;
  gl_Position = vec4(q.x * 2.0 - 1.0, 1.0 - q.y * 2.0, 0.0, 1.0);
}`;

  // Three builds of the fragment stage (MODE): 0 the still single layer (base art
  // and gaze only), 1 the single layer with lids, bow and speaking, 2 the flight's
  // layers. A software renderer runs every branch of a shader for every pixel, so
  // a frame at rest pays for one texture read, not eight.
  const FRAGMENT = (mode) => `#version 300 es
#define MODE ${mode}
precision highp float;
precision highp int;
in vec2 v_uv;
in vec2 v_bowUv;
uniform sampler2D u_base, u_lid, u_bowArt, u_wingArt;
uniform bool u_hasLid, u_hasBow, u_atlasSpeech, u_asleep, u_frontal;
uniform int u_layer;
uniform vec2 u_eye, u_far;
uniform float u_gaze, u_blink, u_bow, u_speech, u_opacity;
out vec4 color;

const vec2 NEAR_REF = vec2(0.585, 0.2034);
const vec2 FAR_REF = vec2(0.723, 0.1678);

vec4 tile(vec2 uv, vec2 offset) {
  vec2 t = clamp(uv, 0.002, 0.998) * 0.5 + offset;
  vec2 gx = dFdx(t), gy = dFdy(t);
  // Edge-on triangles stretch one derivative; limiting it keeps the wing sharp.
  float limit = 2.0 * min(length(gx), length(gy)) + 1e-6;
  gx *= min(1.0, limit / max(length(gx), 1e-6));
  gy *= min(1.0, limit / max(length(gy), 1e-6));
  return textureGrad(u_wingArt, t, gx, gy);
}

float lid(vec2 uv, vec2 centre, vec2 radii) {
  vec2 q = (uv - centre) / radii;
  float inside = 1.0 - smoothstep(0.92, 1.08, length(q));
  float shut = smoothstep(-0.06, 0.06, (-1.0 + 2.0 * u_blink) - q.y);
  return inside * shut;
}

vec4 single(vec2 uv) {
  vec4 c;
  float iris = 1.0 - smoothstep(0.009, 0.017, distance(uv, u_eye));
  vec2 look = (!u_asleep && u_blink < 0.05) ? vec2(0.0014 * u_gaze * iris, 0.0) : vec2(0.0);
  c = texture(u_base, uv - look);
#if MODE != 0
  if (u_hasLid && !u_asleep && u_blink > 0.0) {
    vec2 nearShift = u_eye - NEAR_REF;
    c = mix(c, texture(u_lid, uv - nearShift), lid(uv, u_eye, vec2(0.042, 0.035)));
    if (u_frontal) {
      vec2 farShift = u_far - FAR_REF;
      c = mix(c, texture(u_lid, uv - farShift), lid(uv, u_far, vec2(0.018, 0.027)));
    }
  }
#endif
  return c;
}

void main() {
  vec4 c;
#if MODE == 2
  if (u_layer == 1) c = tile(v_uv, vec2(0.5, 0.0));
  else if (u_layer == 3) c = tile(v_uv, vec2(0.0, 0.0));
  else if (u_layer == 2) {
    c = tile(v_uv, vec2(0.0, 0.5));
    // The body layer takes its bill and near eye from the base art, so it speaks and blinks.
    float keep = max(1.0 - smoothstep(0.03, 0.045, distance(v_uv, u_eye)),
                     1.0 - smoothstep(0.035, 0.05, distance(v_uv, vec2(0.699, 0.245))));
    c = mix(c, single(v_uv), keep);
  } else c = single(v_uv);
#elif MODE == 1
  {
    c = single(v_uv);
    if (u_hasBow && u_bow > 0.16) {
      float bowed = smoothstep(0.16, 0.52, u_bow) * (1.0 - smoothstep(0.45, 0.49, v_uv.y));
      // The eyes switch from the shut lids to the happy arcs at once: faded, both showed.
      float eyes = max(1.0 - smoothstep(0.045, 0.055, distance(v_uv, u_eye)),
                       1.0 - smoothstep(0.03, 0.04, distance(v_uv, u_far)));
      bowed = mix(bowed, step(0.5, bowed), eyes);
      c = mix(c, texture(u_bowArt, v_bowUv), bowed);
    }
    if (u_atlasSpeech && u_speech > 0.0) {
      float d = length((v_uv - vec2(0.699, 0.245)) / vec2(1.0, 0.86));
      // The bill is open or shut, never both: a fading open bill is a ghost of it.
      float m = step(0.5, u_speech) * (1.0 - smoothstep(0.048, 0.077, d));
      c = mix(c, tile(v_uv, vec2(0.5, 0.5)), m);
    }
  }
#else
  c = single(v_uv);
#endif
  color = c * u_opacity;
}`;

  const MOTION_UNIFORMS = {
    u_roll: 'roll', u_fluff: 'fluff', u_ruffle: 'ruffle', u_shoulder: 'shoulder', u_tips: 'tips',
    u_breath: 'breath', u_tail_a: 'tail', u_wingA: 'wing', u_wrist: 'wrist', u_fold: 'fold',
    u_hop: 'hop', u_foot: 'foot', u_jaw: 'jaw', u_bow: 'bow', u_gaze: 'gaze', u_blink: 'blink',
    u_speech: 'speech',
  };
  const LANDMARK_ORDER = ['neck', 'eye', 'toes', 'tail', 'wings', 'bill'];

  function compile(gl, type, source) {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
      const log = gl.getShaderInfoLog(shader) || 'shader compile failed';
      gl.deleteShader(shader);
      throw new Error(log);
    }
    return shader;
  }

  // One build of the program: its handle and its uniforms' locations. A shader
  // that does not compile or link throws with its log.
  function link(gl, mode) {
    const vs = compile(gl, gl.VERTEX_SHADER, VERTEX);
    let fs;
    try {
      fs = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT(mode));
    } catch (error) {
      gl.deleteShader(vs);
      throw error;
    }
    const handle = gl.createProgram();
    gl.attachShader(handle, vs);
    gl.attachShader(handle, fs);
    gl.bindAttribLocation(handle, 0, 'a_pos');
    gl.bindAttribLocation(handle, 1, 'a_bow');
    gl.linkProgram(handle);
    gl.deleteShader(vs);
    gl.deleteShader(fs);
    if (!gl.getProgramParameter(handle, gl.LINK_STATUS)) {
      const log = gl.getProgramInfoLog(handle) || 'shader link failed';
      gl.deleteProgram(handle);
      throw new Error(log);
    }
    const uniforms = {};
    const count = gl.getProgramParameter(handle, gl.ACTIVE_UNIFORMS);
    for (let i = 0; i < count; i++) {
      const name = gl.getActiveUniform(handle, i).name.replace(/\[0\]$/, '');
      uniforms[name] = gl.getUniformLocation(handle, name);
    }
    return { handle, uniforms };
  }

  // A vertex array over the grid's vertices that draws the given cells: its own index buffer.
  // Every build binds a_pos to 0 and a_bow to 1, so one vertex array serves them all.
  function cellArray(gl, vbo, indices) {
    const made = { vao: gl.createVertexArray(), ibo: gl.createBuffer(), count: indices.length };
    gl.bindVertexArray(made.vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, vbo);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 16, 0);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(1, 2, gl.FLOAT, false, 16, 8);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, made.ibo);
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, indices, gl.STATIC_DRAW);
    gl.bindVertexArray(null);
    return made;
  }

  class Rig {
    constructor(canvas) {
      const gl = canvas.getContext('webgl2', {
        alpha: true, premultipliedAlpha: true, antialias: false, depth: false, stencil: false,
        preserveDrawingBuffer: true,
      });
      if (!gl) throw new Error('WebGL2 unavailable');
      this.canvas = canvas;
      this.gl = gl;
      this.programs = [0, 1, 2].map((mode) => link(gl, mode));
      this.program = this.programs[0];
      this.meshes = new Map();
      this.textures = new Map();
      this.size = 0;
      this.view = UNIT_VIEW;
      this.mesh = null;
    }

    // The vertex and index buffers of the grid with n cells per side, made once.
    meshOf(n) {
      let mesh = this.meshes.get(n);
      if (mesh) return mesh;
      const gl = this.gl;
      const { vertices, indices } = grid(n);
      const vbo = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, vbo);
      gl.bufferData(gl.ARRAY_BUFFER, vertices, gl.STATIC_DRAW);
      mesh = { n, vbo, ...cellArray(gl, vbo, indices), shown: new Map() };
      this.meshes.set(n, mesh);
      return mesh;
    }

    // The vertex array that draws only the cells where the image shows, made once
    // per image and grid; the whole grid when the image cannot be read.
    shownOf(image) {
      const mesh = this.mesh;
      let made = mesh.shown.get(image);
      if (made) return made;
      const indices = shownCells(image, mesh.n);
      made = indices ? cellArray(this.gl, mesh.vbo, indices) : { vao: mesh.vao, ibo: null, count: mesh.count };
      mesh.shown.set(image, made);
      return made;
    }

    // size: the painting's side in device pixels; view: the part of the painting's
    // unit coordinates that the canvas shows, [left, top, right, bottom] (open
    // wings reach beyond the painting).
    begin(size, view = UNIT_VIEW) {
      const gl = this.gl;
      const px = Math.max(1, Math.round(size));
      const width = Math.max(1, Math.round(px * (view[2] - view[0])));
      const height = Math.max(1, Math.round(px * (view[3] - view[1])));
      if (this.canvas.width !== width) this.canvas.width = width;
      if (this.canvas.height !== height) this.canvas.height = height;
      this.size = px;
      this.view = view;
      this.mesh = this.meshOf(cellsFor(px));
      gl.viewport(0, 0, width, height);
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
    }

    texture(image) {
      let texture = this.textures.get(image);
      if (texture) return texture;
      const gl = this.gl;
      texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
      gl.generateMipmap(gl.TEXTURE_2D);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      this.textures.set(image, texture);
      return texture;
    }

    bind(unit, name, image) {
      const gl = this.gl;
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, image ? this.texture(image) : null);
      gl.uniform1i(this.program.uniforms[name], unit);
    }

    // images: pose name -> decoded image; motion: the element's parameters.
    draw(poseName, images, motion, opacity, previous, transition) {
      const gl = this.gl;
      if (!this.mesh) this.begin(this.canvas.width);
      gl.bindVertexArray(this.mesh.vao);
      gl.enable(gl.BLEND);
      gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
      const t = Math.min(1, Math.max(0, transition == null ? 1 : transition));
      const prev = previous && previous !== poseName && poses[previous] ? previous : null;
      // Never two poses at once: a fade shows two faces and the background through
      // both. The old pose bends towards the new one's landmarks, and halfway,
      // where the two agree, the new one takes over from there.
      if (!prev || t >= 1) this.drawPose(poseName, images, motion, opacity, null, 0);
      else if (t < 0.5) this.drawPose(prev, images, motion, opacity, poseName, t);
      else this.drawPose(poseName, images, motion, opacity, prev, 1 - t);
      gl.bindVertexArray(null);
    }

    drawPose(name, images, motion, opacity, towards, amount) {
      const gl = this.gl;
      const pose = poses[name] || poses.idle;
      const m = motion || {};
      const atlas = images['flight-wings'];
      const spread = pose.spread && !!atlas && !!images.idle;
      const base = spread ? images.idle : (images[name] || images.idle);
      if (!base) return;
      const wingArt = (spread || (atlas && (m.speech || 0) > 0)) ? atlas : base;
      const lids = !!images.closed && name !== 'asleep' && (m.blink || 0) > 0;
      const bowed = !!images.bow && name === 'idle' && (m.bow || 0) > 0.16;
      const speaking = wingArt === atlas && !spread && (m.speech || 0) > 0;
      this.program = this.programs[spread ? 2 : lids || bowed || speaking ? 1 : 0];
      const u = this.program.uniforms;
      gl.useProgram(this.program.handle);
      gl.uniform4f(u.u_view, this.view[0], this.view[1], this.view[2] - this.view[0], this.view[3] - this.view[1]);
      this.bind(0, 'u_base', base);
      this.bind(1, 'u_lid', images.closed || base);
      this.bind(2, 'u_bowArt', images.bow || base);
      this.bind(3, 'u_wingArt', wingArt);
      gl.uniform1i(u.u_hasLid, images.closed ? 1 : 0);
      gl.uniform1i(u.u_hasBow, images.bow && name === 'idle' ? 1 : 0);
      gl.uniform1i(u.u_atlasSpeech, wingArt === atlas && !spread ? 1 : 0);
      gl.uniform1i(u.u_asleep, name === 'asleep' ? 1 : 0);
      gl.uniform1i(u.u_frontal, ['idle', 'deliverables', 'new-items', 'all-done', 'fetching', 'closed', 'bow'].includes(name) ? 1 : 0);
      gl.uniform1i(u.u_spread, spread ? 1 : 0);
      gl.uniform1i(u.u_idle, name === 'idle' ? 1 : 0);
      for (const key of ['eye', 'neck', 'bill', 'toes', 'tail']) gl.uniform2fv(u['u_' + key], pose[key]);
      gl.uniform2fv(u.u_wing, pose.wings);
      gl.uniform2fv(u.u_wingTip, pose.wingTip);
      gl.uniform2fv(u.u_far, pose.far);
      gl.uniform2f(u.u_farJoint, 306 / 420, 175 / 420);
      gl.uniform2f(u.u_shift, m.dx || 0, m.dy || 0);
      for (const [uniform, key] of Object.entries(MOTION_UNIFORMS)) {
        if (u[uniform]) gl.uniform1f(u[uniform], +m[key] || 0);
      }
      const target = towards && poses[towards];
      const from = [], to = [];
      for (const key of LANDMARK_ORDER) {
        from.push(...pose[key]);
        to.push(...(target ? target[key] : pose[key]));
      }
      gl.uniform2fv(u.u_from, from);
      gl.uniform2fv(u.u_to, to);
      gl.uniform1f(u.u_trans, target ? amount : 0);
      gl.uniform1f(u.u_opacity, opacity == null ? 1 : opacity);
      if (this.program === this.programs[0]) {
        // At rest each cell shows only its own part of the base art.
        const cells = this.shownOf(base);
        gl.bindVertexArray(cells.vao);
        gl.uniform1i(u.u_layer, 0);
        gl.drawElements(gl.TRIANGLES, cells.count, gl.UNSIGNED_SHORT, 0);
        gl.bindVertexArray(this.mesh.vao);
        return;
      }
      const layers = spread ? [1, 2, 3] : [0];
      for (const layer of layers) {
        gl.uniform1i(u.u_layer, layer);
        gl.drawElements(gl.TRIANGLES, this.mesh.count, gl.UNSIGNED_SHORT, 0);
      }
    }

    // (x, y): fractions of the painting, which may lie beyond the canvas when
    // the view is wider than the painting.
    hit(x, y) {
      if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1) || !this.size) return false;
      const gl = this.gl;
      const px = new Uint8Array(4);
      const [left, top, right, bottom] = this.view;
      const w = this.canvas.width, h = this.canvas.height;
      const ix = Math.min(w - 1, Math.floor((x - left) / (right - left) * w));
      const iy = Math.min(h - 1, Math.floor((1 - (y - top) / (bottom - top)) * h));
      gl.readPixels(ix, iy, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      return px[3] > 22;
    }

    releasePaint() {
      for (const texture of this.textures.values()) this.gl.deleteTexture(texture);
      this.textures.clear();
      for (const mesh of this.meshes.values()) this.dropShown(mesh);
    }

    dropShown(mesh) {
      for (const made of mesh.shown.values()) {
        if (!made.ibo) continue;
        this.gl.deleteBuffer(made.ibo);
        this.gl.deleteVertexArray(made.vao);
      }
      mesh.shown.clear();
    }

    dispose() {
      this.releasePaint();
      const gl = this.gl;
      for (const mesh of this.meshes.values()) {
        this.dropShown(mesh);
        gl.deleteBuffer(mesh.vbo);
        gl.deleteBuffer(mesh.ibo);
        gl.deleteVertexArray(mesh.vao);
      }
      this.meshes.clear();
      this.mesh = null;
      for (const program of this.programs) gl.deleteProgram(program.handle);
    }
  }

  globalThis.ZelvoPainting = Object.freeze({ Rig, poses, FLIGHT_VIEW, cellsFor });
})();
