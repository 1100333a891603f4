# The check that the folders' source lists are whole: a .cc file that no list names is
# never compiled, and nothing else would say so. Named are the sources of the targets
# and the lists that this configuration does not build (tests, test programs). The
# folders' .cc files are globbed with CONFIGURE_DEPENDS, so that a file added later
# makes the build configure again, and fail here.

# chorix_unbuilt_sources(FILES...) counts files, relative to the current folder, as
# named by a list that this configuration does not build.
function(chorix_unbuilt_sources)
  foreach(file ${ARGN})
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    set_property(GLOBAL APPEND PROPERTY CHORIX_UNBUILT_SOURCES ${file})
  endforeach()
endfunction()

# The folder dir and every folder configured below it.
function(chorix_configured_folders dir result)
  set(folders ${dir})
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    chorix_configured_folders(${subdirectory} below)
    list(APPEND folders ${below})
  endforeach()
  set(${result} ${folders} PARENT_SCOPE)
endfunction()

# Fails when a .cc file of a configured folder is named by no list, or by two.
function(chorix_check_source_lists)
  chorix_configured_folders(${PROJECT_SOURCE_DIR} folders)
  get_property(named GLOBAL PROPERTY CHORIX_UNBUILT_SOURCES)
  set(present "")
  foreach(folder ${folders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        if(source MATCHES "\\.cc$")
          cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE)
          list(APPEND named ${source})
        endif()
      endforeach()
    endforeach()
    file(GLOB files CONFIGURE_DEPENDS ${folder}/*.cc)
    list(APPEND present ${files})
  endforeach()

  set(problems "")
  set(seen "")
  foreach(file ${named})
    if(file IN_LIST seen)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      list(APPEND problems "  ${file} is named by two lists (or twice by one)")
    endif()
    list(APPEND seen ${file})
  endforeach()
  foreach(file ${present})
    if(NOT file IN_LIST named)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE shown)
      cmake_path(GET shown PARENT_PATH folder)
      list(APPEND problems "  ${shown} is in no list: name it in ${folder}/CMakeLists.txt")
    endif()
  endforeach()
  if(problems)
    list(JOIN problems "\n" text)
    message(FATAL_ERROR "Source lists:\n${text}")
  endif()
endfunction()
