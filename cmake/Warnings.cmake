# Warnings and sanitizers for every target of this project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion)
if(VELLUMOR_WERROR)
  add_compile_options(-Werror)
endif()
if(VELLUMOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  # GCC's flow analysis misreads ASan's instrumentation (std::function inside
  # std::regex, for one) as uninitialised reads; the plain build keeps the warning.
  add_compile_options(-Wno-maybe-uninitialized)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reads "literal" + std::string, once inlined, as an overlapping memcpy of
  # 2^63 bytes (-Wrestrict; GCC's bug 105651), and the destructor of a std::variant in a static
  # array of test cases as reading an uninitialised member (-Wmaybe-uninitialized). Both are the
  # standard library's code misread; off for that compiler's Release builds only.
  add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-restrict>
                      $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-maybe-uninitialized>)
endif()
