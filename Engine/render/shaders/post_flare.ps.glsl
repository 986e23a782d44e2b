// The glow the composite adds to the scene, made once at bloom level 1's size: the ghosts plus their
// mirror image in blue (s0), the combined streaks and blooms (s1, square-root encoded, squared back
// here) and bloom level 0 (s2).
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;

void main() {
    vec2 t = PixelCentre(vTex0.xy);
    vec4 a = texture(s0, t);
    vec4 b = texture(s0, vec2(1.0) - t);
    vec3 flares = a.rgb + b.rgb * vec3(0.2, 0.4, 1.0);
    vec3 streaks = 1.6 * texture(s1, t).rgb;
    oC0 = vec4(streaks * streaks + 0.25 * flares + 0.66 * texture(s2, t).rgb, a.a);
}
