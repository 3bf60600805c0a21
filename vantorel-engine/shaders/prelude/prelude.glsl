
#version 450 core

// Joined in front of every pass source. The pass defines `vec4 fs_main(VsOut v)`.

layout(std140, binding = 0) uniform PassUniforms {
    vec4 size;
    vec4 p0;
    vec4 p1;
    vec4 p2;
    vec4 p3;
    vec4 p4;
    vec4 p5;
    vec4 p6;
    vec4 flags;
} u;

// Texture units 0..3; each is sampled through the engine's one linear clamp-to-edge sampler.
layout(binding = 0) uniform sampler2D t_src;
layout(binding = 1) uniform sampler2D t_aux1;
layout(binding = 2) uniform sampler2D t_aux2;
layout(binding = 3) uniform sampler2D t_aux3;

struct VsOut {
    vec4 position;
    vec2 uv;
};

layout(location = 0) in vec2 vs_uv;
layout(location = 0) out vec4 fs_color;

vec4 fs_main(VsOut v);

void main() {
    VsOut v;
    v.position = gl_FragCoord;
    v.uv = vs_uv;
    fs_color = fs_main(v);
}

const float PI = 3.14159265359;

float sat(float x) { return clamp(x, 0.0, 1.0); }
vec3 sat3(vec3 c) { return clamp(c, vec3(0.0), vec3(1.0)); }

// ITU-R BT.2020 luminance weights.
float luma(vec3 c) { return 0.2627 * c.r + 0.6780 * c.g + 0.0593 * c.b; }

// The sRGB transfer function, made odd so negative values keep their sign.
float enc1(float x) {
    float a = abs(x);
    float v = a <= 0.0031308 ? 12.92 * a : 1.055 * pow(a, 1.0 / 2.4) - 0.055;
    return x >= 0.0 ? v : -v;
}
float dec1(float x) {
    float a = abs(x);
    float v = a <= 0.04045 ? a / 12.92 : pow((a + 0.055) / 1.055, 2.4);
    return x >= 0.0 ? v : -v;
}
vec3 enc3(vec3 c) { return vec3(enc1(c.r), enc1(c.g), enc1(c.b)); }
vec3 dec3(vec3 c) { return vec3(dec1(c.r), dec1(c.g), dec1(c.b)); }

float cbrt1(float x) { return x >= 0.0 ? pow(x, 1.0 / 3.0) : -pow(-x, 1.0 / 3.0); }

// Oklab from linear Rec.2020.
vec3 to_lab(vec3 c) {
    float l = cbrt1(0.6167558 * c.r + 0.3601984 * c.g + 0.0230458 * c.b);
    float m = cbrt1(0.2651330 * c.r + 0.6358394 * c.g + 0.0990276 * c.b);
    float s = cbrt1(0.1001026 * c.r + 0.2039065 * c.g + 0.6959908 * c.b);
    return vec3(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
}
vec3 from_lab(vec3 lab) {
    float l = lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z;
    float m = lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z;
    float s = lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    return vec3(2.1399067 * l - 1.2463895 * m + 0.1064828 * s,
                -0.8847359 * l + 2.1632310 * m - 0.2784951 * s,
                -0.0485738 * l - 0.4545031 * m + 1.5030769 * s);
}

// Colour-wheel direction in the Oklab a-b plane: 0 degrees lies at 29 degrees of the plane.
vec2 wheel_dir(float angle) {
    float r = (angle + 29.0) * (PI / 180.0);
    return vec2(cos(r), sin(r));
}

// Weight of a hue zone in degrees: a triangle reaching `width` to either side of `centre`, the
// distance wrapping around the circle.
float hue_zone(float h, float centre, float width) {
    float d = abs(h - centre);
    d = min(d, 360.0 - d);
    return max(0.0, 1.0 - d / width);
}

// Linear BT.709 to linear BT.2020 (ITU-R BT.2087), column by column.
const mat3 TO2020 = mat3(0.6274039, 0.0690973, 0.0163914,
                         0.329283, 0.9195404, 0.0880133,
                         0.0433131, 0.0113623, 0.8955953);
// Its inverse.
const mat3 TO709 = mat3(1.660491, -0.1245505, -0.0181508,
                        -0.5876411, 1.1328999, -0.1005789,
                        -0.0728499, -0.0083494, 1.1187297);

// Catmull-Rom bicubic read of `tex` at uv `q` in five bilinear taps (the 4 x 4 kernel without its
// corners), clamped to a quarter of the range of the four nearest texels beyond it against ringing.
vec4 cubic(sampler2D tex, vec2 q) {
    ivec2 n = textureSize(tex, 0);
    vec2 t = vec2(n);
    vec2 p = q * t - 0.5;
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (1.5 * f - 2.5);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (0.5 * f - 0.5);
    vec2 wm = w1 + w2;
    vec2 m = w2 / wm;
    vec2 a = (i - 0.5) / t;
    vec2 b = (i + 0.5 + m) / t;
    vec2 e = (i + 2.5) / t;
    vec4 sum = textureLod(tex, b, 0.0) * (wm.x * wm.y)
             + textureLod(tex, vec2(a.x, b.y), 0.0) * (w0.x * wm.y)
             + textureLod(tex, vec2(e.x, b.y), 0.0) * (w3.x * wm.y)
             + textureLod(tex, vec2(b.x, a.y), 0.0) * (wm.x * w0.y)
             + textureLod(tex, vec2(b.x, e.y), 0.0) * (wm.x * w3.y);
    float weight = wm.x * wm.y + (w0.x + w3.x) * wm.y + wm.x * (w0.y + w3.y);
    vec4 c = sum / weight;
    ivec2 k = ivec2(i);
    ivec2 last = n - 1;
    vec4 t00 = texelFetch(tex, clamp(k, ivec2(0), last), 0);
    vec4 t10 = texelFetch(tex, clamp(k + ivec2(1, 0), ivec2(0), last), 0);
    vec4 t01 = texelFetch(tex, clamp(k + ivec2(0, 1), ivec2(0), last), 0);
    vec4 t11 = texelFetch(tex, clamp(k + ivec2(1, 1), ivec2(0), last), 0);
    vec4 lo = min(min(t00, t10), min(t01, t11));
    vec4 hi = max(max(t00, t10), max(t01, t11));
    return clamp(c, lo - 0.25 * (hi - lo), hi + 0.25 * (hi - lo));
}

vec3 scale_luma(vec3 c, float y) {
    float l = luma(c);
    return l > 1e-5 ? c * (y / l) : c + vec3(y - l);
}

vec3 warm(vec3 c, float a) {
    float l = luma(c);
    vec3 k = vec3(c.r * (1.0 + 0.28 * a), c.g, c.b * (1.0 - 0.42 * a));
    return scale_luma(k, l);
}

// Integer-cell hash to [0, 1].
float hash2(vec2 p) {
    uvec2 i = uvec2(ivec2(floor(p)));
    uvec2 q = uvec2(i.x * 1597334673u, i.y * 3812015801u);
    uint n = (q.x ^ q.y) * 1597334673u;
    n = n ^ (n >> 15u);
    n = n * 2246822519u;
    n = n ^ (n >> 13u);
    return float(n) * (1.0 / 4294967295.0);
}

// Value noise. Prefixed: GLSL reserves noise2 as a built-in.
float vt_noise2(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = hash2(i);
    float b = hash2(i + vec2(1.0, 0.0));
    float c = hash2(i + vec2(0.0, 1.0));
    float d = hash2(i + vec2(1.0, 1.0));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

float fbm2(vec2 p) {
    float s = 0.0;
    float amplitude = 0.5;
    for (int k = 0; k < 5; ++k) {
        s += amplitude * vt_noise2(p);
        p = vec2(1.6 * p.x - 1.2 * p.y, 1.2 * p.x + 1.6 * p.y);
        amplitude *= 0.5;
    }
    return s;
}

// The guided smoothing of encoded luma l from its blurred coefficients (a, b) in red and green of
// m, sampled at uv times place.xy plus place.zw: max(a l + b, 0).
float guided_at(sampler2D m, vec2 uv, vec4 place, float l) {
    vec2 ab = texture(m, uv * place.xy + place.zw).rg;
    return max(ab.x * l + ab.y, 0.0);
}

vec3 to_lch(vec3 c) {
    vec3 lab = to_lab(c);
    float chroma = length(lab.yz);
    float h = chroma < 1e-6 ? 0.0 : atan(lab.z, lab.y);
    return vec3(lab.x, chroma, h);
}
vec3 from_lch(vec3 lch) { return from_lab(vec3(lch.x, lch.y * cos(lch.z), lch.y * sin(lch.z))); }

// Output uv to source uv through the geometry blocks: g0 crop origin and size; g1 cosine and sine
// of the straightening angle, quarter turns, aspect ratio; g2 flip signs and vertical and
// horizontal perspective; g3.x horizontal scale.
vec2 geo_map(vec2 uv, vec4 g0, vec4 g1, vec4 g2, vec4 g3) {
    vec2 p = g0.xy + uv * g0.zw - vec2(0.5);
    float d = 1.0 + p.y * g2.z + p.x * g2.w;
    vec2 q = p / max(d, 0.2);
    q.x = q.x / max(g3.x, 0.2);
    q = q * g2.xy;
    float aspect = g1.w;
    float x = q.x * aspect;
    float y = q.y;
    vec2 r = vec2(x * g1.x - y * g1.y, x * g1.y + y * g1.x);
    vec2 s = vec2(r.x / aspect, r.y) + vec2(0.5);
    int k = int(roundEven(g1.z)) & 3;
    if (k == 1) return vec2(s.y, 1.0 - s.x);
    if (k == 2) return vec2(1.0 - s.x, 1.0 - s.y);
    if (k == 3) return vec2(1.0 - s.y, s.x);
    return s;
}
