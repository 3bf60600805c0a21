#!/usr/bin/env python3
"""Writes the embedded lens-correction table from Lensfun's XML database.

Distortion rows come from ptlens calibrations, and from poly3 ones converted exactly (a = c = 0,
b = k1); vignetting rows from pa calibrations, one per focal length and aperture (the farthest
distance). The data is Lensfun's, CC-BY-SA 3.0.
"""
import argparse
import glob
import json
import os
import xml.etree.ElementTree as ET

MAKERS = {
    "Canon", "Nikon", "Sigma", "Sony", "Tamron", "Fujifilm", "Panasonic", "Olympus", "Carl Zeiss",
    "Leica", "Ricoh", "LEICA CAMERA AG", "Ricoh imaging company, ltd.",
}
FIRST = "Canon EF-M 18-55mm f/3.5-5.6 IS STM"


def plain_text(lens, tag):
    for e in lens.findall(tag):
        if "lang" not in e.attrib:
            return (e.text or "").strip()
    return ""


def number(text):
    value = float(text)
    return int(value) if value.is_integer() and "." not in text and "e" not in text.lower() else value


def lens_entry(lens):
    maker, model = plain_text(lens, "maker"), plain_text(lens, "model")
    if maker not in MAKERS:
        return None
    crop = lens.findtext("cropfactor")
    d_rows, v_rows = [], {}
    for cal in lens.findall("calibration"):
        for d in cal.findall("distortion"):
            kind, a = d.get("model"), d.attrib
            if kind == "ptlens":
                d_rows.append([float(a["focal"]), float(a.get("a", 0)), float(a.get("b", 0)), float(a.get("c", 0))])
            elif kind == "poly3":
                d_rows.append([float(a["focal"]), 0.0, float(a.get("k1", 0)), 0.0])
        for v in cal.findall("vignetting"):
            a = v.attrib
            if v.get("model") != "pa":
                continue
            key = (float(a["focal"]), float(a["aperture"]))
            distance = float(a.get("distance", 1000))
            row = [key[0], key[1], float(a.get("k1", 0)), float(a.get("k2", 0)), float(a.get("k3", 0))]
            if key not in v_rows or distance > v_rows[key][0]:
                v_rows[key] = (distance, row)
    if not d_rows and not v_rows:
        return None
    entry = {"m": maker, "l": model, "c": float(crop) if crop else 1.0}
    if d_rows:
        entry["d"] = d_rows
    if v_rows:
        entry["v"] = [row for _, row in v_rows.values()]
    return entry


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--db", required=True, help="Lensfun's version_1 folder")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    lenses = []
    for path in sorted(glob.glob(os.path.join(args.db, "*.xml"))):
        for lens in ET.parse(path).getroot().findall("lens"):
            entry = lens_entry(lens)
            if entry:
                lenses.append(entry)
    lenses.sort(key=lambda e: 0 if e["l"] == FIRST and e["m"] == "Canon" else 1)  # stable
    text = json.dumps({"source": "Lensfun DB (CC-BY-SA-3.0)", "lenses": lenses}, separators=(",", ":"))
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, args.out)
    d = sum(len(e.get("d", [])) for e in lenses)
    v = sum(len(e.get("v", [])) for e in lenses)
    print(f"lens table: {len(lenses)} lenses, {d} distortion rows, {v} vignetting rows")


if __name__ == "__main__":
    main()
