-- velkor_cle, the database's twin of the recall key: lower case, the 80 accented lower-case
-- letters of the diacritics table replaced by their base letter (same pairs, same order), runs of
-- white space collapsed to one space, both ends trimmed.
-- It is IMMUTABLE so that the notebook tables can store it in generated columns (`nom_cle`) and
-- look entries up through an index. `lower` and `\s` follow the database's locale: a UTF-8 locale
-- is needed for non-ASCII capitals and spaces to behave as they do outside the database.
-- No unique index on (compte_id, nom_cle): uniqueness by recall key is checked by the repository,
-- and entries that differ only by accents may exist from before this file (merges clean them up).
-- retour: COMPATIBLE

CREATE OR REPLACE FUNCTION velkor_cle(t TEXT) RETURNS TEXT
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
  SELECT btrim(regexp_replace(
    translate(lower(t),
              'àáâãäåçèéêëìíîïñòóôõöùúûüýÿāăąćĉċčďēĕėęěĝğġģĥĩīĭįĵķĺļľńņňōŏőŕŗřśŝşšţťũūŭůűųŵŷźżž',
              'aaaaaaceeeeiiiinooooouuuuyyaaaccccdeeeeegggghiiiijklllnnnooorrrssssttuuuuuuwyzzz'),
    E'\\s+', ' ', 'g'))
$$;

ALTER TABLE prof ADD COLUMN nom_cle TEXT GENERATED ALWAYS AS (velkor_cle(nom)) STORED;
CREATE INDEX ix_prof_cle ON prof (compte_id, nom_cle);

ALTER TABLE lieu_perso ADD COLUMN nom_cle TEXT GENERATED ALWAYS AS (velkor_cle(alias)) STORED;
CREATE INDEX ix_lieu_perso_cle ON lieu_perso (compte_id, nom_cle);

ALTER TABLE evenement ADD COLUMN nom_cle TEXT GENERATED ALWAYS AS (velkor_cle(nom)) STORED;
CREATE INDEX ix_evenement_cle ON evenement (compte_id, nom_cle);
