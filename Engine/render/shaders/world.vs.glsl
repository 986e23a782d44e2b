// The 3D vertex shaders of the tables: one source, each row picks its transform, its inputs and
// what it passes on by defines (XF_* transform, FOG, SHADOW_COORDS, LIT, LINEAR_COLOURS: both colours
// handed on linear, raised to 2.2). Registers are the shared
// layout: c0-c2 world, c3-c5 unscaled world, c16-c19 view-projection, c20-c23 world-view-projection,
// c24 camera, c25-c27 per-shader, c31 exponential fog, c32-c34 shadow matrix, c64 and up per pass.
layout(location = 0) in vec4 inPos;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inColor0;
layout(location = 3) in vec4 inColor1;
layout(location = 4) in vec4 inTex0;
layout(location = 5) in vec4 inTex1;
layout(location = 7) in vec4 inTex3;
layout(location = 9) in vec4 inInst0;
layout(location = 10) in vec4 inInst1;
layout(location = 11) in vec4 inInst2;  // also the point size of point-sprite vertices
layout(location = 15) in vec4 inBlendIndices;

out vec4 vColor0;
out vec4 vColor1;
out vec4 vTex0;
out vec4 vTex1;
out vec4 vShadow;
out vec3 vNormal;
out vec3 vWorld;
out vec3 vEyeRay;  // from the camera (c24) to the vertex: what a reflection turns back
out vec3 vAmbient;  // the light a lit surface has without the sun
out float vFog;

vec4 Rows4(vec4 p, int r) { return vec4(dot(p, vc[r]), dot(p, vc[r + 1]), dot(p, vc[r + 2]), dot(p, vc[r + 3])); }
vec3 Rows3(vec4 p, int r) { return vec3(dot(p, vc[r]), dot(p, vc[r + 1]), dot(p, vc[r + 2])); }

void main() {
    vec4 p = vec4(inPos.xyz, 1.0);
    vec3 world = p.xyz;
    vec3 normal = inNormal;
    vAmbient = vec3(0.35);
#if defined(XF_RHW)
    gl_Position = Rows4(p, 12);
#elif defined(XF_MATS)
    vec4 w = Rows4(p, 0);
    world = w.xyz;
    gl_Position = Rows4(Rows4(w, 4), 8);
    normal = Rows3(vec4(inNormal, 0.0), 0);
#elif defined(XF_SKY)
    gl_Position = Rows4(p, 25);
#elif defined(XF_TRANS20)
    gl_Position = Rows4(p, 20);
#elif defined(XF_TRANS25)
    gl_Position = Rows4(p, 25);
#elif defined(XF_VIEWPROJ)
    gl_Position = Rows4(p, 16);
#elif defined(XF_SPLITVIEW)
    vec3 v = Rows3(p, 6);
    gl_Position = Rows4(vec4(v, 1.0), 12);
#elif defined(XF_DEBRIS)
    int r = 64 + 3 * int(inBlendIndices.x + 0.5);
    r = clamp(r, 64, 253);
    world = Rows3(p, r);
    normal = Rows3(vec4(inNormal, 0.0), r);
    gl_Position = Rows4(vec4(world, 1.0), 16);
#elif defined(XF_INST)
#if defined(INSTANCED)
    world = vec3(dot(p, inInst0), dot(p, inInst1), dot(p, inInst2));
    normal = vec3(dot(inNormal, inInst0.xyz), dot(inNormal, inInst1.xyz), dot(inNormal, inInst2.xyz));
#else
    world = Rows3(p, 64);
    normal = Rows3(vec4(inNormal, 0.0), 64);
#endif
    gl_Position = Rows4(vec4(world, 1.0), 16);
#elif defined(XF_TERRAIN)
    // c25: the shift of a border cell repeated outwards.
    world = p.xyz + vc[25].xyz;
    normal = inNormal * 2.0 - 1.0;  // packed as a colour
    // c37: the scenario's ambient colour at its level, so that the ground takes the sky's light of
    // each scenario and time of day.
    vAmbient = vc[37].rgb;
    gl_Position = Rows4(vec4(world, 1.0), 20);
#elif defined(XF_GRASS)
    // One billboard corner per vertex: texcoord0 = (type * 4 + corner, size class, phase, 0); c80 and
    // up hold four corner rows (offset x, height, u, v) per grass type, c144 the wind per phase, c68
    // the fade and size scales, c64-c67 the bending car's inverse transform and its box.
    int code = int(inTex0.x + 0.5);
    vec4 corner = vc[clamp(80 + code, 80, 143)];
    float size = vc[68].w + inTex0.y * vc[68].z;
    vec3 toEye = vc[24].xyz - p.xyz;
    float dist = length(toEye);
    size *= clamp(dist * vc[68].x + vc[68].y, 0.0, 1.0);
    vec3 side = length(toEye.xz) > 1e-3 ? normalize(vec3(-toEye.z, 0.0, toEye.x)) : vec3(1.0, 0.0, 0.0);
    vec2 wind = vc[144 + (int(inTex0.z + 0.5) & 15)].xy;
    float top = corner.y * size;
    world = p.xyz + side * (corner.x * size) + vec3(wind.x * top, top, wind.y * top);
    // Grass inside the bending car's box lies down.
    vec3 local = Rows3(vec4(world, 1.0), 64);
    if (all(lessThan(abs(local), vc[67].xyz))) world.y = p.y + top * 0.2;
    gl_Position = Rows4(vec4(world, 1.0), 20);
    vTex1 = vec4(corner.zw, 0.0, 0.0);
#elif defined(XF_WORLD_VP)
    world = Rows3(p, 0);
    normal = Rows3(vec4(inNormal, 0.0), 0);
    gl_Position = Rows4(vec4(world, 1.0), 16);
#else  // XF_WVP: world-view-projection, world position from the world rows
    vec3 n = inNormal;
#if defined(ARMS_STEER)
    // The driver's arms turn with the steering wheel about the model's z axis: fully at the wheel
    // (z 0 and ahead of it), not at all at the shoulders (the model's smallest z). c26 = (-1 / the
    // smallest z, the wheel's angle); c27 and c28: sine and cosine of 2 pi u as polynomials in u for
    // u in [-0.5, 0.5]; c29 = (0.5, 1 / 2 pi, pi, 1) brings the angle into that range.
    float share = clamp(1.0 + p.z * vc[26].x, 0.0, 1.0);
    float u = fract(vc[26].y * share * vc[29].y + vc[29].x) - vc[29].x;
    float u2 = u * u;
    float sn = u * (vc[27].x + u2 * (vc[27].y + u2 * (vc[27].z + u2 * vc[27].w)));
    float cs = vc[28].x + u2 * (vc[28].y + u2 * (vc[28].z + u2 * vc[28].w));
    p.xy = vec2(cs * p.x - sn * p.y, sn * p.x + cs * p.y);
    n.xy = vec2(cs * n.x - sn * n.y, sn * n.x + cs * n.y);
#endif
#if defined(LEAF_CORNER)
    // A tree's leaf card: the corner offset (texcoord 3) added to the card's point, swaying by c28.z
    // with the height of the corner.
    p.xyz += inTex3.xyz + vec3(vc[28].z * inTex3.y, 0.0, vc[28].z * 0.5 * inTex3.y);
#endif
    world = Rows3(p, 0);
    normal = Rows3(vec4(n, 0.0), 3);
    gl_Position = Rows4(p, 20);
#endif
#if defined(POINT_SIZE)
    // c25.x: pixels per unit at the projection distance; the vertex's own size in world units.
    gl_PointSize = max(inInst2.x * vc[25].x / max(gl_Position.w, 1e-3) + vc[25].y, 1.0);
#endif
#if defined(NO_VERTEX_COLOUR)
    // Model vertices carry no colour: the colour constant alone colours them.
    vColor0 = vec4(1.0);
    vColor1 = vec4(1.0);
#else
    vColor0 = inColor0;
    vColor1 = inColor1;
#endif
#if defined(COLOR_CONST)
    vColor0 *= vc[27];
#endif
#if defined(LEAF_LIGHT)
    // A leaf card's light: c25 holds the direction the crown is lit along. The cards' normals point
    // out of the crown, so the cards of the side it meets take the full light and those of the far
    // side a fifth of it, what comes through the leaves.
    vec3 along = length(vc[25].xyz) > 1e-6 ? normalize(vc[25].xyz) : vec3(0.0, -1.0, 0.0);
    vec3 outward = length(normal) > 1e-6 ? normalize(normal) : vec3(0.0, 1.0, 0.0);
    vColor0.rgb *= 0.6 - 0.4 * dot(outward, along);
#endif
#if defined(LINEAR_COLOURS)
    // The particle quads: both colours are the same at every corner, so their linear values are
    // the same computed here as for every pixel.
    vColor0.rgb = pow(max(vColor0.rgb, vec3(0.0)), vec3(2.2));
    vColor1.rgb = pow(max(vColor1.rgb, vec3(0.0)), vec3(2.2));
#endif
#if defined(XF_GRASS)
    vTex0 = vec4(vTex1.xy, 0.0, 0.0);
#else
    vTex0 = vec4(inTex0.xy, inTex1.xy);
    vTex1 = inTex1;
#endif
#if defined(TEXMAT)
    // The ground's two coordinate pairs through its material's texture matrices (c39-c40 the first
    // pair, c41-c42 the second; rows (m00, m01, m02, 0)): scrolling, turning and flip-book layers.
    vTex0 = vec4(dot(vec4(inTex0.xy, 1.0, 0.0), vc[39]), dot(vec4(inTex0.xy, 1.0, 0.0), vc[40]),
                 dot(vec4(inTex1.xy, 1.0, 0.0), vc[41]), dot(vec4(inTex1.xy, 1.0, 0.0), vc[42]));
#endif
    vNormal = normal;
    vWorld = world;
    vEyeRay = world - vc[24].xyz;
    vShadow = vec4(0.0);
#if defined(SHADOW_COORDS)
    vShadow = vec4(Rows3(vec4(world, 1.0), 32), 1.0);
#endif
    vFog = 0.0;
#if defined(FOG)
    // c31: x = the base of the fog curve (e), w = the density per unit of distance; the fog grows as
    // 1 - base^(-density * distance), none when the density is 0 (the map view).
    float d = length(world - vc[24].xyz);
    vFog = clamp(1.0 - pow(max(vc[31].x, 1.0), -max(vc[31].w, 0.0) * d), 0.0, 1.0);
#endif
}
