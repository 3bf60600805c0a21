// One face's relief over the normals (t_src): a dome on the face oval (centre p0.xy, eye-line
// axis p0.zw, half-width p1.x, half-height p1.y), a nose ridge from p2.xy to its tip p2.zw and
// eye sockets at p3.xy and p3.zw, all in pixels; inside the oval its normals take 85 %.
float g2(float t) { return exp(-t * t); }
float height(vec2 q) {
    vec2 c = u.p0.xy;
    vec2 ax = u.p0.zw;
    vec2 pr = vec2(-ax.y, ax.x);
    float fw = u.p1.x;
    float fh = u.p1.y;
    float x = dot(q - c, ax) / fw;
    float y = dot(q - c, pr) / fh;
    float h = sqrt(max(1.0 - x * x - 0.9 * y * y, 0.0)) * fw * 0.85;
    vec2 s = u.p2.zw - u.p2.xy;
    vec2 d = q - u.p2.xy;
    float t = sat(dot(d, s) / max(dot(s, s), 1.0));
    float dn = length(d - s * t);
    h += 0.26 * fw * g2(dn / (0.1 * fw)) * mix(0.35, 1.0, t);
    h -= 0.1 * fw * (g2(length(q - u.p3.xy) / (0.2 * fw)) + g2(length(q - u.p3.zw) / (0.2 * fw)));
    return h;
}
vec4 fs_main(VsOut v) {
    vec4 n = textureLod(t_src, v.uv, 0.0);
    vec2 q = v.uv * u.size.xy;
    float st = 0.03 * u.p1.x;
    vec2 g = vec2(height(q + vec2(st, 0.0)) - height(q - vec2(st, 0.0)),
                  height(q + vec2(0.0, st)) - height(q - vec2(0.0, st))) / (2.0 * st);
    vec2 c = q - u.p0.xy;
    vec2 pr = vec2(-u.p0.w, u.p0.z);
    float r = length(vec2(dot(c, u.p0.zw) / u.p1.x, dot(c, pr) / u.p1.y));
    float k = 1.0 - smoothstep(0.78, 1.02, r);
    return vec4(normalize(mix(n.xyz, normalize(vec3(-g.x, -g.y, 1.0)), 0.85 * k)), n.a);
}
