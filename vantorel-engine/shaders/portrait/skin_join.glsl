// The two searches' spot maps joined.
vec4 fs_main(VsOut v) { return max(textureLod(t_src, v.uv, 0.0), textureLod(t_aux1, v.uv, 0.0)); }
