-- POST /v0/videos: a new record each time, with a deduced capture date and pixel sizes.
dofile(os.getenv("BENCH_WRK") .. "/commun.lua")

local corps = '{"titre":"Répétition du mardi","source":"fichier","reference_externe":"IMG_0001.MOV",' ..
  '"duree_s":93.5,"danse":"West Coast Swing","date_prise_deduite":"2026-03-14T19:05:00Z",' ..
  '"date_prise_source":"metadonnees","largeur_px":1080,"hauteur_px":1920}'

local suivante
function init(args)
  suivante = tourniquet(entetes_des_sessions({ ["Content-Type"] = "application/json" }), tonumber(os.getenv("BENCH_FILS")))
end

function request()
  return wrk.format("POST", "/v0/videos", suivante(), corps)
end
