// The coefficients (a, b) at pixel p of a guided map kept folded (see "sm_fold"): rows below
// place.x in rg at their own row, the others in ba at their row less place.y; band n of a stack
// of such maps starts n times place.z rows down.
vec2 folded_ab(sampler2D m, ivec2 p, vec4 place, int band) {
    bool top = p.y < int(place.x);
    vec4 c = texelFetch(m, ivec2(p.x, (top ? p.y : p.y - int(place.y)) + band * int(place.z)), 0);
    return top ? c.rg : c.ba;
}
