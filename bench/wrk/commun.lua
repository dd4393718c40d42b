-- Shared by every load script: the one result line bench/run.sh reads, and the session cookie.
--   RESULTAT <requests per second> <p50 µs> <p99 µs> <requests> <answers above 399> <socket errors>
-- Used alone (wrk -s commun.lua) it loads a plain GET of the given address.

function cookie_de_session()
  local jeton = os.getenv("BENCH_JETON") or ""
  if jeton == "" then return {} end
  return { ["Cookie"] = "velkor_session=" .. jeton }
end

-- One public identifier a line: each thread walks its own part of the file, so that no two
-- connections keep hitting the same row.
function lignes_du_fichier(chemin)
  local t = {}
  if chemin == nil or chemin == "" then return t end
  local f = io.open(chemin, "r")
  if f == nil then return t end
  for l in f:lines() do
    if l ~= "" then t[#t + 1] = l end
  end
  f:close()
  return t
end

local compteur_de_fils = 0
function setup(thread)
  thread:set("numero_du_fil", compteur_de_fils)
  compteur_de_fils = compteur_de_fils + 1
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULTAT %.1f %d %d %d %d %d\n",
    summary.requests / (summary.duration / 1e6),
    latency:percentile(50.0), latency:percentile(99.0),
    summary.requests, e.status, e.connect + e.read + e.write + e.timeout))
end
