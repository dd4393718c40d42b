#!/usr/bin/python3
"""Checks JSON answers against the schemas of docs/openapi.json (JSON Schema 2020-12).

    valider_schema.py DOCUMENT CAS

CAS is a file of one JSON object a line: {"cible": ..., "corps": ...}, where "cible" is either
"METHOD /path STATUS" (the schema of that answer in the document) or "#/components/schemas/Name",
and "corps" is the answer's body, parsed. Formats are checked (date, date-time, uri, email…): a schema
that says "date" fails on a date-time. Prints one line per case that fails, naming the case
and what the validator says; exit status 1 when any fails, 2 when the document or a case cannot
be read.
"""
import datetime
import json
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
    echecs = 0
    with open(sys.argv[2], encoding="utf-8") as f:
        for numero, ligne in enumerate(f, 1):
            if not ligne.strip():
                continue
            cas = json.loads(ligne)
            try:
                schema = schema_de(document, cas["cible"])
            except KeyError as e:
                print(f"{cas['cible']} : absent du document ({e})")
                echecs += 1
                continue
            validateur = Draft202012Validator(schema, resolver=resolveur, format_checker=formats)
            erreur = best_match(validateur.iter_errors(cas["corps"]))
            if erreur is not None:
                ou = "/".join(str(p) for p in erreur.absolute_path) or "(racine)"
                print(f"{cas['cible']} : {ou} : {erreur.message}")
                echecs += 1
    return 1 if echecs else 0


if __name__ == "__main__":
    sys.exit(main())
