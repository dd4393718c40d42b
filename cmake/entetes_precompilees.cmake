# The headers nearly every file includes: the standard library's, Boost.JSON's and fmt's. They are
# precompiled once, in the kernel `socle`, and every target built with the same flags reuses that one
# header (a precompiled header per target would cost one more heavy compile each). Boost.Beast and
# Boost.Asio stay out: two files of the HTTP layer use them, and each already compiles them once.
set(VELKOR_ENTETES_PRECOMPILEES
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <expected> <functional> <map> <memory>
    <mutex> <optional> <set> <string> <string_view> <thread> <tuple> <utility> <vector>
    <boost/json.hpp> <fmt/format.h>)

# velkor_entetes_precompilees(target): the kernel precompiles the list; any other target reuses it.
function(velkor_entetes_precompilees cible)
  if(NOT VELKOR_PCH)
    return()
  endif()
  if(cible STREQUAL "socle")
    target_precompile_headers(socle PRIVATE ${VELKOR_ENTETES_PRECOMPILEES})
  else()
    target_precompile_headers(${cible} REUSE_FROM socle)
  endif()
endfunction()
