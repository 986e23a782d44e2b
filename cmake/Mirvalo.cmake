# Collects the sources of a folder tree (headers sit beside their sources).
function(mirvalo_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# Code that fuzz targets link is built with coverage instrumentation when the build is one for exploring.
function(mirvalo_fuzz_instrument target)
  if(MIRVALO_FUZZ AND MIRVALO_FUZZ_COVERAGE)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
