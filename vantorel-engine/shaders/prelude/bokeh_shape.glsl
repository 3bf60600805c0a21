// Distance to the aperture's edge on angle a: 1 for the circle and the ring (kinds 0 and 3), else
// a regular hexagon (1) or octagon with its corners at radius 1 on the angles 0, s, 2s, ...
float aperture(float a, float kind) {
    float k = floor(kind + 0.5);
    if (k < 0.5 || abs(k - 3.0) < 0.5) return 1.0;
    float n = abs(k - 1.0) < 0.5 ? 6.0 : 8.0;
    float s = 2.0 * PI / n;
    return cos(s * 0.5) / cos(a - s * floor(a / s) - s * 0.5);
}
