-- POST /v0/videos: a new record each time, with a deduced capture date and pixel sizes.
dofile(os.getenv("BENCH_WRK") .. "/commun.lua")

wrk.method = "POST"
wrk.path = "/v0/videos"
wrk.headers["Content-Type"] = "application/json"
for k, v in pairs(cookie_de_session()) do wrk.headers[k] = v end
wrk.body = '{"titre":"Répétition du mardi","source":"fichier","reference_externe":"IMG_0001.MOV",' ..
  '"duree_s":93.5,"danse":"West Coast Swing","date_prise_deduite":"2026-03-14T19:05:00Z",' ..
  '"date_prise_source":"metadonnees","largeur_px":1080,"hauteur_px":1920}'
