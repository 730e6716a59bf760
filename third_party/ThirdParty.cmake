# Libraries of libraries.lock as static targets third_party::NAME.
#
#   quorva_third_party(NAME [LIBRARIES lib…] [DEPENDS third_party::other…] [DEFINITIONS def…])
#
# builds NAME with third_party/build.sh into BUILD/third_party at configure
# time (a stamped prefix is reused at once), then makes an imported target of
# its archives (in the given link order; none for a header-only library) and
# its include folder. The prefixes of every library made here are listed in
# BUILD/third_party/linked.txt, from which the release script collects the
# licences.
set(QUORVA_THIRD_PARTY_ROOT ${CMAKE_BINARY_DIR}/third_party)
set_property(GLOBAL PROPERTY QUORVA_THIRD_PARTY_LINKED "")
# Every library's headers are copied into one folder, so that the compile
# flags of our sources (and so their ccache entries) stay the same as
# libraries are added.
set(QUORVA_THIRD_PARTY_INCLUDE ${QUORVA_THIRD_PARTY_ROOT}/include)
file(REMOVE_RECURSE ${QUORVA_THIRD_PARTY_INCLUDE})
file(MAKE_DIRECTORY ${QUORVA_THIRD_PARTY_INCLUDE})

function(quorva_third_party name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;DEPENDS;DEFINITIONS")
  set(here ${CMAKE_SOURCE_DIR}/third_party)
  execute_process(COMMAND bash ${here}/build.sh ${name} ${QUORVA_THIRD_PARTY_ROOT}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "third_party: ${name} could not be built (see above)")
  endif()
  # The prefix build.sh used: NAME-VERSION, the epoch dropped and ~ spelled _.
  file(STRINGS ${here}/libraries.lock line REGEX "^${name}[ \t]")
  string(REGEX REPLACE "^[^ \t]+[ \t]+[^ \t]+[ \t]+([^ \t]+).*" "\\1" version "${line}")
  string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
  string(REPLACE "~" "_" version "${version}")
  set(prefix ${QUORVA_THIRD_PARTY_ROOT}/${name}-${version})
  # Configure again when the lock or the recipe changes.
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${here}/libraries.lock ${here}/build.sh ${here}/recipes/${name}.sh)

  if(arg_LIBRARIES)
    set(archives "")
    foreach(library IN LISTS arg_LIBRARIES)
      list(APPEND archives ${prefix}/lib/lib${library}.a)
    endforeach()
    list(POP_FRONT archives first)
    add_library(third_party::${name} STATIC IMPORTED GLOBAL)
    set_target_properties(third_party::${name} PROPERTIES IMPORTED_LOCATION ${first})
    target_link_libraries(third_party::${name} INTERFACE ${archives} ${arg_DEPENDS})
  else()
    add_library(third_party::${name} INTERFACE IMPORTED GLOBAL)
    target_link_libraries(third_party::${name} INTERFACE ${arg_DEPENDS})
  endif()
  file(COPY ${prefix}/include/ DESTINATION ${QUORVA_THIRD_PARTY_INCLUDE})
  target_include_directories(third_party::${name} SYSTEM INTERFACE ${QUORVA_THIRD_PARTY_INCLUDE})
  target_compile_definitions(third_party::${name} INTERFACE ${arg_DEFINITIONS})

  get_property(linked GLOBAL PROPERTY QUORVA_THIRD_PARTY_LINKED)
  list(APPEND linked "${name}\t${prefix}")
  set_property(GLOBAL PROPERTY QUORVA_THIRD_PARTY_LINKED "${linked}")
  list(JOIN linked "\n" text)
  file(WRITE ${QUORVA_THIRD_PARTY_ROOT}/linked.txt "${text}\n")
endfunction()
