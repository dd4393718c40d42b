-- GET /v0/lieux: the whole place referential, nearest first from the caller's zone.
dofile(os.getenv("BENCH_WRK") .. "/commun.lua")

local suivante
function init(args)
  suivante = tourniquet(entetes_des_sessions(), tonumber(os.getenv("BENCH_FILS")))
end

function request()
  return wrk.format("GET", "/v0/lieux", suivante())
end
