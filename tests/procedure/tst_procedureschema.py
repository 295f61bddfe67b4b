#!/usr/bin/env python3
"""procedures/schema.json against a JSON Schema validator: every shipped procedure is valid, and
the files the tool refuses for a key it does not know, a contradiction or an absurd time are
invalid too, so an editor that checks the schema says what the tool will say."""
import json
import pathlib
import sys

import jsonschema

procedures = pathlib.Path(sys.argv[1])
schema = json.loads((procedures / "schema.json").read_text(encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
failures = []


def errors(document):
    return [e.message for e in validator.iter_errors(document)]


for path in sorted(procedures.glob("*.json")):
    if path.name in ("schema.json",) or path.name.startswith("answers"):
        continue
    found = errors(json.loads(path.read_text(encoding="utf-8")))
    if found:
        failures.append(f"{path.name} is invalid: {found}")


def procedure(*steps, **more):
    return {"format": 1, "name": "t", "steps": list(steps), **more}


wait = {"id": "w", "kind": "wait", "seconds": 1}
close = {"id": "on", "kind": "command", "press": "bms::高压上电按钮"}
refused = {
    "hold for hold_s": procedure({"id": "s", "kind": "check", "figure": "soc-percent", "min": 20, "hold": 600}),
    "a key of another kind": procedure({**wait, "press": "bms::高压上电按钮"}),
    "a key of the procedure": procedure(wait, teardwon=[wait]),
    "a key of expect": procedure({"id": "e", "kind": "command",
                                  "expect": {"value": "bms::x", "equals": "ON", "timeout": 5}}),
    "a key of a type's limits": procedure({"id": "i", "kind": "check", "figure": "insulation",
                                           "by_type": {"resistance": {"minimum": 1}}}),
    "equals with min": procedure({"id": "s", "kind": "check", "value": "bms::x", "equals": "ON", "min": 1}),
    "hold of 1e300 s": procedure({"id": "s", "kind": "check", "figure": "soc-percent", "min": 20, "hold_s": 1e300}),
    "wait above a day": procedure({"id": "w", "kind": "wait", "seconds": 86401}),
    "guarding confirm that goes on": procedure({"id": "q", "kind": "confirm", "question": "?", "confirms": "on",
                                                "continue": True}, close),
    "before with nothing to do": procedure({"id": "b", "kind": "command", "before": {"value": "bms::x", "equals": "OFF"},
                                            "expect": {"value": "bms::x", "equals": "ON"}}),
}
for name, document in refused.items():
    if not errors(document):
        failures.append(f"{name}: valid for the schema, refused by the tool")

taken = procedure(wait, {"id": "t", "kind": "check", "figure": "cell-spread-mV", "max": 0.03, "unit": "V",
                         "optional": True},
                  teardown=[{"id": "q", "kind": "confirm", "question": "Open?", "confirms": "off"},
                            {"id": "off", "kind": "command", "press": "bms::高压断电按钮",
                             "before": {"value": "bms::分压继电器指示灯", "equals": "ON"},
                             "expect": {"value": "bms::分压继电器指示灯", "equals": "OFF", "timeout_s": 5}}])
if errors(taken):
    failures.append(f"a file the tool takes is invalid: {errors(taken)}")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
