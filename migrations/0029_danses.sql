-- The dance vocabulary: decisions keyed by the recall key of a name (promoted dances, aliases of
-- a promoted dance), the keys an administrator set aside, the canonical key of a dance, and the
-- seventeen seed dances.
-- velkor_danse_canonique reads `danse`, so it is STABLE: it serves queries, never a generated
-- column. It follows one hop: an alias always points at a promoted dance.
-- `danse_ecartee.par` holds the deciding administrator's e-mail as text, no account reference:
-- the erasure rewrites it to a pseudonym and the decision stays.
-- retour: COMPATIBLE

CREATE TABLE danse (
  cle        TEXT        PRIMARY KEY,
  libelle    TEXT        NOT NULL,
  parent_cle TEXT        REFERENCES danse (cle),
  statut     TEXT        NOT NULL DEFAULT 'promue' CHECK (statut IN ('promue', 'alias', 'retiree')),
  alias_de   TEXT        REFERENCES danse (cle),
  cree_le    TIMESTAMPTZ NOT NULL DEFAULT now(),
  maj_le     TIMESTAMPTZ NOT NULL DEFAULT now(),
  -- An alias always points, and nothing else does.
  CONSTRAINT ck_danse_alias CHECK ((statut = 'alias') = (alias_de IS NOT NULL))
);

CREATE TABLE danse_ecartee (
  cle   TEXT        PRIMARY KEY,
  motif TEXT        NOT NULL,
  le    TIMESTAMPTZ NOT NULL DEFAULT now(),
  par   TEXT        NOT NULL
);

-- A retired key, or one the vocabulary does not know, stands for itself.
CREATE OR REPLACE FUNCTION velkor_danse_canonique(c TEXT) RETURNS TEXT
LANGUAGE sql STABLE PARALLEL SAFE
AS $$
  SELECT coalesce(
    (SELECT coalesce(d.alias_de, d.cle) FROM danse d WHERE d.cle = c AND d.statut IN ('promue', 'alias')),
    c)
$$;

-- The seed: families first, so that every parent exists before its children. Keys are computed
-- with velkor_cle so that they are the recall keys of the labels, as the in-memory seed computes
-- them.
INSERT INTO danse (cle, libelle, statut)
SELECT velkor_cle(libelle), libelle, 'promue'
FROM (VALUES ('bachata'), ('salsa'), ('son cubain'), ('mambo'), ('west coast swing'), ('kizomba'),
             ('semba'), ('zouk'), ('merengue'), ('konpa'), ('tango')) AS v (libelle);

INSERT INTO danse (cle, libelle, parent_cle, statut)
SELECT velkor_cle(libelle), libelle, velkor_cle(famille), 'promue'
FROM (VALUES ('bachata dominicaine', 'bachata'),
             ('bachata sensuelle', 'bachata'),
             ('bachata moderne', 'bachata'),
             ('salsa cubaine', 'salsa'),
             ('salsa portoricaine', 'salsa'),
             ('urban kiz', 'kizomba')) AS v (libelle, famille);
