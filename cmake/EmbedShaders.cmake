# Writes OUT: a C++ table of every GLSL file in FILES (a ;-list), named by its path below ROOT.
set(_body "// Generated from the GLSL sources of Engine/ at build time.\n#include \"render/EmbeddedShaders.h\"\n\n#include <cstring>\n\nnamespace {\nconst EmbeddedShader kShaders[] = {\n")
foreach(f ${FILES})
  file(READ ${f} _src)
  file(RELATIVE_PATH _name ${ROOT} ${f})
  string(FIND "${_src}" ")glsl\"" _bad)
  if(NOT _bad EQUAL -1)
    message(FATAL_ERROR "${f} contains the raw-string end marker")
  endif()
  string(APPEND _body "    {\"${_name}\", R\"glsl(${_src})glsl\"},\n")
endforeach()
string(APPEND _body "    {nullptr, nullptr},\n};\n}  // namespace\n\n"
  "const EmbeddedShader* EmbeddedShaders() { return kShaders; }\n\n"
  "const char* FindEmbeddedShader(const char* name) {\n"
  "    for (const EmbeddedShader* s = kShaders; s->name; ++s)\n"
  "        if (std::strcmp(s->name, name) == 0) return s->source;\n"
  "    return nullptr;\n}\n")
file(WRITE ${OUT}.tmp "${_body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
