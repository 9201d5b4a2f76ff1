# Checks the document schema with python3-jsonschema: the schema against the draft 2020-12
# meta-schema, then each document given. Prints one line per document: its name, then "ok" or
# the paths of the problems found, in the decoder's notation (blocks[0].items[1].done), a
# missing or unknown key named by its own path.
#
# usage: schema_check.py SCHEMA.json DOC.json...
import json
import os
import sys

from jsonschema import Draft202012Validator

schema = json.load(open(sys.argv[1], encoding="utf-8"))
Draft202012Validator.check_schema(schema)
validator = Draft202012Validator(schema)

# Every kind and alias name to the definition that describes it.
kinds = {}
for name, d in schema["$defs"].items():
    for n in d.get("properties", {}).get("type", {}).get("enum", []):
        kinds[n] = name
block_any = schema["$defs"]["block"]["anyOf"]


def path_of(parts):
    out = ""
    for p in parts:
        out += "[%d]" % p if isinstance(p, int) else ("." + p if out else p)
    return out


def join(base, key):
    return base + "." + key if base else key


def leaves(err):
    """The errors that say what is wrong, following a block's own kind and, elsewhere, the
    alternative that got furthest into the value."""
    if err.validator == "anyOf" and err.validator_value == block_any:
        inst = err.instance
        if isinstance(inst, dict) and inst.get("type") in kinds:
            ref = {"$ref": "#/$defs/" + kinds[inst["type"]]}
            idx = block_any.index(ref)
            for e in err.context:
                if e.relative_schema_path[0] == idx:
                    yield from leaves(e)
            return
    if err.validator in ("anyOf", "oneOf") and err.context:
        groups = {}
        for e in err.context:
            groups.setdefault(e.relative_schema_path[0], []).append(e)
        # An alternative for another kind of value (a text where a mapping is given) says
        # nothing about the mistake.
        fitting = [es for es in groups.values()
                   if not all(e.validator == "type" and len(e.absolute_path) == len(err.absolute_path) for e in es)]
        best = max(fitting or list(groups.values()), key=lambda es: max(len(e.absolute_path) for e in es))
        for e in best:
            yield from leaves(e)
        return
    yield err


def paths(err):
    base = path_of(err.absolute_path)
    if err.validator == "additionalProperties" and isinstance(err.instance, dict):
        known = err.schema.get("properties", {})
        return [join(base, k) for k in err.instance if k not in known]
    if err.validator == "required" and isinstance(err.instance, dict):
        return [join(base, k) for k in err.validator_value if k not in err.instance]
    return [base]


for doc_path in sys.argv[2:]:
    doc = json.load(open(doc_path, encoding="utf-8"))
    found = set()
    for top in validator.iter_errors(doc):
        for leaf in leaves(top):
            found.update(paths(leaf))
    print(os.path.basename(doc_path), " ".join(sorted(found)) if found else "ok")
