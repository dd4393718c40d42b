# velkor_zone(name folder deps...): one static library per folder, from every .cpp in it.
# A folder with no source yet gives an interface library, so the wiring stays the same as areas land.
function(velkor_zone nom dossier)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dossier}/*.cpp)
  if(sources)
    add_library(${nom} STATIC ${sources})
    target_include_directories(${nom} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${nom} PUBLIC ${ARGN})
    # Whatever stands on the kernel shares its precompiled headers (same flags, same macros).
    if(nom STREQUAL "socle" OR "socle" IN_LIST ARGN)
      velkor_entetes_precompilees(${nom})
    endif()
  else()
    add_library(${nom} INTERFACE)
    target_include_directories(${nom} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${nom} INTERFACE ${ARGN})
  endif()
endfunction()
