-- POST /v0/auth/connexion with the bench account's e-mail and password (a full argon2id check).
dofile(os.getenv("BENCH_WRK") .. "/commun.lua")

wrk.method = "POST"
wrk.path = "/v0/auth/connexion"
wrk.headers["Content-Type"] = "application/json"
wrk.body = string.format('{"email":"%s","mot_de_passe":"%s"}', os.getenv("BENCH_EMAIL"), os.getenv("BENCH_MDP"))
