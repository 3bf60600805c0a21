// Zero everywhere: the spot map where no step of the search drew.
vec4 fs_main(VsOut v) { return vec4(0.0); }
