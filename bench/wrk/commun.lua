-- Shared by every load script: the one result line bench/run.sh reads, and the session cookies.
--   RESULTAT <requests per second> <p50 µs> <p99 µs> <requests> <answers above 399> <socket errors>
-- Used alone (wrk -s commun.lua) it loads a plain GET of the given address.

function cookie_de_session()
  local jeton = os.getenv("BENCH_JETON") or ""
  if jeton == "" then return {} end
  return { ["Cookie"] = "velkor_session=" .. jeton }
end

-- One header set per session of BENCH_JETONS (one token a line), each with the extra headers given;
-- without the file, the single session of BENCH_JETON. Real clients each hold their own session:
-- sharing one would make every request's touch of the session row wait on the same row lock.
function entetes_des_sessions(en_plus)
  local liste = {}
  for _, jeton in ipairs(lignes_du_fichier(os.getenv("BENCH_JETONS"))) do
    local e = { ["Cookie"] = "velkor_session=" .. jeton }
    for k, v in pairs(en_plus or {}) do e[k] = v end
    liste[#liste + 1] = e
  end
  if #liste == 0 then
    local e = cookie_de_session()
    for k, v in pairs(en_plus or {}) do e[k] = v end
    liste[1] = e
  end
  return liste
end

-- Requests of a thread take the sessions in turn, each thread from its own share of them: with at
-- least as many sessions as connections, two requests in flight rarely hold the same session.
function tourniquet(liste, nb_fils)
  local i = numero_du_fil * math.floor(#liste / (nb_fils or 4))
  return function()
    i = i + 1
    return liste[(i % #liste) + 1]
  end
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
