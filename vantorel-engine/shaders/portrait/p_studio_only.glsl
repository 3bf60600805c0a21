// The subject's relief from depth (t_src, flags.w) relative to the subject's depth texel
// (t_aux2), weighted by the confident subject (t_aux1, flags.z); premultiplied, weight in alpha.
vec4 fs_main(VsOut v) {
    float w = u.flags.z > 0.5 ? smoothstep(0.6, 0.95, textureLod(t_aux1, v.uv, 0.0).r) : 1.0;
    vec4 st = textureLod(t_aux2, vec2(0.5), 0.0);
    float d = textureLod(t_src, v.uv, 0.0).r;
    float r = u.flags.w > 0.5 ? clamp((d - st.x) / max(st.y, 0.01), -3.0, 3.0) * 0.25 : 0.0;
    return vec4(vec3(r * w), w);
}
