// Full-target quads of the post-processing: the position is already in clip space; both texture
// pairs and the colour pass on. The view's adapted exposure (log2, a 1x1 target on s2 for the bright
// pass and the composite) is read here once a corner and passed on in vTex1.z, not once a pixel, and
// the factor it exposes by, 2^-z, in vTex1.w.
layout(location = 0) in vec4 inPos;
layout(location = 2) in vec4 inColor0;
layout(location = 4) in vec2 inTex0;
layout(location = 5) in vec2 inTex1;
uniform sampler2D s2;

out vec4 vColor0;
out vec4 vColor1;
out vec4 vTex0;
out vec4 vTex1;
out vec4 vShadow;
out vec3 vNormal;
out vec3 vWorld;
out float vFog;

void main() {
    gl_Position = vec4(inPos.xyz, 1.0);
    vColor0 = inColor0;
    vColor1 = vec4(0.0);
    vTex0 = vec4(inTex0, inTex1);
    float exposure = texelFetch(s2, ivec2(0), 0).x;
    vTex1 = vec4(inTex1, exposure, exp2(-exposure));
    vShadow = vec4(0.0);
    vNormal = vec3(0.0);
    vWorld = vec3(0.0);
    vFog = 0.0;
}
