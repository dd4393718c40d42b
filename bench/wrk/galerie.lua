-- GET /v0/videos: one page of 20 entries of the bench account's gallery, the first page, or the page
-- after BENCH_CURSEUR when it is set.
dofile(os.getenv("BENCH_WRK") .. "/commun.lua")

local chemin = "/v0/videos?limite=20"
local curseur = os.getenv("BENCH_CURSEUR") or ""
if curseur ~= "" then chemin = chemin .. "&curseur=" .. curseur end

local suivante
function init(args)
  suivante = tourniquet(entetes_des_sessions(), tonumber(os.getenv("BENCH_FILS")))
end

function request()
  return wrk.format("GET", chemin, suivante())
end
