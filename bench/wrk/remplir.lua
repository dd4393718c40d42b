-- Fills the memory store through the routes: BENCH_QUOTA videos per thread (POST /v0/videos), each
-- followed by its sheet (PUT /v0/videos/{id}/qualification with BENCH_FICHE) when BENCH_FICHE is
-- set. Each thread writes the public identifiers it created to BENCH_SORTIE.<thread>, then stops.
dofile(os.getenv("BENCH_WRK") .. "/commun.lua")

local entetes, creation, fiche, quota, faites, a_qualifier, sortie
function init(args)
  entetes = cookie_de_session()
  entetes["Content-Type"] = "application/json"
  creation = '{"titre":"Cours du jeudi","source":"fichier","reference_externe":"IMG_0001.MOV","duree_s":93.5,' ..
    '"danse":"west coast swing","date_prise_deduite":"2026-03-14T19:05:00Z","date_prise_source":"metadonnees",' ..
    '"largeur_px":1080,"hauteur_px":1920}'
  fiche = os.getenv("BENCH_FICHE") or ""
  quota = tonumber(os.getenv("BENCH_QUOTA"))
  faites = 0
  a_qualifier = {}
  sortie = io.open(os.getenv("BENCH_SORTIE") .. "." .. numero_du_fil, "w")
  sortie:setvbuf("line")  -- bench/run.sh counts the lines to know when to stop
end

function request()
  if #a_qualifier > 0 then
    local id = table.remove(a_qualifier)
    return wrk.format("PUT", "/v0/videos/" .. id .. "/qualification", entetes, fiche)
  end
  return wrk.format("POST", "/v0/videos", entetes, creation)
end

function response(status, headers, body)
  if status == 201 then
    local id = string.match(body, '"id":"(vid_[^"]+)"')
    if id then
      sortie:write(id, "\n")
      if fiche ~= "" then a_qualifier[#a_qualifier + 1] = id end
    end
    faites = faites + 1
  end
  if faites >= quota and #a_qualifier == 0 then wrk.thread:stop() end
end
