# Where everything goes on `cmake --install` (and in the .deb): the programs,
# the desktop entry, icons, AppStream data, man pages and documentation.
# Included at the end of the top-level CMakeLists.txt, when every program
# target exists.

# Debian names the documentation folder after the package (a plain variable:
# a package found earlier may have cached the default already).
set(CMAKE_INSTALL_DOCDIR "share/doc/ostrel-config")
include(GNUInstallDirs)

set(OSTREL_APP_ID "com.marquenton.OstrelConfig")
set(OSTREL_RELEASE_DATE "2026-12-13" CACHE STRING "Date of this release (YYYY-MM-DD)")
set(OSTREL_HOMEPAGE "https://www.marquenton.com/" CACHE STRING "Home page named in the package")
set(OSTREL_SCREENSHOT_URL "https://www.marquenton.com/ostrel-config/screenshots"
    CACHE STRING "Where the screenshots of docs/*.png are published")
set(OSTREL_MAINTAINER "Marquenton <support@marquenton.com>" CACHE STRING "Package maintainer")

set(OSTREL_PROGRAMS ostrel-config ostrel ostrel-sim ostrel-bfu)
foreach(program ${OSTREL_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# bash completion, made by each program from its own command table, where
# bash-completion looks for it.
foreach(program ostrel ostrel-bfu)
  if(TARGET ${program})
    set(completion ${CMAKE_BINARY_DIR}/completions/${program})
    add_custom_command(OUTPUT ${completion}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completions
      COMMAND sh -c "\"$1\" completion bash > \"$2\"" sh $<TARGET_FILE:${program}> ${completion}
      DEPENDS ${program}
      VERBATIM)
    add_custom_target(${program}_completion ALL DEPENDS ${completion})
    install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
endforeach()

add_subdirectory(share)
add_subdirectory(docs/man)

if(OSTREL_BUILD_TESTS)
  add_subdirectory(tests/install)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
