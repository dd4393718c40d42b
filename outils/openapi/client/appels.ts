// A front end's calls through the client generated from docs/openapi.json: it compiles under
// `tsc --strict` only while the generated types let a front end narrow and read what the server writes.
import createClient from "openapi-fetch";

import type { components, paths } from "./velkor";

type Video = components["schemas"]["Video"];
type Evenement = components["schemas"]["Evenement"];

const api = createClient<paths>({ baseUrl: "http://localhost:8481", credentials: "include" });

// The working copy's size once it has arrived: narrowing on `etat` makes its keys required.
export function tailleDeLaCopie(video: Video): number | null {
  const stockage = video.stockage;
  switch (stockage.etat) {
    case "depose":
      return stockage.taille_octets;
    case "attendu":
      return stockage.type_contenu.length > 0 ? 0 : null;
    case "absent":
      return null;
  }
}

export async function premiereVideoDeLaGalerie(): Promise<string | null> {
  const { data, error } = await api.GET("/v0/videos", { params: { query: { limite: 1 } } });
  if (error !== undefined) {
    return error.error;
  }
  const premiere = data.videos[0];
  return premiere === undefined ? null : `${premiere.titre} : ${tailleDeLaCopie(premiere) ?? "sans copie"}`;
}

// A merge answers the surviving entry, a teacher with its own keys.
export async function fusionnerLesProfs(id: string, dans: string): Promise<string> {
  const { data, error } = await api.POST("/v0/profs/{id}/fusionner", { params: { path: { id } }, body: { dans } });
  if (error !== undefined) {
    return error.error;
  }
  const survivant: components["schemas"]["Prof"] = data.survivant;
  return `${survivant.nom} (${data.rattachements} rattachements)`;
}

// A taken name answers the entry that holds it, with the route that would merge them.
export async function renommerUnProf(id: string, nom: string): Promise<string> {
  const { data, error } = await api.PATCH("/v0/profs/{id}", { params: { path: { id } }, body: { nom } });
  if (data !== undefined) {
    return data.nom;
  }
  if ("existant" in error && error.existant !== undefined) {
    return `déjà pris par ${error.existant.id}${error.fusion === undefined ? "" : ` (${error.fusion})`}`;
  }
  return error.error;
}

// An event's days are instants, or null.
export function premierJour(e: Evenement): Date | null {
  return e.debut_le === null ? null : new Date(e.debut_le);
}

// The account view carries the shooting-zone choice, one of three values.
export async function doitDemanderLaZone(): Promise<boolean> {
  const { data } = await api.GET("/v0/auth/moi");
  if (data === undefined) {
    return false;
  }
  const choix: "demander" | "toujours" | "jamais" = data.zone_prise_choix;
  return choix === "demander" || data.zone_prise_a_demander;
}

// The storage use: full access, or the free tier's bounds.
export async function videosRestantes(): Promise<number | null> {
  const { data } = await api.GET("/v0/stockage/usage");
  if (data === undefined || data.acces_complet || data.bornes === undefined) {
    return null;
  }
  return data.bornes.videos_max - data.fichiers;
}
