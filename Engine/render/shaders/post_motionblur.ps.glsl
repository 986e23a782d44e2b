// Camera motion blur: five taps of the picture (s0) along the screen motion of this texel, scaled by
// the blur mask's alpha (s1) at the screen position. c2 BlurScale, c3 MotionVector, c4 ProjData,
// c5 TexCenter, c6 (W, H) of the scene in texels for the first pass, 0 for the second.
// The passes run at half the scene's size; the first writes into alpha how much of its picture
// replaces the scene's own when it is drawn back (nothing where the taps reach less than half a
// scene texel, all of it from two texels on), the second keeps the mean of its taps' alphas.
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;

void main() {
    vec2 p = vTex0.xy;
    vec2 q = vTex0.zw;
    vec2 proj = vec2(abs(pc[4].x) > 1e-6 ? pc[4].x : 1.0, abs(pc[4].y) > 1e-6 ? pc[4].y : 1.0);
    vec2 rel = (p - pc[5].xy) * proj;
    vec2 d = ((rel * 50.0 + pc[3].xy) / max(1.0, 50.0 + pc[3].z) - rel) / proj;
    float len = length(d);
    if (len > 0.2) d *= 0.2 / len;
    float s = texture(s1, q).a * pc[2].x * 0.5;
    vec2 o = d * s;
    vec4 c = (texture(s0, p) + texture(s0, p + o) + texture(s0, p - o) + texture(s0, p + 0.5 * o) +
              texture(s0, p - 0.5 * o)) * 0.2;
    if (pc[6].x > 0.0) c.a = clamp((length(o * pc[6].xy) - 0.5) / 1.5, 0.0, 1.0);
    oC0 = c;
}
