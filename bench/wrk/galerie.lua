-- GET /v0/videos: one page of 20 entries of the bench account's gallery, the first page, or the page
-- after BENCH_CURSEUR when it is set.
dofile(os.getenv("BENCH_WRK") .. "/commun.lua")

wrk.path = "/v0/videos?limite=20"
local curseur = os.getenv("BENCH_CURSEUR") or ""
if curseur ~= "" then wrk.path = wrk.path .. "&curseur=" .. curseur end
for k, v in pairs(cookie_de_session()) do wrk.headers[k] = v end
