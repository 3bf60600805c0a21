// 8-bit samples (t_src, Rgba8Unorm, of the target's size) to linear Rec.2020: each colour code
// looked up in its channel's decoding table (t_aux1: 256 x 1, the tables in r, g and b), then the
// matrix whose rows are p0, p1 and p2; alpha is the byte / 255.
vec4 fs_main(VsOut v) {
    vec4 s = texelFetch(t_src, ivec2(v.position.xy), 0);
    ivec3 code = clamp(ivec3(round(s.rgb * 255.0)), ivec3(0), ivec3(255));
    vec3 c = vec3(texelFetch(t_aux1, ivec2(code.r, 0), 0).r, texelFetch(t_aux1, ivec2(code.g, 0), 0).g,
                  texelFetch(t_aux1, ivec2(code.b, 0), 0).b);
    return vec4(dot(u.p0.xyz, c), dot(u.p1.xyz, c), dot(u.p2.xyz, c), s.a);
}
