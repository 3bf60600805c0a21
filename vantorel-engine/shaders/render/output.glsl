// The output look and colour conversion. Rows p0..p2.xyz: linear Rec.2020 to the output space;
// p0.w set: look only, linear out. p3: tone curve on, contrast, saturation, monochrome. flags:
// clipping warning, before split (-1 none, before picture in t_aux1), HDR rendition, size n of
// the camera-profile table in t_aux2 (0 none). EDITS(c), when defined in front, is applied to the
// picture's colour first (the last per-pixel edits of the render, drawn in this pass).
// OUTPUT_PROFILE and OUTPUT_SPLIT, when defined in front, compile the camera-profile table and the
// before split in; a render without them leaves their branches out, since llvmpipe runs a branch's
// texture reads for every pixel whether it is taken or not.
#ifndef EDITS
#define EDITS(c) (c)
#endif

vec3 film_tone(vec3 x, float k) {
    vec3 c = max(x, vec3(0.0));
    float y = luma(c);
    float y2 = y * (2.42 * y + 0.04) / (y * (2.36 * y + 0.56) + 0.14);
    c = scale_luma(c, y2);
    vec3 e = enc3(max(c, vec3(0.0)));
    e = sat3(vec3(0.5) + (e - vec3(0.5)) * k);
    return dec3(e);
}

vec3 dcp_pick(ivec3 i, int n) { return texelFetch(t_aux2, ivec2(i.r + n * i.b, i.g), 0).rgb; }

vec3 apply_dcp(vec3 c, int n) {
    vec3 e = enc3(sat3(TO709 * max(c, vec3(0.0))));
    vec3 t = e * float(n - 1);
    ivec3 i = min(ivec3(floor(t)), ivec3(n - 1));
    ivec3 j = min(i + ivec3(1), ivec3(n - 1));
    vec3 f = t - vec3(i);
    vec3 c00 = mix(dcp_pick(ivec3(i.x, i.y, i.z), n), dcp_pick(ivec3(j.x, i.y, i.z), n), f.x);
    vec3 c10 = mix(dcp_pick(ivec3(i.x, j.y, i.z), n), dcp_pick(ivec3(j.x, j.y, i.z), n), f.x);
    vec3 c01 = mix(dcp_pick(ivec3(i.x, i.y, j.z), n), dcp_pick(ivec3(j.x, i.y, j.z), n), f.x);
    vec3 c11 = mix(dcp_pick(ivec3(i.x, j.y, j.z), n), dcp_pick(ivec3(j.x, j.y, j.z), n), f.x);
    vec3 g0 = mix(c00, c10, f.y);
    vec3 g1 = mix(c01, c11, f.y);
    return TO2020 * dec3(mix(g0, g1, f.z));
}

vec4 fs_main(VsOut v) {
#ifdef OUTPUT_SPLIT
    vec4 sampled = (u.flags.y >= 0.0 && v.uv.x < u.flags.y) ? texture(t_aux1, v.uv) : EDITS(texture(t_src, v.uv));
#else
    vec4 sampled = EDITS(texture(t_src, v.uv));
#endif
    vec3 c = sampled.rgb;
#ifdef OUTPUT_PROFILE
    if (u.flags.w > 1.5) {
        c = apply_dcp(c, int(round(u.flags.w)));
    } else
#endif
    {
        if (u.p3.x > 0.5) {
            c = film_tone(c, u.p3.y);
            c = mix(vec3(luma(c)), c, u.p3.z);
        }
        if (u.p3.w > 0.5) c = vec3(luma(max(c, vec3(0.0))));
    }
    if (u.p0.w > 0.5) return vec4(c, sampled.a);
    vec3 o = vec3(dot(c, u.p0.xyz), dot(c, u.p1.xyz), dot(c, u.p2.xyz));
    if (u.flags.z > 0.5) return vec4(clamp(o, vec3(0.0), vec3(4.0)), sampled.a);
    vec3 d = enc3(sat3(o));
    if (u.flags.x > 0.5) {
        float hi = max(d.r, max(d.g, d.b));
        if (hi >= 0.998) d = vec3(0.88, 0.35, 0.35);
        else if (hi <= 0.002) d = vec3(0.29, 0.56, 0.89);
    }
    return vec4(d, sampled.a);
}
