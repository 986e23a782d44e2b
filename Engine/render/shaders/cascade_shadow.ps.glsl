// How much of the sun reaches a pixel, from the four shadow cascades: put by the shader tables in front
// of every pixel shader that takes shadows (SHADOW), between its defines and its own text.
// The cascades are the four quadrants of one depth map (s7, cascade 0 top left, 1 top right, 2 bottom
// left, 3 bottom right). c35: the split rule (1/150, -near/150, 0.5, 1): cascade floor(c35.z *
// log2(z * c35.x + c35.y)) + c35.w holds view depth z, the first one everything nearer than 150 units
// past the near plane. c36 + 3g: cascade g's rows from the view-space position to the map's u, v (both
// over the whole map) and depth. c18: (1/S, 1/S, S, S) of the map. b1: whether the maps were drawn.
#if !defined(NO_SHADOW_MAP)
uniform sampler2D s7;

// view: the pixel's position in the view camera's space (x right, y up, z ahead), as the vertex
// shaders hand it on. 1 lit, 0 in the shadow; a texel's width of soft edge between.
float CascadeShadow(vec3 view) {
    // Taken first, while the four pixels of a quad still run alike.
    vec3 dx = dFdx(view), dy = dFdy(view);
    float size = pc[18].z;
    if (!b[1] || size < 2.0) return 1.0;
    float split = view.z * pc[35].x + pc[35].y;
    float g = split > 0.0 ? max(floor(pc[35].z * log2(split)) + pc[35].w, 0.0) : 0.0;
    if (g > 3.0) return 1.0;  // past the last cascade nothing is shadowed
    int r = 36 + 3 * int(g);
    vec4 p = vec4(view, 1.0);
    vec3 m = vec3(dot(p, pc[r]), dot(p, pc[r + 1]), dot(p, pc[r + 2]));

    // In texels of the whole map; a texel's centre lies on whole numbers.
    vec2 t = m.xy * size - 0.5;
    float quadrant = floor(size * 0.5);
    vec2 corner = vec2(mod(g, 2.0), g >= 2.0 ? 1.0 : 0.0) * quadrant;
    vec2 inside = t - corner;
    if (any(lessThan(inside, vec2(-0.5))) || any(greaterThan(inside, vec2(quadrant - 0.5)))) return 1.0;

    // The receiver's depth across the map, from how u, v and depth change between neighbouring pixels:
    // each texel is compared with the surface's depth at that texel rather than at the pixel, so a
    // sunlit slope does not shade itself however steeply the sun strikes it.
    vec3 mx = vec3(dot(dx, pc[r].xyz), dot(dx, pc[r + 1].xyz), dot(dx, pc[r + 2].xyz));
    vec3 my = vec3(dot(dy, pc[r].xyz), dot(dy, pc[r + 1].xyz), dot(dy, pc[r + 2].xyz));
    float det = mx.x * my.y - my.x * mx.y;
    vec2 slope = abs(det) > 1e-20 ? vec2(mx.z * my.y - my.z * mx.y, my.z * mx.x - mx.z * my.x) / (det * size) : vec2(0.0);
    // One texel's width of depth where the surface faces the sun at 45 degrees: the slope is held to four of
    // those (a surface almost along the light), and half of one is the margin for the map's own rounding.
    float texelDepth = length(pc[r + 2].xyz) / max(length(pc[r].xyz) * size, 1e-20);
    slope = clamp(slope, vec2(-4.0 * texelDepth), vec2(4.0 * texelDepth));
    float depth = m.z - 0.5 * texelDepth;

    // The 2 x 2 texels around the pixel from texel `base` on, held inside the cascade's quadrant (at
    // its edge the edge texels alone count): x (base + (0, 1)), y (base + (1, 1)), z (base + (1, 0)),
    // w (base). The gathering lookup reads all four at once, at the point between them.
    vec2 at = clamp(t, corner, corner + quadrant - 1.0);
    vec2 base = min(floor(at), corner + quadrant - 2.0);
    vec2 f = at - base;
#ifdef MV_GATHER
    vec4 stored = textureGather(s7, (base + 1.0) * pc[18].x);
#else
    ivec2 i = ivec2(base);
    vec4 stored = vec4(texelFetch(s7, i + ivec2(0, 1), 0).r, texelFetch(s7, i + ivec2(1, 1), 0).r,
                       texelFetch(s7, i + ivec2(1, 0), 0).r, texelFetch(s7, i, 0).r);
#endif
    vec4 ref = depth + slope.x * (vec4(0.0, 1.0, 1.0, 0.0) - f.x) + slope.y * (vec4(1.0, 1.0, 0.0, 0.0) - f.y);
    vec4 lit = step(min(ref, 1.0), stored);
    return mix(mix(lit.w, lit.z, f.x), mix(lit.x, lit.y, f.x), f.y);
}
#endif
