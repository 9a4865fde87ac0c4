# Warnings and sanitizers for every target of this project.
add_compile_options(-Wall -Wextra -Wpedantic)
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
