-- A generated place referential for the nearest-first list: one creator (e-mail :'createur', which
-- must exist), nine places in ten with a point spread over metropolitan France, the tenth without
-- (homes among them); creation times on a thousand instants, so many places share one.
--   psql -v lieux=100000 -v createur=bench-0@exemple.test -f bench/lieux.sql
INSERT INTO lieu (createur_id, type, nom, quartier, latitude, longitude, cree_le)
SELECT c.id, CASE WHEN g % 10 = 0 THEN 'domicile' WHEN g % 3 = 0 THEN 'studio' ELSE 'public' END,
       'lieu ' || g, 'quartier ' || (g % 500),
       CASE WHEN g % 10 = 0 THEN NULL ELSE 42.5 + (g::bigint * 7919 % 8000) / 1000.0 END,
       CASE WHEN g % 10 = 0 THEN NULL ELSE -4.5 + (g::bigint * 104729 % 12000) / 1000.0 END,
       timestamptz '2026-01-01' + (g % 1000) * interval '1 minute'
FROM (SELECT id FROM compte WHERE email_principal = :'createur') c, generate_series(1, :lieux) g;
ANALYZE lieu;
