-- Contact links between two accounts and the video shares they allow.
-- Both are personal: every link and share goes with either party's account, and a share goes
-- with its video.
-- retour: COMPATIBLE

CREATE TABLE lien_contact (
  id              UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  proposant_id    UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  destinataire_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  statut          TEXT        NOT NULL DEFAULT 'propose' CHECK (statut IN ('propose', 'etabli', 'rompu')),
  cree_le         TIMESTAMPTZ NOT NULL DEFAULT now(),
  maj_le          TIMESTAMPTZ NOT NULL DEFAULT now(),
  CHECK (proposant_id <> destinataire_id)
);
-- One live link per unordered pair; a broken link never blocks a new one.
CREATE UNIQUE INDEX ux_lien_contact_paire
  ON lien_contact (LEAST(proposant_id, destinataire_id), GREATEST(proposant_id, destinataire_id))
  WHERE statut <> 'rompu';
CREATE INDEX ix_lien_contact_destinataire ON lien_contact (destinataire_id) WHERE statut = 'propose';

-- Nothing makes a share unique: sharing the same video again makes a new share.
CREATE TABLE partage (
  id              UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  proprietaire_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  beneficiaire_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  video_id        UUID        NOT NULL REFERENCES video (id) ON DELETE CASCADE,
  actions         TEXT        NOT NULL DEFAULT 'voir',
  statut          TEXT        NOT NULL DEFAULT 'actif' CHECK (statut IN ('actif', 'revoque')),
  cree_le         TIMESTAMPTZ NOT NULL DEFAULT now(),
  revoque_le      TIMESTAMPTZ,
  CHECK (proprietaire_id <> beneficiaire_id)
);
CREATE INDEX ix_partage_beneficiaire ON partage (beneficiaire_id) WHERE statut = 'actif';
CREATE INDEX ix_partage_video ON partage (video_id);
