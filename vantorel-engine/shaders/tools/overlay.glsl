// An overlay picture (t_aux1, encoded colour and coverage) placed over the frame and blended in
// encoded space. p0 (amount, blend mode, behind the subject, only in the sky); p1 (centre x,
// centre y in frame fractions, turn in radians); p2 (placed picture size, frame size) in pixels.
// t_aux2 the subject plane (flags.w), t_aux3 the sky mask (flags.y); flags.z set when a picture
// is bound.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    if (u.flags.z < 0.5) return s;
    vec2 f = (v.uv - u.p1.xy) * u.p2.zw;
    float cs = cos(u.p1.z);
    float sn = sin(u.p1.z);
    vec2 d = vec2(cs * f.x + sn * f.y, cs * f.y - sn * f.x) / u.p2.xy + vec2(0.5);
    // A soft edge 1.5 frame pixels wide on either side of the picture's border.
    vec2 e = 1.5 / u.p2.xy;
    float inside = smoothstep(-e.x, e.x, d.x) * (1.0 - smoothstep(1.0 - e.x, 1.0 + e.x, d.x)) *
                   smoothstep(-e.y, e.y, d.y) * (1.0 - smoothstep(1.0 - e.y, 1.0 + e.y, d.y));
    vec4 t = textureLod(t_aux1, d, 0.0);
    float subj = texture(t_aux2, v.uv).r;
    float skym = texture(t_aux3, v.uv).r;

    float a = t.a * inside * u.p0.x;
    if (u.p0.z > 0.5 && u.flags.w > 0.5) a = a * (1.0 - sat(subj));
    if (u.p0.w > 0.5 && u.flags.y > 0.5) a = a * smoothstep(0.35, 0.75, skym);

    vec3 b = enc3(s.rgb);
    vec3 bc = sat3(b);
    vec3 sc = sat3(t.rgb);
    // What lies above 1 rides along unchanged.
    vec3 over = max(b - vec3(1.0), vec3(0.0));
    int mode = int(round(u.p0.y));
    vec3 blend;
    if (mode == 0) {
        blend = vec3(1.0) - (vec3(1.0) - bc) * (vec3(1.0) - sc) + over;
    } else if (mode == 1) {
        blend = bc * sc + over;
    } else if (mode == 2) {
        vec3 lo = 2.0 * bc * sc;
        vec3 hi = vec3(1.0) - 2.0 * (vec3(1.0) - bc) * (vec3(1.0) - sc);
        blend = mix(hi, lo, lessThan(bc, vec3(0.5))) + over;
    } else if (mode == 3) {
        vec3 lo = bc - (vec3(1.0) - 2.0 * sc) * bc * (vec3(1.0) - bc);
        vec3 hi = bc + (2.0 * sc - vec3(1.0)) * (sqrt(max(bc, vec3(0.0))) - bc);
        blend = mix(hi, lo, lessThan(sc, vec3(0.5))) + over;
    } else {
        blend = t.rgb;
    }
    return vec4(dec3(mix(b, blend, sat(a))), s.a);
}
