#!/usr/bin/python3
"""Checks JSON answers against the schemas of docs/openapi.json (JSON Schema 2020-12).

    valider_schema.py DOCUMENT CAS
    valider_schema.py DOCUMENT DOSSIER

CAS is a file of one JSON object a line: {"cible": ..., "corps": ...}, where "cible" is either
"METHOD /path STATUS" (the schema of that answer in the document) or "#/components/schemas/Name",
and "corps" is the answer's body, parsed. Formats are checked (date, date-time, uri, email…): a schema
that says "date" fails on a date-time. Prints one line per case that fails, naming the case
and what the validator says; exit status 1 when any fails, 2 when the document or a case cannot
be read.

DOSSIER holds the answers the HTTP tests noted (tests/support/client_http.cpp, with
VELKOR_TEST_REPONSES): files of one JSON object a line, {"methode", "cible", "statut", "corps"} with
the request's target and the body as text. Each answer to a path the document describes is checked
against the schema of its method, path pattern and status; a status the operation does not list
fails, but for those the listener writes on any route (413, 431, 503). Identical answers are checked
once; the last line says how many answers and operations were seen.
"""
import datetime
import json
import os
import re
import sys

from jsonschema import Draft202012Validator, FormatChecker, RefResolver
from jsonschema.exceptions import SchemaError, best_match


# RFC 3339's date-time, as the server writes its instants. The library checks it only with a package
# Debian does not ship, so the checker has it from here when the library lacks it.
INSTANT = re.compile(r"^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$")


def verificateur_de_formats():
    formats = FormatChecker()
    if "date-time" not in formats.checkers:
        @formats.checks("date-time", raises=ValueError)
        def instant(valeur):
            if not isinstance(valeur, str):
                return True
            if not INSTANT.match(valeur):
                return False
            datetime.datetime.fromisoformat(valeur.upper().replace("Z", "+00:00"))
            return True
    return formats


def schemas_du_document(document):
    """(where, schema) for the components and each parameter, body and answer of every operation."""
    for nom, schema in document["components"]["schemas"].items():
        yield f"#/components/schemas/{nom}", schema
    for chemin, item in document["paths"].items():
        for methode, operation in item.items():
            ici = f"{methode.upper()} {chemin}"
            for p in operation.get("parameters", []):
                yield f"{ici} paramètre {p['name']}", p["schema"]
            for media in operation.get("requestBody", {}).get("content", {}).values():
                yield f"{ici} corps", media["schema"]
            for statut, reponse in operation["responses"].items():
                for media in reponse.get("content", {}).values():
                    yield f"{ici} {statut}", media["schema"]
                for nom, entete in reponse.get("headers", {}).items():
                    yield f"{ici} {statut} {nom}", entete["schema"]


def schema_de(document, cible):
    if cible.startswith("#/"):
        return {"$ref": cible}
    methode, chemin, statut = cible.split(" ")
    operation = document["paths"][chemin][methode.lower()]
    reponse = operation["responses"][statut]
    return reponse["content"]["application/json"]["schema"]


# What the listener answers on any route before a handler runs; the document says so once, in its info.
STATUTS_DE_L_ECOUTE = {"413", "431", "503"}


def motifs_du_document(document):
    """(regex, pattern, number of parameters) for each path, literal segments preferred over parameters."""
    motifs = []
    for chemin in document["paths"]:
        morceaux = re.split(r"(\{[^}]+\})", chemin)
        expr = "".join("[^/]+" if m.startswith("{") else re.escape(m) for m in morceaux)
        motifs.append((re.compile(f"^{expr}$"), chemin, chemin.count("{")))
    motifs.sort(key=lambda m: m[2])
    return motifs


def cas_notes(document, dossier):
    """The noted answers as cases, once each; the answers to paths the document does not describe are left out."""
    motifs = motifs_du_document(document)
    vus = set()
    for nom in sorted(os.listdir(dossier)):
        if not nom.endswith(".jsonl"):
            continue
        with open(os.path.join(dossier, nom), encoding="utf-8", errors="replace") as f:
            for ligne in f:
                if not ligne.strip():
                    continue
                note = json.loads(ligne)
                chemin = note["cible"].split("?", 1)[0]
                motif = next((m for expr, m, _ in motifs if expr.match(chemin)), None)
                if motif is None or note["methode"].lower() not in document["paths"][motif]:
                    continue
                statut = str(note["statut"])
                reponses = document["paths"][motif][note["methode"].lower()]["responses"]
                if statut not in reponses and statut in STATUTS_DE_L_ECOUTE:
                    continue
                cle = (note["methode"], motif, statut, note["corps"])
                if cle in vus:
                    continue
                vus.add(cle)
                try:
                    corps = json.loads(note["corps"])
                except ValueError:
                    corps = note["corps"]
                yield {"cible": f"{note['methode']} {motif} {statut}", "corps": corps}


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        document = json.load(f)
    # Every schema the document holds is itself a valid 2020-12 schema.
    for ou, schema in schemas_du_document(document):
        try:
            Draft202012Validator.check_schema(schema)
        except SchemaError as e:
            print(f"{ou} : schéma invalide : {e.message}")
            return 2
    # Every "#/components/..." inside a schema resolves against the whole document.
    resolveur = RefResolver(base_uri="", referrer=document)
    formats = verificateur_de_formats()
    if os.path.isdir(sys.argv[2]):
        tous = list(cas_notes(document, sys.argv[2]))
    else:
        with open(sys.argv[2], encoding="utf-8") as f:
            tous = [json.loads(ligne) for ligne in f if ligne.strip()]
    validateurs = {}
    dits = set()
    for cas in tous:
        cible = cas["cible"]
        if cible not in validateurs:
            try:
                validateurs[cible] = Draft202012Validator(schema_de(document, cible), resolver=resolveur,
                                                          format_checker=formats)
            except KeyError as e:
                validateurs[cible] = f"absent du document ({e})"
        validateur = validateurs[cible]
        if isinstance(validateur, str):
            dit = f"{cible} : {validateur}"
        else:
            erreur = best_match(validateur.iter_errors(cas["corps"]))
            if erreur is None:
                continue
            ou = "/".join(str(p) for p in erreur.absolute_path) or "(racine)"
            dit = f"{cible} : {ou} : {erreur.message}"
        if dit not in dits:
            dits.add(dit)
            print(dit)
    if os.path.isdir(sys.argv[2]):
        operations = {" ".join(c["cible"].split(" ")[:2]) for c in tous}
        print(f"{len(tous)} réponses distinctes, {len(operations)} opérations")
    return 1 if dits else 0


if __name__ == "__main__":
    sys.exit(main())
