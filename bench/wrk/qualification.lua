-- PUT /v0/videos/{id}/qualification: the whole sheet of BENCH_FICHE (two teachers, a place, an
-- event, a level, three tags) written over the videos of BENCH_IDS in turn.
dofile(os.getenv("BENCH_WRK") .. "/commun.lua")

local ids, i, suivante, fiche
function init(args)
  ids = lignes_du_fichier(os.getenv("BENCH_IDS"))
  i = numero_du_fil * 7919
  suivante = tourniquet(entetes_des_sessions({ ["Content-Type"] = "application/json" }), tonumber(os.getenv("BENCH_FILS")))
  fiche = os.getenv("BENCH_FICHE")
end

function request()
  i = i + 1
  return wrk.format("PUT", "/v0/videos/" .. ids[(i % #ids) + 1] .. "/qualification", suivante(), fiche)
end
