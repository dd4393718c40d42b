-- PUT /v0/videos/{id}/qualification: the whole sheet of BENCH_FICHE (two teachers, a place, an
-- event, a level, three tags) written over the videos of BENCH_IDS in turn.
dofile(os.getenv("BENCH_WRK") .. "/commun.lua")

local ids, i, entetes, fiche
function init(args)
  ids = lignes_du_fichier(os.getenv("BENCH_IDS"))
  i = numero_du_fil * 7919
  entetes = cookie_de_session()
  entetes["Content-Type"] = "application/json"
  fiche = os.getenv("BENCH_FICHE")
end

function request()
  i = i + 1
  return wrk.format("PUT", "/v0/videos/" .. ids[(i % #ids) + 1] .. "/qualification", entetes, fiche)
end
