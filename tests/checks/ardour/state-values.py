#!/usr/bin/env python3
"""Prints the parameter values in the plug-in's saved LV2 state (an Ardour
session's plugins/*/stateN/state.ttl), one "id=value" a line, sorted.

The state is the plug-in's own blob in JUCE's base64 text ("SIZE." then six
bits a character, least significant first), holding the state markup after an
8-byte binary header."""
import re
import sys

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode(text):
    size, _, chars = text.partition(".")
    value = 0
    for i, c in enumerate(chars):
        value |= ALPHABET.index(c) << (6 * i)
    return value.to_bytes(int(size) + 1, "little")[: int(size)]


def main(path):
    ttl = open(path, encoding="utf-8").read()
    match = re.search(r':StateString> "([0-9]+\.[^"]*)"', ttl)
    if not match:
        sys.exit(f"{path}: no state string")
    markup = decode(match.group(1))[8:].rstrip(b"\0").decode("utf-8")
    values = dict(re.findall(r'<PARAM id="([^"]+)" value="([^"]+)"', markup))
    if not values:
        sys.exit(f"{path}: no parameter values in {markup!r}")
    for key in sorted(values):
        print(f"{key}={float(values[key]):g}")


if __name__ == "__main__":
    main(sys.argv[1])
