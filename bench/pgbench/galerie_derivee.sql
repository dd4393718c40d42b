-- The statements of one gallery page (GET /v0/videos, sort "ajout", 20 entries), written by hand
-- while the gallery's code has not landed. TO RE-CHECK against that code: bench/run.sh replaces this
-- file by the statements it captures from the server itself as soon as the route answers.
-- Variables (pgbench -D): jeton (session digest), compte (account UUID), ids (the page's UUIDs as a
-- '{...}' array); for a cursor page curseur_le and curseur_id (the previous page's last entry).
-- The session guard: read and last-seen refresh, then the account.
UPDATE session SET dernier_vu = CASE WHEN dernier_vu < now() - interval '15 minutes' THEN now() ELSE dernier_vu END WHERE jeton_hash = :jeton AND expire_le > now() RETURNING id::text, jeton_hash, compte_id::text, expire_le, COALESCE(appareil, ''), cree_le, dernier_vu;
SELECT id::text, prenom, initiale_publique, email_principal::text, email_verifie, telephone_verifie, attestation_18, COALESCE(secret_local, ''), statut, cree_le, COALESCE(conditions_version, ''), conditions_acceptees_le, lieu_prise_choix, lieu_prise_choix_le, COALESCE(lieu_prise_choix_version, ''), COALESCE(zone_id::text, '') FROM compte WHERE id = :compte::uuid;
-- The page: the 31 columns of the row reader, one row more than the page to know whether more follow.
SELECT video.id::text, video.compte_id::text, video.titre, video.source, video.reference_externe, video.duree_s, video.cree_le, video.objet_cle, video.objet_type, video.objet_taille_octets, video.objet_depose_le, video.vignette_cle, video.vignette_type, video.vignette_taille_octets, video.vignette_depose_le, video.ref_locale, video.danse, video.date_prise_deduite, video.date_prise_source, video.date_prise_saisie, video.date_prise, video.zone_prise_lat, video.zone_prise_lon, video.zone_prise_source, video.zone_prise_consentie_le, video.zone_prise_consentie_version, video.moderation, video.largeur_px, video.hauteur_px, video.vignette_origine, video.vignette_impossible_motif FROM video WHERE video.compte_id = :compte::uuid ORDER BY video.cree_le DESC, video.id DESC LIMIT 21;
-- The page's sheets, then its teachers: one statement each over the page's identifiers.
SELECT video_id::text, COALESCE(niveau, ''), COALESCE(lieu_perso_id::text, ''), COALESCE(evenement_id::text, ''), COALESCE(espace_id::text, ''), etiquettes, maj_le FROM qualification_video WHERE video_id = ANY(:ids::uuid[]);
SELECT vp.video_id::text, p.id::text, p.compte_id::text, p.nom, p.cree_le FROM video_prof vp JOIN prof p ON p.id = vp.prof_id WHERE vp.video_id = ANY(:ids::uuid[]) ORDER BY lower(p.nom), p.id;
