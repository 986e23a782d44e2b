// Final flares: the ghosts plus their mirror image in blue.
in vec4 vTex0;
uniform sampler2D s0;

void main() {
    vec2 t = PixelCentre(vTex0.xy);
    vec4 a = texture(s0, t);
    vec4 b = texture(s0, vec2(1.0) - t);
    oC0 = vec4(a.rgb + b.rgb * vec3(0.2, 0.4, 1.0), a.a);
}
