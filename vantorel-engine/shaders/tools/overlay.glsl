// An overlay picture (t_aux1, encoded colour and coverage) placed over the frame and blended in
// encoded space, kept off the subject plane (t_aux2) or within the sky mask (t_aux3); without a
// picture the frame stays.
vec4 fs_main(VsOut v) {
    vec4 s = texture(t_src, v.uv);
    if (!HAS_AUX1) return s;
    vec2 f = (v.uv - CENTRE) * FRAME;
    float cs = cos(TURN);
    float sn = sin(TURN);
    vec2 d = vec2(cs * f.x + sn * f.y, cs * f.y - sn * f.x) / PLACED + vec2(0.5);
    // A soft edge 1.5 frame pixels wide on either side of the picture's border.
    vec2 e = 1.5 / PLACED;
    float inside = smoothstep(-e.x, e.x, d.x) * (1.0 - smoothstep(1.0 - e.x, 1.0 + e.x, d.x)) *
                   smoothstep(-e.y, e.y, d.y) * (1.0 - smoothstep(1.0 - e.y, 1.0 + e.y, d.y));
    vec4 t = textureLod(t_aux1, d, 0.0);
    float subj = texture(t_aux2, v.uv).r;
    float skym = texture(t_aux3, v.uv).r;

    float a = t.a * inside * AMOUNT;
    if (BEHIND > 0.5 && HAS_AUX2) a = a * (1.0 - sat(subj));
    if (SKY > 0.5 && HAS_AUX3) a = a * smoothstep(0.35, 0.75, skym);

    vec3 b = enc3(s.rgb);
    vec3 bc = sat3(b);
    vec3 sc = sat3(t.rgb);
    // What lies above 1 rides along unchanged.
    vec3 over = max(b - vec3(1.0), vec3(0.0));
    int mode = int(round(BLEND));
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
