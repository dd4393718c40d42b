-- One video read by its owner: GET /v0/videos/{id}/marqueurs (owner check, record, markers), over
-- the identifiers of BENCH_IDS.
dofile(os.getenv("BENCH_WRK") .. "/commun.lua")

local ids, i, suivante
function init(args)
  ids = lignes_du_fichier(os.getenv("BENCH_IDS"))
  i = numero_du_fil * 7919
  suivante = tourniquet(entetes_des_sessions(), tonumber(os.getenv("BENCH_FILS")))
end

function request()
  i = i + 1
  return wrk.format("GET", "/v0/videos/" .. ids[(i % #ids) + 1] .. "/marqueurs", suivante())
end
