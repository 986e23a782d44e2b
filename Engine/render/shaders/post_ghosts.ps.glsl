// Lens-flare ghosts: bloom levels 0-3 (s0-s3), 4 (its part of the packed target on s4, read as
// through a border of black) and the halo (s8) mirrored through the centre, each
// scaled, tinted and faded by the radial mask: the falloff the mask texture (s7) holds, 1 - r^2 from
// its centre to the middle of its edge texels, worked out here rather than read eight times a pixel.
// FROM_LEVELS: level 4 is a texture of its own on s4 (its sampler's border is black) and the mask is
// read from s7.
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;
uniform sampler2D s4;
uniform sampler2D s8;

#if defined(FROM_LEVELS)
uniform sampler2D s7;
#endif

vec2 At(float scale) { return vec2(0.5) + (PixelCentre(vTex0.xy) - vec2(0.5)) * scale; }
#if defined(FROM_LEVELS)
float Mask(vec2 p) { return texture(s7, p).r; }
vec4 LevelFour(vec2 p) { return texture(s4, p); }
#else
vec4 LevelFour(vec2 p) { return PackedLevelInBorder(s4, p, pc[9]); }
float Mask(vec2 p) {
    vec2 d = (2.0 * p - vec2(1.0)) * (64.0 / 63.0);
    return max(1.0 - dot(d, d), 0.0);
}
#endif

void main() {
    vec3 sum = vec3(0.0);
    vec2 p;
    p = At(-0.5);  sum += texture(s2, p).rgb * Mask(p) * vec3(0.2, 0.4, 1.0);
    p = At(-0.3);  sum += texture(s8, p).rgb * Mask(p);
    p = At(-0.6);  sum += LevelFour(p).rgb * Mask(p) * vec3(1.0, 0.4, 0.2);
    p = At(-0.9);  sum += texture(s2, p).rgb * Mask(p) * vec3(0.4, 1.0, 0.6);
    p = At(-1.5);  sum += texture(s1, p).rgb * Mask(p);
    p = At(-2.5);  sum += texture(s1, p).rgb * Mask(p);
    p = At(-2.75); sum += texture(s0, p).rgb * Mask(p);
    p = At(-8.0);  sum += texture(s3, p).rgb * Mask(p) * vec3(0.5, 1.0, 0.7);
    oC0 = vec4(sum * 0.125, 1.0);
}
