// The row, 0..1 from the top, by which `share` of a plane's samples above 0.5 (48 columns by 64
// rows) lie above it, plus `plus` rows; 0.5 when no sample is above 0.5, 1.0 when no row reaches it.
float edge_row(sampler2D plane, float share, float plus) {
    float rows[64];
    float total = 0.0;
    for (int y = 0; y < 64; ++y) {
        float n = 0.0;
        for (int x = 0; x < 48; ++x)
            if (textureLod(plane, vec2((float(x) + 0.5) / 48.0, (float(y) + 0.5) / 64.0), 0.0).r > 0.5) n += 1.0;
        rows[y] = n;
        total += n;
    }
    if (total <= 0.0) return 0.5;
    float running = 0.0;
    for (int y = 0; y < 64; ++y) {
        running += rows[y];
        if (running >= share * total) return (float(y) + plus) / 64.0;
    }
    return 1.0;
}
