// GLSL sources of the game (every *.glsl file below Engine/), compiled into the program at build time.
#pragma once

struct EmbeddedShader {
    const char* name;    // path below Engine/, e.g. "render/shaders/overlay.vs.glsl"
    const char* source;
};

// The table ends with an entry whose name is null.
const EmbeddedShader* EmbeddedShaders();
// Null when no such file was embedded.
const char* FindEmbeddedShader(const char* name);
