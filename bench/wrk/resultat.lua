-- POST /v0/seances/{id}/resultat: the three answers in turn on the cards of BENCH_CARTES, over the
-- training sessions of BENCH_SEANCES (one identifier a line of each), each thread from its own place.
dofile(os.getenv("BENCH_WRK") .. "/commun.lua")

local seances, cartes, i, suivante
local resultats = { "je_lai", "presque", "pas_encore" }
function init(args)
  seances = lignes_du_fichier(os.getenv("BENCH_SEANCES"))
  cartes = lignes_du_fichier(os.getenv("BENCH_CARTES"))
  i = numero_du_fil * 7919
  suivante = tourniquet(entetes_des_sessions({ ["Content-Type"] = "application/json" }), tonumber(os.getenv("BENCH_FILS")))
end

function request()
  i = i + 1
  local corps = string.format('{"carte_id":"%s","resultat":"%s"}', cartes[(i % #cartes) + 1], resultats[(i % 3) + 1])
  return wrk.format("POST", "/v0/seances/" .. seances[(i % #seances) + 1] .. "/resultat", suivante(), corps)
end
