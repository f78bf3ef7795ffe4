# Build settings every target of the project links against (one INTERFACE target).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

set(RONGFAN_SANITIZE "" CACHE STRING "Sanitizers for every target: empty, 'address,undefined' or 'thread'")
option(RONGFAN_WERROR "Treat warnings as errors" OFF)

add_library(rongfan_settings INTERFACE)
target_compile_options(rongfan_settings INTERFACE -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow
                                                  -Wold-style-cast)
if(RONGFAN_WERROR)
  target_compile_options(rongfan_settings INTERFACE -Werror)
endif()
if(RONGFAN_SANITIZE)
  target_compile_options(rongfan_settings INTERFACE -fsanitize=${RONGFAN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(rongfan_settings INTERFACE -fsanitize=${RONGFAN_SANITIZE})
endif()

# A layer of the program: a static library whose headers are included as
# "<folder>/Header.h". Each layer publishes only its own folder, through a link
# in the build tree, so a target sees the headers of the layers it links and
# of no other: including a header of a layer it does not depend on fails to build.
function(rongfan_layer name folder)
  add_library(${name} STATIC ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC rongfan_settings)
endfunction()

find_package(Threads REQUIRED)
