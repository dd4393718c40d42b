# velkor_embarquer(target function folder glob): builds a library whose one function returns every
# matching file of the folder, sorted by name in byte order, as {name, bytes} pairs.
function(velkor_embarquer cible fonction dossier motif)
  file(GLOB fichiers CONFIGURE_DEPENDS ${dossier}/${motif})
  list(SORT fichiers)
  set(sortie ${CMAKE_BINARY_DIR}/embarque/${cible}.cpp)
  add_custom_command(
    OUTPUT ${sortie}
    COMMAND ${CMAKE_COMMAND} -DSORTIE=${sortie} -DFONCTION=${fonction} "-DFICHIERS=${fichiers}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embarquer_script.cmake
    DEPENDS ${fichiers} ${CMAKE_SOURCE_DIR}/cmake/embarquer_script.cmake
    VERBATIM)
  add_library(${cible} STATIC ${sortie})
  target_include_directories(${cible} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()
