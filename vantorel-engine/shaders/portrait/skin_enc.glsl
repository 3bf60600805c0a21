// The picture sRGB-encoded, negatives cut, alpha 1.
vec4 fs_main(VsOut v) { return vec4(enc3(max(textureLod(t_src, v.uv, 0.0).rgb, vec3(0.0))), 1.0); }
