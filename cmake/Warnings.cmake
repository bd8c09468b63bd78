# Every target of the project compiles with the same warning set; warnings stay at zero.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
                    -Wcast-align -Woverloaded-virtual -Wformat=2)
option(NUV_WERROR "Treat warnings as errors" ON)
if(NUV_WERROR)
  add_compile_options(-Werror)
endif()
