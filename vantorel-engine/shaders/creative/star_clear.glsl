// Zero everywhere: the beams' target before they are drawn around the star points.
vec4 fs_main(VsOut v) { return vec4(0.0); }
